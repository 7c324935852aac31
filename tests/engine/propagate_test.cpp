// Unit propagation: reasons, blockers, watch moves, both kinds of conflict,
// and the binary clauses learnt while a fresh decision is propagated. Clauses
// are added in plain form so that each test chooses the watched slots.
#include <gtest/gtest.h>

#include "tests/engine/engine_fixture.hpp"

namespace pelun::test {
namespace {

// The propagation count rises by 2 because it covers the implied literals 2 and 4 but not the
// decision 1, which was opened by hand.
TEST(Propagate, ImpliedLiteralsGetReasonsAndLevels) {
  Fresh f;
  SearchEngine& e = f.engine;
  ASSERT_TRUE(addPlain(e, {-1, 2}));
  ASSERT_TRUE(addPlain(e, {4, -2, -3}));
  ASSERT_EQ(decideAndPropagate(e, 3), nullptr);
  const uint64_t propagationsBefore = e.propagations;
  const uint32_t callsBefore = e.propagateCalls;
  ASSERT_EQ(decideAndPropagate(e, 1), nullptr);
  // Binary clauses exist only as watch entries, so the first stored clause is the ternary one
  // although it was added second.
  const ClauseRef C = e.clauses[0];
  EXPECT_EQ(e.reason[2], binaryReason(lit(-1)));
  EXPECT_EQ(e.reason[4], clauseReason(C));
  EXPECT_EQ(e.level[2], 2u);
  EXPECT_EQ(e.level[4], 2u);
  EXPECT_EQ(e.propagations, propagationsBefore + 2);
  EXPECT_EQ(e.propagateCalls, callsBefore + 1);
  EXPECT_EQ(e.propagationHead, e.trailSize);
  EXPECT_EQ(e.decisionBinaries, 0u);  // -3 lies on level 1, below the decision
}

TEST(Propagate, TrueOtherWatchBecomesTheBlocker) {
  Fresh f;
  SearchEngine& e = f.engine;
  ASSERT_TRUE(addPlain(e, {-1, 2, 3}));
  std::vector<Watch>& ws = e.watches[lit(-1)];
  ASSERT_EQ(ws.size(), 1u);
  ws[0].blocker = lit(3);  // any literal of the clause may block
  ASSERT_EQ(decideAndPropagate(e, 2), nullptr);
  // Blocker 3 is unassigned and cannot settle the entry, so the clause is opened. Its other watch,
  // 2, is true, so the entry stays in this list and only its blocker changes.
  ASSERT_EQ(decideAndPropagate(e, 1), nullptr);
  ASSERT_EQ(ws.size(), 1u);
  EXPECT_EQ(ws[0].blocker, lit(2));
  EXPECT_EQ(dimacsOf(e.literals(e.clauses[0])), (std::vector<int>{-1, 2, 3}));
  EXPECT_FALSE(e.isAssigned(3));
}

TEST(Propagate, ReplacementWatchTakesOverTheEntry) {
  Fresh f;
  SearchEngine& e = f.engine;
  ASSERT_TRUE(addPlain(e, {-1, -2, 3, 4}));
  const ClauseRef C = e.clauses[0];
  const uint32_t* L = e.literals(C);
  // Makes 3 false before the watch on -1 is lost, so the search for a replacement has to pass over
  // slot 2 and take 4 from slot 3.
  ASSERT_EQ(decideAndPropagate(e, -3), nullptr);
  ASSERT_EQ(decideAndPropagate(e, 1), nullptr);
  // The surviving watch -2 moves to slot 0 and the false -1 to slot 1, where it then swaps with 4:
  // {-1, -2, 3, 4} becomes {-2, -1, 3, 4}, then {-2, 4, 3, -1}.
  EXPECT_EQ(dimacsOf(L), (std::vector<int>{-2, 4, 3, -1}));
  EXPECT_EQ(clauseEntries(e, -1, C), 0u);
  ASSERT_EQ(clauseEntries(e, 4, C), 1u);
  EXPECT_EQ(e.watches[lit(4)][0].blocker, lit(-2));  // moved with its blocker
  EXPECT_EQ(clauseEntries(e, -2, C), 1u);
  EXPECT_EQ(e.trailSize, 3u);  // nothing implied
}

// Deciding 1 puts both 2 and 3 on the trail before 2 is visited, so at that visit every literal of
// the ternary clause is already false. Trail positions count from 1, which is why three assigned
// literals give a size of 4.
TEST(Propagate, LongConflictReturnsTheClause) {
  Fresh f;
  SearchEngine& e = f.engine;
  ASSERT_TRUE(addPlain(e, {-1, 2}));
  ASSERT_TRUE(addPlain(e, {-1, 3}));
  ASSERT_TRUE(addPlain(e, {-2, -3, -1}));
  const uint32_t* conflict = decideAndPropagate(e, 1);
  ASSERT_EQ(conflict, e.literals(e.clauses[0]));
  for (const uint32_t* q = conflict; *q != 0; ++q) EXPECT_TRUE(e.isFalse(*q));
  EXPECT_EQ(e.trailSize, 4u);        // 1, 2, 3 stay assigned for the caller
  EXPECT_EQ(e.propagationHead, 3u);  // just after 2, whose list held the conflict
}

TEST(Propagate, BinaryConflictHoldsBlockerThenVisitedLiteral) {
  Fresh f;
  SearchEngine& e = f.engine;
  ASSERT_TRUE(addPlain(e, {-1, 2}));
  ASSERT_TRUE(addPlain(e, {-1, 3}));
  ASSERT_TRUE(addPlain(e, {-2, -3}));
  const uint32_t* conflict = decideAndPropagate(e, 1);
  // A binary clause has no stored literals to point to, so the engine fills a buffer of its own.
  // The closing 0 lets callers walk it just like a long clause.
  ASSERT_EQ(conflict, e.binaryConflict);
  EXPECT_EQ(conflict[0], lit(-3));
  EXPECT_EQ(conflict[1], lit(-2));
  EXPECT_EQ(conflict[2], 0u);
}

// Visiting 2 implies 3 and gives (-1 3); visiting 3 implies 4 and gives (-1 4). Hence two learnt
// clauses, each entered in the lists of both its literals. The flag doubles as the expected number
// of entries.
TEST(DecisionBinaries, LearntFromBinaryImplications) {
  for (uint8_t learn : {1, 0}) {
    Fresh f;
    SearchEngine& e = f.engine;
    e.settings.learnDecisionBinaries = learn;
    ASSERT_TRUE(addPlain(e, {-1, 2}));
    ASSERT_TRUE(addPlain(e, {-2, 3}));
    ASSERT_TRUE(addPlain(e, {-3, 4}));
    ASSERT_EQ(decideAndPropagate(e, 1), nullptr);
    EXPECT_TRUE(e.isTrue(lit(4)));
    EXPECT_EQ(e.decisionBinaries, learn ? 2u : 0u);
    EXPECT_EQ(binaryEntries(e, -1, 2), 1u);  // the decision's own clause is not repeated
    for (int implied : {3, 4}) {
      EXPECT_EQ(binaryEntries(e, -1, implied), learn) << implied;
      EXPECT_EQ(binaryEntries(e, implied, -1), learn) << implied;
    }
  }
}

TEST(DecisionBinaries, LongClauseOnTheDecisionLevelGivesABinaryClause) {
  for (uint8_t learn : {1, 0}) {
    Fresh f;
    SearchEngine& e = f.engine;
    e.settings.learnDecisionBinaries = learn;
    ASSERT_TRUE(addPlain(e, {-1, 2}));
    ASSERT_TRUE(addPlain(e, {-1, 3}));
    // With 2 and 3 both implied by 1 alone, 4 follows from 1 too, so (-1 4) is valid. The clause
    // lacks -1, so it cannot be cut down to that pair and a separate binary clause is needed.
    ASSERT_TRUE(addPlain(e, {4, -2, -3}));
    const ClauseRef C = e.clauses[0];
    const uint32_t* L = e.literals(C);
    ASSERT_EQ(decideAndPropagate(e, 1), nullptr);
    EXPECT_EQ(e.reason[4], clauseReason(C));
    EXPECT_EQ(e.decisionBinaries, learn);
    EXPECT_EQ(binaryEntries(e, -1, 4), learn);
    EXPECT_EQ(binaryEntries(e, 4, -1), learn);
    EXPECT_EQ(dimacsOf(L), (std::vector<int>{4, -2, -3}));  // the clause itself stays
  }
}

TEST(DecisionBinaries, ClauseOfTheDecisionItselfIsShortenedInPlace) {
  for (uint8_t learn : {1, 0}) {
    Fresh f;
    SearchEngine& e = f.engine;
    e.settings.learnDecisionBinaries = learn;
    // This gives 3 its value before the long clause is examined; with -3 still unassigned, the
    // watch would move there instead of implying 2.
    ASSERT_TRUE(addPlain(e, {-1, 3}));
    ASSERT_TRUE(addPlain(e, {-1, 2, -3}));
    const ClauseRef C = e.clauses[0];
    uint32_t* L = e.literals(C);
    ASSERT_EQ(decideAndPropagate(e, 1), nullptr);
    EXPECT_TRUE(e.isTrue(lit(2)));
    EXPECT_EQ(e.reason[2], clauseReason(C));
    EXPECT_EQ(e.decisionBinaries, learn);
    EXPECT_EQ(binaryEntries(e, -1, 2), 0u);  // no separate binary clause
    if (learn) {
      EXPECT_EQ(dimacsOf(L), (std::vector<int>{-1, 2}));
      // The shortening writes the terminator over -3. Slots 0 and 1 keep their literals, so both
      // watch entries remain valid.
      EXPECT_EQ(L[2], 0u);
      EXPECT_EQ(e.record(e.clauses[0]).size, 3u);  // the record learns of it at the next reduction
    } else {
      EXPECT_EQ(dimacsOf(L), (std::vector<int>{-1, 2, -3}));
    }
    EXPECT_EQ(clauseEntries(e, -1, C), 1u);
    EXPECT_EQ(clauseEntries(e, 2, C), 1u);
    expectWatchesConsistent(e);
  }
}

// After the cut the clause is just (-1 2). Deciding -2 implies -1 through it, and the pair that
// could be learnt is the clause itself, so the counter keeps the 1 from the first decision.
TEST(DecisionBinaries, ShortenedClauseBecomingUnitLaterLearnsNothing) {
  Fresh f;
  SearchEngine& e = f.engine;
  ASSERT_TRUE(addPlain(e, {-1, 3}));
  ASSERT_TRUE(addPlain(e, {-1, 2, -3}));
  const ClauseRef C = e.clauses[0];
  const uint32_t* L = e.literals(C);
  ASSERT_EQ(decideAndPropagate(e, 1), nullptr);
  ASSERT_EQ(L[2], 0u);
  e.backtrack(0);
  ASSERT_EQ(decideAndPropagate(e, -2), nullptr);
  EXPECT_TRUE(e.isTrue(lit(-1)));
  EXPECT_EQ(e.reason[1], clauseReason(C));
  EXPECT_EQ(e.decisionBinaries, 1u);
  EXPECT_EQ(binaryEntries(e, 2, -1), 0u);
}

TEST(DecisionBinaries, LiteralFromALowerLevelSwitchesLearningOffForTheCall) {
  Fresh f;
  SearchEngine& e = f.engine;
  // The literal -1 sits in the unwatched slot 2, so deciding 1 leaves this clause alone and it
  // becomes unit only when 2 is decided.
  ASSERT_TRUE(addPlain(e, {-2, 3, -1}));
  ASSERT_TRUE(addPlain(e, {-3, 4}));
  const ClauseRef C = e.clauses[0];
  const uint32_t* L = e.literals(C);
  ASSERT_EQ(decideAndPropagate(e, 1), nullptr);
  ASSERT_EQ(decideAndPropagate(e, 2), nullptr);
  EXPECT_TRUE(e.isTrue(lit(4)));
  EXPECT_EQ(e.decisionBinaries, 0u);
  EXPECT_EQ(dimacsOf(L), (std::vector<int>{-2, 3, -1}));
  // 4 follows from 3 by a binary clause, but 3 needed 1 as well as 2. Learning (-2 4) would be
  // wrong: 2 true with 1, 3 and 4 false satisfies both clauses.
  EXPECT_EQ(binaryEntries(e, -2, 4), 0u);
}

TEST(DecisionBinaries, OnLevelZeroTheFirstLiteralActsAsTheDecision) {
  struct Case {
    bool otherUnitFirst;  // an earlier unit means propagation no longer starts at index 1
    // Expected both as the learning counter and as the number of (-1 3) entries.
    uint32_t learnt;
  };
  for (const Case& c : {Case{false, 1}, Case{true, 0}}) {
    Fresh f;
    SearchEngine& e = f.engine;
    // Unlike addPlain, addNormalised does not raise the variable limit itself.
    e.setMaxVariable(5);
    if (c.otherUnitFirst) {
      ASSERT_TRUE(addNormalised(e, {5}));
    }
    ASSERT_TRUE(addNormalised(e, {-1, 2}));
    ASSERT_TRUE(addNormalised(e, {-2, 3}));
    // Adding the unit propagates at once, with no decision or explicit call: 1 gives 2, then 3.
    // The implications must therefore be in place beforehand.
    ASSERT_TRUE(addNormalised(e, {1}));
    EXPECT_TRUE(e.isTrue(lit(3)));
    EXPECT_EQ(e.decisionBinaries, c.learnt);
    EXPECT_EQ(binaryEntries(e, -1, 3), c.learnt);
    // Satisfied on level 0, the clause goes at the next reduction.
    e.reduceDatabase(false);
    EXPECT_EQ(binaryEntries(e, -1, 3), 0u);
    EXPECT_EQ(binaryEntries(e, 3, -1), 0u);
  }
}

}  // namespace
}  // namespace pelun::test
