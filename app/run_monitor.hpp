// A thread beside the search, started by pelun: a "c progress" line every
// few seconds with the elapsed time, the bounds and the engines' conflicts,
// so that a user watching a long run sees it move; and the time limit, at
// which it interrupts the run as SIGTERM does (the best model is printed).
//
// The thread reads only what the search publishes (SearchBounds, the
// SharedControl's conflict count) and writes through writeSideLine, so
// none of its lines comes after the verdict or inside an interruption's
// output. It must be started with the interruption signals blocked
// (startThreadsWithoutInterruptions).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "maxsat/search_bounds.hpp"

namespace pelun {

// Seconds since the program started.
double secondsSinceStart();

class RunMonitor {
 public:
  static constexpr double kProgressInterval = 5.0;  // seconds between progress lines

  // timeLimit: seconds since the program started, 0 for none.
  RunMonitor(double timeLimit, bool progressLines);
  ~RunMonitor();
  RunMonitor(const RunMonitor&) = delete;
  RunMonitor& operator=(const RunMonitor&) = delete;

  void start();
  // From now on the progress lines report these (costs times costUnit, the
  // soft clauses' common weight or divisor); until then there are none.
  void watch(const SearchBounds* bounds, const std::atomic<uint64_t>* conflicts, Cost costUnit);
  // Ends the thread; call before what watch() was given goes away.
  void stop();

 private:
  void run();
  void printProgress();

  const double timeLimit;
  const bool progressLines;
  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  const SearchBounds* bounds = nullptr;
  const std::atomic<uint64_t>* conflicts = nullptr;
  Cost costUnit = 1;
  std::thread thread;
};

}  // namespace pelun
