// One pass over a search's assumptions that collects the cores unit
// propagation exposes on its own, without search: when an assumption
// fails, its core is set aside, the trail goes back just below the core's
// lowest assumption level, and the pass goes on from there without the
// core's literals, so the cores found are disjoint.
//
// Going back costs the propagation of every level above the core's lowest
// one, so on many soft literals with many small cores far apart the pass
// would take time in their product (a whole Debian archive: 64,000 soft
// literals, thousands of cores). Going back therefore stays within a work
// budget in proportion to the formula's size; past it, a failed assumption
// alone is taken back, and the core's other literals stay assumed: a later
// core that holds one of them is not disjoint from the earlier one, and it
// is left out (the core searches find it once the earlier core is
// relaxed). The pass then propagates each assumption once, but a failed
// one's propagation is lost with it: the pass ends at twice the budget.
//
// The default search and the certified one both sweep so; they differ in
// what they do with the cores.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/engine.hpp"

namespace pelun {

enum class SweepEnd : uint8_t {
  Finished,  // every assumption was propagated, going back within the budget
  Cut,       // the budget ran out on the way
  Refuted,   // the clauses alone are unsatisfiable; `found` is to be ignored
};

// The work budget of going back: `perVariable` propagated literals per
// variable of the engine, within [floor, max(floor, ceiling)].
uint64_t sweepRewindLimit(const SearchEngine& engine, uint64_t perVariable, uint64_t floor, uint64_t ceiling);

// Sweeps `assumptions` on `engine` from its root and appends each core
// found to `found` as the failed assumptions (literals of `assumptions`).
// `skip` is scratch per variable, at least as large as the largest
// assumption's variable and all 0; it is all 0 again on return, and so is
// the engine's decision level.
SweepEnd sweepForCores(SearchEngine& engine, const std::vector<Literal>& assumptions, uint64_t rewindLimit,
                       std::vector<uint8_t>& skip, std::vector<std::vector<Literal>>& found);

}  // namespace pelun
