#include "maxsat/totalizer.hpp"

#include <algorithm>
#include <cassert>

namespace pelun {

Totalizer::Totalizer(const std::vector<Literal>& inputs, Direction d) : direction(d), leafLiterals(inputs) {
  assert(!inputs.empty());
  nodes.reserve(2 * inputs.size());
  root = build(inputs, nullptr, 0, uint32_t(inputs.size()));
}

Totalizer::Totalizer(const std::vector<Literal>& inputs, const std::vector<uint32_t>& multiplicities, Direction d)
    : direction(d), leafLiterals(inputs) {
  assert(!inputs.empty() && multiplicities.size() == inputs.size());
  nodes.reserve(2 * inputs.size());
  root = build(inputs, &multiplicities, 0, uint32_t(inputs.size()));
}

uint32_t Totalizer::build(const std::vector<Literal>& inputs, const std::vector<uint32_t>* multiplicities,
                          uint32_t first, uint32_t count) {
  const uint32_t index = uint32_t(nodes.size());
  nodes.emplace_back();
  if (count == 1) {
    const uint32_t m = multiplicities != nullptr ? (*multiplicities)[first] : 1;
    nodes[index].leaves = m;
    nodes[index].outputs.assign(m, inputs[first]);
    return index;
  }
  const uint32_t half = count / 2;
  const uint32_t left = build(inputs, multiplicities, first, half);
  const uint32_t right = build(inputs, multiplicities, first + half, count - half);
  nodes[index].leaf = false;
  nodes[index].left = left;
  nodes[index].right = right;
  nodes[index].leaves = nodes[left].leaves + nodes[right].leaves;
  return index;
}

namespace {

// Leaves below the subtree over multiplicities[first, first + count), and
// the clauses its outputs up to `limit` take (see extendNode: at most
// min(a, s) + 1 clauses each way for output s).
uint64_t estimate(const std::vector<uint32_t>& m, uint32_t first, uint32_t count, uint32_t limit, uint64_t ways,
                  uint64_t& leaves) {
  if (count == 1) {
    leaves = m[first];
    return 0;
  }
  const uint32_t half = count / 2;
  uint64_t a = 0, b = 0;
  const uint64_t below =
      estimate(m, first, half, limit, ways, a) + estimate(m, first + half, count - half, limit, ways, b);
  leaves = a + b;
  const uint64_t target = std::min<uint64_t>(limit, leaves);
  return below + ways * target * (std::min<uint64_t>(std::min(a, b), target) + 1);
}

}  // namespace

uint64_t Totalizer::estimateClauses(const std::vector<uint32_t>& multiplicities, uint32_t limit,
                                    Direction direction) {
  if (multiplicities.empty()) return 0;
  uint64_t leaves = 0;
  return estimate(multiplicities, 0, uint32_t(multiplicities.size()), limit, direction == Direction::Both ? 2 : 1,
                  leaves);
}

void Totalizer::extend(PortfolioSolver& solver, uint32_t limit) { extendNode(solver, root, limit); }

// Outputs current+1..target of an inner node, from its children's outputs
// (a count of 0 is the absent literal): for every split s = i + j,
//   at least i left and at least j right   ->  at least s here,
//   at most i left and at most j right      ->  at most i + j here
// (the second only with both directions).
void Totalizer::extendNode(PortfolioSolver& solver, uint32_t node, uint32_t limit) {
  if (nodes[node].leaf) return;
  const uint32_t target = std::min(limit, nodes[node].leaves);
  const uint32_t current = uint32_t(nodes[node].outputs.size());
  if (target <= current) return;
  extendNode(solver, nodes[node].left, target);
  extendNode(solver, nodes[node].right, target);
  for (uint32_t s = current + 1; s <= target; ++s) nodes[node].outputs.push_back(positive(solver.newVariable()));

  const Node& n = nodes[node];
  const Node& A = nodes[n.left];
  const Node& B = nodes[n.right];
  const uint32_t a = A.leaves, b = B.leaves;
  // A node counts exactly its children's leaves, and each child now has an
  // output for every count up to the target it can reach.
  assert(n.leaves == a + b && n.outputs.size() == target);
  assert(A.outputs.size() >= std::min(target, a) && B.outputs.size() >= std::min(target, b));
  auto add = [&]() {
    ++clauseCount;
    solver.addClause(clause);  // a refusal leaves the solver unsatisfiable, which its next search reports
  };
  for (uint32_t s = current + 1; s <= target; ++s) {
    const Literal out = n.outputs[s - 1];
    for (uint32_t i = s > b ? s - b : 0; i <= std::min(a, s); ++i) {
      const uint32_t j = s - i;
      clause.clear();
      if (i > 0) clause.push_back(A.outputs[i - 1] ^ 1u);
      if (j > 0) clause.push_back(B.outputs[j - 1] ^ 1u);
      clause.push_back(out);
      add();
    }
    if (direction == Direction::Upward) continue;
    for (uint32_t i = s - 1 > b ? s - 1 - b : 0; i <= std::min(a, s - 1); ++i) {
      const uint32_t j = s - 1 - i;
      clause.clear();
      if (i + 1 <= a) clause.push_back(A.outputs[i]);
      if (j + 1 <= b) clause.push_back(B.outputs[j]);
      clause.push_back(out ^ 1u);
      add();
    }
  }
}

}  // namespace pelun
