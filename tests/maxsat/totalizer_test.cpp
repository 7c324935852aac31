// The incremental totalizer: once its inputs have values, unit propagation
// alone gives every existing output its exact value (output k true exactly
// when at least k inputs are), and extending the counter later keeps the
// outputs created before and their meaning.
#include "maxsat/totalizer.hpp"

#include <gtest/gtest.h>

#include "tests/support/test_support.hpp"

namespace pelun::test {
namespace {

// Checks every assignment of the inputs by assuming it and reading the
// outputs that propagation fixed.
void expectExactCounts(PortfolioSolver& solver, const std::vector<Literal>& inputs, const Totalizer& counter,
                       const std::string& what) {
  SearchEngine& engine = *solver.engines[0];
  const uint32_t n = uint32_t(inputs.size());
  for (uint32_t bits = 0; bits < (1u << n); ++bits) {
    std::vector<Literal> assumptions;
    uint32_t trueInputs = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const bool on = (bits >> i) & 1u;
      trueInputs += on;
      assumptions.push_back(on ? inputs[i] : inputs[i] ^ 1u);
    }
    ASSERT_TRUE(engine.assume(assumptions)) << what << " bits " << bits;
    for (uint32_t k = 1; k <= counter.limit(); ++k) {
      const Literal out = counter.atLeast(k);
      const bool expected = trueInputs >= k;
      EXPECT_TRUE(expected ? engine.isTrue(out) : engine.isFalse(out))
          << what << " bits " << bits << ": output " << k << " with " << trueInputs << " true inputs";
    }
    if (engine.decisionLevel > 0) engine.backtrack(0);
  }
}

TEST(Totalizer, OutputsCountExactlyForEveryAssignmentAndLimit) {
  for (uint32_t n = 1; n <= 7; ++n) {
    for (uint32_t limit = 1; limit <= n; ++limit) {
      PortfolioSolver solver(1);
      solver.setMaxVariable(n);
      // Inputs of both signs, so that leaves are literals, not variables.
      std::vector<Literal> inputs;
      for (uint32_t v = 1; v <= n; ++v) inputs.push_back(v % 3 == 0 ? negative(v) : positive(v));
      Totalizer counter(inputs);
      counter.extend(solver, limit);
      ASSERT_EQ(counter.limit(), limit);
      ASSERT_EQ(counter.size(), n);
      expectExactCounts(solver, inputs, counter, "n " + std::to_string(n) + " limit " + std::to_string(limit));
    }
  }
}

// Upward only: true inputs still force the outputs up (propagation), and a
// false output k bounds the true inputs below k (by search: the clauses
// refute any more), while fewer true inputs leave every output free to be
// false. Built with multiplicities too, extended in two steps.
TEST(Totalizer, UpwardCountersBoundTheInputsAndExcludeNoModel) {
  for (uint32_t n = 1; n <= 6; ++n) {
    for (bool weighted : {false, true}) {
      std::vector<Literal> inputs;
      std::vector<uint32_t> multiplicity;
      for (uint32_t v = 1; v <= n; ++v) {
        inputs.push_back(v % 3 == 0 ? negative(v) : positive(v));
        multiplicity.push_back(weighted ? 1 + v % 3 : 1);
      }
      uint32_t total = 0;
      for (uint32_t m : multiplicity) total += m;
      PortfolioSolver solver(1);
      solver.setMaxVariable(n);
      Totalizer counter(inputs, multiplicity, Totalizer::Direction::Upward);
      counter.extend(solver, (total + 1) / 2);
      counter.extend(solver, total);
      ASSERT_EQ(counter.limit(), total);
      for (uint32_t bits = 0; bits < (1u << n); ++bits) {
        std::vector<Literal> fixed;
        uint32_t count = 0;
        for (uint32_t i = 0; i < n; ++i) {
          const bool on = (bits >> i) & 1u;
          count += on ? multiplicity[i] : 0;
          fixed.push_back(on ? inputs[i] : inputs[i] ^ 1u);
        }
        SearchEngine& engine = *solver.engines[0];
        ASSERT_TRUE(engine.assume(fixed));
        for (uint32_t k = 1; k <= count; ++k)
          EXPECT_TRUE(engine.isTrue(counter.atLeast(k))) << "bits " << bits << " output " << k;
        if (engine.decisionLevel > 0) engine.backtrack(0);
        for (uint32_t k = 1; k <= total; ++k) {
          std::vector<Literal> withBound = fixed;
          withBound.push_back(counter.atLeast(k) ^ 1u);
          EXPECT_EQ(solver.solve(withBound), count >= k ? kUnsatisfiable : kSatisfiable)
              << "bits " << bits << " at most " << k - 1 << " with a count of " << count;
        }
      }
    }
  }
}

TEST(Totalizer, ExtendingKeepsEarlierOutputs) {
  const uint32_t n = 9;
  PortfolioSolver solver(1);
  solver.setMaxVariable(n);
  std::vector<Literal> inputs;
  for (uint32_t v = 1; v <= n; ++v) inputs.push_back(positive(v));
  Totalizer counter(inputs);
  std::vector<Literal> before;
  for (uint32_t limit = 1; limit <= n + 2; ++limit) {
    counter.extend(solver, limit);
    ASSERT_EQ(counter.limit(), std::min(limit, n));
    for (uint32_t k = 1; k <= before.size(); ++k) EXPECT_EQ(counter.atLeast(k), before[k - 1]) << "limit " << limit;
    before.clear();
    for (uint32_t k = 1; k <= counter.limit(); ++k) before.push_back(counter.atLeast(k));
    expectExactCounts(solver, inputs, counter, "limit " + std::to_string(limit));
  }
  // Asking for no more than exists adds nothing.
  const uint64_t clauses = counter.clauseCount;
  counter.extend(solver, 3);
  EXPECT_EQ(counter.clauseCount, clauses);
}

// A counter whose inputs are outputs of another counter, as relaxing a core
// that contains an "at most k" literal builds it.
TEST(Totalizer, CountersOverCounterOutputsStayExact) {
  PortfolioSolver solver(1);
  solver.setMaxVariable(6);
  std::vector<Literal> inner{positive(1), positive(2), positive(3), positive(4)};
  Totalizer first(inner);
  first.extend(solver, 3);
  std::vector<Literal> outer{first.atLeast(2), positive(5), negative(6)};
  Totalizer second(outer);
  second.extend(solver, 3);
  SearchEngine& engine = *solver.engines[0];
  for (uint32_t bits = 0; bits < 64; ++bits) {
    std::vector<Literal> assumptions;
    for (uint32_t v = 1; v <= 6; ++v) assumptions.push_back((bits >> (v - 1)) & 1u ? positive(v) : negative(v));
    ASSERT_TRUE(engine.assume(assumptions));
    const uint32_t low = __builtin_popcount(bits & 15u);
    const uint32_t count = (low >= 2) + ((bits >> 4) & 1u) + !((bits >> 5) & 1u);
    for (uint32_t k = 1; k <= 3; ++k) EXPECT_EQ(engine.isTrue(second.atLeast(k)), count >= k) << bits << " " << k;
    engine.backtrack(0);
  }
}

}  // namespace
}  // namespace pelun::test
