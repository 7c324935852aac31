// Bounds on the optimum as a search proves them, published for a reader on
// another thread (pelun's progress line) while a long search call runs.
//
// Costs are 128-bit (engine/cost.hpp), which no lock-free atomic holds, so
// a small lock guards them; the search publishes only when a bound moves.
// The search is their only writer.
#pragma once

#include <mutex>

#include "engine/cost.hpp"

namespace pelun {

class SearchBounds {
 public:
  void publishLower(Cost value) {
    std::lock_guard<std::mutex> lock(mutex);
    lower_ = value;
  }
  void publishUpper(Cost value) {
    std::lock_guard<std::mutex> lock(mutex);
    upper_ = value;
    haveUpper_ = true;
  }

  // What the hitting sets alone prove (a part of the lower bound).
  void publishHittingSetLower(Cost value) {
    std::lock_guard<std::mutex> lock(mutex);
    hittingSetLower_ = value;
    haveHittingSetLower_ = true;
  }

  struct Snapshot {
    Cost lower = 0;
    Cost upper = 0;
    bool haveUpper = false;  // false before the first model
    Cost hittingSetLower = 0;
    bool haveHittingSetLower = false;  // false while no hitting-set search runs
  };
  Snapshot read() const {
    std::lock_guard<std::mutex> lock(mutex);
    return {lower_, upper_, haveUpper_, hittingSetLower_, haveHittingSetLower_};
  }

 private:
  mutable std::mutex mutex;
  Cost lower_ = 0;
  Cost upper_ = 0;
  bool haveUpper_ = false;
  Cost hittingSetLower_ = 0;
  bool haveHittingSetLower_ = false;
};

}  // namespace pelun
