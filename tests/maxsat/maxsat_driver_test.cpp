// The MaxSAT driver's linear searches: the "o " and "c checking" sequences,
// the boundary cases, and optima against brute force on random instances,
// with one engine and with the four-engine portfolio.
#include "maxsat/maxsat_driver.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "input/wcnf_reader.hpp"
#include "tests/support/test_support.hpp"

namespace pelun::test {
namespace {

// What one driver call leaves behind. The lines are its captured standard output without line
// ends, and the model is filled only when the result is kSatisfiable, so it stays empty otherwise.
struct DriverRun {
  uint32_t result = 0;
  uint32_t optimum = 0;
  std::vector<std::string> lines;
  Model model;
};

// Takes an instance the whole way: written to a file, read into a configured portfolio, then
// searched by the driver. The optimum starts as optimumBefore, so a test can tell whether the
// driver set it.
DriverRun drive(const Wcnf& w, SearchMode mode, uint32_t threads = 1, uint32_t verbosity = 1,
                uint32_t optimumBefore = 0, Profile profile = Profile::Seq1) {
  // Numbers the files, so that calls within one process don't share a name.
  static int counter = 0;
  const std::string path = writeTempFile("driver_" + std::to_string(counter++) + ".wcnf", w.text());
  PortfolioSolver solver(threads);
  Settings settings = profileSettings(profile);
  settings.engine.heapPolarityMode1 = Polarity::Negative;
  solver.configure(settings);
  uint32_t variableCount = 0;
  std::vector<uint32_t> triggers;
  ReadDiagnostics diagnostics;
  DriverRun run;
  run.optimum = optimumBefore;
  // A false return from the reader counts as unsatisfiable. The driver is then not called, so
  // there are no lines and the optimum keeps the value passed in.
  if (!readWcnf(path, variableCount, triggers, solver, InputFormat::Wcnf, diagnostics)) {
    run.result = kUnsatisfiable;
    return run;
  }
  std::remove(path.c_str());
  // Capturing starts after reading, so the lines hold only what is printed during the driver call.
  testing::internal::CaptureStdout();
  run.result = MaxSatDriver(solver, triggers, run.optimum, mode, verbosity);
  std::istringstream out(testing::internal::GetCapturedStdout());
  for (std::string line; std::getline(out, line);) run.lines.push_back(line);
  if (run.result == kSatisfiable) run.model = solver.model();
  return run;
}

// The costs of the "o " lines in printed order: "o 12" gives 12. The prefix must stand at the
// start of the line, so "c checking o = 1..." is not counted.
std::vector<uint32_t> costLines(const DriverRun& run) {
  std::vector<uint32_t> costs;
  for (const auto& line : run.lines)
    if (line.rfind("o ", 0) == 0) costs.push_back(uint32_t(std::stoul(line.substr(2))));
  return costs;
}

// Soft clauses x1, x2, x3 with the hard clause (-x1 v -x2): optimum 1.
Wcnf threeSoftOptimumOne() {
  Wcnf w;
  w.variables = 3;
  w.hard = {{-1, -2}};
  w.soft = {{1}, {2}, {3}};
  return w;
}

TEST(MaxSatDriver, SatBasedPrintsStrictlyDecreasingCostsEndingInTheOptimum) {
  DriverRun run = drive(threeSoftOptimumOne(), SearchMode::SatBased);
  EXPECT_EQ(run.result, kSatisfiable);
  EXPECT_EQ(run.optimum, 1u);
  const auto costs = costLines(run);
  ASSERT_FALSE(costs.empty());
  EXPECT_EQ(costs.back(), 1u);
  // Starting at the second cost lets a run that hits the optimum with its first model pass too.
  for (size_t i = 1; i < costs.size(); ++i) EXPECT_LT(costs[i], costs[i - 1]);
  // Recomputes the cost from the model, so a right number with a model that does not attain it
  // fails.
  EXPECT_EQ(softCost(threeSoftOptimumOne(), run.model), 1u);
}

TEST(MaxSatDriver, SingleSoftClause) {
  Wcnf violated;  // the soft clause x1 against the hard clause -x1
  violated.variables = 1;
  violated.hard = {{-1}};
  violated.soft = {{1}};
  DriverRun run = drive(violated, SearchMode::SatBased);
  EXPECT_EQ(run.result, kSatisfiable);
  EXPECT_EQ(run.optimum, 1u);
  // The hard clause forces x1 false, so each model costs 1 and one line is all there can be.
  EXPECT_EQ(run.lines, (std::vector<std::string>{"o 1"}));

  Wcnf free;
  free.variables = 1;
  free.soft = {{1}};
  run = drive(free, SearchMode::SatBased);
  EXPECT_EQ(run.result, kSatisfiable);
  EXPECT_EQ(run.optimum, 0u);
  EXPECT_EQ(run.lines, (std::vector<std::string>{"o 0"}));
}

TEST(MaxSatDriver, FirstModelWithoutViolationsEndsAtOnce) {
  Wcnf w;
  w.variables = 3;
  w.hard = {{1, 2}};
  // Only x1 true, x3 false and x2 true satisfies all three, so the single line "o 0" requires the
  // first reported model to be this one.
  w.soft = {{1}, {-3}, {2, 3}};
  DriverRun run = drive(w, SearchMode::SatBased);
  EXPECT_EQ(run.result, kSatisfiable);
  EXPECT_EQ(run.optimum, 0u);
  EXPECT_EQ(run.lines, (std::vector<std::string>{"o 0"}));
}

TEST(MaxSatDriver, NoSoftClauses) {
  Wcnf sat;
  sat.variables = 2;
  sat.hard = {{1, 2}, {-1}};
  DriverRun run = drive(sat, SearchMode::SatBased);
  EXPECT_EQ(run.result, kSatisfiable);
  EXPECT_EQ(run.optimum, 0u);
  EXPECT_EQ(run.lines, (std::vector<std::string>{"o 0"}));
  EXPECT_TRUE(satisfies(run.model, sat.hard));

  run = drive(sat, SearchMode::UnsatBased);
  EXPECT_EQ(run.result, kSatisfiable);
  EXPECT_EQ(run.optimum, 0u);
}

TEST(MaxSatDriver, UnsatisfiableHardClauses) {
  Wcnf w;
  w.variables = 2;
  // The four clauses rule out all four assignments of two variables. The result may come from the
  // reader or from the driver; drive reports both alike.
  w.hard = {{1, 2}, {-1, 2}, {1, -2}, {-1, -2}};
  w.soft = {{1}, {2}};
  for (SearchMode mode : {SearchMode::SatBased, SearchMode::UnsatBased}) {
    DriverRun run = drive(w, mode);
    EXPECT_EQ(run.result, kUnsatisfiable) << uint32_t(mode);
    EXPECT_TRUE(costLines(run).empty()) << uint32_t(mode);
  }
}

TEST(MaxSatDriver, UnsatBasedChecksCostsUpwards) {
  DriverRun run = drive(threeSoftOptimumOne(), SearchMode::UnsatBased);
  EXPECT_EQ(run.result, kSatisfiable);
  EXPECT_EQ(run.optimum, 1u);
  // Cost 0 fails because x1 and x2 exclude each other, and cost 1 succeeds, so the count stops
  // there. This mode prints no "o " line here.
  EXPECT_EQ(run.lines, (std::vector<std::string>{"c checking o = 0...", "c checking o = 1..."}));
  EXPECT_EQ(softCost(threeSoftOptimumOne(), run.model), 1u);
}

TEST(MaxSatDriver, UnsatBasedWithEverySoftClauseViolatedConfirmsWithASearch) {
  Wcnf w;
  w.variables = 2;
  w.hard = {{-1}, {-2}};
  w.soft = {{1}, {2}};
  DriverRun run = drive(w, SearchMode::UnsatBased);
  EXPECT_EQ(run.result, kSatisfiable);
  // Both soft clauses must fail, so the optimum equals their number, the top of the range, and a
  // model is still required.
  EXPECT_EQ(run.optimum, 2u);
  EXPECT_EQ(softCost(w, run.model), 2u);
  EXPECT_TRUE(satisfies(run.model, w.hard));
}

TEST(MaxSatDriver, UnknownModeSearchesNothing) {
  // No enumerator checked here has the value 6. The 77 must come back untouched, and verbosity 1
  // makes the absence of lines meaningful.
  DriverRun run = drive(threeSoftOptimumOne(), SearchMode(6), 1, 1, 77);
  EXPECT_EQ(run.result, kNoAnswer);
  EXPECT_EQ(run.optimum, 77u);
  EXPECT_TRUE(run.lines.empty());
}

TEST(MaxSatDriver, VerbosityZeroPrintsNothing) {
  for (SearchMode mode : {SearchMode::SatBased, SearchMode::UnsatBased}) {
    DriverRun run = drive(threeSoftOptimumOne(), mode, 1, 0);
    EXPECT_EQ(run.optimum, 1u);
    EXPECT_TRUE(run.lines.empty());
  }
}

// Every mode with both engine searches: the classic one of the programs
// and the modern one of pelun (many incremental calls, a unit clause or an
// assumption per call).
TEST(MaxSatDriver, OptimaAgreeWithBruteForce) {
  struct Setting {
    SearchMode mode;
    uint32_t threads;
    Profile profile;
  };
  const Profile seq1 = Profile::Seq1, modern = Profile::Modern;
  for (Setting s : {Setting{SearchMode::SatBased, 1, seq1}, Setting{SearchMode::UnsatBased, 1, seq1},
                    Setting{SearchMode::SatBased, 4, seq1}, Setting{SearchMode::UnsatBased, 4, seq1},
                    Setting{SearchMode::SatBased, 2, seq1}, Setting{SearchMode::SatBased, 1, modern},
                    Setting{SearchMode::UnsatBased, 1, modern}, Setting{SearchMode::SatBased, 2, modern},
                    Setting{SearchMode::UnsatBased, 2, modern}}) {
    // Fewer seeds with several threads, 30 instead of 120.
    for (uint64_t seed = 1; seed <= (s.threads == 1 ? 120u : 30u); ++seed) {
      // Between 4 and 12 variables, few enough for brute force. Seed 3 gives 4 + 3 = 7 and, being
      // divisible by 3, passes 3 * 7 = 21 as the next argument; seed 4 gives 8 and 8.
      const uint32_t n = 4 + seed % 9;
      Wcnf w = randomWcnf(n, uint32_t(seed % 3 == 0 ? 3 * n : n), 4 + uint32_t(seed % 11), seed * 7919);
      const auto expected = bruteForceMaxSat(w);
      DriverRun run = drive(w, s.mode, s.threads, 0, 0, s.profile);
      SCOPED_TRACE("mode " + std::to_string(uint32_t(s.mode)) + " threads " + std::to_string(s.threads) + " profile " +
                   (s.profile == modern ? "modern" : "seq1") + " seed " + std::to_string(seed));
      // No expected value means the hard clauses have no solution, so there is no cost or model to
      // compare.
      if (!expected) {
        EXPECT_EQ(run.result, kUnsatisfiable);
        continue;
      }
      ASSERT_EQ(run.result, kSatisfiable);
      EXPECT_EQ(run.optimum, *expected);
      EXPECT_TRUE(satisfies(run.model, w.hard));
      EXPECT_EQ(softCost(w, run.model), *expected);
    }
  }
}

}  // namespace
}  // namespace pelun::test
