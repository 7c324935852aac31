// The preprocessing and inprocessing drivers: switches, the inprocessing
// schedule, the round loop's ends, the statistics block and the value-less
// variables that the search never sees.
#include <gtest/gtest.h>

#include "tests/simplifier/rig.hpp"

namespace pelun::test {
namespace {

// (1 2 3) subsumes (1 2 3 4); 5 is a failed literal's complement (-5 fails).
// Everything is protected, so only subsumption and probing can act.
const Cnf kScheduleCnf = {{1, 2, 3}, {1, 2, 3, 4}, {5, 6}, {5, 7}, {-6, -7, 8}, {-6, -7, -8}, {-1, -2, -4}};

// The bound comes from the engine, so call this after the rig has its clauses. Variables are
// numbered from 1, and slot 0 is left alone.
void protectAll(Rig& r) {
  for (uint32_t v = 1; v <= r.engine.maxVariable; ++v) r.simp.dontTouch[v] = 1;
}

// A fresh rig has both drivers switched off. Even a full inprocessing call must return before it
// counts itself or loads anything, so the sizes taken first must still hold afterwards.
TEST(SimplifierDrivers, SwitchedOffDriversReturnAtOnceAndTouchNothing) {
  Rig r(kScheduleCnf);
  const auto watches = r.engine.watches.size();
  const auto firstWatches = r.engine.watches[toLiteral(-1)].size();
  EXPECT_EQ(r.simp.preprocess(), 0u);
  EXPECT_EQ(r.simp.inprocess(false), 0u);
  EXPECT_EQ(r.simp.inprocess(true), 0u);
  EXPECT_EQ(r.engine.inprocessCalls, 0u);
  EXPECT_EQ(r.engine.watches.size(), watches);
  EXPECT_EQ(r.engine.watches[toLiteral(-1)].size(), firstWatches);
  // Of the seven clauses, (5 v 6) and (5 v 7) are binary and live only in the watches, which
  // leaves five stored records.
  EXPECT_EQ(r.engine.clauses.size(), 5u);
  // A load would have listed 6 and 7 here, so an empty list shows that none took place.
  EXPECT_TRUE(r.simp.binaryLists[toLiteral(5)].empty());
}

// Nine calls in a row show when each technique first acts. The counters are running totals, so
// each goes from 0 to 1 in its scheduled call and stays there: the one subsumption and the one
// failed literal cannot be found twice.
TEST(SimplifierDrivers, InprocessingRunsSubsumptionInCallFourAndProbingInCallEight) {
  Rig r(kScheduleCnf);
  protectAll(r);
  r.simp.settings.useInprocessing = 1;
  r.simp.settings.useVariableElimination = 0;
  for (uint32_t call = 1; call <= 9; ++call) {
    ASSERT_EQ(r.simp.inprocess(false), 0u);
    EXPECT_EQ(r.engine.inprocessCalls, call);
    EXPECT_EQ(r.simp.subsumedClauses, call >= 4 ? 1u : 0u) << call;
    EXPECT_EQ(r.simp.uplaConstants, call >= 8 ? 1u : 0u) << call;
  }
  // The search runs on the watches left by nine load and write-back cycles, so a clause lost or
  // damaged on the way could show up in this model.
  ASSERT_EQ(r.engine.solve({}), kSatisfiable);
  EXPECT_TRUE(satisfies(r.engine.model, kScheduleCnf));
}

// A full call overrides the three technique switches, but still needs useInprocessing, as the
// switched-off test shows. Variable 9 is the only unprotected one, so it is the single candidate
// for elimination: (9 v 10) and (-9 v 11) give (10 v 11).
TEST(SimplifierDrivers, FullInprocessingRunsEveryTechniqueWhateverTheSwitches) {
  const Cnf cnf = {{1, 2, 3}, {1, 2, 3, 4}, {5, 6}, {5, 7}, {-6, -7, 8}, {-6, -7, -8}, {9, 10}, {-9, 11}};
  Rig r(cnf);
  for (uint32_t v = 1; v <= 8; ++v) r.simp.dontTouch[v] = 1;
  r.protect({10, 11});
  r.simp.settings.useInprocessing = 1;
  r.simp.settings.useSubsumption = r.simp.settings.useUpla = r.simp.settings.useVariableElimination = 0;
  ASSERT_EQ(r.simp.inprocess(true), 0u);
  EXPECT_EQ(r.simp.subsumedClauses, 1u);
  EXPECT_EQ(r.simp.uplaConstants, 1u);
  EXPECT_EQ(r.simp.variableEliminations, 1u);
  EXPECT_EQ(r.engine.eliminated[9], 1);
  ASSERT_EQ(r.engine.solve({}), kSatisfiable);
  // The check uses the original clauses, two of which mention the removed 9, so it passes only if
  // the model was extended to that variable.
  EXPECT_TRUE(satisfies(r.engine.model, cnf));
}

TEST(SimplifierDrivers, PreprocessingPrintsItsStatisticsBlock) {
  Rig r(kScheduleCnf);
  protectAll(r);
  r.simp.settings.usePreprocessing = 1;
  r.simp.settings.verbosity = 2;
  testing::internal::CaptureStdout();
  ASSERT_EQ(r.simp.preprocess(), 0u);
  const auto lines = linesOf(testing::internal::GetCapturedStdout());
  // The statistics block has 14 lines and the write-back prints 5 after it. The block is therefore
  // cut out from 19 to 5 lines before the end, whatever was printed earlier.
  ASSERT_GE(lines.size(), 14u + 5u);
  // Round 1 finds the subsumption and the failed literal (changed, since a
  // probing unit always counts), round 2 finds nothing.
  const std::vector<std::string> block(lines.end() - 19, lines.end() - 5);
  // clang-format off
  const std::vector<std::string> expected = {
      "c -----------------------------",
      "c After Preprocessing ",
      "c prepro loops           : 2",
      "c binary constants       : 0 (0)",
      "c binary equivalances    : 0 (0)",
      "c upla constants         : 1 (1)",
      "c upla equivalances      : 0 (0)",
      "c lhbr clauses by upla   : 0 (0)",
      "c variable eliminations  : 0 (0)",
      "c monotone literals      : 0 (0)",
      "c dc literals            : 0 (0)",
      "c subsumed clauses       : 1 (1)",
      "c selfsubsumed literals  : 0 (0)",
      "c unit propagations      : 1 (1)",
  };
  // clang-format on
  EXPECT_EQ(block, expected);
  // The write-back's block closes the output.
  EXPECT_EQ(lines.back(), "c -----------------------------");
  // Seven clauses went in. Subsumption removes (1 2 3 4), and the unit 5 satisfies (5 v 6) and (5
  // v 7), so four remain.
  EXPECT_EQ(lines[lines.size() - 2], "c #Total clauses         : 4");
  // Keeps the columns aligned: in each "c " line with a value, the colon must stand at index 25.
  // Lines that mention UPLA have their own layout and are left out.
  for (const std::string& line : lines) {
    const size_t colon = line.find(": ");
    if (line.rfind("c ", 0) == 0 && colon != std::string::npos && line.find("UPLA") == std::string::npos) {
      EXPECT_EQ(colon, 25u) << line;
    }
  }
}

// The first number on a statistics line belongs to this call and the one in brackets is the total
// since the start. Preprocessing already found the subsumption and the failed literal, so the
// inprocessing call prints 0 (1) for both.
TEST(SimplifierDrivers, InprocessingNumbersItsCallsAndTotalsRunOn) {
  Rig r(kScheduleCnf);
  protectAll(r);
  r.simp.settings.usePreprocessing = r.simp.settings.useInprocessing = 1;
  ASSERT_EQ(r.simp.preprocess(), 0u);
  // Output is switched on only after preprocessing, so that the first captured line belongs to the
  // inprocessing call. That call is No. 1, since preprocessing does not count as one.
  r.simp.settings.verbosity = 2;
  testing::internal::CaptureStdout();
  ASSERT_EQ(r.simp.inprocess(false), 0u);
  const auto lines = linesOf(testing::internal::GetCapturedStdout());
  EXPECT_EQ(lines.front(), "c Inprocessing No. 1");
  EXPECT_TRUE(contains(lines, "c After Inprocessing "));
  EXPECT_TRUE(contains(lines, "c inpro loops            : 1"));
  EXPECT_TRUE(contains(lines, "c subsumed clauses       : 0 (1)"));
  EXPECT_TRUE(contains(lines, "c upla constants         : 0 (1)"));
}

// With 1 assigned, (-1 v 2) forces 2 while (-1 v -2) forces -2. The driver meets this conflict
// while propagating, before any round begins, and must still print its statistics.
TEST(SimplifierDrivers, AConflictBeforeTheFirstRoundReportsZeroRounds) {
  Rig r({{-1, 2}, {-1, -2}, {1, 3, 4}});
  r.simp.settings.useInprocessing = 1;
  r.simp.settings.verbosity = 2;
  r.simp.assignUnit(toLiteral(1));
  testing::internal::CaptureStdout();
  EXPECT_EQ(r.simp.inprocess(false), kUnsatisfiable);
  const auto lines = linesOf(testing::internal::GetCapturedStdout());
  EXPECT_TRUE(contains(lines, "c contradiction in unit propagation with -2 -> UNSAT"));
  EXPECT_TRUE(contains(lines, "c inpro loops            : 0"));
  // An unsatisfiable result also raises the shared stop flag, and the engine must remember the
  // answer for a later solve.
  EXPECT_TRUE(r.control.stopRequested());
  EXPECT_EQ(r.engine.solve({}), kUnsatisfiable);
}

// Unhindered, round 1 changes something and round 2 finds nothing, which makes two rounds. A stop
// request or a limit of 0 still allows one round, because both are tested after a round and not
// before it.
TEST(SimplifierDrivers, RoundsEndOnTheStopFlagAndOnTheRoundLimit) {
  struct Case {
    bool stop;
    uint32_t maxRounds;
    const char* loops;
  };
  const Case cases[] = {{false, 1000000, "c prepro loops           : 2"},
                        {true, 1000000, "c prepro loops           : 1"},
                        {false, 0, "c prepro loops           : 1"}};
  for (const Case& k : cases) {
    Rig r(kScheduleCnf);
    protectAll(r);
    r.simp.settings.usePreprocessing = 1;
    r.simp.settings.maxRounds = k.maxRounds;
    r.simp.settings.verbosity = 2;
    // The flag is raised before the driver starts, and the clauses must still be written back
    // whole for the search below.
    if (k.stop) r.control.requestStop();
    testing::internal::CaptureStdout();
    EXPECT_EQ(r.simp.preprocess(), 0u);
    const auto lines = linesOf(testing::internal::GetCapturedStdout());
    EXPECT_TRUE(contains(lines, k.loops)) << k.loops;
    ASSERT_EQ(r.engine.solve({}), kSatisfiable);
    EXPECT_TRUE(satisfies(r.engine.model, kScheduleCnf));
  }
}

// Variable 4 is in range but in no clause. When preprocessing runs, its load marks 4 as
// eliminated, so the search gives it no value and model[4] stays 0. When the driver is switched
// off, the search decides 4 like any other variable.
TEST(SimplifierDrivers, AVariableInNoClauseStaysWithoutValueOnlyWhenPreprocessed) {
  for (bool preprocess : {false, true}) {
    Rig r({{1, 2}, {-1, 3}}, 4);
    r.protect({1, 2, 3});
    r.simp.settings.usePreprocessing = preprocess;
    ASSERT_EQ(r.simp.preprocess(), 0u);
    ASSERT_EQ(r.engine.solve({}), kSatisfiable);
    EXPECT_EQ(r.engine.model[4] == 0, preprocess);
    EXPECT_TRUE(satisfies(r.engine.model, {{1, 2}, {-1, 3}}));
  }
}

}  // namespace
}  // namespace pelun::test
