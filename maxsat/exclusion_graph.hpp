// The exclusion graph of a search's soft literals, by propagation: each
// literal assumed on its own, and every other one that propagation then
// falsifies cannot hold together with it. The at-most-one groups of the
// default and the certified search are cliques of this graph.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/engine.hpp"

namespace pelun {

struct ExclusionGraph {
  // Per literal (index into the literals given), the others it excludes:
  // both directions, sorted, each once. Propagation may find only one
  // direction of a pair (~a may propagate b while ~b propagates nothing),
  // and the clique partition needs both.
  std::vector<std::vector<uint32_t>> exclusive;
  uint64_t found = 0;  // exclusions propagation found, one direction each
  uint64_t work = 0;   // literals the pass propagated
  bool cut = false;    // the work limits ended the pass before the last literal
};

// Assumes each of `literals` in turn at the root of `engine` (a literal
// false on its own is passed over). The pass stops before the next literal
// once `used` plus its own work exceeds `total`, or its own work exceeds
// `passWork` plus `perExclusion` for every exclusion found so far.
ExclusionGraph exclusionsByPropagation(SearchEngine& engine, const std::vector<Literal>& literals, uint64_t used,
                                       uint64_t total, uint64_t passWork, uint64_t perExclusion);

}  // namespace pelun
