// The engine on whole formulas: every answer checked against brute force or
// known status, every model against every clause.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "tests/support/test_support.hpp"

namespace pelun::test {
namespace {

// Every test runs with the classic search (seq1; seq2's engine is the
// same) and with the modern one.
class EngineEndToEnd : public testing::TestWithParam<Profile> {};

// The engine holds a pointer to the control, so the control is declared first: it is then built
// before the engine and destroyed after it. The profile is applied in the constructor body, once
// both members exist.
struct Fresh {
  explicit Fresh(Profile profile) { engine.applyProfile(profile); }
  SharedControl control{1};
  SearchEngine engine{0, &control};
};

TEST_P(EngineEndToEnd, RandomThreeSatAgreesWithBruteForce) {
  for (uint64_t seed = 1; seed <= 200; ++seed) {
    const uint32_t n = 8 + seed % 13;  // 8..20 variables
    // The ratio of clauses to variables runs from 3.6 to 4.8, on both sides of the 3-SAT
    // threshold, so both answers come up. Seed 1 gives 9 variables and uint32_t(9 * 3.8) = 34
    // clauses.
    const uint32_t m = uint32_t(n * (3.6 + (seed % 7) * 0.2));
    Cnf cnf = randomKSat(n, m, 3, seed);
    Fresh f(GetParam());
    const bool loaded = load(f.engine, cnf);
    // Loading can already refute the formula; that counts as an unsatisfiable answer, not as a
    // failure of the test.
    const uint32_t answer = loaded ? f.engine.solve({}) : kUnsatisfiable;
    const auto expected = bruteForceSat(cnf, n);
    ASSERT_EQ(answer, expected ? kSatisfiable : kUnsatisfiable) << "seed " << seed;
    if (answer == kSatisfiable) {
      EXPECT_TRUE(satisfies(f.engine.model, cnf)) << "seed " << seed;
    }
  }
}

TEST_P(EngineEndToEnd, PigeonholeIsUnsatisfiable) {
  for (uint32_t holes = 2; holes <= 7; ++holes) {
    Fresh f(GetParam());
    // Loading must succeed, so the contradiction has to be found by solve. No assumptions are
    // involved, hence the permanent flag checked below.
    ASSERT_TRUE(load(f.engine, pigeonhole(holes)));
    EXPECT_EQ(f.engine.solve({}), kUnsatisfiable) << holes;
    EXPECT_TRUE(f.engine.unsatisfiable);
  }
}

TEST_P(EngineEndToEnd, PlantedInstancesAreSatisfiable) {
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    // 300 variables are out of reach for brute force; the planted solution is what makes the
    // status known.
    Cnf cnf = plantedKSat(300, 1200, 3, seed);
    Fresh f(GetParam());
    ASSERT_TRUE(load(f.engine, cnf));
    ASSERT_EQ(f.engine.solve({}), kSatisfiable) << seed;
    EXPECT_TRUE(satisfies(f.engine.model, cnf)) << seed;
  }
}

// One engine answers a sequence of calls with random assumptions, keeping its
// learnt clauses between them; every answer is checked against brute force.
TEST_P(EngineEndToEnd, AssumptionsAgreeWithBruteForce) {
  uint32_t unsatisfiableUnderAssumptions = 0;
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    const uint32_t n = 10 + seed % 6;
    const Cnf cnf = randomKSat(n, uint32_t(n * (3.0 + (seed % 5) * 0.3)), 3, seed);
    const bool formulaSat = bruteForceSat(cnf, n).has_value();
    Fresh f(GetParam());
    // A refusal while loading is right only for an unsatisfiable formula, and it leaves nothing to
    // try assumptions on.
    if (!load(f.engine, cnf)) {
      EXPECT_FALSE(formulaSat) << "seed " << seed;
      continue;
    }
    std::mt19937_64 rng(seed);
    for (int call = 0; call < 12; ++call) {
      std::vector<Literal> assumptions;
      Cnf withAssumptions = cnf;
      // Between 0 and 4 assumptions are drawn with repetition, so duplicates and opposite literals
      // can occur in one call.
      const uint32_t count = uint32_t(rng() % 5);
      for (uint32_t i = 0; i < count; ++i) {
        const int d = int(1 + rng() % n) * ((rng() & 1) ? 1 : -1);
        assumptions.push_back(toLiteral(d));
        // For brute force an assumption is simply one more unit clause, added to a copy of the
        // formula made for this call.
        withAssumptions.push_back({d});
      }
      const bool expected = bruteForceSat(withAssumptions, n).has_value();
      // The control lives as long as the engine, so a stop still standing in it must not carry
      // over into this call.
      f.control.clearStop();
      const uint32_t answer = f.engine.solve(assumptions);
      ASSERT_EQ(answer, expected ? kSatisfiable : kUnsatisfiable) << "seed " << seed << " call " << call;
      EXPECT_EQ(f.engine.decisionLevel, 0u);
      if (answer == kSatisfiable) {
        // The model is checked against the assumption units too, not just against the formula.
        EXPECT_TRUE(satisfies(f.engine.model, withAssumptions)) << "seed " << seed << " call " << call;
      } else if (formulaSat) {
        ++unsatisfiableUnderAssumptions;
      }
      // Only a refutation that needs no assumption is permanent.
      if (formulaSat) {
        EXPECT_FALSE(f.engine.unsatisfiable) << "seed " << seed << " call " << call;
      }
    }
    f.control.clearStop();
    // Solving once more without assumptions would expose a clause learnt under them that does not
    // follow from the formula itself.
    EXPECT_EQ(f.engine.solve({}), formulaSat ? kSatisfiable : kUnsatisfiable) << "seed " << seed;
  }
  // Without this floor the test could pass with hardly any call failing because of its
  // assumptions.
  EXPECT_GT(unsatisfiableUnderAssumptions, 30u);
}

// Unsatisfiable answers under assumptions name the assumptions to blame: a
// subset of those given that the clauses alone refute. Many assumptions per
// call, so that conflicts often involve several of them and propagation
// chains between assumption levels.
TEST_P(EngineEndToEnd, FailedAssumptionsAreRefutedSubsets) {
  uint32_t cores = 0, strictSubsets = 0;
  for (uint64_t seed = 1; seed <= 60; ++seed) {
    const uint32_t n = 8 + seed % 6;
    // Ratios of 2.0 to 3.2 are well below the threshold, so the formulas tend to be satisfiable
    // and a failure comes from the assumptions.
    const Cnf cnf = randomKSat(n, uint32_t(n * (2.0 + (seed % 4) * 0.4)), 3, seed);
    // A formula that is unsatisfiable by itself needs no assumption to blame, so the check for a
    // non-empty core would not apply.
    if (!bruteForceSat(cnf, n)) continue;
    Fresh f(GetParam());
    ASSERT_TRUE(load(f.engine, cnf));
    std::mt19937_64 rng(seed * 7919);
    for (int call = 0; call < 15; ++call) {
      std::vector<Literal> assumptions;
      Cnf withAssumptions = cnf;
      const uint32_t count = 1 + uint32_t(rng() % 9);
      for (uint32_t i = 0; i < count; ++i) {
        const int d = int(1 + rng() % n) * ((rng() & 1) ? 1 : -1);
        assumptions.push_back(toLiteral(d));
        withAssumptions.push_back({d});
      }
      f.control.clearStop();
      const uint32_t answer = f.engine.solve(assumptions);
      ASSERT_EQ(answer, bruteForceSat(withAssumptions, n) ? kSatisfiable : kUnsatisfiable)
          << "seed " << seed << " call " << call;
      if (answer != kUnsatisfiable) continue;
      const std::vector<Literal>& core = f.engine.failedAssumptions;
      ASSERT_FALSE(core.empty()) << "seed " << seed << " call " << call;
      Cnf withCore = cnf;
      for (Literal l : core) {
        // Literals are compared with their sign: naming the negation of an assumption would be an
        // error.
        EXPECT_NE(std::find(assumptions.begin(), assumptions.end(), l), assumptions.end())
            << "seed " << seed << " call " << call << ": " << dimacs(l) << " was not assumed";
        withCore.push_back({int(dimacs(l))});
      }
      // The core must be enough for a refutation, but it need not be minimal.
      EXPECT_FALSE(bruteForceSat(withCore, n).has_value()) << "seed " << seed << " call " << call;
      ++cores;
      // Repeated assumptions are counted once, so a core is strictly smaller only when it leaves
      // out a real assumption. For {3, 3, -5} with core {3, -5} the comparison is 2 < 2, which
      // does not count.
      std::vector<Literal> distinct(assumptions);
      std::sort(distinct.begin(), distinct.end());
      distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
      if (core.size() < distinct.size()) ++strictSubsets;
    }
  }
  EXPECT_GT(cores, 100u);
  EXPECT_GT(strictSubsets, 50u);
}

// A conflict budget ends a call without an answer, on level 0 with nothing
// lost: the next call without a budget still decides the formula.
TEST_P(EngineEndToEnd, ConflictBudgetEndsTheCallWithoutAnAnswer) {
  Fresh f(GetParam());
  ASSERT_TRUE(load(f.engine, pigeonhole(7)));
  // The conflict counter is not assumed to start at zero for a call, so the budget is measured as
  // a difference.
  const uint32_t before = f.engine.conflicts;
  EXPECT_EQ(f.engine.solve({}, 0, 50), kNoAnswer);
  // The count must be exact: the call ends at the 50th conflict, before this formula is refuted.
  EXPECT_EQ(f.engine.conflicts - before, 50u);
  EXPECT_EQ(f.engine.decisionLevel, 0u);
  EXPECT_FALSE(f.engine.unsatisfiable);
  f.control.clearStop();
  EXPECT_EQ(f.engine.solve({}), kUnsatisfiable);
  // The refutation used no assumptions, so there are none to name.
  EXPECT_TRUE(f.engine.failedAssumptions.empty());
}

// Clauses arrive between calls, as the MaxSAT layer adds them.
TEST_P(EngineEndToEnd, IncrementalClausesAgreeWithBruteForce) {
  for (uint64_t seed = 1; seed <= 30; ++seed) {
    const uint32_t n = 12 + seed % 5;
    // Five clauses per variable is above the threshold, so a growing formula usually turns
    // unsatisfiable on the way, and both kinds of answer are exercised.
    const Cnf all = randomKSat(n, n * 5, 3, seed);
    Fresh f(GetParam());
    f.engine.setMaxVariable(n);
    Cnf added;
    for (size_t i = 0; i < all.size(); ++i) {
      added.push_back(all[i]);
      // addClause rewrites its argument, so it gets a converted copy while the original stays in
      // the list for brute force.
      Clause c = toClause(all[i]);
      // A refused clause must make the formula so far unsatisfiable. The engine stays
      // unsatisfiable from then on, so the loop ends here.
      if (!f.engine.addClause(c)) {
        EXPECT_FALSE(bruteForceSat(added, n).has_value()) << "seed " << seed << " clause " << i;
        break;
      }
      // Solving follows every sixth clause (i = 5, 11, 17 and so on), so the clauses in between
      // meet an engine that keeps its state from earlier searches.
      if (i % 6 != 5) continue;
      f.control.clearStop();
      const uint32_t answer = f.engine.solve({});
      ASSERT_EQ(answer, bruteForceSat(added, n) ? kSatisfiable : kUnsatisfiable) << "seed " << seed << " clause " << i;
      if (answer == kUnsatisfiable) break;
      EXPECT_TRUE(satisfies(f.engine.model, added)) << "seed " << seed << " clause " << i;
    }
  }
}

// Larger random instances, near the threshold so that the searches restart,
// against minisat when it is installed.
TEST_P(EngineEndToEnd, AgreesWithMinisat) {
  if (std::system("command -v minisat >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisat is not installed";
  uint32_t satisfiable = 0, unsatisfiable = 0;
  for (uint64_t seed = 1; seed <= 10; ++seed) {
    // The sizes are 120, 140 and 160 variables; seed 1 gives 140 variables and uint32_t(140 *
    // 4.26) = 596 clauses.
    const uint32_t n = 120 + uint32_t(seed % 3) * 20;
    const Cnf cnf = randomKSat(n, uint32_t(n * 4.26), 3, seed);
    std::ostringstream text;
    // The DIMACS header states the numbers of variables and clauses, and a 0 ends each clause.
    text << "p cnf " << n << " " << cnf.size() << "\n";
    for (const auto& c : cnf) {
      for (int x : c) text << x << " ";
      text << "0\n";
    }
    const std::string path = writeTempFile("minisat_" + std::to_string(seed) + ".cnf", text.str());
    const std::string command = "minisat -verb=0 " + path + " /dev/null >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // The file is removed before the assertions, since a failing ASSERT returns from the test at
    // once.
    std::remove(path.c_str());
    // std::system returns a wait status, whose exit code may be read only if the process ended
    // normally.
    ASSERT_TRUE(WIFEXITED(status));
    const int expected = WEXITSTATUS(status);
    // Minisat exits with 10 for satisfiable and 20 for unsatisfiable; the engine's answer is
    // compared with that number directly.
    ASSERT_TRUE(expected == 10 || expected == 20) << "minisat exit " << expected;

    Fresh f(GetParam());
    const uint32_t answer = load(f.engine, cnf) ? f.engine.solve({}) : kUnsatisfiable;
    ASSERT_EQ(answer, uint32_t(expected)) << "seed " << seed;
    if (answer == kSatisfiable) {
      EXPECT_TRUE(satisfies(f.engine.model, cnf)) << "seed " << seed;
      ++satisfiable;
    } else {
      ++unsatisfiable;
    }
  }
  // Ten seeds have to produce both outcomes, or one half of the comparison would go untested.
  EXPECT_GT(satisfiable, 0u);
  EXPECT_GT(unsatisfiable, 0u);
}

INSTANTIATE_TEST_SUITE_P(Profiles, EngineEndToEnd, testing::Values(Profile::Seq1, Profile::Modern),
                         [](const testing::TestParamInfo<Profile>& info) {
                           // GoogleTest appends this text to the test names, so it must be unique
                           // for each profile and free of special characters.
                           return info.param == Profile::Modern ? "modern" : "seq1";
                         });

}  // namespace
}  // namespace pelun::test
