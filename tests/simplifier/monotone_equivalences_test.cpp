// Pure and don't-care literals; binary constants, equivalences, substitution
// and the model extension through `equivalents`.
#include <gtest/gtest.h>

#include "tests/simplifier/rig.hpp"

namespace pelun::test {
namespace {

TEST(SimplifierMonotone, PureLiteralsAreSetAndEmptiedVariablesBecomeDontCares) {
  // 1 occurs only positively, 2 only negatively; once 1 is true, 6 occurs
  // nowhere and becomes a don't-care in the next pass.
  Rig r({{1, 3, 4}, {-2, -3, -4}, {3, -4}, {-3, 4}, {1, 6}, {1, -6}});
  ASSERT_TRUE(r.start());
  r.simp.settings.verbosity = 2;
  uint8_t changed = 0;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(r.simp.removeMonotoneLiterals(changed));
  const auto lines = linesOf(testing::internal::GetCapturedStdout());
  EXPECT_EQ(changed, 1);
  EXPECT_TRUE(r.engine.isTrue(toLiteral(1)));
  EXPECT_TRUE(r.engine.isTrue(toLiteral(-2)));
  EXPECT_EQ(r.simp.monotoneLiterals, 2u);
  EXPECT_EQ(r.simp.dontCareLiterals, 1u);
  EXPECT_EQ(r.engine.eliminated[6], 1);
  EXPECT_FALSE(r.engine.isAssigned(6));
  EXPECT_TRUE(contains(lines, "c monotone lits          : 2"));
  EXPECT_TRUE(contains(lines, "c dc lits                : 1"));
  EXPECT_EQ(r.clauses(), (std::vector<DimacsClause>{{-4, 3}, {-3, 4}}));
  r.expectInvariants();
}

TEST(SimplifierMonotone, ProtectedVariablesAreNeverSetOrRemoved) {
  Rig r({{1, 3, 4}, {-2, -3, -4}, {3, -4}, {-3, 4}, {5, 3, 4}}, 6);
  r.protect({1, 2, 5});
  ASSERT_TRUE(r.start());
  uint8_t changed = 0;
  ASSERT_TRUE(r.simp.removeMonotoneLiterals(changed));
  EXPECT_EQ(changed, 0);
  EXPECT_TRUE(r.units().empty());
  EXPECT_EQ(r.clauses().size(), 5u);
}

TEST(SimplifierMonotone, NothingPureLeavesChangedAloneAndPrintsNothing) {
  Rig r({{1, 2}, {-1, -2}, {1, -2, 3}, {-3, 2, -1}});
  ASSERT_TRUE(r.start());
  r.simp.settings.verbosity = 2;
  uint8_t changed = 0;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(r.simp.removeMonotoneLiterals(changed));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(changed, 0);
}

TEST(SimplifierEquivalences, TwoBinaryClausesFixAConstant) {
  Rig r({{1, 2}, {-1, 2}, {2, 3, 4}, {-2, 3, -4}});
  ASSERT_TRUE(r.start());
  r.simp.settings.verbosity = 2;
  uint8_t changed = 0;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(r.simp.findBinaryEquivalences(changed));
  const auto lines = linesOf(testing::internal::GetCapturedStdout());
  EXPECT_EQ(changed, 1);
  EXPECT_TRUE(r.engine.isTrue(toLiteral(2)));
  EXPECT_EQ(r.simp.binaryConstants, 1u);
  EXPECT_TRUE(contains(lines, "c binary cons            : 1"));
  EXPECT_TRUE(contains(lines, "c binary equiv           : 0"));
  EXPECT_EQ(r.clauses(), (std::vector<DimacsClause>{{-4, 3}}));
  r.expectInvariants();
}

// (1 v 2) and (-1 v -2): which variable goes depends on the protection.
struct EquivalenceCase {
  std::vector<uint32_t> protect;
  int removedVariable;  // 0 = nothing happens
  uint32_t survivor;
  int listedLiteral;  // in equivalents[survivor]
};

TEST(SimplifierEquivalences, AnEquivalenceSubstitutesTheUnprotectedVariable) {
  const EquivalenceCase cases[] = {{{}, 2, 1, -2}, {{2}, 1, 2, -1}, {{1}, 2, 1, -2}, {{1, 2}, 0, 0, 0}};
  for (const EquivalenceCase& k : cases) {
    const Cnf cnf = {{1, 2}, {-1, -2}, {2, 3, 4}, {-2, 3, -4}, {1, 3, -4}, {-1, -3, 4}};
    Rig r(cnf);
    for (uint32_t v : k.protect) r.simp.dontTouch[v] = 1;
    ASSERT_TRUE(r.start());
    uint8_t changed = 0;
    ASSERT_TRUE(r.simp.findBinaryEquivalences(changed));
    r.expectInvariants();
    if (k.removedVariable == 0) {
      EXPECT_EQ(changed, 0);
      EXPECT_EQ(r.simp.binaryEquivalences, 0u);
      EXPECT_EQ(r.clauses().size(), cnf.size());
      continue;
    }
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(r.simp.binaryEquivalences, 1u);
    EXPECT_EQ(r.engine.eliminated[k.removedVariable], 1);
    EXPECT_EQ(r.simp.equivalents[k.survivor], std::vector<Literal>{toLiteral(k.listedLiteral)});
    for (const auto& c : r.clauses())
      for (int x : c) EXPECT_NE(std::abs(x), k.removedVariable);
    // The survivor's value decides the removed variable's: 1 = -2.
    for (bool survivorTrue : {true, false}) {
      r.engine.model.assign(5, 0);
      r.engine.model[k.survivor] = survivorTrue ? positive(k.survivor) : negative(k.survivor);
      EXPECT_TRUE(r.simp.extendModelByEquivalents());
      const uint32_t removed = uint32_t(k.removedVariable);
      EXPECT_EQ(r.engine.model[removed], survivorTrue ? negative(removed) : positive(removed));
      EXPECT_FALSE(r.simp.extendModelByEquivalents());
    }
  }
}

TEST(SimplifierEquivalences, SubstitutionRewritesStoredClauses) {
  // 2 is replaced by -1: a clause with 2 and -1 keeps one copy, a clause with
  // 2 and 1 is a tautology, and the same for -2 with 1 and -1.
  Rig r({{1, 2}, {-1, -2}, {-1, 2, 3}, {1, 2, 4}, {1, -2, 5}, {-1, -2, 6}, {2, 3, 5, 6}});
  r.protect({3, 4, 5, 6});
  ASSERT_TRUE(r.start());
  uint8_t changed = 0;
  ASSERT_TRUE(r.simp.findBinaryEquivalences(changed));
  r.expectInvariants();
  EXPECT_EQ(r.clauses(), (std::vector<DimacsClause>{{-1, 3}, {-1, 3, 5, 6}, {1, 5}}));
  const ClauseRecord* rewritten = &r.at(r.engine.clauses.at(0));
  EXPECT_EQ(rewritten->signature, Simplifier::signatureOf(rewritten->literals(), rewritten->size));
  EXPECT_TRUE(std::is_sorted(rewritten->literals(), rewritten->literals() + rewritten->size));
}

TEST(SimplifierEquivalences, ASubstitutedRepresentativeHandsOnItsListWithSignsFlipped) {
  // 2 = -1 is found first (2 replaced by -1); then 1 = -3 with 3 protected
  // replaces -1 by 3, and the list of 1 moves to 3 negated.
  Rig r({{1, 2}, {-1, -2}, {1, 3}, {-1, -3}, {2, 3, 4}, {-2, -3, -4}});
  r.protect({3, 4});
  ASSERT_TRUE(r.start());
  uint8_t changed = 0;
  ASSERT_TRUE(r.simp.findBinaryEquivalences(changed));
  EXPECT_EQ(r.simp.binaryEquivalences, 2u);
  EXPECT_TRUE(r.simp.equivalents[1].empty());
  EXPECT_EQ(r.simp.equivalents[3], (std::vector<Literal>{toLiteral(-1), toLiteral(2)}));
  r.engine.model.assign(5, 0);
  r.engine.model[3] = toLiteral(3);
  r.simp.extendModelByEquivalents();
  EXPECT_EQ(r.engine.model[1], toLiteral(-1));
  EXPECT_EQ(r.engine.model[2], toLiteral(2));
}

TEST(SimplifierEquivalences, SkippedAboveTwoHundredThousandBinaryEntries) {
  Cnf cnf = {{1, 2}, {-1, 2}};
  for (int a = 3; cnf.size() < 100001; ++a)
    for (int b = a + 1; b < a + 200 && cnf.size() < 100001; ++b) cnf.push_back({a, -b});
  Rig r(cnf);
  ASSERT_TRUE(r.start());
  uint8_t changed = 0;
  ASSERT_TRUE(r.simp.findBinaryEquivalences(changed));
  EXPECT_EQ(changed, 0);
  EXPECT_FALSE(r.engine.isAssigned(2));
}

TEST(SimplifierEquivalences, AContradictionInSubstitutionEndsPreprocessingWithItsMessage) {
  // All four binary clauses over 1 and 2. The scan of 1 meets -2 before 2
  // in the list of -1, so it sees the equivalence 1 = -2 first, and the
  // substitution then produces the units -1 and 1.
  Rig r({{1, 2}, {-1, -2}, {-1, 2}, {1, -2}});
  r.simp.settings.usePreprocessing = 1;
  r.simp.settings.verbosity = 2;
  testing::internal::CaptureStdout();
  EXPECT_EQ(r.simp.preprocess(), kUnsatisfiable);
  const auto lines = linesOf(testing::internal::GetCapturedStdout());
  EXPECT_TRUE(contains(lines, "c contradiction after replacement of 2 with -1 -> UNSAT"));
  EXPECT_TRUE(contains(lines, "c prepro loops           : 0"));
  EXPECT_TRUE(contains(lines, "c binary equivalances    : 1 (1)"));
  EXPECT_TRUE(r.control.stopRequested());
  EXPECT_TRUE(r.engine.unsatisfiable);
  EXPECT_EQ(r.engine.solve({}), kUnsatisfiable);
}

TEST(SimplifierEquivalences, ASurvivingVariableWithoutClausesStillGetsAValue) {
  // After 2 is replaced by -1, variable 1 occurs nowhere and is dropped as a
  // don't-care before the first search, so the search never gives it a
  // value; the extension must still make (1 v 2) and (-1 v -2) true.
  const Cnf cnf = {{1, 2}, {-1, -2}, {3, 4}};
  Rig r(cnf);
  r.simp.settings.usePreprocessing = 1;
  ASSERT_EQ(r.simp.preprocess(), 0u);
  ASSERT_EQ(r.engine.solve({}), kSatisfiable);
  EXPECT_TRUE(satisfies(r.engine.model, cnf));
}

}  // namespace
}  // namespace pelun::test
