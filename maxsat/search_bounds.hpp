// Bounds on the optimum as a search proves them, published for a reader on
// another thread (pelun's progress line) while a long search call runs.
//
// Each value is a snapshot on its own: relaxed atomics, no order between the
// two. The search is their only writer; both count violated soft clauses.
#pragma once

#include <atomic>
#include <cstdint>

namespace pelun {

struct SearchBounds {
  static constexpr uint32_t kNoModel = UINT32_MAX;

  void publishLower(uint32_t value) { lower.store(value, std::memory_order_relaxed); }
  void publishUpper(uint32_t value) { upper.store(value, std::memory_order_relaxed); }

  std::atomic<uint32_t> lower{0};
  std::atomic<uint32_t> upper{kNoModel};  // the best model's cost; kNoModel before the first
};

}  // namespace pelun
