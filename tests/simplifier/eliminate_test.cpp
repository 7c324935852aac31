// Bounded variable elimination: choice, resolvents, the elimination stack
// and the model extension that reads it.
#include <gtest/gtest.h>

#include "tests/simplifier/rig.hpp"

namespace pelun::test {
namespace {

TEST(SimplifierEliminate, TheTwoClauseExampleWithItsStackAndExtension) {
  // (1 v 2), (-1 v 3): score -4 + 2 = -2. The positive side is saved on the
  // tie: [1, 2 | 2] and then the default record [-1 | 1].
  Rig r({{1, 2}, {-1, 3}});
  r.protect({2, 3});
  ASSERT_TRUE(r.start());
  // Removing both clauses saves 4 literals and the resolvent (2 v 3) costs 2.
  EXPECT_EQ(r.simp.eliminationScore(1), -2);
  uint8_t changed = 0;
  ASSERT_TRUE(r.simp.eliminateVariables(changed));
  r.expectInvariants();
  // A single elimination is too few to count as a change; the threshold is tested further down.
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(r.simp.variableEliminations, 1u);
  EXPECT_EQ(r.engine.eliminated[1], 1);
  EXPECT_EQ(r.clauses(), (std::vector<DimacsClause>{{2, 3}}));
  // Literal v is coded as 2v and -v as 2v + 1, and each record ends with its length. Thus 2, 4, 2
  // is the clause (1 v 2) and 3, 1 is the default -1. Reading starts at the top of the stack,
  // which is why the default is pushed last: it must be set before the saved clause can correct
  // it.
  EXPECT_EQ(r.simp.eliminationStack, (std::vector<uint32_t>{2, 4, 2, 3, 1}));

  // 2 false, 3 true: the default makes 1 false, then (1 v 2) makes it true.
  r.engine.model = {0, 0, toLiteral(-2), toLiteral(3)};
  EXPECT_TRUE(r.simp.extendModelByEliminations());
  EXPECT_EQ(r.engine.model[1], toLiteral(1));
  // 2 true: 1 keeps its default.
  r.engine.model = {0, toLiteral(1), toLiteral(2), toLiteral(3)};
  // Variable 1 was set to true beforehand, so the result shows that the default overwrites an old
  // value.
  EXPECT_TRUE(r.simp.extendModelByEliminations());
  EXPECT_EQ(r.engine.model[1], toLiteral(-1));
  // The model already agrees with the stack, so this pass changes no value and returns false.
  EXPECT_FALSE(r.simp.extendModelByEliminations());
}

TEST(SimplifierEliminate, TautologiesAndSubsumedResolventsAreNotAdded) {
  // Resolving on 1: (1 v -5) with (-1 v 5) is a tautology; (1 v -5) with
  // (-1 v 4) gives (-5 v 4); (1 2 3) gives (2 3 5) with (-1 v 5) and
  // (2 3 4) with (-1 v 4), which (2 v 4) subsumes.
  Rig r({{1, -5}, {-1, 5}, {1, 2, 3}, {-1, 4}, {2, 4}});
  r.protect({2, 3, 4, 5});
  ASSERT_TRUE(r.start());
  uint8_t changed = 0;
  ASSERT_TRUE(r.simp.eliminateVariables(changed));
  r.expectInvariants();
  EXPECT_EQ(r.engine.eliminated[1], 1);
  // The four clauses with 1 are gone, and of their four resolvents two survive. (2 v 4) was there
  // before and stays.
  EXPECT_EQ(r.clauses(), (std::vector<DimacsClause>{{-5, 4}, {2, 3, 5}, {2, 4}}));
}

TEST(SimplifierEliminate, AUnitResolventIsAssignedAndPropagated) {
  Rig r({{1, 2}, {-1, 2}, {-2, 3, 4}, {2, 5, 6}});
  r.protect({2, 3, 4, 5, 6});
  ASSERT_TRUE(r.start());
  uint8_t changed = 0;
  ASSERT_TRUE(r.simp.eliminateVariables(changed));
  r.expectInvariants();
  // (1 v 2) and (-1 v 2) resolve to the unit 2. Propagating it shortens (-2 v 3 v 4) to (3 v 4)
  // and satisfies (2 v 5 v 6), so one clause is left.
  EXPECT_EQ(r.units(), std::vector<int>{2});
  EXPECT_EQ(r.clauses(), (std::vector<DimacsClause>{{3, 4}}));
}

TEST(SimplifierEliminate, LearntClausesAreDeletedWithoutResolventsOrRecords) {
  Rig r({{1, 2}, {-1, 3}, {-1, 4, 5}});
  // An lbd above 1 marks the record as learnt; problem clauses have 1 and deleted ones 0. It is
  // set before start so that the load already sees a learnt clause.
  r.at(r.record({-1, 4, 5})).lbd = 3;
  r.protect({2, 3, 4, 5});
  ASSERT_TRUE(r.start());
  // The three clauses hold 2 + 2 + 3 = 7 literals and only the resolvent (2 v 3) adds 2, because
  // the learnt clause counts as removed but takes part in no resolution.
  EXPECT_EQ(r.simp.eliminationScore(1), -5);
  uint8_t changed = 0;
  ASSERT_TRUE(r.simp.eliminateVariables(changed));
  r.expectInvariants();
  EXPECT_EQ(r.clauses(), (std::vector<DimacsClause>{{2, 3}}));
  // The same stack as in the two-clause example: a learnt clause follows from the others, so the
  // model extension does not need it.
  EXPECT_EQ(r.simp.eliminationStack, (std::vector<uint32_t>{2, 4, 2, 3, 1}));
}

// These are the clauses of the first example, where 1 was eliminated. Only the protection of 1
// makes the difference.
TEST(SimplifierEliminate, ProtectedVariablesAreNeverCandidates) {
  Rig r({{1, 2}, {-1, 3}});
  r.protect({1, 2, 3});
  ASSERT_TRUE(r.start());
  uint8_t changed = 0;
  ASSERT_TRUE(r.simp.eliminateVariables(changed));
  EXPECT_EQ(r.simp.variableEliminations, 0u);
  EXPECT_TRUE(r.simp.eliminationStack.empty());
}

TEST(SimplifierEliminate, ChangedNeedsMoreThanTenEliminations) {
  for (int count : {10, 11}) {
    Cnf cnf;
    // Each step builds an independent copy of the two-clause example: step 0 gives (1 v 2) and (-1
    // v 3), step 1 gives (4 v 5) and (-4 v 6). With the partners protected, exactly count
    // variables can be eliminated.
    for (int i = 0; i < count; ++i) cnf.push_back({3 * i + 1, 3 * i + 2}), cnf.push_back({-(3 * i + 1), 3 * i + 3});
    Rig r(cnf);
    for (int i = 0; i < count; ++i) r.protect({uint32_t(3 * i + 2), uint32_t(3 * i + 3)});
    ASSERT_TRUE(r.start());
    r.simp.settings.verbosity = 2;
    uint8_t changed = 0;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(r.simp.eliminateVariables(changed));
    const auto lines = linesOf(testing::internal::GetCapturedStdout());
    EXPECT_EQ(r.simp.variableEliminations, uint32_t(count));
    // Ten eliminations leave the flag at 0 and eleven set it, so a few eliminations alone do not
    // ask for another round.
    EXPECT_EQ(changed, count > 10 ? 1 : 0);
    EXPECT_TRUE(contains(lines, "c variable eliminations  : " + std::to_string(count)));
  }
}

TEST(SimplifierEliminate, OnlyCheapVariablesAreChosen) {
  // 1 has 11 occurrences; 6 resolves into more literals than it removes.
  Cnf cnf;
  // 20 to 30 makes 11 clauses. Variable 1 has no negative occurrence and would cost no resolvent
  // at all, so only the limit on occurrences keeps it.
  for (int x = 20; x < 31; ++x) cnf.push_back({1, x});
  cnf.push_back({6, 7, 8});
  cnf.push_back({6, 9, 10});
  cnf.push_back({-6, 11, 12});
  cnf.push_back({-6, 13, 14});
  Rig r(cnf);
  for (uint32_t v = 7; v <= 30; ++v) r.simp.dontTouch[v] = 1;
  ASSERT_TRUE(r.start());
  // Four clauses of 3 literals would go, 12 in all, for four resolvents of 4 literals, 16 in all.
  EXPECT_GT(r.simp.eliminationScore(6), 0);
  uint8_t changed = 0;
  ASSERT_TRUE(r.simp.eliminateVariables(changed));
  EXPECT_EQ(r.engine.eliminated[1], 0);
  EXPECT_EQ(r.engine.eliminated[6], 0);
}

// Whichever variable goes first, two resolvents are tautologies and the other two are opposite
// units. Eliminating 1 gives 2 and -2, and the second contradicts the first.
TEST(SimplifierEliminate, ContradictingUnitResolventsEndWithTheirMessage) {
  Rig r({{1, 2}, {-1, 2}, {1, -2}, {-1, -2}});
  ASSERT_TRUE(r.start());
  r.simp.settings.verbosity = 2;
  uint8_t changed = 0;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(r.simp.eliminateVariables(changed));
  const auto lines = linesOf(testing::internal::GetCapturedStdout());
  EXPECT_TRUE(contains(lines, "c contradiction with resolved unit or binary clause -> UNSAT"));
  EXPECT_TRUE(r.engine.unsatisfiable);
}

TEST(SimplifierEliminate, AFalsifiedLongResolventEndsWithItsMessage) {
  // Eliminating 1 yields the units 2, 3, 4 before the resolvent
  // (-2 v -3 v -4) of the two long clauses.
  Rig r({{1, 2}, {-1, 2}, {1, 3}, {-1, 3}, {1, 4}, {-1, 4}, {1, -2, -3, -4}, {-1, -2, -3, -4}});
  r.protect({2, 3, 4});
  ASSERT_TRUE(r.start());
  // A positive score would leave 1 alone and the conflict would not be reached. Here 20 literals
  // go and the resolvents hold at most 18: three units, six binary clauses and one of three
  // literals.
  EXPECT_LE(r.simp.eliminationScore(1), 0);
  r.simp.settings.verbosity = 2;
  uint8_t changed = 0;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(r.simp.eliminateVariables(changed));
  const auto lines = linesOf(testing::internal::GetCapturedStdout());
  // The wording differs from that for unit and binary resolvents, so it shows which of the two
  // paths found the conflict.
  EXPECT_TRUE(contains(lines, "c contradiction with resolved clause -> UNSAT"));
  EXPECT_TRUE(r.engine.unsatisfiable);
}

// The candidate resolvents are passed as sorted literals together with their signature. (2 3 4) is
// contained in the first but not in the second, which lacks 4.
TEST(SimplifierEliminate, ALearntClauseThatSubsumesAResolventBecomesAProblemClause) {
  Rig r({{2, 3, 4}, {5, 6, 7}});
  const ClauseRef learnt = r.record({2, 3, 4});
  r.at(learnt).lbd = 4;
  ASSERT_TRUE(r.start());
  std::vector<Literal> t = {toLiteral(2), toLiteral(3), toLiteral(4), toLiteral(5)};
  EXPECT_TRUE(r.simp.isSubsumedResolvent(t, Simplifier::signatureOf(t.data(), t.size())));
  // The resolvent is dropped because this clause covers it. A learnt clause may be deleted later
  // and the constraint would be lost with it, so it has to become a problem clause.
  EXPECT_EQ(r.at(learnt).lbd, 1u);
  t = {toLiteral(2), toLiteral(3), toLiteral(5), toLiteral(6)};
  EXPECT_FALSE(r.simp.isSubsumedResolvent(t, Simplifier::signatureOf(t.data(), t.size())));
}

TEST(SimplifierEliminate, EstimatesFollowTheSortedWalks) {
  Rig r({{1, -2, -3}, {-1, -3, -4}, {1, 2, 3, 4}});
  ASSERT_TRUE(r.start());
  const ClauseRef c = r.record({1, -2, -3});
  const ClauseRef d = r.record({-1, -3, -4});
  EXPECT_EQ(r.simp.binaryEstimate(c, toLiteral(1), toLiteral(2)), 0);  // tautology on 2
  // The binary clause here is (-1 v 3), and its 3 meets the -3 in c, so the resolvent is a
  // tautology and costs nothing.
  EXPECT_EQ(r.simp.binaryEstimate(c, toLiteral(1), toLiteral(3)), 0);
  EXPECT_EQ(r.simp.binaryEstimate(c, toLiteral(1), toLiteral(4)), 3);  // (-2 -3 4)
  // (-2 -3 -4): the walk counts the literals it passes alone and the tail,
  // not the shared -3.
  EXPECT_EQ(r.simp.mergeEstimate(c, d, toLiteral(1)), 2);
  std::vector<Literal> t;
  // The pivot is given as it stands in the binary clause, while binaryEstimate above takes it as
  // it stands in the long clause.
  r.simp.resolveWithBinary(d, toLiteral(1), toLiteral(2), t);  // (1 v 2) with d
  EXPECT_EQ(t, (std::vector<Literal>{toLiteral(2), toLiteral(-3), toLiteral(-4)}));
  r.simp.resolveWithBinary(d, toLiteral(1), toLiteral(3), t);
  // (1 v 3) meets -3 in d. A tautology is reported by an empty result, so the literals of the
  // previous call must be cleared too.
  EXPECT_TRUE(t.empty());
}

}  // namespace
}  // namespace pelun::test
