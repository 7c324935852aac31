// Decisions, the restart schedule and the results of solve.
#include <gtest/gtest.h>

#include "tests/engine/engine_fixture.hpp"

namespace pelun::test {
namespace {

// Drives a search engine through decide, restartCheck and solve, and compares counters, trail,
// levels and model with values worked out by hand. The decision tests set scores, heap numbers and
// polarities first and then fill the heaps through buildHeaps, which reads heapOf and leaves out
// variables that already have a value. The schedule tests make up the conflict count and carry
// nextRestart and lubyIndex from one check to the next. The solve tests run whole searches; solve
// leaves a stop request on the shared control, so a test that searches again clears it first.
void buildHeaps(SearchEngine& e) {
  e.heapsPending = 0;
  for (uint32_t v = e.maxVariable; v >= 1; --v)
    if (!e.isAssigned(v)) e.heaps[e.heapOf[v]].insert(v);
}

TEST(Decide, PriorityHeapFirstThenByScoreDroppingAssignedVariables) {
  Fresh f;
  SearchEngine& e = f.engine;
  e.setMaxVariable(4);
  e.activity = {0, 1, 2, 0.5, 3};
  e.heapOf[3] = 0;
  buildHeaps(e);
  ASSERT_TRUE(addPlain(e, {4}));  // assigned after the heaps were built
  const uint64_t ticksBefore = e.ticks;
  std::vector<uint32_t> order;
  while (e.decide()) order.push_back(var(e.trail[e.trailSize - 1]));
  // Variable 3 leads although its score of 0.5 is low, because it sits in heap 0. Then 2 and 1
  // follow from heap 1 by score. Variable 4 has the highest score but got its value from the unit
  // clause, so it is taken out without becoming a decision.
  EXPECT_EQ(order, (std::vector<uint32_t>{3, 2, 1}));
  EXPECT_EQ(e.decisions, 3u);
  EXPECT_EQ(e.decisionLevel, 3u);
  EXPECT_EQ(e.ticks, ticksBefore + 4);  // one per variable taken out, 4 included
  for (uint32_t level = 1; level <= 3; ++level) {
    // The trail starts at index 1, which holds the unit 4, so the decision of level 1 lies at
    // index 2, that of level 2 at index 3, and trailLimits names exactly these places.
    EXPECT_EQ(e.trailLimits[level], level + 1);
    EXPECT_EQ(e.level[var(e.trail[level + 1])], level);
    EXPECT_EQ(e.reason[var(e.trail[level + 1])], kNoReason);
  }
  EXPECT_EQ(e.propagations, 1u);  // the unit; decisions are not propagations
}

TEST(Decide, PolarityTable) {
  struct Case {
    uint32_t heap;
    int32_t own, heapMode;
    uint8_t savedPhase, flip;
    bool negative;
  };
  // A variable's own mode 2 or 3 wins over the heap's mode. With own mode 0 the heap decides: 2
  // gives the negative literal, 3 the positive one, and 0 takes the saved phase turned round by
  // the flip. Saved 1 with flip 0 is thus negative, and saved 1 with flip 1 positive.
  const Case cases[] = {
      {1, 2, 3, 0, 0, true},   {1, 3, 2, 1, 0, false}, {1, 0, 2, 0, 0, true},  {1, 0, 3, 1, 0, false},
      {1, 0, 0, 1, 0, true},   {1, 0, 0, 0, 0, false}, {1, 0, 0, 1, 1, false}, {1, 0, 0, 0, 1, true},
      {1, 1, 5, 0, 0, false},  {0, 0, 2, 0, 0, true},  {0, 0, 0, 1, 1, false},
  };
  for (const Case& c : cases) {
    Fresh f;
    SearchEngine& e = f.engine;
    e.setMaxVariable(1);
    // Has to come before buildHeaps, which picks the heap from this entry.
    e.heapOf[1] = c.heap;
    e.variablePolarityMode[1] = Polarity(c.own);
    e.settings.heapPolarity(c.heap) = Polarity(c.heapMode);
    // the other heap's mode must not matter
    e.settings.heapPolarity(1 - c.heap) = Polarity(2 + (c.heapMode == 2));
    e.savedPhase[1] = c.savedPhase;
    e.phaseFlip[c.heap] = c.flip;
    // The other heap gets the opposite flip, so a decision that read the wrong one would come out
    // with the wrong sign in the rows that use the saved phase.
    e.phaseFlip[1 - c.heap] = 1 - c.flip;
    buildHeaps(e);
    ASSERT_TRUE(e.decide());
    EXPECT_EQ(e.trail[1], c.negative ? negative(1) : positive(1))
        << "heap " << c.heap << " own " << c.own << " mode " << c.heapMode << " saved " << int(c.savedPhase)
        << " flip " << int(c.flip);
  }
}

// The index starts at 1. A block ends at 2^k - 1 with the value 2^(k-1), as 4 at index 7 and 8 at
// index 15, and then the sequence begins again: luby(18) equals luby(3), which is 2.
TEST(Restarts, LubySequence) {
  const uint64_t expected[] = {1, 1, 2, 1, 1, 2, 4, 1, 1, 2, 1, 1, 2, 4, 8, 1, 1, 2};
  for (uint64_t i = 1; i <= 18; ++i) EXPECT_EQ(luby(i), expected[i - 1]) << i;
}

// Feeds the schedule one conflict at a time, as solve does after each
// analysis, and records when it restarts.
std::vector<uint32_t> restartPoints(SearchEngine& e, uint32_t upTo, uint32_t assumptionLevel) {
  std::vector<uint32_t> points;
  uint64_t nextRestart = 256, lubyIndex = 0;  // solve's starting values
  for (uint32_t c = 1; c <= upTo; ++c) {
    e.conflicts = c;
    // The restart is read off the counter, whose value from before the check is needed for that.
    const uint32_t before = e.restarts;
    SearchEngineTestAccess::restartCheck(e, nextRestart, lubyIndex, assumptionLevel);
    if (e.restarts != before) points.push_back(c);
  }
  return points;
}

TEST(Restarts, LubyScheduleFromAFreshCall) {
  struct Case {
    uint32_t exponent;
    std::vector<uint32_t> points;
  };
  // The gap after a restart is the next Luby number times 2^k. For k = 8 the gaps are 256, 256,
  // 512, 256, 256, 512, 1024 and so on, which leads from 256 to 512, 768, 1280. For k = 4 the same
  // pattern runs in steps of 16 from 256.
  const Case cases[] = {
      {8, {256, 512, 768, 1280, 1536, 1792, 2304, 3328, 3584, 3840, 4352}},
      {4, {256, 272, 288, 320, 336, 352, 384, 448, 464, 480, 512}},  // the first check stays at 256
  };
  for (const Case& c : cases) {
    Fresh f;
    f.engine.setMaxVariable(1);
    f.engine.settings.restartUnitExponent = c.exponent;
    EXPECT_EQ(restartPoints(f.engine, c.points.back(), 0), c.points) << "k = " << c.exponent;
  }
}

TEST(Restarts, KeepAssumptionLevelsAndFlipPhasesOfSavedPhaseHeaps) {
  Fresh f;
  SearchEngine& e = f.engine;
  ASSERT_TRUE(load(e, {{1, 2}, {3, 4}, {5, 6}}));
  e.settings.heapPolarityMode1 = Polarity::Saved;
  e.settings.heapPolarityMode0 = Polarity::Positive;
  for (int d : {1, 3, 5}) ASSERT_EQ(decideAndPropagate(e, d), nullptr);
  uint64_t nextRestart = 256, lubyIndex = 0;
  // One conflict short of the check point: the call must leave the three decision levels alone.
  e.conflicts = 255;
  SearchEngineTestAccess::restartCheck(e, nextRestart, lubyIndex, 1);
  EXPECT_EQ(e.decisionLevel, 3u);
  e.conflicts = 256;
  SearchEngineTestAccess::restartCheck(e, nextRestart, lubyIndex, 1);
  EXPECT_EQ(e.restarts, 1u);
  EXPECT_EQ(e.decisionLevel, 1u);  // not below the assumption level
  EXPECT_EQ(nextRestart, 512u);
  EXPECT_EQ(e.phaseFlip[1], 1);
  EXPECT_EQ(e.phaseFlip[0], 0);
  e.conflicts = 512;
  SearchEngineTestAccess::restartCheck(e, nextRestart, lubyIndex, 1);
  // The second restart finds the engine on level 1 with nothing to undo, yet it still turns the
  // flip back, so the flip goes 0, 1, 0.
  EXPECT_EQ(e.phaseFlip[1], 0);
  EXPECT_EQ(e.decisionLevel, 1u);
}

// The schedule inside real searches: every check point that the conflict
// count has reached is one restart, whatever else the search did.
TEST(Restarts, SolveRestartsAtEveryLubyPoint) {
  std::vector<uint32_t> points;
  for (uint64_t next = 256, i = 0; next < 100000; next += luby(++i) * 256) points.push_back(uint32_t(next));
  uint32_t largest = 0;
  for (uint64_t seed = 1; seed <= 6; ++seed) {
    Fresh f;
    ASSERT_TRUE(load(f.engine, randomKSat(170, 740, 3, seed)));
    f.engine.solve({});
    const uint32_t c = f.engine.conflicts;
    // Counts the points up to and including c, since a check fires when the count equals its
    // point. With c = 1300 these are 256, 512, 768 and 1280, so four restarts are expected.
    const uint32_t expected = uint32_t(std::upper_bound(points.begin(), points.end(), c) - points.begin());
    EXPECT_EQ(f.engine.restarts, expected) << "seed " << seed << " conflicts " << c;
    largest = std::max(largest, c);
  }
  // 3328 is the eighth point, reached by a gap of four units. Without a search that long the test
  // would pass on the first short gaps alone.
  EXPECT_GT(largest, 3328u);
}

TEST(Solve, NoVariablesIsSatisfiable) {
  Fresh f;
  EXPECT_EQ(f.engine.solve({}), kSatisfiable);
  EXPECT_TRUE(f.control.stopRequested());
}

TEST(Solve, UnsatisfiableFlagAnswersAtOnce) {
  Fresh f;
  SearchEngine& e = f.engine;
  // Setting 2 true satisfies both clauses, so the answer can come from nothing but the flag set
  // below.
  ASSERT_TRUE(load(e, {{1, 2}, {-1, 2}}));
  e.unsatisfiable = 1;
  EXPECT_EQ(e.solve({}), kUnsatisfiable);
  EXPECT_EQ(e.reductions, 0u);
  EXPECT_EQ(e.decisions, 0u);
  EXPECT_TRUE(f.control.stopRequested());
}

TEST(Solve, ConflictOnLevelZeroSetsUnsatisfiable) {
  Fresh f;
  SearchEngine& e = f.engine;
  // There is no unit clause, so the refutation needs a decision first. Its conflict yields a unit,
  // and propagating that on level 0 gives the final conflict.
  ASSERT_TRUE(load(e, {{1, 2}, {1, -2}, {-1, 2}, {-1, -2}}));
  EXPECT_EQ(e.solve({}), kUnsatisfiable);
  EXPECT_TRUE(e.unsatisfiable);
  EXPECT_EQ(e.decisionLevel, 0u);
  EXPECT_TRUE(f.control.stopRequested());
  // The flag outlasts the call, so a repeated call gives the same answer even with the stop
  // request still standing.
  EXPECT_EQ(e.solve({}), kUnsatisfiable);
}

TEST(Solve, AssumptionsMakeTheFormulaUnsatisfiableOnlyWhileGiven) {
  // Pigeonhole 3 guarded by a selector: with the selector assumed, refuting
  // it takes conflict analysis above the assumption level.
  Cnf cnf;
  const int selector = 13;
  for (DimacsClause c : pigeonhole(3)) {
    // Setting the selector false satisfies every guarded clause, which is why the formula has a
    // model once the assumption is gone.
    c.push_back(-selector);
    cnf.push_back(c);
  }
  cnf.push_back({14, 15});
  struct Case {
    const char* name;
    std::vector<int> assumptions;
  };
  const Case cases[] = {
      {"refuted by search", {selector}},
      {"refuted by search, after other levels", {14, selector}},
      {"assumption false on level 0", {-16}},
      {"contradicting assumptions", {14, -14}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh f;
    SearchEngine& e = f.engine;
    ASSERT_TRUE(load(e, cnf));
    ASSERT_TRUE(addNormalised(e, {16}));
    std::vector<Literal> assumptions;
    for (int d : c.assumptions) assumptions.push_back(lit(d));
    EXPECT_EQ(e.solve(assumptions), kUnsatisfiable);
    // A refutation that rests on assumptions must not set the flag, because the flag would also
    // decide the later call without assumptions.
    EXPECT_FALSE(e.unsatisfiable);
    EXPECT_EQ(e.decisionLevel, 0u);
    EXPECT_TRUE(f.control.stopRequested());
    f.control.clearStop();
    ASSERT_EQ(e.solve({}), kSatisfiable);
    EXPECT_TRUE(satisfies(e.model, cnf));
    EXPECT_EQ(e.decisionLevel, 0u);
  }
}

TEST(Solve, ModelHonoursAssumptions) {
  const Cnf cnf = plantedKSat(60, 240, 3, 5);
  Fresh f;
  SearchEngine& e = f.engine;
  ASSERT_TRUE(load(e, cnf));
  for (uint64_t seed = 1; seed <= 10; ++seed) {
    // Assume the planted values of a few variables read off a first model.
    f.control.clearStop();
    ASSERT_EQ(e.solve({}), kSatisfiable);
    const Model first = e.model;
    // Model entries are literals, so they serve directly as assumptions. The first model satisfies
    // the formula together with these three, so the second call has to find a model as well.
    std::vector<Literal> assumptions = {first[1 + seed], first[20 + seed], first[40 + seed]};
    f.control.clearStop();
    ASSERT_EQ(e.solve(assumptions), kSatisfiable);
    EXPECT_TRUE(satisfies(e.model, cnf));
    for (Literal a : assumptions) EXPECT_EQ(e.model[var(a)], a);
  }
}

TEST(Solve, ExchangeLimitGivesUpOnLevelZero) {
  Fresh f;
  SearchEngine& e = f.engine;
  ASSERT_TRUE(load(e, pigeonhole(11)));
  const uint32_t pointsBefore = e.exchangePoints;
  EXPECT_EQ(e.solve({}, 1), kNoAnswer);
  // The limit of 1 is passed at the second exchange point, and there the search stops.
  EXPECT_EQ(e.exchangePoints, pointsBefore + 2);
  EXPECT_EQ(e.decisionLevel, 0u);
  // Level 0 is fully propagated when the search gives up, with no literal left waiting on the
  // trail.
  EXPECT_EQ(e.propagationHead, e.trailSize);
  EXPECT_TRUE(f.control.stopRequested());
  EXPECT_FALSE(e.unsatisfiable);
  EXPECT_GT(e.progressEstimate, 0.0);
  EXPECT_LE(e.progressEstimate, double(e.maxVariable));
}

TEST(Solve, VariablesAddedAfterTheFirstCallAreDecided) {
  Fresh f;
  SearchEngine& e = f.engine;
  ASSERT_TRUE(load(e, {{1, 2}, {-1, 3}}));
  ASSERT_EQ(e.solve({}), kSatisfiable);
  e.setMaxVariable(5);
  // Decisions are taken from the heaps, so a new variable missing from them could stay without a
  // value unless propagation reached it.
  EXPECT_TRUE(e.heaps[1].contains(4));
  EXPECT_TRUE(e.heaps[1].contains(5));
  ASSERT_TRUE(addNormalised(e, {-4, -5}));
  ASSERT_TRUE(addNormalised(e, {-2, 4, 5}));
  f.control.clearStop();
  ASSERT_EQ(e.solve({}), kSatisfiable);
  EXPECT_TRUE(satisfies(e.model, {{1, 2}, {-1, 3}, {-4, -5}, {-2, 4, 5}}));
  // An entry of 0 is no literal and marks a variable without a value.
  for (uint32_t v = 1; v <= 5; ++v) EXPECT_NE(e.model[v], 0u) << v;
}

}  // namespace
}  // namespace pelun::test
