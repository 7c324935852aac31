// At-most-one groups among the soft literals, found by propagation.
//
// When the hard clauses make every two soft literals of a group exclusive
// (assuming one falsifies the other by unit propagation), at most one of
// them can hold, so a group of k costs at least k - 1: the lower bound rises
// by k - 1 at once, where cores would find the same only one by one. The
// group is then replaced in the objective by one new soft literal: a fresh
// variable b with the clause (s1 v ... v sk v b), and "not b" assumed. With b
// exactly "no literal of the group holds", the group's cost is k - 1 + b, so
// the rewritten objective keeps counting every model's cost exactly.
// With weights, a group's least weight w is what each of the k - 1 costs:
// the bound rises by (k - 1) w, every member pays w (a heavier one keeps
// the rest of its weight as a soft literal of its own), and "not b" weighs w.
//
// The groups are looked for before the first core search, and again
// whenever the root level has grown since (unit cores, hardening, units the
// searches learnt): new units make new exclusions, and the soft literals of
// the counters built meanwhile may form groups of their own. The exclusions
// come from one propagation per soft literal, within a work budget for all
// the passes together. They form a graph whose cliques are the possible groups; the
// bound gained is the grouped literals minus the groups, so the groups are
// the graph's largest cliques, taken largest first (max_clique.hpp), each
// literal in at most one group.
#include <algorithm>

#include "maxsat/core_boosted.hpp"
#include "maxsat/max_clique.hpp"

namespace pelun {

void CoreBoostedSearch::findAtMostOneGroups() {
  SearchEngine& engine = *solver.engines[0];
  atMostOneRootSize = engine.rootLevelSize();
  if (atMostOneWorkUsed > settings.atMostOneWork) return;
  compactAssumptions();
  const std::vector<Literal> softs = assumptions;
  const uint32_t count = uint32_t(softs.size());
  if (count < 2) return;

  // index[v] + 1: position of the soft literal on variable v in `softs`.
  std::vector<uint32_t> index(engine.maxVariable + 1, 0);
  for (uint32_t i = 0; i < count; ++i) index[var(softs[i])] = i + 1;

  std::vector<std::vector<uint32_t>> exclusive(count);
  const uint64_t workStart = engine.propagations;
  for (uint32_t i = 0; i < count; ++i) {
    if (atMostOneWorkUsed + (engine.propagations - workStart) > settings.atMostOneWork) break;
    const uint32_t before = engine.trailSize;
    if (!engine.assumeOne(softs[i])) {
      // False on its own: a core of one, left to the core phase.
      if (engine.decisionLevel > 0) engine.backtrack(0);
      continue;
    }
    for (uint32_t p = before; p < engine.trailSize; ++p) {
      const Literal falsified = engine.trail[p] ^ 1u;
      const uint32_t j = index[var(falsified)];
      if (j != 0 && softs[j - 1] == falsified && j - 1 != i) exclusive[i].push_back(j - 1);
    }
    if (engine.decisionLevel > 0) engine.backtrack(0);
  }
  atMostOneWorkUsed += engine.propagations - workStart;
  // Either direction proves that the two cannot hold together.
  for (uint32_t i = 0; i < count; ++i)
    for (uint32_t j : exclusive[i])
      if (j > i) exclusive[j].push_back(i);
  for (auto& list : exclusive) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }
  CliqueSettings cliqueSettings;
  cliqueSettings.totalNodes = settings.atMostOneCliqueNodes;
  for (std::vector<uint32_t>& group : partitionIntoCliques(exclusive, cliqueSettings)) {
    if (hooks.onAtMostOne) {
      std::vector<Literal> literals;
      for (uint32_t g : group) literals.push_back(softs[g]);
      hooks.onAtMostOne(solver, literals);
    }
    Clause clause;
    Weight least = UINT64_MAX;
    for (uint32_t g : group) least = std::min(least, weightOf[var(softs[g])]);
    for (uint32_t g : group) {
      weightOf[var(softs[g])] -= least;
      if (weightOf[var(softs[g])] == 0) setActive(softs[g], false);
      clause.push_back(softs[g]);
    }
    const uint32_t b = solver.newVariable();
    clause.push_back(positive(b));
    solver.addClause(clause);
    setActive(negative(b), true);
    weightOf[b] = least;
    ++atMostOneGroups;
    atMostOneLiterals += group.size();
    raiseLowerBound(Cost(group.size() - 1) * least);
    if (closed()) return;
  }
}

}  // namespace pelun
