// The sorting network: comparator order, variable numbering, counts, and
// that propagation alone turns any input assignment into sorted outputs.
#include <gtest/gtest.h>

#include <algorithm>

#include "front/portfolio_solver.hpp"
#include "maxsat/sorting_network.hpp"
#include "tests/support/test_support.hpp"

namespace pelun::test {
namespace {

// Builds the network the driver builds over n fresh trigger variables 1..n.
std::vector<uint32_t> build(PortfolioSolver& solver, uint32_t n) {
  // Claims 1..n for the inputs first, so the variables the network creates start at n + 1; the
  // numbering checks below rely on this.
  solver.setMaxVariable(n);
  std::vector<uint32_t> lines;
  for (uint32_t v = 1; v <= n; ++v) lines.push_back(v);
  // Rewrites lines in place: afterwards lines[k] is the variable carrying output k, with false
  // values at the low positions.
  SortingNetwork(solver).sortAscending(lines);
  return lines;
}

TEST(SortingNetwork, ComparatorCountsAndNumbering) {
  // Pairs of line count and comparator count. For a power of two 2^p the count is n/2 * p(p+1)/2,
  // so 16 lines need 8 * 10 = 80; the other sizes check uneven splits.
  const std::vector<std::pair<uint32_t, uint32_t>> counts = {{1, 0}, {2, 1}, {3, 3}, {4, 6}, {5, 9},
                                                             {6, 13}, {7, 18}, {8, 24}, {16, 80}};
  for (auto [n, comparators] : counts) {
    PortfolioSolver solver(1);
    std::vector<uint32_t> outputs = build(solver, n);
    // Each comparator adds two variables, one per output: 4 lines with 6 comparators end at
    // variable 4 + 12 = 16.
    EXPECT_EQ(solver.engines[0]->maxVariable, n + 2 * comparators) << n;
    // Each comparator's six clauses: four binary, two ternary.
    uint32_t binaries = 0;
    for (const auto& c : dumpClauses(*solver.engines[0])) binaries += c.size() == 2;
    EXPECT_EQ(binaries, 4 * comparators) << n;
    // Two per comparator, so this container holds just the ternary clauses, while dumpClauses also
    // lists the binary ones.
    EXPECT_EQ(solver.engines[0]->clauses.size(), 2 * comparators) << n;
    // A single line meets no comparator, so its output is still input variable 1.
    if (n >= 2) {
      for (uint32_t v : outputs) EXPECT_GT(v, n);
    }
  }
}

TEST(SortingNetwork, TwoLinesGiveConjunctionThenDisjunction) {
  PortfolioSolver solver(1);
  std::vector<uint32_t> outputs = build(solver, 2);
  // Variable 3 is x or y, variable 4 is x and y.
  EXPECT_EQ(outputs, (std::vector<uint32_t>{4, 3}));
  // The comparison depends on order: literals ascend within each clause and the clauses are in
  // lexicographic order.
  EXPECT_EQ(dumpClauses(*solver.engines[0]),
            (std::vector<DimacsClause>{{-4, 1}, {-4, 2}, {-3, 1, 2}, {-2, -1, 4}, {-2, 3}, {-1, 3}}));
}

TEST(SortingNetwork, DescendingComparatorPutsTheDisjunctionFirst) {
  PortfolioSolver solver(1);
  solver.setMaxVariable(2);
  std::vector<uint32_t> lines = {1, 2};
  // The direction changes only which line receives which output; variable 3 is still the
  // disjunction.
  SortingNetwork(solver).sort(lines, 0, 2, true);
  EXPECT_EQ(lines, (std::vector<uint32_t>{3, 4}));
}

// Replays a comparator list (positions, direction) on plain lines to predict
// the inputs of every comparator and the final outputs.
struct Comparator {
  uint32_t i, j;
  bool descending;
};

TEST(SortingNetwork, ComparatorsComeInTheDocumentedOrder) {
  const std::vector<std::vector<Comparator>> sequences = {
      {},
      {},
      {{0, 1, false}},
      {{1, 2, false}, {0, 2, false}, {0, 1, false}},
      {{0, 1, true}, {2, 3, false}, {0, 2, false}, {1, 3, false}, {0, 1, false}, {2, 3, false}},
      {{0, 1, true}, {3, 4, false}, {2, 4, false}, {2, 3, false}, {0, 4, false}, {0, 2, false}, {1, 3, false},
       {0, 1, false}, {2, 3, false}},
  };
  for (uint32_t n = 2; n <= 5; ++n) {
    SCOPED_TRACE(n);
    PortfolioSolver solver(1);
    std::vector<uint32_t> outputs = build(solver, n);
    const auto clauses = dumpClauses(*solver.engines[0]);
    std::vector<uint32_t> lines;
    for (uint32_t v = 1; v <= n; ++v) lines.push_back(v);
    // Mirrors the network's numbering: each comparator takes the next two variables, disjunction
    // first, so a change in comparator order shows up as missing clauses.
    uint32_t next = n + 1;
    for (const Comparator& c : sequences[n]) {
      const int a = int(next), b = int(next + 1), x = int(lines[c.i]), y = int(lines[c.j]);
      next += 2;
      // The comparator's clauses must be over exactly these inputs.
      for (const DimacsClause& expected :
           {DimacsClause{-x, a}, DimacsClause{-y, a}, DimacsClause{-a, x, y}, DimacsClause{-b, x}, DimacsClause{-b, y},
            DimacsClause{-y, -x, b}}) {
        // The dumped clauses have their literals in ascending order, so the expected one must be
        // sorted before the search can match it.
        DimacsClause sorted = expected;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_TRUE(std::find(clauses.begin(), clauses.end(), sorted) != clauses.end())
            << "comparator " << a << " misses a clause over " << x << ", " << y;
      }
      // Later comparators read these outputs as their inputs, so the lines must be updated only
      // after x and y were taken.
      lines[c.i] = uint32_t(c.descending ? a : b);
      lines[c.j] = uint32_t(c.descending ? b : a);
    }
    EXPECT_EQ(outputs, lines);
  }
}

TEST(SortingNetwork, PropagationSortsEveryInputAssignment) {
  for (uint32_t n = 1; n <= 8; ++n) {
    PortfolioSolver solver(1);
    std::vector<uint32_t> outputs = build(solver, n);
    SearchEngine& engine = *solver.engines[0];
    for (uint32_t bits = 0; bits < (1u << n); ++bits) {
      std::vector<Literal> inputs;
      uint32_t ones = 0;
      for (uint32_t v = 1; v <= n; ++v) {
        const bool value = (bits >> (v - 1)) & 1;
        ones += value;
        inputs.push_back(value ? positive(v) : negative(v));
      }
      // Fixes every input and propagates without search, so an output still unassigned fails the
      // checks below.
      ASSERT_TRUE(engine.assume(inputs));
      for (uint32_t k = 0; k < n; ++k) {
        // With n = 5 and two true inputs, outputs 3 and 4 must be true and 0 to 2 false.
        const bool expected = k >= n - ones;  // all false values first
        ASSERT_TRUE(engine.isTrue(expected ? positive(outputs[k]) : negative(outputs[k])))
            << "n " << n << " inputs " << bits << " output " << k;
      }
      // The engine is reused for the next assignment, which would clash with inputs left assigned
      // from this one.
      if (engine.decisionLevel > 0) engine.backtrack(0);
    }
  }
}

}  // namespace
}  // namespace pelun::test
