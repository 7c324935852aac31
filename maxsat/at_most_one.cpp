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
// The heavier members still exclude each other, so they are taken as a group
// again at once, until fewer than two are left: on a refactoring formula
// whose groups mix many weights, each later pass found one more such layer
// and cost a whole pass for it.
// A member that is a counter's "at most k" and whose weight the group uses
// up hands over to "at most k + 1", as after a core (core_guided.cpp):
// without that, the counts above k + 1 would drop out of the objective, and
// a model that satisfies every assumption would no longer be optimal.
//
// The groups are looked for before the first core search, and again
// whenever the root level has grown since (unit cores, hardening, units the
// searches learnt): new units make new exclusions, and the soft literals of
// the counters built meanwhile may form groups of their own. The exclusions
// come from one propagation per soft literal, within a work budget for all
// the passes together, and on up to a thousand soft literals from short
// searches under the pairs that propagation leaves open. They form a graph
// whose cliques are the possible groups; the bound gained is the grouped
// literals minus the groups, so the groups are the graph's largest cliques,
// taken largest first (max_clique.hpp), each literal in at most one group.
#include <algorithm>

#include "maxsat/core_boosted.hpp"
#include "maxsat/exclusion_graph.hpp"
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

  const uint64_t passWork =
      std::max(settings.atMostOneWorkFloor, settings.atMostOneWorkPerVariable * uint64_t(engine.maxVariable));
  ExclusionGraph graph = exclusionsByPropagation(engine, softs, atMostOneWorkUsed, settings.atMostOneWork, passWork,
                                                 settings.atMostOneWorkPerExclusion);
  atMostOneWorkUsed += graph.work;
  if (graph.cut) ++atMostOnePassesCut;
  std::vector<std::vector<uint32_t>>& exclusive = graph.exclusive;
  if (count <= settings.atMostOneConfirmLimit && atMostOneConfirmUsed < settings.atMostOneConfirmWork) {
    confirmExclusions(softs, exclusive);
    if (closed()) return;
  }
  CliqueSettings cliqueSettings;
  cliqueSettings.totalNodes = settings.atMostOneCliqueNodes;
  for (std::vector<uint32_t>& group : partitionIntoCliques(exclusive, cliqueSettings)) {
    std::vector<Literal> literals;
    for (uint32_t g : group) literals.push_back(softs[g]);
    // With weights, the members heavier than the group's least weight keep
    // the rest of theirs, and are still exclusive: they form a group again.
    while (literals.size() >= 2) {
      if (hooks.onAtMostOne) hooks.onAtMostOne(solver, literals);
      takeGroup(literals);
      if (closed()) return;
      size_t kept = 0;
      for (Literal l : literals)
        if (weightOf[var(l)] > 0) literals[kept++] = l;
      literals.resize(kept);
    }
  }
}

Literal CoreBoostedSearch::takeGroup(const std::vector<Literal>& group, uint32_t b) {
  if (settings.record != nullptr) {
    CoreRecord::Step step;
    step.kind = CoreRecord::Step::Group;
    for (Literal l : group) step.members.push_back(recordMember(l));
    settings.record->steps.push_back(std::move(step));
  }
  Weight least = UINT64_MAX;
  for (Literal l : group) least = std::min(least, weightOf[var(l)]);
  Clause clause;
  for (Literal l : group) {
    weightOf[var(l)] -= least;
    if (weightOf[var(l)] == 0) {
      setActive(l, false);
      // A counter's "at most k" hands over to "at most k + 1", as after
      // a core: else the counter's higher counts would cost nothing.
      retire(l);
    }
    clause.push_back(l);
  }
  if (b == 0) {
    b = solver.newVariable();
    clause.push_back(positive(b));
    solver.addClause(clause);
  }
  setActive(negative(b), true);
  weightOf[b] = least;
  if (settings.record != nullptr) {
    settings.record->steps.back().groupLiteral = negative(b);
    if (groupStepOf.size() <= b) groupStepOf.resize(size_t(b) + 1, 0);
    groupStepOf[b] = uint32_t(settings.record->steps.size());
  }
  ++atMostOneGroups;
  atMostOneLiterals += group.size();
  raiseLowerBound(Cost(group.size() - 1) * least);
  return negative(b);
}

// Propagation from one literal misses exclusions that need a case split
// (s1 and s2 together leave a small unsatisfiable formula that no unit
// clause starts to refute), and encodings of cardinality constraints are
// often too weak for it. A short search under both literals settles such a
// pair; a model settles many at once, since every two soft literals that it
// makes true are compatible. Pairs are tried in the order in which they
// would most grow the groups: most common exclusive neighbours first (a
// pair with none can only form a group of two).
void CoreBoostedSearch::confirmExclusions(const std::vector<Literal>& softs,
                                          std::vector<std::vector<uint32_t>>& exclusive) {
  SearchEngine& engine = *solver.engines[0];
  // All passes together: the formula's share, and more for what they found.
  // A pass that starts with its share spent lists no pair: the listing is
  // quadratic in the soft literals, and a pass comes with every stratum.
  const uint64_t baseWork = std::max(settings.atMostOneConfirmWorkFloor,
                                     settings.atMostOneConfirmWorkPerVariable * uint64_t(engine.maxVariable));
  const auto spent = [&] {
    return atMostOneConfirmUsed >= settings.atMostOneConfirmWork ||
           atMostOneConfirmUsed > baseWork + settings.atMostOneConfirmWorkPerExclusion * atMostOneConfirmed;
  };
  if (spent()) return;
  const uint32_t count = uint32_t(softs.size());
  const size_t words = (count + 63) / 64;
  // Rows of the exclusion graph and of the pairs already settled either way.
  std::vector<uint64_t> adjacent(count * words, 0), settled(count * words, 0);
  auto set = [&](std::vector<uint64_t>& rows, uint32_t i, uint32_t j) {
    rows[i * words + j / 64] |= uint64_t(1) << (j % 64);
    rows[j * words + i / 64] |= uint64_t(1) << (i % 64);
  };
  auto test = [&](const std::vector<uint64_t>& rows, uint32_t i, uint32_t j) {
    return (rows[i * words + j / 64] >> (j % 64)) & 1;
  };
  for (uint32_t i = 0; i < count; ++i)
    for (uint32_t j : exclusive[i]) {
      set(adjacent, i, j);
      set(settled, i, j);
    }
  std::vector<uint8_t> falseAlone(count, 0);
  // Per soft literal, the models (numbered as they come) that make it true:
  // two literals true in one model are compatible. Marking every such pair
  // in `settled` would cost the square of the literals a model makes true,
  // for every model (on 550 soft literals, more than all the searches).
  std::vector<std::vector<uint64_t>> holdsIn(count);
  uint32_t models = 0;
  auto settleByModel = [&](const Model& model) {
    const uint32_t m = models++;
    for (uint32_t i = 0; i < count; ++i)
      if (var(softs[i]) < model.size() && model[var(softs[i])] == softs[i]) {
        std::vector<uint64_t>& bits = holdsIn[i];
        if (bits.size() <= m / 64) bits.resize(m / 64 + 1, 0);
        bits[m / 64] |= uint64_t(1) << (m % 64);
      }
  };
  auto compatible = [&](uint32_t i, uint32_t j) {
    const std::vector<uint64_t>& a = holdsIn[i];
    const std::vector<uint64_t>& b = holdsIn[j];
    for (size_t w = 0; w < std::min(a.size(), b.size()); ++w)
      if ((a[w] & b[w]) != 0) return true;
    return false;
  };
  if (haveModel) settleByModel(bestModel);

  struct Pair {
    uint32_t common, i, j;
  };
  std::vector<Pair> listed;
  uint32_t most = 0;
  for (uint32_t i = 0; i < count; ++i)
    for (uint32_t j = i + 1; j < count; ++j) {
      if (test(settled, i, j) || compatible(i, j)) continue;
      uint32_t common = 0;
      for (size_t w = 0; w < words; ++w)
        common += bitCount(adjacent[i * words + w] & adjacent[j * words + w]);
      listed.push_back({common, i, j});
      most = std::max(most, common);
    }
  // Pairs with more common neighbours first (a group around them can be
  // larger), ties by position, which is the listing's order: a counting
  // sort by the common neighbours keeps it, in time linear in the pairs.
  // Sorting by comparison, even a block at a time as the searches reach
  // the pairs, was most of the run on a package formula whose nine passes
  // (one per stratum) each had up to 370,000 open pairs.
  std::vector<size_t> start(size_t(most) + 2, 0);
  for (const Pair& p : listed) ++start[most - p.common + 1];
  for (size_t c = 1; c < start.size(); ++c) start[c] += start[c - 1];
  std::vector<Pair> open(listed.size());
  for (const Pair& p : listed) open[start[most - p.common]++] = p;
  listed = std::vector<Pair>();

  std::vector<Literal> pair(2);
  for (size_t k = 0; k < open.size(); ++k) {
    const Pair& p = open[k];
    if (spent() || closed()) break;
    if (falseAlone[p.i] || falseAlone[p.j] || test(settled, p.i, p.j) || compatible(p.i, p.j)) continue;
    pair[0] = softs[p.i];
    pair[1] = softs[p.j];
    const uint64_t before = engine.propagations;
    const uint32_t answer = search(pair, settings.atMostOneConfirmBudget);
    atMostOneConfirmUsed += engine.propagations - before;
    if (answer == kSatisfiable) {
      settleByModel(solver.model());
    } else if (answer == kUnsatisfiable) {
      const std::vector<Literal> core = solver.failedAssumptions();
      if (core.size() == 1) {
        // False on its own: a core of one, left to the core phase.
        falseAlone[core[0] == softs[p.i] ? p.i : p.j] = 1;
      } else if (!core.empty()) {
        set(adjacent, p.i, p.j);
        set(settled, p.i, p.j);
        exclusive[p.i].push_back(p.j);
        exclusive[p.j].push_back(p.i);
        ++atMostOneConfirmed;
      }
    }
  }
  for (auto& list : exclusive) std::sort(list.begin(), list.end());
}

}  // namespace pelun
