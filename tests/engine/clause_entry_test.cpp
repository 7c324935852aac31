// Growing an engine, both forms of addClause, assume and backtrack.
#include <gtest/gtest.h>

#include "tests/engine/engine_fixture.hpp"

namespace pelun::test {
namespace {

TEST(EngineConstruction, FreshEngineAndGrowth) {
  Fresh f;
  SearchEngine& e = f.engine;
  // Trail positions start at 1, so a size of 1 is an empty trail, and a head equal to the size
  // means no literal waits to be propagated.
  EXPECT_EQ(e.trailSize, 1u);
  EXPECT_EQ(e.propagationHead, 1u);
  EXPECT_EQ(e.decisionLevel, 0u);
  EXPECT_EQ(e.activityIncrement, 1.0);
  EXPECT_EQ(e.settings.activityGrowth, 1.05);
  EXPECT_EQ(e.settings.restartUnitExponent, 8u);
  EXPECT_EQ(e.settings.heapPolarityMode0, Polarity::Saved);
  EXPECT_EQ(e.settings.heapPolarityMode1, Polarity::Saved);
  EXPECT_TRUE(e.settings.learnDecisionBinaries);
  EXPECT_TRUE(e.heapsPending);

  // The second call has to extend arrays already sized for 3 variables, and the checks below see
  // only the final size.
  e.setMaxVariable(3);
  e.setMaxVariable(7);
  EXPECT_EQ(e.maxVariable, 7u);
  // Tables indexed by literal hold 2v and 2v + 1 for variable v, so 7 variables need 2 * (7 + 1) =
  // 16 entries; entries 0 and 1 belong to no variable.
  EXPECT_EQ(e.assignment.size(), 16u);
  EXPECT_EQ(e.watches.size(), 16u);
  // Variables and trail positions both count from 1, so these arrays have one spare entry at 0.
  for (const auto* perVariable : {&e.level, &e.model, &e.trail, &e.trailLimits, &e.heapOf})
    EXPECT_EQ(perVariable->size(), 8u);
  EXPECT_EQ(e.savedPhase.size(), 8u);
  EXPECT_EQ(e.reason.size(), 8u);
  for (const DecisionHeap& h : e.heaps) {
    // The heap's storage is allocated in full while its member count stays 0; an index of -1 marks
    // a variable that is not in the heap.
    EXPECT_EQ(h.capacity, 7u);
    EXPECT_EQ(h.heap.size(), 7u);
    EXPECT_EQ(h.size, 0u);  // filled by the first solve
    for (uint32_t v = 1; v <= 7; ++v) EXPECT_EQ(h.indices[v], -1);
  }
  for (uint32_t v = 1; v <= 7; ++v) {
    // The saved phase is the sign bit of a literal, so 1 stands for the negative one.
    EXPECT_EQ(e.savedPhase[v], 1);
    EXPECT_EQ(e.heapOf[v], 1u);
    EXPECT_EQ(e.trailLimits[v], 1u);
  }
}

// Normalising addClause, one case per row. `units` are added first (raw
// literals, like the clause), so that some literals are fixed on level 0.
TEST(NormalisingAddClause, Table) {
  // Literals here are raw codes: 2v is variable v and 2v + 1 its negation, so 2 is x1, 3 is -x1
  // and 9 is -x4.
  struct Case {
    const char* name;
    std::vector<Clause> before;
    Clause clause;
    bool result;
    Clause normalised;  // ignored when result is false
    bool stored;        // a record (3+ literals) or a binary pair appeared
  };
  // In the fifth row the unit 2 makes x1 true, so 3 (-x1) is dropped from {3, 8, 6} and sorting
  // leaves the binary {6, 8}. In the third row, 4 and 5 meet only once {6, 4, 6, 5} is sorted.
  const Case cases[] = {
      {"sorted, duplicate dropped", {}, {5, 2, 5, 9}, true, {2, 5, 9}, true},
      {"tautology", {}, {4, 5}, true, {}, false},
      {"tautology after duplicates", {}, {6, 4, 6, 5}, true, {}, false},
      {"root-true literal", {{2}}, {9, 2, 6}, true, {}, false},
      {"root-false literal dropped", {{2}}, {3, 8, 6}, true, {6, 8}, true},
      {"all literals false", {{2}, {4}}, {3, 5}, false, {}, false},
      {"empty clause", {}, {}, false, {}, false},
      {"unit", {}, {7}, true, {7}, false},
  };
  for (const Case& c : cases) {
    Fresh f;
    SearchEngine& e = f.engine;
    e.setMaxVariable(4);
    // The loop variable is a copy because addClause rewrites the clause it is given, and the table
    // is const.
    for (Clause u : c.before) ASSERT_TRUE(e.addClause(u)) << c.name;
    const size_t recordsBefore = e.clauses.size();
    size_t entriesBefore = 0;
    // A binary clause has no record and shows up only as watch entries, so records and entries are
    // counted together.
    for (const auto& ws : e.watches) entriesBefore += ws.size();

    Clause clause = c.clause;
    EXPECT_EQ(e.addClause(clause), c.result) << c.name;
    EXPECT_EQ(bool(e.unsatisfiable), !c.result) << c.name;
    if (!c.result) continue;
    // The normalised form is read back from the caller's own clause, which addClause edits in
    // place.
    EXPECT_EQ(clause, c.normalised) << c.name;
    size_t entriesAfter = 0;
    for (const auto& ws : e.watches) entriesAfter += ws.size();
    // A unit fixes its literal without adding a record or a watch, so the last row expects no
    // growth although the call succeeds.
    EXPECT_EQ(e.clauses.size() + entriesAfter > recordsBefore + entriesBefore, c.stored) << c.name;
  }
}

TEST(NormalisingAddClause, SortedClauseIsStoredOnceWithItsWatches) {
  Fresh f;
  SearchEngine& e = f.engine;
  Clause clause = {5, 2, 5, 9};  // -x2, x1, -x2, -x4
  ASSERT_TRUE(e.addClause(clause));
  EXPECT_EQ(e.maxVariable, 4u);  // grown to the largest variable
  ASSERT_EQ(e.clauses.size(), 1u);
  const ClauseRecord& r = e.record(e.clauses[0]);
  // Sorting goes by raw code, which puts 2 (x1) before 5 (-x2) and 9 (-x4).
  EXPECT_EQ(dimacsOf(r.literals()), (std::vector<int>{1, -2, -4}));
  EXPECT_EQ(r.lbd, 1u);
  EXPECT_EQ(r.size, 3u);
  EXPECT_EQ(r.signature, 0u);
  // The first two literals of the record are watched and the third is not; the blocker in each of
  // the two watches is the other watched literal.
  EXPECT_EQ(clauseEntries(e, 1, e.clauses[0]), 1u);
  EXPECT_EQ(clauseEntries(e, -2, e.clauses[0]), 1u);
  EXPECT_EQ(clauseEntries(e, -4, e.clauses[0]), 0u);
  EXPECT_EQ(e.watches[lit(1)][0].blocker, lit(-2));
  EXPECT_EQ(e.watches[lit(-2)][0].blocker, lit(1));
  // A variable is bumped once per literal left after normalising, so the repeated -x2 counts once
  // and the absent variable 3 stays at 0.
  EXPECT_EQ(e.activity[1], 1.0);
  EXPECT_EQ(e.activity[2], 1.0);
  EXPECT_EQ(e.activity[3], 0.0);
  EXPECT_EQ(e.activity[4], 1.0);
}

TEST(NormalisingAddClause, UnitConflictingWithRootPropagationMakesUnsatisfiable) {
  Fresh f;
  SearchEngine& e = f.engine;
  ASSERT_TRUE(addNormalised(e, {-1, 2}));
  ASSERT_TRUE(addNormalised(e, {-1, -2}));
  // The unit is propagated inside addClause: 1 forces both 2 and -2, so this very call reports the
  // contradiction.
  EXPECT_FALSE(addNormalised(e, {1}));
  EXPECT_TRUE(e.unsatisfiable);
  // Permanent: every later operation fails at once.
  EXPECT_FALSE(addNormalised(e, {3, 4}));
  // Variables 3 and 4 are otherwise unconstrained, so these calls can fail only because the engine
  // is already marked unsatisfiable.
  const Literal plain[] = {lit(3), lit(4)};
  EXPECT_FALSE(e.addClause(plain, 2));
  EXPECT_FALSE(e.assume({lit(3)}));
  EXPECT_EQ(e.solve({}), kUnsatisfiable);
}

TEST(AddClause, DuplicateBinaryIsStoredOnceButBumpedEachTime) {
  Fresh f;
  SearchEngine& e = f.engine;
  ASSERT_TRUE(addNormalised(e, {1, -2}));
  // Dropping the repeated 1 turns this into the pair already stored, and the plain call below
  // gives the same pair in the other order. Three calls at an increment of 1.0 make the activity
  // 3.0.
  ASSERT_TRUE(addNormalised(e, {-2, 1, 1}));
  ASSERT_TRUE(addPlain(e, {-2, 1}));
  EXPECT_EQ(binaryEntries(e, 1, -2), 1u);
  EXPECT_EQ(binaryEntries(e, -2, 1), 1u);
  EXPECT_EQ(e.watches[lit(1)].size(), 1u);
  EXPECT_EQ(e.watches[lit(-2)].size(), 1u);
  EXPECT_TRUE(e.clauses.empty());
  EXPECT_EQ(e.activity[1], 3.0);
  EXPECT_EQ(e.activity[2], 3.0);
}

TEST(AddClause, PlainFormKeepsOrderAndDropsRootFalseLiterals) {
  Fresh f;
  SearchEngine& e = f.engine;
  e.setMaxVariable(6);
  ASSERT_TRUE(addPlain(e, {-6}));
  // With 6 false on level 0 the clause shrinks to {5, 3, 1}, so the watches must go to 5 and 3,
  // the first two literals that remain.
  ASSERT_TRUE(addPlain(e, {5, 6, 3, 1}));
  ASSERT_EQ(e.clauses.size(), 1u);
  EXPECT_EQ(dimacsOf(e.literals(e.clauses[0])), (std::vector<int>{5, 3, 1}));
  EXPECT_EQ(e.record(e.clauses[0]).size, 3u);
  EXPECT_EQ(e.watches[lit(5)].size(), 1u);
  EXPECT_EQ(e.watches[lit(5)][0].blocker, lit(3));
  EXPECT_EQ(e.watches[lit(3)][0].blocker, lit(5));

  EXPECT_TRUE(addPlain(e, {2, -6, 4}));  // satisfied: nothing stored
  EXPECT_EQ(e.clauses.size(), 1u);
  EXPECT_TRUE(e.watches[lit(2)].empty());

  EXPECT_FALSE(addPlain(e, {6}));  // every literal false
  EXPECT_TRUE(e.unsatisfiable);
}

TEST(Assume, TrueLiteralOpensNoLevel) {
  Fresh f;
  SearchEngine& e = f.engine;
  ASSERT_TRUE(addNormalised(e, {1}));
  ASSERT_TRUE(addNormalised(e, {-2, 3}));
  ASSERT_TRUE(e.assume({lit(1)}));
  EXPECT_EQ(e.decisionLevel, 0u);
  // 1 is already true and is passed over; 2 opens level 1 and forces 3 through {-2, 3}, so 3 is
  // passed over as well.
  ASSERT_TRUE(e.assume({lit(1), lit(2), lit(3)}));  // 3 follows from 2: one level only
  EXPECT_EQ(e.decisionLevel, 1u);
  EXPECT_TRUE(e.isTrue(lit(3)));
  // Position 1 holds the unit from level 0, so level 1 begins at position 2.
  EXPECT_EQ(e.trailLimits[1], 2u);
}

TEST(Assume, FailuresLeaveLevelZeroAndTheFormulaSatisfiable) {
  struct Case {
    const char* name;
    std::vector<int> assumptions;
  };
  // With the clauses loaded below, 1 forces both 5 and -5, and 2 forces -3. The last two rows fail
  // only after earlier assumptions have opened levels, which must then be undone.
  const Case cases[] = {
      {"literal and its negation", {2, -2}},
      {"false on level 0", {-4}},
      {"conflict by propagation", {1}},
      {"conflict above other levels", {2, 6, 1}},
      {"false after other levels", {6, 2, 3}},
  };
  for (const Case& c : cases) {
    Fresh f;
    SearchEngine& e = f.engine;
    ASSERT_TRUE(load(e, {{4}, {-2, -3}, {-1, 5}, {-1, -5}}));
    std::vector<Literal> assumptions;
    for (int d : c.assumptions) assumptions.push_back(lit(d));
    EXPECT_FALSE(e.assume(assumptions)) << c.name;
    EXPECT_EQ(e.decisionLevel, 0u) << c.name;
    EXPECT_EQ(e.trailSize, 2u) << c.name;  // only the unit 4
    EXPECT_FALSE(e.unsatisfiable) << c.name;
    // The failure belongs to the assumptions, so the clauses alone can still be solved, for
    // example with 1 false.
    EXPECT_EQ(e.solve({}), kSatisfiable) << c.name;
  }
}

TEST(Assume, UnknownVariableGrowsTheEngine) {
  Fresh f;
  SearchEngine& e = f.engine;
  ASSERT_TRUE(addNormalised(e, {1, 2}));
  // Variable 9 lies beyond the tables, which end at variable 2, so the engine has to grow before
  // it can look up the literal's value.
  ASSERT_TRUE(e.assume({lit(-9)}));
  EXPECT_EQ(e.maxVariable, 9u);
  EXPECT_TRUE(e.isTrue(lit(-9)));
}

TEST(Backtrack, FromLevelThreeToZeroRestoresHeapsAndSavesPhases) {
  Fresh f;
  SearchEngine& e = f.engine;
  ASSERT_TRUE(load(e, {{-1, 2}, {-2, -3}, {4, 5, 6}, {-5, 7}, {-8, -9}, {9, 10}, {-6, -7, 1}}));
  ASSERT_TRUE(addNormalised(e, {11}));
  // Decisions are drawn from the heaps, which stay empty until the first solve fills them, so the
  // decide calls below depend on this one.
  ASSERT_EQ(e.solve({}), kSatisfiable);  // builds the heaps; back on level 0
  ASSERT_EQ(e.decisionLevel, 0u);

  const uint64_t levelSumBefore = e.backtrackLevelSum;
  for (int level = 1; level <= 3; ++level) {
    ASSERT_TRUE(e.decide());
    ASSERT_EQ(e.propagate(), nullptr);
  }
  ASSERT_EQ(e.decisionLevel, 3u);
  // The copy leaves out the unused position 0, so its first element is the unit 11 from level 0;
  // the loop over undone literals therefore starts at 1.
  const std::vector<Literal> trail(e.trail.begin() + 1, e.trail.begin() + e.trailSize);
  const std::vector<uint32_t> levels = e.level;
  const std::vector<Reason> reasons = e.reason;
  const uint64_t ticksBefore = e.ticks;
  // Level 1 starts at trailLimits[1], so this counts the literals above level 0; backtracking
  // charges one tick for each of them.
  const uint32_t undone = e.trailSize - e.trailLimits[1];

  e.backtrack(0);
  EXPECT_EQ(e.decisionLevel, 0u);
  EXPECT_EQ(e.trailSize, e.trailLimits[1]);
  EXPECT_EQ(e.propagationHead, e.trailSize);
  EXPECT_EQ(e.trailSize, 2u);
  EXPECT_EQ(e.backtrackLevelSum, levelSumBefore + 3);
  EXPECT_EQ(e.ticks, ticksBefore + undone);
  for (size_t i = 1; i < trail.size(); ++i) {
    const uint32_t v = var(trail[i]);
    EXPECT_FALSE(e.isAssigned(v)) << v;
    // Deciding takes a variable out of its heap, so backtracking has to put it back, or it could
    // not be picked again.
    EXPECT_TRUE(e.heaps[e.heapOf[v]].contains(v)) << v;
    // The low bit of a trail literal is its sign, and that is the phase to be saved.
    EXPECT_EQ(e.savedPhase[v], trail[i] & 1u) << v;
    EXPECT_EQ(e.level[v], levels[v]) << v;  // left for the next assignment
    EXPECT_EQ(e.reason[v], reasons[v]) << v;
  }
  EXPECT_TRUE(e.isTrue(lit(11)));
}

TEST(Backtrack, ToAnInnerLevelKeepsTheLevelsBelow) {
  Fresh f;
  SearchEngine& e = f.engine;
  ASSERT_TRUE(load(e, {{-1, 2}, {-3, 4}, {-5, 6}, {1, 3, 5}}));
  // Each decision forces one more literal (1 gives 2, 3 gives 4, 5 gives 6), so six literals fill
  // positions 1 to 6 and the trail size is 7.
  for (int d : {1, 3, 5}) ASSERT_EQ(decideAndPropagate(e, d), nullptr);
  ASSERT_EQ(e.trailSize, 7u);
  e.backtrack(1);
  EXPECT_EQ(e.decisionLevel, 1u);
  // Level 1 keeps 1 and 2 in positions 1 and 2, so the next free position is 3.
  EXPECT_EQ(e.trailSize, 3u);
  EXPECT_EQ(e.propagationHead, 3u);
  EXPECT_TRUE(e.isTrue(lit(1)));
  EXPECT_TRUE(e.isTrue(lit(2)));
  for (int d : {3, 4, 5, 6}) {
    EXPECT_FALSE(e.isAssigned(uint32_t(d))) << d;
    EXPECT_EQ(e.savedPhase[d], 0) << d;  // they were true
  }
}

}  // namespace
}  // namespace pelun::test
