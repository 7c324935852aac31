// The configuration trial: the prediction's arithmetic, a problem decided
// by the first trial, the choice of the least predicted row with the final
// answer checked against an independent engine, and the statistics lines.
#include "front/configuration_trial.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "front/portfolio_solver.hpp"
#include "tests/support/test_support.hpp"

namespace pelun::test {
namespace {

// Checks how a configuration is picked by short trial runs: the prediction formula on hand-made
// features, then the choice and the statistics on a solver with a single engine. The solver tests
// set the engine's settings, load a formula through loadInto, capture standard output around the
// call and split it with captured. The printed predictions are used to work out the expected row
// again, and answers are compared with known ones or with referenceAnswer, which searches on an
// engine of its own. A low exchangeTicks makes exchange points frequent, so trials end early on
// formulas that are still undecided.
void loadInto(PortfolioSolver& solver, const Cnf& cnf) {
  solver.setMaxVariable(variableCount(cnf));
  for (const DimacsClause& d : cnf) {
    Clause c = toClause(d);
    solver.addClause(c);
  }
}

// The newline at the end of the text adds no empty entry, which matters because the tests draw
// conclusions from the number of lines.
std::vector<std::string> captured(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

uint32_t referenceAnswer(const Cnf& cnf) {
  // Declared before the engine that is given its address, so it is destroyed after it.
  SharedControl control(1);
  SearchEngine engine(0, &control);
  // A formula can be refuted while its clauses are being added; that is an answer too, and no
  // search follows.
  if (!load(engine, cnf)) return kUnsatisfiable;
  return engine.solve({});
}

// Random 3-SAT at the threshold: far more work than a trial of ten exchange
// points when an exchange point comes every 200 ticks.
Cnf hardFormula(uint64_t seed) {
  // 639 clauses over 150 variables are 4.26 per variable.
  return randomKSat(150, 639, 3, seed);
}

TEST(ConfigurationTrial, Prediction) {
  ConfigurationFeatures none;
  // With every feature at zero the constant term of 1331 is left.
  EXPECT_DOUBLE_EQ(predictExchangePoints(none, 0), 1331.0);
  EXPECT_DOUBLE_EQ(predictExchangePoints(none, 5000), 5000.0);  // never below the work done
  struct Case {
    uint32_t feature;
    double value;
    double expected;
  };
  // One feature is set at a time, so the distance from 1331 is its share alone: feature 5 at 2.0
  // adds 136.74, feature 4 at 100 takes away 221.2, and features 20 and 21 change nothing even at
  // large values.
  for (const Case& c : {Case{0, 1000.0, 1336.751}, Case{5, 2.0, 1467.74}, Case{4, 100.0, 1109.8},
                        Case{15, 0.01, 1403.54}, Case{17, 2.0, 853.2}, Case{20, 1e6, 1331.0}, Case{21, 7.5, 1331.0}}) {
    ConfigurationFeatures f;
    f[c.feature].value = c.value;
    EXPECT_NEAR(predictExchangePoints(f, 0), c.expected, 1e-9) << c.feature;
  }
  ConfigurationFeatures mixed;
  // The second member selects the format: true prints a whole number, false two decimals. Features
  // left at their default print as 0.00, and a space follows each value, the last one included.
  mixed[0] = {12, true};
  mixed[5] = {3.14159, false};
  mixed[3] = {7, true};
  std::string expected = "12 0.00 0.00 7 0.00 3.14 ";
  for (uint32_t k = 6; k < kConfigurationFeatures; ++k) expected += "0.00 ";
  EXPECT_EQ(formatFeatures(mixed), expected);
}

// The first row decides small problems: its answer comes back at once,
// nothing is printed and no other row was applied.
TEST(ConfigurationTrial, ProblemDecidedByTheFirstTrialReturnsAtOnce) {
  for (uint64_t seed = 1; seed <= 4; ++seed) {
    // Even seeds give an unsatisfiable formula and odd ones a satisfiable one, so both answers are
    // seen to end the trials.
    const Cnf cnf = seed % 2 == 0 ? pigeonhole(4) : plantedKSat(60, 240, 3, seed);
    PortfolioSolver solver(1);
    loadInto(solver, cnf);
    // The engine starts from row 9, so the first trial has to apply row 0 over it.
    applyConfiguration(*solver.engines[0], 9);
    testing::internal::CaptureStdout();
    const uint32_t answer = chooseConfiguration(solver, true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(answer, seed % 2 == 0 ? kUnsatisfiable : kSatisfiable);
    if (answer == kSatisfiable) {
      EXPECT_TRUE(satisfies(solver.model(), cnf));
    }
    const SearchEngine& e = *solver.engines[0];
    EXPECT_EQ(e.settings.restartUnitExponent, 8u);  // row 0
    EXPECT_EQ(e.settings.activityGrowth, 1.05);
  }
}

TEST(ConfigurationTrial, ChoosesTheLeastPredictionAndSearchesToTheEnd) {
  uint32_t tried = 0;
  for (Profile profile : {Profile::Seq1, Profile::Modern}) {
    for (uint64_t seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE("seed " + std::to_string(seed));
      const Cnf cnf = hardFormula(seed);
      PortfolioSolver solver(1);
      solver.configure(profileSettings(profile));
      // Comes after configure, which is handed a complete set of settings.
      solver.engines[0]->settings.exchangeTicks = 200;
      loadInto(solver, cnf);
      testing::internal::CaptureStdout();
      const uint32_t answer = chooseConfiguration(solver, true);
      const std::vector<std::string> lines = captured(testing::internal::GetCapturedStdout());
      EXPECT_EQ(answer, referenceAnswer(cnf));
      if (answer == kSatisfiable) {
        EXPECT_TRUE(satisfies(solver.model(), cnf));
      }
      // A later trial may decide the problem too: it returns at once.
      const bool decidedByATrial = lines.size() <= kConfigurations;
      tried += !decidedByATrial;
      ASSERT_TRUE(decidedByATrial || lines.size() == kConfigurations + 2) << lines.size();
      uint32_t best = 0;
      double bestPrediction = 0.0;
      // The bound keeps the two closing lines out of the loop and copes with output that a
      // deciding trial cut short.
      for (uint32_t row = 0; row < std::min<size_t>(lines.size(), kConfigurations); ++row) {
        const std::string prefix =
            "c estimated #synchronizations required by configuration " + std::to_string(row) + ": ";
        ASSERT_EQ(lines[row].rfind(prefix, 0), 0u) << lines[row];
        const std::string number = lines[row].substr(prefix.size());
        // The length is counted from the point on: 1331.00 has seven characters with the point at
        // index 4, which leaves 3.
        ASSERT_EQ(number.size() - number.find('.'), 3u) << number;  // two decimals
        const double prediction = std::stod(number);
        EXPECT_GE(prediction, 11.0);  // at least the trial's own 11 exchange points
        // The strict comparison keeps the earlier row when two predictions are equal.
        if (row == 0 || prediction < bestPrediction) {
          best = row;
          bestPrediction = prediction;
        }
      }
      if (decidedByATrial) continue;
      EXPECT_EQ(lines[kConfigurations], "c most promising configuration: " + std::to_string(best));
      EXPECT_EQ(lines[kConfigurations + 1].rfind("c estimated / real #synchronizations: ", 0), 0u);
      // A second solver takes the expected row's settings, which gives values to compare with
      // without repeating the table here.
      PortfolioSolver chosen(1);
      applyConfiguration(*chosen.engines[0], best);
      const SearchEngine& e = *solver.engines[0];
      EXPECT_EQ(e.settings.restartMode, chosen.engines[0]->settings.restartMode);
      EXPECT_EQ(e.settings.restartUnitExponent, chosen.engines[0]->settings.restartUnitExponent);
      EXPECT_EQ(e.settings.activityGrowth, chosen.engines[0]->settings.activityGrowth);
    }
  }
  // Of the six runs at least four must get through all the trials, or the checks on the choice
  // above would hardly be exercised.
  EXPECT_GE(tried, 4u);
}

TEST(ConfigurationTrial, StatisticsLinesGiveTheTrialCountersAndTheRealWork) {
  const Cnf cnf = hardFormula(7);
  PortfolioSolver solver(1);
  solver.engines[0]->settings.exchangeTicks = 200;
  loadInto(solver, cnf);
  // A copy, since the run applies other rows to the engine's own settings.
  const EngineSettings before = solver.engines[0]->settings;
  testing::internal::CaptureStdout();
  collectConfigurationStatistics(solver);
  const std::vector<std::string> lines = captured(testing::internal::GetCapturedStdout());
  uint32_t row = 0, stats = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("c checking configuration ", 0) == 0) {
      // The counter moves on with each heading, so the statistics lines that follow belong to row
      // - 1. A row may have several such lines or none.
      EXPECT_EQ(lines[i], "c checking configuration " + std::to_string(row++) + "...");
      continue;
    }
    const std::string prefix = "c stats, config " + std::to_string(row - 1) + ": ";
    ASSERT_EQ(lines[i].rfind(prefix, 0), 0u) << lines[i];
    ++stats;
    std::istringstream fields(lines[i].substr(prefix.size()));
    std::vector<std::string> values;
    for (std::string v; fields >> v;) values.push_back(v);
    // One value more than there are features: the last is the real work.
    ASSERT_EQ(values.size(), kConfigurationFeatures + 1) << lines[i];
    // This list and the next together cover features 0 to 22 once each. Those here are printed as
    // whole numbers and must have no point; the others must have two decimals.
    for (uint32_t k : {0u, 1u, 2u, 3u, 4u, 8u, 9u, 10u, 13u, 14u, 20u, 22u})
      EXPECT_EQ(values[k].find('.'), std::string::npos) << k << " " << lines[i];
    for (uint32_t k : {5u, 6u, 7u, 11u, 12u, 15u, 16u, 17u, 18u, 19u, 21u})
      EXPECT_EQ(values[k].size() - values[k].find('.'), 3u) << k << " " << lines[i];
    // Feature 0 agrees with the 150 variables of hardFormula.
    EXPECT_EQ(std::stoul(values[0]), 150u);
  }
  EXPECT_EQ(row, kConfigurations);
  // Without this the loop could pass on headings alone, with no statistics line examined.
  EXPECT_GT(stats, 0u);
  // The engine is back where it started, settings included.
  EXPECT_EQ(solver.engines[0]->settings.restartUnitExponent, before.restartUnitExponent);
  EXPECT_EQ(solver.engines[0]->settings.activityGrowth, before.activityGrowth);
  EXPECT_EQ(solver.engines[0]->decisionLevel, 0u);
}

}  // namespace
}  // namespace pelun::test
