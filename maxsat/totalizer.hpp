// Incremental totalizer: a counter over a list of literals whose outputs are
// created only as far as they are needed.
//
// The inputs are the leaves of a balanced binary tree; every inner node
// counts the true leaves below it in unary: its output k (1-based) is a
// fresh variable equivalent to "at least k of my leaves are true". A node's
// outputs exist only up to the totalizer's current limit, so a counter that
// is asked about small counts stays small: with limit L a node of n leaves
// costs O(min(n, L)^2) clauses, the whole tree O(inputs * L).
//
// Both directions are encoded by default (at least k true inputs force
// output k, and output k forces at least k true inputs), so once the inputs
// have values, unit propagation gives every existing output its exact
// value. A counter whose outputs are only ever assumed or asserted false
// ("at most k - 1") needs only the first direction, about half the
// clauses: a false output then still bounds the true inputs, and an output
// left true by the search only costs a model more than it must, never
// excludes one (the exact values satisfy every clause). `extend`
// raises the limit later; it only adds variables and clauses, so every
// output created before keeps its meaning and every clause stays valid.
#pragma once

#include <cassert>
#include <cstdint>
#include <vector>

#include "front/portfolio_solver.hpp"

namespace pelun {

class Totalizer {
 public:
  // Builds the tree over `inputs` (at least one literal) with no outputs
  // beyond the leaves; call `extend` before asking for an output.
  enum class Direction { Both, Upward };
  explicit Totalizer(const std::vector<Literal>& inputs, Direction direction = Direction::Both);
  // A weighted count: input i counts multiplicities[i] (at least 1) when it
  // is true, so output k is "the true inputs' multiplicities add up to at
  // least k". An input of multiplicity m is a leaf whose outputs 1..m are all
  // the input itself.
  Totalizer(const std::vector<Literal>& inputs, const std::vector<uint32_t>& multiplicities,
            Direction direction = Direction::Both);

  // An upper bound on the clauses extend(limit) adds to a fresh totalizer
  // over inputs of these multiplicities, without building it.
  static uint64_t estimateClauses(const std::vector<uint32_t>& multiplicities, uint32_t limit,
                                  Direction direction = Direction::Both);

  // Makes outputs 1..min(limit, size()) available, adding their variables
  // and clauses to every engine of `solver`.
  void extend(PortfolioSolver& solver, uint32_t limit);

  // The literal "at least k inputs are true", 1 <= k <= limit().
  Literal atLeast(uint32_t k) const {
    assert(k >= 1 && k <= limit());
    return nodes[root].outputs[k - 1];
  }
  uint32_t size() const { return nodes[root].leaves; }
  uint32_t limit() const { return uint32_t(nodes[root].outputs.size()); }
  const std::vector<Literal>& inputs() const { return leafLiterals; }

  // Clauses added so far, for the search's size accounting.
  uint64_t clauseCount = 0;

 private:
  struct Node {
    uint32_t leaves = 1;           // the largest count below this node
    bool leaf = true;
    uint32_t left = 0, right = 0;  // children, for inner nodes
    std::vector<Literal> outputs;  // outputs[k - 1] = "at least k leaves true"
  };

  uint32_t build(const std::vector<Literal>& inputs, const std::vector<uint32_t>* multiplicities, uint32_t first,
                 uint32_t count);
  void extendNode(PortfolioSolver& solver, uint32_t node, uint32_t limit);

  Direction direction;
  std::vector<Node> nodes;
  std::vector<Literal> leafLiterals;
  uint32_t root = 0;
  Clause clause;  // scratch buffer; addClause may rewrite it
};

}  // namespace pelun
