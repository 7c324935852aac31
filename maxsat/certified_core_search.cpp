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
// names a core C (a subset of those literals, one of which must hold);
// with w the least remaining weight in C, the lower bound rises by w, each
// literal of C gives up w, and a totalizer over C adds outputs o_2..o_n
// ("at least j of C hold"), each with weight w. A model under the
// assumptions is logged when it is better; when it does not meet the lower
// bound, the threshold falls to the next remaining weight, and when every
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
//   sum(C) - (o_2 + ... + o_j) >= 1: the objective reformulation;
// - the models with "o" (relaxation literals and totalizer outputs set to
//   what the model's input variables make them), and at the end the sum of
//   w_C * P_n over all cores, the last objective bound and the remaining
//   weights' literal axioms, which is 0 >= 1 exactly when the best cost is
//   the lower bound.
// Nothing else transforms the formula: no simplification, no hardening, no
// at-most-one groups, one engine.
//
// Growth: a core of n literals costs O(n^2) totalizer clauses and
// definitions in the engine and in the proof (no incremental totalizers
// here), and O(n) cutting-plane lines of O(n) literals each.
#include "maxsat/certified_core_search.hpp"

#include <algorithm>
#include <string>

#include "engine/engine.hpp"
#include "engine/output.hpp"
#include "engine/proof_log.hpp"

namespace pelun {

namespace {

// A totalizer node: `outputs[j-1]` is the literal "at least j of the
// leaves hold"; a leaf is its own one output. `atLeast[j-1]` numbers the
// first definition of that output (0 for a leaf, and for a root's output 1,
// which the core itself stands for).
struct TotalizerNode {
  std::vector<Literal> leaves;
  std::vector<Literal> outputs;
  std::vector<uint64_t> atLeast;
  std::vector<uint64_t> atMost;  // the second definitions, likewise
  int32_t left = -1, right = -1;  // children, -1 for a leaf
};

class CertifiedSearch {
 public:
  CertifiedSearch(const CertifiedInstance& instance, const EngineSettings& settings, ProofLog& proof,
                  SharedControl& control, const CertifiedObserver& observer, uint32_t verbosity)
      : instance(instance), proof(proof), observer(observer), verbosity(verbosity), engine(0, &control) {
    engine.settings = settings;
    engine.settings.vivifyInterval = 0;
    engine.proof = &proof;
  }

  CertifiedResult run();

 private:
  bool load();
  uint32_t newVariable();
  void addClause(Clause clause);
  int32_t buildNode(const std::vector<Literal>& leaves, size_t from, size_t to, bool root);
  void deriveNodeClauses(const TotalizerNode& node, const TotalizerNode& a, const TotalizerNode& b, bool root);
  void relaxCore(const std::vector<Literal>& core);
  bool takeModel();
  void proveOptimum();
  void proveUnsatisfiable();

  const CertifiedInstance& instance;
  ProofLog& proof;
  const CertifiedObserver& observer;
  uint32_t verbosity;
  SearchEngine engine;

  uint32_t variables = 0;             // the largest variable in use
  std::vector<Weight> remaining;      // per variable: its objective literal's remaining weight
  std::vector<TotalizerNode> nodes;   // in order of definition: children before parents
  struct CoreRecord {
    Weight weight;
    uint64_t reformulation;  // the number of P_n
  };
  std::vector<CoreRecord> cores;
  Cost lowerBound = 0;
  CertifiedResult result;
  uint64_t bestBound = 0;  // the number of the last objective bound
  Model scratch;
};

uint32_t CertifiedSearch::newVariable() {
  ++variables;
  engine.setMaxVariable(variables);
  remaining.resize(size_t(variables) + 1, 0);
  return variables;
}

void CertifiedSearch::addClause(Clause clause) { engine.addClause(clause); }

bool CertifiedSearch::load() {
  const uint32_t softCount = uint32_t(instance.soft.size());
  variables = instance.variables + softCount;
  engine.setMaxVariable(std::max<uint32_t>(variables, 1));
  remaining.assign(size_t(variables) + 1, 0);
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

// Builds the node over leaves[from, to) and, for an inner node, defines its
// outputs and derives its clauses into the engine. A root has no output 1.
int32_t CertifiedSearch::buildNode(const std::vector<Literal>& leaves, size_t from, size_t to, bool root) {
  TotalizerNode node;
  node.leaves.assign(leaves.begin() + std::ptrdiff_t(from), leaves.begin() + std::ptrdiff_t(to));
  if (to - from == 1) {
    node.outputs.push_back(leaves[from]);
    node.atLeast.push_back(0);
    nodes.push_back(std::move(node));
    return int32_t(nodes.size() - 1);
  }
  const size_t middle = from + (to - from) / 2;
  node.left = buildNode(leaves, from, middle, false);
  node.right = buildNode(leaves, middle, to, false);
  const uint64_t n = node.leaves.size();
  std::vector<ProofLog::Term> terms;
  for (uint64_t j = 1; j <= n; ++j) {
    if (root && j == 1) {
      node.outputs.push_back(0);
      node.atLeast.push_back(0);
      node.atMost.push_back(0);
      continue;
    }
    const uint32_t v = newVariable();
    node.outputs.push_back(positive(v));
    terms.clear();
    terms.push_back({j, negative(v)});
    for (Literal l : node.leaves) terms.push_back({1, l});
    node.atLeast.push_back(proof.redundant(terms, j, v, false));
    terms.clear();
    terms.push_back({n - j + 1, positive(v)});
    for (Literal l : node.leaves) terms.push_back({1, l ^ 1u});
    node.atMost.push_back(proof.redundant(terms, n - j + 1, v, true));
  }
  nodes.push_back(std::move(node));
  const int32_t index = int32_t(nodes.size() - 1);
  const TotalizerNode& made = nodes[size_t(index)];
  deriveNodeClauses(made, nodes[size_t(made.left)], nodes[size_t(made.right)], root);
  return index;
}

// Each clause "a_i and b_k imply v_{i+k}" is the parent's second definition
// of v_{i+k} plus, per child, its first definition of a_i (for a leaf with
// i = 1 the leaf's own literal stays in the sum instead) or, for i = 0, the
// axioms l >= 0 of its leaves; the leaves cancel, and saturation leaves
// exactly the clause.
void CertifiedSearch::deriveNodeClauses(const TotalizerNode& node, const TotalizerNode& a, const TotalizerNode& b,
                                        bool root) {
  auto addChild = [&](const TotalizerNode& child, size_t i) {
    if (i == 0) {
      for (Literal l : child.leaves) {
        proof.polLiteralAxiom(l);
        proof.polAdd();
      }
    } else if (child.left >= 0) {
      proof.polConstraint(child.atLeast[i - 1]);
      proof.polAdd();
    }
  };
  Clause clause;
  for (size_t i = 0; i <= a.leaves.size(); ++i) {
    for (size_t k = 0; k <= b.leaves.size(); ++k) {
      const size_t m = i + k;
      if (m == 0 || (root && m == 1)) continue;
      proof.polBegin();
      proof.polConstraint(node.atMost[m - 1]);
      addChild(a, i);
      addChild(b, k);
      proof.polSaturate();
      proof.polEnd();
      clause.clear();
      if (i > 0) clause.push_back(a.outputs[i - 1] ^ 1u);
      if (k > 0) clause.push_back(b.outputs[k - 1] ^ 1u);
      clause.push_back(node.outputs[m - 1]);
      addClause(clause);
    }
  }
}

// `core`: objective literals of which the engine proved one must hold.
void CertifiedSearch::relaxCore(const std::vector<Literal>& core) {
  uint64_t reformulation = proof.rupClause(core);
  Weight w = ~Weight(0);
  for (Literal l : core) w = std::min(w, remaining[var(l)]);
  for (Literal l : core) remaining[var(l)] -= w;
  lowerBound += w;
  ++result.cores;
  if (core.size() >= 2) {
    const int32_t root = buildNode(core, 0, core.size(), true);
    const size_t n = core.size();
    for (size_t j = 2; j <= n; ++j) {
      const TotalizerNode& top = nodes[size_t(root)];
      proof.polBegin();
      proof.polConstraint(reformulation);
      if (j > 2) proof.polMultiply(Cost(j - 1));
      proof.polConstraint(top.atLeast[j - 1]);
      proof.polAdd();
      proof.polDivide(j);
      reformulation = proof.polEnd();
      remaining[var(top.outputs[j - 1])] = w;
    }
  }
  cores.push_back({w, reformulation});
}

// Completes the engine's model into the assignment the proof logs (every
// relaxation literal false unless its soft clause is violated, every
// totalizer output exactly what its leaves count) and logs it when it is
// better. True when its cost meets the lower bound.
bool CertifiedSearch::takeModel() {
  const Model& m = engine.model;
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
    if (node.left < 0) continue;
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
  }
  return cost == lowerBound;
}

// The best cost equals the lower bound: sum the objective bound, every
// core's reformulation times its weight and the remaining weights' axioms.
void CertifiedSearch::proveOptimum() {
  proof.polBegin();
  proof.polConstraint(bestBound);
  for (const CoreRecord& c : cores) {
    proof.polConstraint(c.reformulation);
    if (c.weight > 1) proof.polMultiply(c.weight);
    proof.polAdd();
  }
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
  Weight threshold = 0;
  for (Weight w : instance.weights) threshold = std::max(threshold, w);
  std::vector<Literal> assumptions;
  while (true) {
    assumptions.clear();
    for (uint32_t v = 1; v <= variables; ++v)
      if (remaining[v] != 0 && remaining[v] >= threshold) assumptions.push_back(negative(v));
    const uint32_t answer = engine.solve(assumptions);
    if (answer == kNoAnswer) break;
    if (answer == kUnsatisfiable) {
      if (engine.failedAssumptions.empty()) {
        if (!result.model.empty()) break;  // cannot be: a model satisfies the hard clauses
        proveUnsatisfiable();
        result.status = kUnsatisfiable;
        break;
      }
      std::vector<Literal> core;
      for (Literal l : engine.failedAssumptions) core.push_back(l ^ 1u);
      relaxCore(core);
      if (verbosity >= 2)
        writeLine("c certified core of " + std::to_string(core.size()) + ", lower bound " + costString(lowerBound) +
                  "\n");
      continue;
    }
    if (takeModel()) {
      proveOptimum();
      result.status = kSatisfiable;
      break;
    }
    Weight next = 0;
    for (uint32_t v = 1; v <= variables; ++v)
      if (remaining[v] != 0 && remaining[v] < threshold) next = std::max(next, remaining[v]);
    if (next == 0) break;  // cannot be: with every weight assumed, a model costs the lower bound
    threshold = next;
  }
  result.lowerBound = lowerBound;
  return result;
}

}  // namespace

CertifiedResult certifiedCoreSearch(const CertifiedInstance& instance, const EngineSettings& engine, ProofLog& proof,
                                    SharedControl& control, const CertifiedObserver& observer, uint32_t verbosity) {
  CertifiedSearch search(instance, engine, proof, control, observer, verbosity);
  return search.run();
}

}  // namespace pelun
