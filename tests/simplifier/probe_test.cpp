// Probing: failed literals, literals implied both ways, equivalences found
// by the two trials, lazy hyper-binary resolution and the protection of
// don't-touch variables.
#include <gtest/gtest.h>

#include "tests/simplifier/rig.hpp"

namespace pelun::test {
namespace {

TEST(SimplifierProbe, TheFourVariableExampleSubstitutesTwoByOne) {
  // (-1 v 3), (-3 v 2), (1 v 4), (-4 v -2): all counts are 2, so 1 is probed
  // first. -1 implies 4, -2, -3 and 1 implies 3, 2, -4, so 3 = 1, 2 = 1 and
  // 4 = -1; each is substituted by variable 1.
  const Cnf cnf = {{-1, 3}, {-3, 2}, {1, 4}, {-4, -2}};
  Rig r(cnf);
  ASSERT_TRUE(r.start());
  uint8_t changed = 0;
  ASSERT_TRUE(r.simp.probe(changed));
  r.expectInvariants();
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(r.simp.uplaEquivalences, 3u);
  EXPECT_EQ(r.simp.uplaConstants, 0u);
  EXPECT_EQ(r.simp.equivalents[1], (std::vector<Literal>{toLiteral(3), toLiteral(2), toLiteral(-4)}));
  for (uint32_t v : {2u, 3u, 4u}) EXPECT_EQ(r.engine.eliminated[v], 1) << v;
  EXPECT_TRUE(r.clauses().empty());
}

TEST(SimplifierProbe, AProtectedVariableIsNeverSubstituted) {
  const Cnf cnf = {{-1, 3}, {-3, 2}, {1, 4}, {-4, -2}};
  Rig r(cnf);
  r.protect({2});
  ASSERT_TRUE(r.start());
  uint8_t changed = 0;
  ASSERT_TRUE(r.simp.probe(changed));
  r.expectInvariants();
  // Probing 2 itself finds 1 = 2, 3 = 2 and 4 = -2: 2 survives them all.
  EXPECT_EQ(r.engine.eliminated[2], 0);
  for (uint32_t v = 1; v <= 4; ++v)
    for (Literal l : r.simp.equivalents[v]) EXPECT_NE(var(l), 2u);
  for (uint32_t v : {1u, 3u, 4u}) EXPECT_EQ(r.engine.eliminated[v], 1) << v;
  for (Literal value : {toLiteral(2), toLiteral(-2)}) {
    r.engine.model.assign(5, 0);
    r.engine.model[2] = value;
    r.simp.extendModelByEquivalents();
    EXPECT_TRUE(satisfies(r.engine.model, cnf));
  }
}

// A failed literal: the trial that conflicts fixes the other value.
struct FailedCase {
  Cnf cnf;
  int expectedUnit;  // 0 = variable 1 stays open
};

TEST(SimplifierProbe, FailedLiteralsBecomeUnits) {
  const FailedCase cases[] = {
      // -1 implies 2 and 3, which clash on 4: 1 is true.
      {{{1, 2}, {1, 3}, {-2, -3, 4}, {-2, -3, -4}}, 1},
      // 1 implies 2 and 3, which clash; -1 implies 5: 1 is false.
      {{{-1, 2}, {-1, 3}, {-2, -3, 4}, {-2, -3, -4}, {1, 5}}, -1},
      // The same without (1 v 5): -1 implies nothing, so 1 is never tried.
      {{{-1, 2}, {-1, 3}, {-2, -3, 4}, {-2, -3, -4}}, 0},
  };
  for (bool protect : {false, true}) {
    for (const FailedCase& k : cases) {
      Rig r(k.cnf);
      if (protect) r.protect({1});
      ASSERT_TRUE(r.start());
      uint8_t changed = 0;
      ASSERT_TRUE(r.simp.probe(changed));
      r.expectInvariants();
      if (k.expectedUnit == 0) {
        EXPECT_FALSE(r.engine.isAssigned(1));
        EXPECT_EQ(r.simp.uplaConstants, 0u);
        EXPECT_EQ(changed, 0);
      } else {
        EXPECT_TRUE(r.engine.isTrue(toLiteral(k.expectedUnit)));
        EXPECT_EQ(r.simp.uplaConstants, 1u);
        EXPECT_EQ(changed, 1);
      }
    }
  }
}

TEST(SimplifierProbe, ALiteralImpliedBothWaysIsAUnitUnlessProtected) {
  // -1 implies 3 and 5 and then 2; 1 implies 4 and 6 and then 2. The trial
  // of -2 implies nothing (the ternary clauses need a second false literal),
  // so 2 is no failed literal: only the both-ways rule can fix it.
  for (bool protect : {false, true}) {
    Rig r({{1, 3}, {1, 5}, {-3, -5, 2}, {-1, 4}, {-1, 6}, {-4, -6, 2}});
    if (protect) r.protect({2});
    ASSERT_TRUE(r.start());
    uint8_t changed = 0;
    ASSERT_TRUE(r.simp.probe(changed));
    r.expectInvariants();
    EXPECT_EQ(r.engine.isTrue(toLiteral(2)), !protect);
    EXPECT_EQ(r.engine.isAssigned(2), !protect);
  }
}

TEST(SimplifierProbe, BothTrialsFailingEndsWithItsMessage) {
  // -1 implies 2, 3 which clash on 4; 1 implies 5, 6 which clash on 4.
  Rig r({{1, 2}, {1, 3}, {-2, -3, 4}, {-2, -3, -4}, {-1, 5}, {-1, 6}, {-5, -6, 4}, {-5, -6, -4}});
  ASSERT_TRUE(r.start());
  r.simp.settings.verbosity = 2;
  uint8_t changed = 0;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(r.simp.probe(changed));
  const auto lines = linesOf(testing::internal::GetCapturedStdout());
  EXPECT_TRUE(contains(lines, "c UPLA: both polarities of 1 are conflicting!"));
}

TEST(SimplifierProbe, VariablesWithoutOccurrencesAreMarkedEliminated) {
  Rig r({{1, 2, 3}, {-1, -2, 3}}, 5);
  ASSERT_TRUE(r.start());
  r.protect({4});
  r.engine.eliminated[4] = r.engine.eliminated[5] = 0;
  uint8_t changed = 0;
  ASSERT_TRUE(r.simp.probe(changed));
  EXPECT_EQ(r.engine.eliminated[4], 1);
  EXPECT_EQ(r.engine.eliminated[5], 1);
}

TEST(SimplifierProbe, HyperBinaryResolutionAddsTheShortcutOnlyWhenSwitchedOn) {
  // -4 implies -3 directly, -2 through -3 and -1 through -2: the last one
  // gets the shortcut (-1 v 4).
  for (bool lhbr : {false, true}) {
    Rig r({{-1, 2}, {-2, 3}, {-3, 4}});
    r.simp.settings.useLhbr = lhbr;
    ASSERT_TRUE(r.start());
    r.simp.settings.verbosity = 2;
    uint8_t changed = 0;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(r.simp.probe(changed));
    const auto lines = linesOf(testing::internal::GetCapturedStdout());
    r.expectInvariants();
    EXPECT_EQ(r.simp.lhbrClauses, lhbr ? 1u : 0u);
    EXPECT_EQ(r.hasBinary(-1, 4), lhbr);
    if (lhbr) {
      EXPECT_TRUE(contains(lines, "c upla lhbr              : 1"));
    } else {
      EXPECT_FALSE(contains(lines, "c upla lhbr              : 1"));
    }
  }
}

TEST(SimplifierProbe, PrintsItsCountersWhenItFoundSomething) {
  Rig r({{1, 2}, {1, 3}, {-2, -3, 4}, {-2, -3, -4}});
  ASSERT_TRUE(r.start());
  r.simp.settings.verbosity = 2;
  uint8_t changed = 0;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(r.simp.probe(changed));
  const auto lines = linesOf(testing::internal::GetCapturedStdout());
  EXPECT_TRUE(contains(lines, "c upla constants         : 1"));
  EXPECT_TRUE(contains(lines, "c upla equivalences      : 0"));
  EXPECT_TRUE(contains(lines, "c upla lhbr              : 0"));
}

}  // namespace
}  // namespace pelun::test
