// At-most-one groups in the certified search, with their proof.
//
// As in the default search (at_most_one.cpp): when the clauses make every
// two objective literals of a group o_1..o_k unable to be false together
// (assuming ~o_i falsifies ~o_j by unit propagation), at least k - 1 of
// them hold, so the lower bound rises by (k - 1) w at once (w the least
// remaining weight among them), where cores would find it one by one. The
// group is then counted by one new objective literal g, "all k hold", of
// weight w, and every member gives up w: with g, the group costs exactly
// (k - 1) w + w g in every model, so a model under all assumptions still
// costs the lower bound.
//
// The proof. Each exclusion is the RUP clause o_i + o_j >= 1 (propagation
// found it over clauses the proof holds). From them, cutting planes give
// "at least m - 1 of o_1..o_m" for m = 2..k: S_2 is the first pair, and
// S_m = ((m - 2) S_{m-1} + sum over i < m of (o_i + o_m >= 1)) / (m - 1),
// which is (m-1)(o_1 + ... + o_m) >= (m-2)^2 + m - 1 divided with rounding
// up: exactly sum >= m - 1. The new literal g is defined, as a totalizer
// output "at least k of k" is, by two redundance steps with witnesses:
// k ~g + sum(o) >= k (g -> 0) and g + sum(~o) >= 1 (g -> 1); the second is
// the clause the engine gets. The group's reformulation, which the proof's
// final sum takes w times like a core's, is P = ((k-1) S_k + D_1) / k:
// sum(o) + ~g >= k, that is sum(o) - g >= k - 1.
//
// Exclusions come from one propagation per objective literal, within the
// default search's work budget for all passes together; the short
// searches that the default search adds for pairs propagation leaves open
// are not done here. Groups are looked for before the first core search
// and again whenever the engine's root level has grown. The proof grows
// with the square of a group's size (its pairs and the sums S_m).
#include <algorithm>
#include <string>

#include "engine/output.hpp"
#include "engine/proof_log.hpp"
#include "maxsat/certified_search.hpp"
#include "maxsat/exclusion_graph.hpp"
#include "maxsat/max_clique.hpp"

namespace pelun {

void CertifiedSearch::findAtMostOneGroups() {
  groupsRootSize = engine.rootLevelSize();
  if (groupWorkUsed > local.atMostOneWork) return;
  std::vector<uint32_t> softs;  // objective variables with weight left
  for (uint32_t v = 1; v <= variables; ++v)
    if (remaining[v] != 0 && !hardened[v]) softs.push_back(v);
  const uint32_t count = uint32_t(softs.size());
  if (count < 2) return;
  // Assumed false, an objective literal falsifies (sets) the others it
  // cannot be false with.
  std::vector<Literal> assumed;
  for (uint32_t v : softs) assumed.push_back(negative(v));
  const uint64_t passWork =
      std::max(local.atMostOneWorkFloor, local.atMostOneWorkPerVariable * uint64_t(engine.maxVariable));
  ExclusionGraph graph = exclusionsByPropagation(engine, assumed, groupWorkUsed, local.atMostOneWork, passWork,
                                                 local.atMostOneWorkPerExclusion);
  groupWorkUsed += graph.work;
  const std::vector<std::vector<uint32_t>>& exclusive = graph.exclusive;
  const uint64_t exclusions = graph.found;
  if (exclusions == 0) return;
  CliqueSettings cliqueSettings;
  cliqueSettings.totalNodes = local.atMostOneCliqueNodes;
  uint32_t groups = 0, members = 0;
  for (const std::vector<uint32_t>& group : partitionIntoCliques(exclusive, cliqueSettings)) {
    if (group.size() < 2) continue;
    std::vector<Literal> literals;
    for (uint32_t g : group) literals.push_back(positive(softs[g]));
    if (!takeGroup(literals)) continue;
    ++groups;
    members += uint32_t(group.size());
    if (closed()) break;
  }
  result.groups += groups;
  result.groupedLiterals += members;
  if (verbosity >= 2 && groups > 0)
    writeLine("c certified at-most-one groups: " + std::to_string(groups) + " of " + std::to_string(members) +
              " literals, lower bound " + costString(lowerBound) + "\n");
}

// `group`: objective literals of which every two cannot be false together.
// False, with nothing written, when a member has no weight left: a
// member of an earlier group keeps only what that group left it.
bool CertifiedSearch::takeGroup(const std::vector<Literal>& group) {
  const size_t k = group.size();
  Weight w = ~Weight(0);
  for (Literal l : group) w = std::min(w, remaining[var(l)]);
  if (w == 0) return false;
  proof.comment("at-most-one group of " + std::to_string(k));
  Clause pair(2);
  uint64_t atLeast = 0;  // S_m
  std::vector<uint64_t> pairs;
  for (size_t m = 2; m <= k; ++m) {
    pairs.clear();
    for (size_t i = 0; i + 1 < m; ++i) {
      pair[0] = group[i];
      pair[1] = group[m - 1];
      pairs.push_back(proof.rupClause(pair));
    }
    if (m == 2) {
      atLeast = pairs[0];
      continue;
    }
    proof.polBegin();
    proof.polConstraint(atLeast);
    if (m > 3) proof.polMultiply(Cost(m - 2));
    for (uint64_t id : pairs) {
      proof.polConstraint(id);
      proof.polAdd();
    }
    proof.polDivide(m - 1);
    atLeast = proof.polEnd();
  }
  const uint32_t g = newVariable();
  std::vector<ProofLog::Term> terms;
  terms.push_back({k, negative(g)});
  for (Literal l : group) terms.push_back({1, l});
  const uint64_t allHold = proof.redundant(terms, k, g, false);
  terms.clear();
  terms.push_back({1, positive(g)});
  for (Literal l : group) terms.push_back({1, l ^ 1u});
  proof.redundant(terms, 1, g, true);
  Clause clause;
  clause.push_back(positive(g));
  for (Literal l : group) clause.push_back(l ^ 1u);
  addClause(clause);
  proof.polBegin();
  proof.polConstraint(atLeast);
  if (k > 2) proof.polMultiply(Cost(k - 1));
  proof.polConstraint(allHold);
  proof.polAdd();
  proof.polDivide(k);
  const uint64_t reformulation = proof.polEnd();

  for (Literal l : group) remaining[var(l)] -= w;
  remaining[g] = w;
  lowerBound += Cost(k - 1) * w;
  TotalizerNode node;
  node.leaves = group;
  node.outputs.assign(k, 0);
  node.outputs[k - 1] = positive(g);
  node.group = true;
  nodes.push_back(std::move(node));
  cores.push_back({w, reformulation, -1, 1});
  // A member that is a totalizer's last output makes that totalizer count
  // one further, as after a core (relaxCore).
  advanceCountersOf(group);
  return true;
}

}  // namespace pelun
