// Certified core-guided search: OLL over totalizers, with every step
// written to a pseudo-Boolean proof.
//
// What it guarantees. At every moment lowerBound <= optimum <= the best
// model's cost; it stops with an optimum when the two meet, and the proof
// then derives a contradiction from "objective <= best cost - 1", which a
// checker verifies without trusting anything here. Interrupted, the proof
// only certifies the logged models (each one's cost as an upper bound).
//
// The search. Every soft clause k is relaxed by its own literal r_k =
// x(NV+k) (the checker's numbering, unit soft clauses too); the objective
// is sum w_k r_k, and each objective literal carries a remaining weight.
// Each call to the engine assumes the negation of every objective literal
// whose remaining weight reaches the stratum's threshold. A refutation
// names a core C (a subset of those literals, one of which must hold),
// which is made smaller first (minimiseCore, as in the default search);
// with w the least remaining weight in C, the lower bound rises by w, each
// literal of C gives up w, and a totalizer over C adds outputs o_2, o_3, ...
// ("at least j of C hold", built on demand, below), each with weight w. A
// first model comes from a call without assumptions. A model under the
// assumptions is logged when it is better; when it does not meet the lower
// bound, the threshold falls to the next stratum (the weights within a
// factor of stratumSpread below the heaviest remaining one), and when every
// literal with weight is assumed, a model costs exactly the lower bound.
//
// The proof (following Berg, Bogaerts, Nordström, Oertel and Vandesande,
// certified core-guided MaxSAT solving, 2023):
// - every learnt clause of the engine is a RUP step (engine/proof_log.hpp);
// - a core is the RUP clause "some literal of C holds";
// - a totalizer node's output v ("at least j of its n leaves") is defined
//   by two redundance steps with a witness: j ~v + sum(leaves) >= j
//   (v -> 0) and (n-j+1) v + sum(~leaves) >= n-j+1 (v -> 1). Its clauses
//   "a_i and b_k imply v_{i+k}" are cutting-plane sums of the children's
//   first definitions and the parent's second one, saturated;
// - for the core, P_1 is the core clause and P_j = ((j-1) P_{j-1} + D_j) / j
//   (D_j the root's first definition of o_j, division rounding up) is
//   sum(C) - (o_2 + ... + o_j) >= 1: the objective reformulation for the
//   outputs built so far;
// - the models with "o" (relaxation literals and totalizer outputs set to
//   what the model's input variables make them), and at the end the sum of
//   w_C * P_K over all cores, the last objective bound and the remaining
//   weights' literal axioms, which is 0 >= 1 exactly when the best cost is
//   the lower bound;
// - an at-most-one group (certified_at_most_one.cpp) is a core record of
//   its own: its pairwise exclusions by RUP, "at least k - 1 of k" from
//   them by cutting planes, its literal g defined by redundance, and the
//   reformulation sum(group) - g >= k - 1 that the final sum takes w times;
// - hardening (harden, below): the same sum without the axioms bounds the
//   objective literals' remaining weights by the gap between the bounds,
//   and each literal whose weight exceeds it gets its unit by RUP; when the
//   units leave no better model, the engine's refutation ends the proof
//   with the empty clause instead of the sum.
// Models need no derivation: the local search's (after the first model)
// are logged with "o" as the engine's are. Cores found by the propagation
// sweep, made smaller or found again under shuffled assumptions
// (certified_core_extraction.cpp) are RUP steps like any core. Nothing
// else transforms the formula: no simplification, one engine.
//
// The loop: the at-most-one groups first (and again when the engine's root
// level has grown), then, at the start and whenever a stratum opens or
// groups were taken, a propagation sweep; then one engine call under the
// stratum's assumptions: a core is minimised, searched for again under
// shuffled assumptions, and relaxed; a model is taken, and when it does not
// meet the lower bound the next stratum opens.
//
// Totalizers grow on demand: a core's totalizer first counts up to 2
// (output o_2); only when a later core holds its last output o_K does it
// count one further (o_{K+1}, with the core's weight, and P_{K+1}). Every
// output with weight left is assumed false, so under all assumptions no
// core has more literals true than its outputs count, and a model then
// costs exactly the lower bound.
//
// Growth: output t of a node of n leaves costs two definitions of n + 1
// literals and t clauses, each derived by a line of at most n literals;
// a core counting up to K costs O(K n log n) in the proof. Learnt clauses
// are never deleted from the proof (the checker's database keeps them).
#include "maxsat/certified_core_search.hpp"

#include <algorithm>
#include <string>

#include "engine/output.hpp"
#include "engine/proof_log.hpp"
#include "maxsat/certified_search.hpp"
#include "maxsat/local_search.hpp"

namespace pelun {

uint32_t CertifiedSearch::newVariable() {
  ++variables;
  engine.setMaxVariable(variables);
  remaining.resize(size_t(variables) + 1, 0);
  hardened.resize(size_t(variables) + 1, 0);
  return variables;
}

void CertifiedSearch::addClause(Clause clause) { engine.addClause(clause); }

bool CertifiedSearch::load() {
  const uint32_t softCount = uint32_t(instance.soft.size());
  variables = instance.variables + softCount;
  engine.setMaxVariable(std::max<uint32_t>(variables, 1));
  remaining.assign(size_t(variables) + 1, 0);
  hardened.assign(size_t(variables) + 1, 0);
  for (const Clause& c : instance.hard) addClause(c);
  for (uint32_t k = 0; k < softCount; ++k) {
    const uint32_t r = instance.variables + k + 1;
    Clause c = instance.soft[k];
    c.push_back(positive(r));
    addClause(c);
    remaining[r] = instance.weights[k];
  }
  return !engine.unsatisfiable;
}

// Makes the tree over leaves[from, to) without outputs (a leaf is its own
// output); `extend` defines them.
int32_t CertifiedSearch::makeNode(const std::vector<Literal>& leaves, size_t from, size_t to, bool root) {
  TotalizerNode node;
  node.leaves.assign(leaves.begin() + std::ptrdiff_t(from), leaves.begin() + std::ptrdiff_t(to));
  node.root = root;
  if (to - from == 1) {
    node.outputs.push_back(leaves[from]);
    node.atLeast.push_back(0);
    node.atMost.push_back(0);
  } else {
    const size_t middle = from + (to - from) / 2;
    node.left = makeNode(leaves, from, middle, false);
    node.right = makeNode(leaves, middle, to, false);
  }
  nodes.push_back(std::move(node));
  return int32_t(nodes.size() - 1);
}

// Defines the node's outputs up to "at least `upTo`" (at most its leaf
// count), its children's first, and derives the clauses that make output t
// true: "a_i and b_k imply v_t" for i + k = t. Those suffice: when c leaves
// hold, with c >= t, some i <= the left child's count and k <= the right
// one's with i + k = t have a_i and b_k true. A root's output 1 is the core
// itself and left out.
void CertifiedSearch::extend(int32_t index, size_t upTo) {
  TotalizerNode& node = nodes[size_t(index)];
  const size_t n = node.leaves.size();
  upTo = std::min(upTo, n);
  if (node.left < 0 || node.outputs.size() >= upTo) return;
  const int32_t left = node.left, right = node.right;
  extend(left, upTo);
  extend(right, upTo);
  std::vector<ProofLog::Term> terms;
  Clause clause;
  for (size_t t = nodes[size_t(index)].outputs.size() + 1; t <= upTo; ++t) {
    TotalizerNode& me = nodes[size_t(index)];
    if (me.root && t == 1) {
      me.outputs.push_back(0);
      me.atLeast.push_back(0);
      me.atMost.push_back(0);
      continue;
    }
    const uint32_t v = newVariable();
    me.outputs.push_back(positive(v));
    terms.clear();
    terms.push_back({t, negative(v)});
    for (Literal l : me.leaves) terms.push_back({1, l});
    me.atLeast.push_back(proof.redundant(terms, t, v, false));
    terms.clear();
    terms.push_back({n - t + 1, positive(v)});
    for (Literal l : me.leaves) terms.push_back({1, l ^ 1u});
    me.atMost.push_back(proof.redundant(terms, n - t + 1, v, true));
    const TotalizerNode& a = nodes[size_t(left)];
    const TotalizerNode& b = nodes[size_t(right)];
    for (size_t i = t > b.leaves.size() ? t - b.leaves.size() : 0; i <= std::min(t, a.leaves.size()); ++i) {
      const size_t k = t - i;
      deriveClause(me.atMost[t - 1], a, i, b, k);
      clause.clear();
      if (i > 0) clause.push_back(a.outputs[i - 1] ^ 1u);
      if (k > 0) clause.push_back(b.outputs[k - 1] ^ 1u);
      clause.push_back(positive(v));
      addClause(clause);
    }
  }
}

// The clause "a_i and b_k imply v" is the parent's second definition of v
// plus, per child, its first definition of a_i (for a leaf with i = 1 the
// leaf's own literal stays in the sum instead) or, for i = 0, the axioms
// l >= 0 of its leaves; the leaves cancel, and saturation leaves exactly
// the clause.
void CertifiedSearch::deriveClause(uint64_t atMost, const TotalizerNode& a, size_t i, const TotalizerNode& b,
                                   size_t k) {
  auto addChild = [&](const TotalizerNode& child, size_t count) {
    if (count == 0) {
      for (Literal l : child.leaves) {
        proof.polLiteralAxiom(l);
        proof.polAdd();
      }
    } else if (child.left >= 0) {
      proof.polConstraint(child.atLeast[count - 1]);
      proof.polAdd();
    }
  };
  proof.polBegin();
  proof.polConstraint(atMost);
  addChild(a, i);
  addChild(b, k);
  proof.polSaturate();
  proof.polEnd();
}

// Gives core `c` its next root output o_{K+1} (weight: the core's), and
// the reformulation P_{K+1} = (K P_K + D_{K+1}) / (K+1), rounded up:
// sum(C) - (o_2 + ... + o_{K+1}) >= 1.
void CertifiedSearch::nextOutput(size_t c) {
  CoreRecord& core = cores[c];
  const size_t j = core.outputs + 1;
  if (j > nodes[size_t(core.root)].leaves.size()) return;
  extend(core.root, j);
  const TotalizerNode& top = nodes[size_t(core.root)];
  proof.polBegin();
  proof.polConstraint(core.reformulation);
  if (j > 2) proof.polMultiply(Cost(j - 1));
  proof.polConstraint(top.atLeast[j - 1]);
  proof.polAdd();
  proof.polDivide(j);
  core.reformulation = proof.polEnd();
  core.outputs = j;
  const uint32_t o = var(top.outputs[j - 1]);
  remaining[o] = core.weight;
  lastOutputOf.resize(size_t(variables) + 1, -1);
  lastOutputOf[o] = int32_t(c);
}

void CertifiedSearch::advanceCountersOf(const std::vector<Literal>& literals) {
  for (Literal l : literals) {
    const uint32_t v = var(l);
    if (v < lastOutputOf.size() && lastOutputOf[v] >= 0) {
      const size_t c = size_t(lastOutputOf[v]);
      lastOutputOf[v] = -1;
      nextOutput(c);
    }
  }
}

// `core`: objective literals of which the engine proved one must hold.
// A core that holds the last output o_K of an earlier core's totalizer
// makes that core count one further: every output with weight left stays
// assumed false, so a model under all of them has no more than K-1 of that
// core's literals true, which the outputs built so far count exactly.
void CertifiedSearch::relaxCore(const std::vector<Literal>& core) {
  const uint64_t clause = proof.rupClause(core);
  Weight w = ~Weight(0);
  for (Literal l : core) w = std::min(w, remaining[var(l)]);
  for (Literal l : core) remaining[var(l)] -= w;
  lowerBound += w;
  ++result.cores;
  advanceCountersOf(core);
  CoreRecord record{w, clause, -1, 1};
  if (core.size() >= 2) record.root = makeNode(core, 0, core.size(), true);
  cores.push_back(record);
  if (core.size() >= 2) nextOutput(cores.size() - 1);
}

// The least weight of the stratum whose heaviest literal weighs `top`: each
// stratum spans the weights within a factor of `stratumSpread` of its
// heaviest, as in the default search, so that many distinct weights make a
// few strata, not one each (the MPE network of the weighted set has 1,423
// soft clauses of hundreds of weights: one stratum per weight took over a
// minute, a factor of 2 a second or two).
Weight CertifiedSearch::stratumFloor(Weight top) const {
  const double spread = local.stratify ? local.stratumSpread : 1.0;
  if (spread <= 1.0) return top;
  const double floor = double(top) / spread;
  if (floor <= 1.0) return 1;
  if (floor >= double(top)) return top;
  return std::max<Weight>(1, Weight(floor));
}

// Completes the engine's model into the assignment the proof logs (every
// relaxation literal false unless its soft clause is violated, every
// totalizer output exactly what its leaves count) and logs it when it is
// better. True when its cost meets the lower bound.
bool CertifiedSearch::takeModel(const Model& m) {
  scratch.assign(size_t(variables) + 1, 0);
  auto value = [&](Literal l) { return scratch[var(l)] == (l & ~1u) ? !isNegative(l) : isNegative(l); };
  for (uint32_t v = 1; v <= instance.variables; ++v)
    scratch[v] = v < m.size() && m[v] == positive(v) ? positive(v) : negative(v);
  Cost cost = 0;
  for (size_t k = 0; k < instance.soft.size(); ++k) {
    bool satisfied = false;
    for (Literal l : instance.soft[k]) satisfied = satisfied || value(l);
    const uint32_t r = instance.variables + uint32_t(k) + 1;
    scratch[r] = satisfied ? negative(r) : positive(r);
    if (!satisfied) cost += instance.weights[k];
  }
  for (const TotalizerNode& node : nodes) {
    if (node.left < 0 && !node.group) continue;
    size_t count = 0;
    for (Literal l : node.leaves) count += value(l) ? 1 : 0;
    for (size_t j = 1; j <= node.outputs.size(); ++j) {
      const Literal o = node.outputs[j - 1];
      if (o != 0) scratch[var(o)] = count >= j ? positive(var(o)) : negative(var(o));
    }
  }
  if (result.model.empty() || cost < result.cost) {
    bestBound = proof.solution(scratch, variables);
    result.model = scratch;
    result.cost = cost;
    if (observer) observer(result.model, cost);
    // Later models stay near the best one: the engine's decisions follow it.
    engine.setPhases(result.model);
    harden();
  }
  return cost == lowerBound;
}

// A local search over the instance's own clauses from the best model; a
// better model it finds is completed and logged as the engine's are (an
// "o" line needs no derivation: the checker verifies the assignment).
// Relaxation literals hardened false make their soft clauses hard: every
// model better than the best satisfies them.
void CertifiedSearch::improveByLocalSearch() {
  if (!local.localSearch || instance.variables == 0 || result.model.empty() || result.cost == lowerBound) return;
  const bool weighted = std::any_of(instance.weights.begin(), instance.weights.end(), [](Weight w) { return w != 1; });
  if (!weighted && instance.hard.size() + instance.soft.size() > local.localSearchUnweightedClauses) return;
  LocalSearch search(instance.variables);
  for (const Clause& c : instance.hard) search.addHard(c.data(), c.size());
  for (size_t k = 0; k < instance.soft.size(); ++k) {
    const Clause& c = instance.soft[k];
    if (hardened[instance.variables + k + 1])
      search.addHard(c.data(), c.size());
    else
      search.addSoft(c.data(), c.size(), instance.weights[k]);
  }
  const LocalSearch::Budget budget =
      search.budget(local.localSearchFlips, local.localSearchWork, local.localSearchPatience,
                    local.localSearchQuietWorkPerLiteral, local.localSearchQuietWorkFloor);
  Model found;
  Cost foundCost = 0;
  const bool better = search.run(result.model, budget.flips, budget.patience, budget.quietWork, budget.maxWork,
                                 result.cost, found, foundCost);
  if (verbosity >= 2)
    writeLine("c certified local search: " + std::to_string(search.flipsDone) + " flips, " +
              (better ? "a model of cost " + costString(foundCost) : std::string("no better model")) + "\n");
  if (!better) return;
  ++result.localSearchModels;
  takeModel(found);
}

// Hardening by the bounds. The objective bound of the best model (cost UB)
// plus every core's reformulation times its weight is
// sum(remaining[v] v) <= UB - 1 - lowerBound over the objective literals,
// so every one whose remaining weight exceeds that gap is false in every
// better model: its unit follows by RUP from the sum, and the engine gets
// it. A hardened literal keeps its remaining weight (the final sum of
// proveOptimum counts it, its axiom v >= 0 holds as ever) and stays
// assumed false, which its unit satisfies at once; no core can hold it.
void CertifiedSearch::harden() {
  if (result.model.empty() || result.cost <= lowerBound) return;
  const Cost gap = result.cost - 1 - lowerBound;
  std::vector<uint32_t> fixed;
  for (uint32_t v = 1; v <= variables; ++v)
    if (remaining[v] != 0 && !hardened[v] && Cost(remaining[v]) > gap) fixed.push_back(v);
  if (fixed.empty()) return;
  if (!cores.empty()) {
    beginBoundAndCores();
    proof.polEnd();
  }
  Clause unit(1);
  for (uint32_t v : fixed) {
    unit.assign(1, negative(v));
    proof.rupClause(unit);
    addClause(unit);
    hardened[v] = 1;
  }
  result.hardened += uint32_t(fixed.size());
  if (verbosity >= 2)
    writeLine("c certified hardening: " + std::to_string(fixed.size()) + " literals, upper bound " +
              costString(result.cost) + ", lower bound " + costString(lowerBound) + "\n");
}

// Opens a cutting-plane step with the last objective bound plus every
// core's reformulation times its weight: sum(remaining[v] v) <= best cost
// - 1 - lowerBound over the objective literals. Hardening ends it there;
// proveOptimum adds the remaining weights' axioms first.
void CertifiedSearch::beginBoundAndCores() {
  proof.polBegin();
  proof.polConstraint(bestBound);
  for (const CoreRecord& c : cores) {
    proof.polConstraint(c.reformulation);
    if (c.weight > 1) proof.polMultiply(c.weight);
    proof.polAdd();
  }
}

// The best cost equals the lower bound: sum the objective bound, every
// core's reformulation times its weight and the remaining weights' axioms.
void CertifiedSearch::proveOptimum() {
  beginBoundAndCores();
  for (uint32_t v = 1; v <= variables; ++v) {
    if (remaining[v] == 0) continue;
    proof.polLiteralAxiom(positive(v));
    if (remaining[v] > 1) proof.polMultiply(remaining[v]);
    proof.polAdd();
  }
  proof.contradiction(proof.polEnd());
}

void CertifiedSearch::proveUnsatisfiable() { proof.contradiction(proof.rupClause(nullptr, 0)); }

CertifiedResult CertifiedSearch::run() {
  if (!load()) {
    proveUnsatisfiable();
    result.status = kUnsatisfiable;
    return result;
  }
  // A first model without assumptions: an upper bound early, so that an
  // interrupted run has a model to print (and a solution in its proof).
  control.clearStop();
  const uint32_t first = engine.solve({});
  if (first == kUnsatisfiable) {
    proveUnsatisfiable();
    result.status = kUnsatisfiable;
    return result;
  }
  if (first == kNoAnswer) return result;
  if (takeModel(engine.model)) {
    proveOptimum();
    result.status = kSatisfiable;
    return result;
  }
  improveByLocalSearch();
  if (result.cost == lowerBound) {
    proveOptimum();
    result.status = kSatisfiable;
    return result;
  }
  Weight threshold = 0;
  for (Weight w : instance.weights) threshold = std::max(threshold, w);
  threshold = stratumFloor(threshold);
  std::vector<Literal> assumptions;
  std::vector<std::vector<Literal>> swept;
  bool groupsDue = local.atMostOne, sweepDue = local.propagationSweep;
  // Ends the search after a step that closed the bounds or refuted every
  // better model; false when the search goes on.
  auto ended = [&](Outcome outcome) {
    if (outcome == Outcome::Closed) {
      proveOptimum();
    } else if (outcome == Outcome::Refuted) {
      // The hardened units are what contradicts the hard clauses (a model
      // exists: cores come only after the first one): no model is better
      // than the best, and the empty clause follows by RUP.
      proveUnsatisfiable();
    } else {
      return false;
    }
    result.status = kSatisfiable;
    return true;
  };
  while (true) {
    if (groupsDue || (local.atMostOne && engine.rootLevelSize() > groupsRootSize)) {
      groupsDue = false;
      const uint32_t before = result.groups;
      findAtMostOneGroups();
      if (ended(closed() ? Outcome::Closed : Outcome::Open)) break;
      if (result.groups != before) {
        harden();
        sweepDue = local.propagationSweep;
      }
    }
    assumptions.clear();
    for (uint32_t v = 1; v <= variables; ++v)
      if (remaining[v] != 0 && remaining[v] >= threshold) assumptions.push_back(negative(v));
    if (sweepDue) {
      sweepDue = false;
      swept.clear();
      Outcome outcome = sweep(assumptions, swept) ? Outcome::Open : Outcome::Refuted;
      result.sweptCores += uint32_t(swept.size());
      for (size_t c = 0; c < swept.size() && outcome == Outcome::Open; ++c) outcome = takeCore(swept[c]);
      if (ended(outcome)) break;
      if (!swept.empty()) {
        harden();
        continue;
      }
    }
    // Every solve raises the stop flag for a portfolio's other engines;
    // here there are none, and interruptions end the process themselves.
    control.clearStop();
    const uint64_t workBefore = engine.propagations;
    const uint32_t answer = engine.solve(assumptions);
    if (answer == kNoAnswer) break;
    if (answer == kUnsatisfiable) {
      if (engine.failedAssumptions.empty()) {
        // Without a model, the hard clauses themselves are unsatisfiable.
        proveUnsatisfiable();
        result.status = result.model.empty() ? kUnsatisfiable : kSatisfiable;
        break;
      }
      std::vector<Literal> core;
      for (Literal l : engine.failedAssumptions) core.push_back(l ^ 1u);
      const uint64_t findingWork = engine.propagations - workBefore;
      minimiseCore(core, findingWork);
      // A model met while minimising may cost the lower bound.
      if (!closed()) reextractCore(core, assumptions, findingWork);
      if (ended(closed() ? Outcome::Closed : takeCore(core))) break;
      harden();
      continue;
    }
    const uint32_t hardenedBefore = result.hardened;
    if (takeModel(engine.model)) {
      proveOptimum();
      result.status = kSatisfiable;
      break;
    }
    // Hardened literals are false in every model: no stratum for them.
    Weight next = 0;
    for (uint32_t v = 1; v <= variables; ++v)
      if (remaining[v] != 0 && !hardened[v] && remaining[v] < threshold) next = std::max(next, remaining[v]);
    if (next == 0) {
      // Every literal below the threshold is hardened, some by this very
      // model (which made one of them true): asked again, the engine gives
      // a model of the lower bound's cost, a core or a refutation. Without
      // new units it cannot be: with every weight assumed, a model costs
      // the lower bound.
      if (result.hardened == hardenedBefore) break;
      continue;
    }
    threshold = stratumFloor(next);
    sweepDue = local.propagationSweep;
  }
  result.lowerBound = lowerBound;
  if (verbosity >= 2)
    writeLine("c certified search: " + std::to_string(result.cores) + " cores (" + std::to_string(result.sweptCores) +
              " by the sweep), " +
              std::to_string(result.minimisedLiterals) + " literals minimised away, " +
              std::to_string(result.reextractions) + " re-extractions (" + std::to_string(result.reextractionGains) +
              " smaller), " + std::to_string(result.groups) + " at-most-one groups of " +
              std::to_string(result.groupedLiterals) + " literals, " + std::to_string(result.hardened) +
              " hardened\n");
  return result;
}

CertifiedSearch::Outcome CertifiedSearch::takeCore(const std::vector<Literal>& core) {
  relaxCore(core);
  if (verbosity >= 2)
    writeLine("c certified core of " + std::to_string(core.size()) + ", lower bound " + costString(lowerBound) + "\n");
  return closed() ? Outcome::Closed : Outcome::Open;
}

CertifiedResult certifiedCoreSearch(const CertifiedInstance& instance, const EngineSettings& engine,
                                    const CoreBoostedSettings& local, ProofLog& proof, SharedControl& control,
                                    const CertifiedObserver& observer, uint32_t verbosity) {
  CertifiedSearch search(instance, engine, local, proof, control, observer, verbosity);
  return search.run();
}

}  // namespace pelun
