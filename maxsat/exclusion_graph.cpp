// The exclusion graph by propagation (exclusion_graph.hpp).
#include "maxsat/exclusion_graph.hpp"

#include <algorithm>

namespace pelun {

// Assumes one literal at a time, reads what it falsifies off the new part of the trail and
// backtracks, then mirrors the one-way finds, even after a pass that was cut short.
ExclusionGraph exclusionsByPropagation(SearchEngine& engine, const std::vector<Literal>& literals, uint64_t used,
                                       uint64_t total, uint64_t passWork, uint64_t perExclusion) {
  const uint32_t count = uint32_t(literals.size());
  ExclusionGraph graph;
  graph.exclusive.resize(count);
  // index[v] + 1: position of the literal on variable v in `literals`.
  std::vector<uint32_t> index(engine.maxVariable + 1, 0);
  for (uint32_t i = 0; i < count; ++i) index[var(literals[i])] = i + 1;
  const uint64_t workStart = engine.propagations;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t work = engine.propagations - workStart;
    // With passWork 1000, perExclusion 10 and 5 found, work may reach 1050; the test runs only
    // between literals, so one propagation can overshoot.
    if (used + work > total || work > passWork + perExclusion * graph.found) {
      graph.cut = true;
      break;
    }
    const uint32_t before = engine.trailSize;
    if (!engine.assumeOne(literals[i])) {
      // False on its own: a core of one, left to the core searches.
      if (engine.decisionLevel > 0) engine.backtrack(0);
      continue;
    }
    for (uint32_t p = before; p < engine.trailSize; ++p) {
      const Literal falsified = engine.trail[p] ^ 1u;
      const uint32_t j = index[var(falsified)];
      // The comparison drops a variable whose listed literal became true instead of false.
      if (j != 0 && literals[j - 1] == falsified && j - 1 != i) graph.exclusive[i].push_back(j - 1);
    }
    graph.found += graph.exclusive[i].size();
    if (engine.decisionLevel > 0) engine.backtrack(0);
  }
  graph.work = engine.propagations - workStart;
  // Sizes are taken before mirroring grows these lists: if only 0 found 1, list 1 gains 0, and
  // one[1] = 0 keeps it from being sent back.
  std::vector<uint32_t> one(count);
  for (uint32_t i = 0; i < count; ++i) one[i] = uint32_t(graph.exclusive[i].size());
  for (uint32_t i = 0; i < count; ++i)
    for (uint32_t k = 0; k < one[i]; ++k) graph.exclusive[graph.exclusive[i][k]].push_back(i);
  // A pair found from both sides is in each list twice by now.
  for (auto& list : graph.exclusive) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }
  return graph;
}

}  // namespace pelun
