// Conflict analysis: the learnt clause, its slots, LBD and backjump for hand
// made trails; score bumping and rescaling; and, on random formulas, every
// learnt clause checked against all models of the formula.
#include <gtest/gtest.h>

#include <set>

#include "tests/engine/engine_fixture.hpp"

namespace pelun::test {
namespace {

// Trail used by the table below (decision binaries off, so that nothing is
// learnt while it is built):
//   level 0: 9
//   levels 1 to 4: decisions 1, 2, 3, 4
//   level 5: decision 5; 7 by (7 v -5 v -1); 8 by (-5 v 8)
//   level 6: decision 6; 10 by (-6 v 10); 11 by (11 v -6 v -4)
void buildSixLevels(SearchEngine& e) {
  e.settings.learnDecisionBinaries = 0;
  e.setMaxVariable(11);
  ASSERT_TRUE(addPlain(e, {7, -5, -1}));
  ASSERT_TRUE(addPlain(e, {-5, 8}));
  ASSERT_TRUE(addPlain(e, {-6, 10}));
  ASSERT_TRUE(addPlain(e, {11, -6, -4}));
  ASSERT_TRUE(addPlain(e, {9}));
  for (int d = 1; d <= 6; ++d) ASSERT_EQ(decideAndPropagate(e, d), nullptr);
  ASSERT_EQ(e.decisionLevel, 6u);
  ASSERT_EQ(e.trailSize, 12u);
}

TEST(Analyze, LearntClauseTable) {
  struct Case {
    const char* name;
    std::vector<int> conflict;
    std::vector<int> learnt;  // slot order; the first literal is asserted
    uint32_t lbd;             // as counted into lbdSum
    uint32_t backjumpLevel;
    std::set<int> bumped;
  };
  const Case cases[] = {
      {"levels 3, 5, 5: slot 1 gets the first of level 5", {-6, -3, -5, -7}, {-6, -5, -3, -7}, 3, 5, {3, 5, 6, 7}},
      {"three literals", {-6, -3, -5}, {-6, -5, -3}, 3, 5, {3, 5, 6}},
      {"binary", {-6, -2}, {-6, -2}, 2, 2, {2, 6}},
      {"unit", {-6}, {-6}, 1, 0, {6}},
      {"level-0 literal ignored", {-6, -9, -3}, {-6, -3}, 2, 3, {3, 6}},
      {"binary reason of a seen literal minimised", {-6, -5, -8}, {-6, -5}, 2, 5, {5, 6, 8}},
      {"binary reason of an unseen literal kept", {-6, -8, -3}, {-6, -8, -3}, 3, 5, {3, 6, 8}},
      {"clause reason of seen literals minimised", {-6, -7, -5, -1}, {-6, -5, -1}, 3, 5, {1, 5, 6, 7}},
      {"single current-level literal asserts itself", {-11, -3}, {-11, -3}, 2, 3, {3, 11}},
      {"resolution to the decision", {-11, -10, -2}, {-6, -4, -2}, 3, 4, {2, 4, 6, 10, 11}},
      {"binary reasons resolved to a unit", {-10, -6}, {-6}, 1, 0, {6, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh f;
    SearchEngine& e = f.engine;
    ASSERT_NO_FATAL_FAILURE(buildSixLevels(e));
    const std::vector<double> activityBefore = e.activity;
    const uint32_t trailBefore = e.trailSize;
    std::vector<uint32_t> conflict;
    for (int d : c.conflict) conflict.push_back(lit(d));
    conflict.push_back(0);

    e.analyze(conflict.data());

    const Literal asserted = lit(c.learnt[0]);
    EXPECT_EQ(e.conflicts, 1u);
    EXPECT_EQ(e.decisionLevel, c.backjumpLevel);
    EXPECT_EQ(e.trail[e.trailSize - 1], asserted);
    EXPECT_EQ(e.propagationHead, e.trailSize - 1);  // propagation is the caller's
    EXPECT_EQ(e.level[var(asserted)], c.backjumpLevel);
    EXPECT_EQ(e.lbdSum, c.lbd);
    EXPECT_EQ(e.windowLbdSum, c.lbd);
    EXPECT_EQ(e.learntLiterals, c.learnt.size());
    EXPECT_EQ(e.backjumpLevels, 6u - c.backjumpLevel);
    EXPECT_EQ(e.backjumpUnassigned, trailBefore - e.trailLimits[c.backjumpLevel + 1]);
    const Reason why = e.reason[var(asserted)];
    switch (c.learnt.size()) {
      case 1:
        EXPECT_EQ(why, kNoReason);
        EXPECT_EQ(e.learntUnits, 1u);
        break;
      case 2:
        EXPECT_EQ(why, binaryReason(lit(c.learnt[1])));
        EXPECT_EQ(e.learntBinaries, 1u);
        EXPECT_EQ(binaryEntries(e, c.learnt[0], c.learnt[1]), 1u);
        EXPECT_EQ(binaryEntries(e, c.learnt[1], c.learnt[0]), 1u);
        break;
      default: {
        ASSERT_FALSE(isBinaryReason(why));
        const ClauseRef array = reasonClause(why);
        EXPECT_EQ(dimacsOf(e.literals(array)), c.learnt);
        EXPECT_EQ(e.clauses.back(), array);
        const ClauseRecord& r = e.record(array);
        EXPECT_EQ(r.lbd, c.lbd);
        EXPECT_EQ(r.size, c.learnt.size());
        EXPECT_EQ(e.learntClauseCount, 1u);
        EXPECT_EQ(e.learntTernaries, c.learnt.size() == 3 ? 1u : 0u);
        EXPECT_EQ(clauseEntries(e, c.learnt[0], array), 1u);
        EXPECT_EQ(clauseEntries(e, c.learnt[1], array), 1u);
        EXPECT_EQ(e.watches[lit(c.learnt[0])].back().blocker, lit(c.learnt[1]));
        EXPECT_EQ(e.watches[lit(c.learnt[1])].back().blocker, asserted);
      }
    }
    EXPECT_EQ(e.activityIncrement, 1.05);
    for (uint32_t v = 1; v <= 11; ++v)
      EXPECT_DOUBLE_EQ(e.activity[v] - activityBefore[v], c.bumped.count(int(v)) ? 1.05 : 0.0) << "variable " << v;
  }
}

TEST(Analyze, FirstConflictFromPropagationLearnsAUnit) {
  Fresh f;
  SearchEngine& e = f.engine;
  ASSERT_TRUE(load(e, {{7}, {-1, 2}, {-1, 3}, {-2, -3, -7}, {4, 5, 6}}));
  const std::vector<double> before = e.activity;
  const uint32_t* conflict = decideAndPropagate(e, 1);
  ASSERT_NE(conflict, nullptr);
  e.analyze(conflict);
  EXPECT_EQ(e.decisionLevel, 0u);
  EXPECT_TRUE(e.isTrue(lit(-1)));
  EXPECT_EQ(e.reason[1], kNoReason);
  EXPECT_EQ(e.learntUnits, 1u);
  for (uint32_t v = 1; v <= 7; ++v)
    EXPECT_DOUBLE_EQ(e.activity[v] - before[v], v <= 3 ? 1.05 : 0.0) << "variable " << v;
  EXPECT_EQ(e.propagate(), nullptr);
}

TEST(Bump, RescaleKeepsEveryScoreInProportion) {
  Fresh f;
  SearchEngine& e = f.engine;
  ASSERT_TRUE(load(e, {{1, 2, 3, 4}}));
  ASSERT_EQ(e.solve({}), kSatisfiable);  // builds the heap
  e.activity = {0, 3e99, 5e99, 1.0, 2.0};
  e.heaps[1].clear();
  for (uint32_t v = 4; v >= 1; --v) e.heaps[1].insert(v);
  ASSERT_EQ(e.heaps[1].heap[0], 2u);
  e.activityIncrement = 8e99;
  const uint64_t ticksBefore = e.ticks;

  e.bump(1);  // 1.1e100: above the limit
  EXPECT_DOUBLE_EQ(e.activity[1], 1.1);
  EXPECT_DOUBLE_EQ(e.activity[2], 0.5);
  EXPECT_DOUBLE_EQ(e.activity[3], 1e-100);
  EXPECT_DOUBLE_EQ(e.activity[4], 2e-100);
  EXPECT_DOUBLE_EQ(e.activityIncrement, 0.8);
  EXPECT_EQ(e.ticks, ticksBefore + 4);
  EXPECT_EQ(e.heaps[1].heap[0], 1u);  // the bumped variable kept its new rank

  e.bump(2);  // far below the limit now: no second rescale
  EXPECT_DOUBLE_EQ(e.activity[2], 1.3);
  EXPECT_DOUBLE_EQ(e.activityIncrement, 0.8);
  EXPECT_EQ(e.heaps[1].heap[0], 2u);
}

// Drives the engine by hand (decide, propagate, analyze) over random small
// formulas and checks after every conflict that the learnt clause follows
// from the formula (by a separate DPLL refutation) and has the shape the
// watches rely on.
TEST(Analyze, LearntClausesAreImpliedAndWellFormed) {
  uint32_t checked = 0;
  for (uint64_t seed = 1; seed <= 30; ++seed) {
    const uint32_t n = 40 + uint32_t(seed % 6);
    // Binary clauses among the ternary ones give binary reasons.
    Cnf cnf = randomKSat(n, uint32_t(n * 4.0), 3, seed);
    for (const DimacsClause& c : randomKSat(n, n / 4, 2, seed + 1000)) cnf.push_back(c);
    auto implied = [&](const std::vector<Literal>& clause) {
      Cnf refutation = cnf;
      for (Literal l : clause) refutation.push_back({-int(dimacs(l))});
      return !dpllSatisfiable(refutation, n);
    };

    Fresh f;
    SearchEngine& e = f.engine;
    if (!load(e, cnf)) {
      EXPECT_FALSE(dpllSatisfiable(cnf, n)) << "seed " << seed;
      continue;
    }
    e.heapsPending = 0;
    for (uint32_t v = n; v >= 1; --v)
      if (!e.isAssigned(v)) e.heaps[1].insert(v);
    bool unsat = false, sat = false;
    for (int step = 0; step < 5000 && !unsat && !sat; ++step) {
      if (!e.decide()) {
        sat = true;
        break;
      }
      for (const uint32_t* conflict = e.propagate(); conflict != nullptr; conflict = e.propagate()) {
        if (e.decisionLevel == 0) {
          unsat = true;
          break;
        }
        e.analyze(conflict);
        ++checked;
        const Literal a = e.trail[e.trailSize - 1];
        const Reason why = e.reason[var(a)];
        std::vector<Literal> learnt = {a};
        if (why == kNoReason) {
          ASSERT_EQ(e.decisionLevel, 0u);
        } else if (isBinaryReason(why)) {
          learnt.push_back(binaryReasonLiteral(why));
          ASSERT_EQ(e.level[var(learnt[1])], e.decisionLevel);
        } else {
          const uint32_t* array = e.literals(reasonClause(why));
          ASSERT_EQ(array[0], a);
          std::set<uint32_t> levels;
          for (const uint32_t* q = array + 1; *q != 0; ++q) {
            learnt.push_back(*q);
            ASSERT_TRUE(e.isFalse(*q));
            ASSERT_LE(e.level[var(*q)], e.level[var(array[1])]);
            levels.insert(e.level[var(*q)]);
          }
          ASSERT_EQ(e.level[var(array[1])], e.decisionLevel);
          ASSERT_EQ(e.record(e.clauses.back()).lbd, 1 + levels.size());
        }
        ASSERT_TRUE(implied(learnt)) << "seed " << seed << " conflict " << e.conflicts;
      }
    }
    ASSERT_TRUE(sat || unsat);
    EXPECT_EQ(sat, dpllSatisfiable(cnf, n)) << "seed " << seed;
    // The binary clauses learnt while propagating decisions hold as well.
    for (Literal l = 2; l < e.watches.size(); ++l)
      for (const Watch& w : e.watches[l])
        if (w.isBinary()) {
          EXPECT_TRUE(implied({l, w.blocker})) << "seed " << seed;
        }
  }
  EXPECT_GT(checked, 300u);
}

}  // namespace
}  // namespace pelun::test
