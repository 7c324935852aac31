// The portfolio front with one and several threads: ownership and settings,
// winner selection, clause distribution, and searches in which several
// engines run side by side and exchange units.
#include <gtest/gtest.h>

#include <cstdio>

#include "front/portfolio_solver.hpp"
#include "input/wcnf_reader.hpp"
#include "tests/support/test_support.hpp"

namespace pelun::test {
namespace {

TEST(PortfolioSolver, ConstructionGivesOneEnginePerThread) {
  for (uint32_t threads : {1u, 2u, 3u, 4u}) {
    PortfolioSolver solver(threads);
    ASSERT_EQ(solver.engines.size(), threads);
    ASSERT_EQ(solver.simplifiers.size(), threads);
    ASSERT_EQ(solver.control->unitExports.size(), threads);
    ASSERT_EQ(solver.control->unitImports.size(), threads);
    EXPECT_EQ(solver.winner, 0u);
    EXPECT_EQ(solver.threadResults, std::vector<uint32_t>(threads, 0));
    for (uint32_t t = 0; t < threads; ++t) {
      EXPECT_EQ(solver.engines[t]->threadIndex, t);
      EXPECT_EQ(solver.engines[t]->control, solver.control);
      EXPECT_EQ(solver.engines[t]->simplifier, solver.simplifiers[t]);
      EXPECT_EQ(&solver.simplifiers[t]->engine, solver.engines[t]);
    }
  }
}

TEST(PortfolioSolver, SettingsReachEveryEngineAndTheLastConfigurationWins) {
  PortfolioSolver solver(3);
  solver.setMaxVariable(4);
  Settings first;
  first.engine.restartUnitExponent = 5;
  first.simplifier.maxRounds = 3;
  solver.configure(first);
  Settings s;
  s.engine.restartUnitExponent = 9;
  s.engine.heapPolarityMode1 = Polarity::Negative;
  s.engine.activityGrowth = 1.2;
  s.engine.learnDecisionBinaries = 0;
  s.simplifier.usePreprocessing = 1;
  s.simplifier.maxRounds = 7;
  solver.configure(s);
  solver.setVariablePolarityMode(Polarity::Positive, 4);
  EXPECT_EQ(solver.settings(), s);
  for (uint32_t t = 0; t < 3; ++t) {
    EXPECT_EQ(solver.engines[t]->settings, s.engine);
    EXPECT_EQ(solver.engines[t]->variablePolarityMode[4], Polarity::Positive);
    EXPECT_EQ(solver.simplifiers[t]->settings, s.simplifier);
    EXPECT_TRUE(solver.simplifiers[t]->settings.usePreprocessing);
    EXPECT_EQ(solver.simplifiers[t]->settings.maxRounds, 7u);
  }
}

// With diversification, engine 0 keeps the profile and every other engine
// differs from it and from the others in exactly its index's changes
// (engines 1 to 4; later ones repeat engines 1 to 3).
TEST(PortfolioSolver, DiversifiedEnginesTakeTheirIndexsChanges) {
  const uint32_t n = 5;
  PortfolioSolver solver(n);
  const Settings modern = profileSettings(Profile::Modern);
  ASSERT_TRUE(modern.engine.diversifyEngines);
  solver.configure(modern);
  EXPECT_EQ(solver.engines[0]->settings, modern.engine);
  for (uint32_t t = 1; t < n; ++t) {
    EngineSettings expected = modern.engine;
    applyChanges(expected, diversificationChanges(t));
    EXPECT_EQ(solver.engines[t]->settings, expected) << "engine " << t;
    EXPECT_NE(solver.engines[t]->settings, modern.engine) << "engine " << t;
    for (uint32_t u = 1; u < t; ++u) EXPECT_NE(solver.engines[t]->settings, solver.engines[u]->settings);
  }
  // Without it every engine searches alike.
  Settings alike = modern;
  alike.engine.diversifyEngines = 0;
  solver.configure(alike);
  for (uint32_t t = 0; t < n; ++t) EXPECT_EQ(solver.engines[t]->settings, alike.engine);
}

TEST(PortfolioSolver, LowestThreadWithAnAnswerWins) {
  PortfolioSolver solver(3);
  solver.threadResults = {0, 10, 10};
  solver.selectWinner();
  EXPECT_EQ(solver.winner, 1u);
  solver.threadResults = {0, 0, 20};
  solver.selectWinner();
  EXPECT_EQ(solver.winner, 2u);
  solver.threadResults = {0, 0, 0};
  solver.selectWinner();
  EXPECT_EQ(solver.winner, 0u);
}

TEST(PortfolioSolver, VariablesAndMarksReachEveryEngineAndSimplifier) {
  PortfolioSolver solver(3);
  solver.setMaxVariable(5);
  EXPECT_EQ(solver.newVariable(), 6u);
  solver.setDontTouch(6, true);
  for (uint32_t t = 0; t < 3; ++t) {
    EXPECT_EQ(solver.engines[t]->maxVariable, 6u);
    ASSERT_GT(solver.simplifiers[t]->dontTouch.size(), 6u);
    EXPECT_EQ(solver.simplifiers[t]->dontTouch[6], 1);
    EXPECT_EQ(solver.simplifiers[t]->dontTouch[5], 0);
  }
}

TEST(PortfolioSolver, ClausesAreDistributedToEveryEngine) {
  for (uint32_t threads : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(threads);
    PortfolioSolver solver(threads);
    solver.setMaxVariable(4);
    Clause clause = toClause({3, -1, 2, 3});
    ASSERT_TRUE(solver.addClause(clause));
    EXPECT_EQ(clause, toClause({-1, 2, 3}));  // normalised in place: sorted, no duplicate
    for (uint32_t t = 0; t < threads; ++t)
      EXPECT_EQ(dumpClauses(*solver.engines[t]), (std::vector<DimacsClause>{{-1, 2, 3}}));

    // A satisfied clause comes back empty and starts no distribution.
    Clause unit = toClause({4});
    ASSERT_TRUE(solver.addClause(unit));
    for (uint32_t t = 1; t < threads; ++t) solver.threadResults[t] = 7;
    Clause satisfied = toClause({4, 1});
    ASSERT_TRUE(solver.addClause(satisfied));
    EXPECT_TRUE(satisfied.empty());
    for (uint32_t t = 1; t < threads; ++t) EXPECT_EQ(solver.threadResults[t], 7u);

    Clause contradiction = toClause({-4});
    EXPECT_FALSE(solver.addClause(contradiction));
    Clause later = toClause({1, 2});
    EXPECT_FALSE(solver.addClause(later));
  }
}

// The portfolio as the reader's sink: every engine holds the clauses as the
// engine normalises them (duplicates merged, tautologies and clauses
// satisfied at the root dropped), every Simplifier the don't-touch marks,
// and the records the soft clauses as written.
TEST(PortfolioSolver, ReadingIntoThePortfolioReachesEveryEngineNormalised) {
  struct Case {
    const char* text;
    bool softLiterals;  // pelun's reading, unit soft clauses as literals
    std::vector<DimacsClause> clauses;
    std::vector<uint32_t> recordTriggers;
    std::vector<uint32_t> dontTouch;
  };
  const std::vector<Case> cases = {
      {"p wcnf 2 2 9\n9 1 1 2 0\n9 1 -1 0\n", false, {{1, 2}}, {}, {}},
      {"p wcnf 3 3 10\n10 1 -2 0\n1 3 0\n1 -1 -2 3 0\n", false, {{-2, -1, 3, 5}, {-2, 1}, {3, 4}}, {4, 5},
       {1, 2, 3, 4, 5}},
      {"h 1 0\n3 1 0\n2 -2 1 0\n", true, {{1}}, {0, 3}, {1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string path = writeTempFile("portfolio_reading.wcnf", c.text);
    PortfolioSolver solver(2);
    uint32_t variableCount = 0;
    std::vector<uint32_t> triggers;
    std::vector<Literal> softLiterals;
    std::vector<Weight> weights;
    ReadDiagnostics diagnostics;
    const bool whole = c.softLiterals ? readWeightedSoftLiterals(path, variableCount, softLiterals, weights, solver,
                                                                 diagnostics, kSoftLiteralReading)
                                      : readWcnf(path, variableCount, triggers, solver, InputFormat::Wcnf, diagnostics);
    std::remove(path.c_str());
    ASSERT_TRUE(whole) << diagnostics.message;
    for (uint32_t t = 0; t < 2; ++t) {
      EXPECT_EQ(dumpClauses(*solver.engines[t]), c.clauses) << "engine " << t;
      std::vector<uint32_t> marked;
      const std::vector<uint8_t>& marks = solver.simplifiers[t]->dontTouch;
      for (uint32_t v = 1; v < marks.size(); ++v)
        if (marks[v]) marked.push_back(v);
      EXPECT_EQ(marked, c.dontTouch) << "Simplifier " << t;
    }
    std::vector<uint32_t> recordTriggers;
    for (const SoftClauseRecord& r : solver.softClauses) recordTriggers.push_back(r.trigger);
    EXPECT_EQ(recordTriggers, c.recordTriggers);
  }
}

TEST(PortfolioSolver, SoftClauseRecordsKeepTheClauseAsGivenAndCount) {
  PortfolioSolver solver(2);
  solver.setMaxVariable(3);
  const uint32_t t1 = solver.newVariable(), t2 = solver.newVariable();
  Clause a = {positive(t1), negative(2), positive(1)};
  Clause b = {positive(t2), positive(3)};
  ASSERT_TRUE(solver.addSoftClause(a));
  ASSERT_TRUE(solver.addSoftClause(b));
  ASSERT_EQ(solver.softClauses.size(), 2u);
  EXPECT_EQ(solver.softClauses[0].trigger, t1);
  EXPECT_EQ(solver.softClauses[0].literals, (std::vector<Literal>{negative(2), positive(1)}));
  EXPECT_EQ(solver.softClauses[1].literals, (std::vector<Literal>{positive(3)}));

  Model model(6, 0);
  model[1] = negative(1);
  model[2] = positive(2);
  model[3] = positive(3);
  model[t1] = positive(t1);  // released and none of its literals true: violated
  model[t2] = positive(t2);  // released but 3 is true: satisfied
  EXPECT_EQ(solver.countSatisfiedSoftClauses(model), 1u);
  model[t1] = negative(t1);  // a false trigger always counts
  EXPECT_EQ(solver.countSatisfiedSoftClauses(model), 2u);
}

TEST(PortfolioSolver, SeveralEnginesSearchAndAgree) {
  for (uint32_t threads : {2u, 3u, 4u}) {
    SCOPED_TRACE(threads);
    for (uint64_t seed = 1; seed <= 6; ++seed) {
      const bool planted = seed % 2 == 0;
      Cnf cnf = planted ? plantedKSat(150, 640, 3, seed) : randomKSat(60, 300, 3, seed);
      PortfolioSolver solver(threads);
      solver.setMaxVariable(variableCount(cnf));
      bool consistent = true;
      for (const auto& c : cnf) {
        Clause clause = toClause(c);
        consistent = solver.addClause(clause) && consistent;
      }
      const uint32_t answer = consistent ? solver.solve() : kUnsatisfiable;
      if (planted) {
        ASSERT_EQ(answer, kSatisfiable);
      }
      if (answer == kSatisfiable) {
        EXPECT_TRUE(satisfies(solver.model(), cnf));
      } else {
        // Independent confirmation with one engine.
        SharedControl control(1);
        SearchEngine engine(0, &control);
        EXPECT_TRUE(!load(engine, cnf) || engine.solve({}) == kUnsatisfiable);
      }
      EXPECT_TRUE(solver.control->stop);
    }
  }
}

TEST(PortfolioSolver, EnginesExchangeUnitsOnLongSearches) {
  // Pigeonhole 8 takes several exchange points; two engines must meet at
  // their barriers and both finish with the same answer.
  PortfolioSolver solver(2);
  Settings settings;
  settings.engine.learnDecisionBinaries = 0;
  solver.configure(settings);
  solver.engines[1]->settings.restartUnitExponent = 6;  // make the two searches differ
  Cnf cnf = pigeonhole(8);
  solver.setMaxVariable(variableCount(cnf));
  for (const auto& c : cnf) {
    Clause clause = toClause(c);
    ASSERT_TRUE(solver.addClause(clause));
  }
  EXPECT_EQ(solver.solve(), kUnsatisfiable);
  EXPECT_GT(solver.engines[0]->exchangePoints + solver.engines[1]->exchangePoints, 0u);
  // After an unsatisfiable answer every later search answers at once.
  EXPECT_EQ(solver.solve(), kUnsatisfiable);
}

}  // namespace
}  // namespace pelun::test
