// The one object all threads of a portfolio share: the stop flag and the
// root-level unit exchange.
//
// Thread i writes only unitExports[i] and unitImports[i]; it reads the other
// threads' export records only between the two barriers of an exchange, when
// their owners are not changing their trails. stop is only ever raised inside
// a parallel region and cleared by the front outside one, so a relaxed atomic
// suffices: the barriers order everything else.
//
// conflictCount is read by a thread outside the portfolio (a progress line):
// every engine adds kConflictStep to it after each kConflictStep of its own
// conflicts, so that the engines rarely touch the shared line.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace pelun {

struct UnitExport {
  const uint32_t* trail = nullptr;  // the exporting engine's trail array
  uint32_t from = 0;                // first published trail position
  uint32_t to = 0;                  // one past the last published position
};

struct SharedControl {
  explicit SharedControl(uint32_t threads) : threadCount(threads), unitImports(threads) {
    for (uint32_t i = 0; i < threads; ++i) unitExports.push_back(new UnitExport());
  }
  ~SharedControl() {
    for (UnitExport* e : unitExports) delete e;
  }
  SharedControl(const SharedControl&) = delete;
  SharedControl& operator=(const SharedControl&) = delete;

  bool stopRequested() const { return stop.load(std::memory_order_relaxed); }
  void requestStop() { stop.store(true, std::memory_order_relaxed); }
  void clearStop() { stop.store(false, std::memory_order_relaxed); }

  static constexpr uint32_t kConflictStep = 256;  // a power of two
  void countConflicts() { conflictCount.fetch_add(kConflictStep, std::memory_order_relaxed); }

  std::atomic<bool> stop{false};
  std::atomic<uint64_t> conflictCount{0};  // of all engines, in steps of kConflictStep
  uint32_t threadCount;
  std::vector<UnitExport*> unitExports;
  std::vector<std::vector<uint32_t>> unitImports;
};

}  // namespace pelun
