// The propagation sweep (propagation_sweep.hpp).
#include "maxsat/propagation_sweep.hpp"

#include <algorithm>

namespace pelun {

uint64_t sweepRewindLimit(const SearchEngine& engine, uint64_t perVariable, uint64_t floor, uint64_t ceiling) {
  return std::clamp(perVariable * uint64_t(engine.maxVariable), floor, std::max(floor, ceiling));
}

SweepEnd sweepForCores(SearchEngine& engine, const std::vector<Literal>& assumptions, uint64_t rewindLimit,
                       std::vector<uint8_t>& skip, std::vector<std::vector<Literal>>& found) {
  const size_t firstFound = found.size();
  std::vector<uint32_t> opener(1, 0);  // opener[l]: index of the assumption that opened level l
  const uint64_t workStart = engine.propagations;
  uint64_t rewound = 0;  // trail entries taken back above a core's lowest level
  SweepEnd end = SweepEnd::Finished;
  for (size_t i = 0; i < assumptions.size();) {
    // Failed assumptions' levels are propagated and taken back too: the
    // whole pass stops at twice the budget.
    if (engine.propagations - workStart > 2 * rewindLimit) {
      end = SweepEnd::Cut;
      break;
    }
    const Literal a = assumptions[i];
    if (skip[var(a)]) {
      ++i;
      continue;
    }
    const uint32_t levelBefore = engine.decisionLevel;
    if (engine.assumeOne(a)) {
      if (engine.decisionLevel > levelBefore) opener.push_back(uint32_t(i));
      ++i;
      continue;
    }
    // A conflict leaves the failed assumption's own level open.
    if (engine.decisionLevel > levelBefore) opener.push_back(uint32_t(i));
    std::vector<Literal> core = engine.failedAssumptions;
    if (core.empty()) {
      end = SweepEnd::Refuted;
      break;
    }
    uint32_t lowest = engine.decisionLevel + 1;
    bool overlaps = false;
    for (Literal l : core) {
      overlaps = overlaps || skip[var(l)];
      if (engine.isTrue(l) && engine.level[var(l)] > 0) lowest = std::min(lowest, engine.level[var(l)]);
    }
    const uint64_t rewind = lowest <= engine.decisionLevel ? engine.trailSize - engine.trailLimits[lowest] : 0;
    if (!overlaps && rewound + rewind <= rewindLimit) {
      for (Literal l : core) skip[var(l)] = 1;
      found.push_back(std::move(core));
      if (lowest <= engine.decisionLevel) {
        rewound += rewind;
        i = opener[lowest];
        opener.resize(lowest);
        engine.backtrack(lowest - 1);
      } else {
        ++i;  // refuted at level 0 on its own
      }
      continue;
    }
    // Past the budget (or a core that holds a literal of an earlier one,
    // which only happens past it): only the failed assumption goes back.
    end = SweepEnd::Cut;
    if (!overlaps) {
      for (Literal l : core) skip[var(l)] = 1;
      found.push_back(std::move(core));
    }
    if (engine.decisionLevel > levelBefore) {
      engine.backtrack(levelBefore);
      opener.resize(levelBefore + 1);
    }
    ++i;
  }
  if (engine.decisionLevel > 0) engine.backtrack(0);
  for (size_t k = firstFound; k < found.size(); ++k)
    for (Literal l : found[k]) skip[var(l)] = 0;
  return end;
}

}  // namespace pelun
