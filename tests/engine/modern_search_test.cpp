// The modern search as the MaxSAT strategies use it: cores and models
// under many assumptions (on one level or a level each, with or without
// vivification), with clauses and variables added between calls,
// checked by a fresh engine; assumption levels beyond the variable count;
// phases that follow a given model; conflict budgets; schedules that run
// on across calls; the clause tiers and the root-level cleaning.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/engine/engine_fixture.hpp"

namespace pelun::test {
namespace {

struct Modern {
  Modern() { engine.applyProfile(Profile::Modern); }
  uint32_t solve(const std::vector<Literal>& assumptions = {}, uint64_t budget = 0) {
    control.clearStop();
    return engine.solve(assumptions, 0, budget);
  }
  SharedControl control{1};
  SearchEngine engine{0, &control};
};

// An independent check: a fresh classic engine on the clauses plus the
// given literals as unit clauses.
bool freshSatisfiable(const Cnf& cnf, const std::vector<Literal>& units) {
  SharedControl control(1);
  SearchEngine fresh(0, &control);
  Cnf all = cnf;
  for (const Literal l : units) all.push_back({int(dimacs(l))});
  if (!load(fresh, all)) return false;
  return fresh.solve({}) == kSatisfiable;
}

bool modelHolds(const Model& model, const std::vector<Literal>& literals) {
  for (const Literal l : literals)
    if (var(l) >= model.size() || model[var(l)] != l) return false;
  return true;
}

// Seeds take turns: all assumptions on one level (the default); one level
// per assumption; one level each and learning from conflicts among them.
TEST(ModernSearch, CoresAndModelsUnderManyAssumptionsWithClausesAddedBetweenCalls) {
  uint32_t cores = 0, models = 0, smallCores = 0;
  uint64_t vivified = 0;
  for (uint64_t seed = 1; seed <= 18; ++seed) {
    uint32_t n = 120 + uint32_t(seed) * 10;
    Cnf cnf = randomKSat(n, uint32_t(n * 3.5), 3, seed);
    Modern m;
    m.engine.settings.assumptionsOnOneLevel = seed % 3 == 0;
    m.engine.settings.learnAtAssumptionLevels = seed % 3 == 2;
    if (seed % 2 == 0) {  // frequent and thorough vivification
      m.engine.settings.vivifyInterval = 50;
      m.engine.settings.vivifyEffort = 1.0;
      // Of learnt clauses as the search by activity makes them: a first
      // descent in index order that ends in a conflict learns nothing, and
      // leaves fewer to vivify. The odd seeds keep the descent.
      m.engine.settings.firstDescentInOrder = 0;
    }
    ASSERT_TRUE(load(m.engine, cnf));
    std::mt19937_64 rng(seed * 104729);
    for (int call = 0; call < 12; ++call) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " call " + std::to_string(call));
      // As a totalizer grows: fresh variables, and clauses that tie them to
      // the old ones.
      const uint32_t added = uint32_t(rng() % 20);
      m.engine.setMaxVariable(n + added);
      for (uint32_t i = 0; i < added; ++i) {
        const int fresh = int(n + i + 1);
        const int a = int(1 + rng() % n), b = int(1 + (a + rng() % (n - 1)) % n);
        for (const DimacsClause& c : {DimacsClause{-fresh, a, b}, DimacsClause{fresh, -a}}) {
          cnf.push_back(c);
          Clause clause = toClause(c);
          ASSERT_TRUE(m.engine.addClause(clause) || !freshSatisfiable(cnf, {}));
        }
      }
      n += added;
      std::vector<Literal> assumptions;
      const uint32_t count = 5 + uint32_t(rng() % (call % 2 == 0 ? 20 : 80));
      for (uint32_t i = 0; i < count; ++i) assumptions.push_back(toLiteral(int(1 + rng() % n) * (rng() & 1 ? 1 : -1)));
      const uint32_t answer = m.solve(assumptions);
      ASSERT_EQ(answer, freshSatisfiable(cnf, assumptions) ? kSatisfiable : kUnsatisfiable);
      EXPECT_EQ(m.engine.decisionLevel, 0u);
      if (answer == kSatisfiable) {
        EXPECT_TRUE(satisfies(m.engine.model, cnf));
        EXPECT_TRUE(modelHolds(m.engine.model, assumptions));
        ++models;
        continue;
      }
      const std::vector<Literal>& core = m.engine.failedAssumptions;
      if (core.empty()) {
        EXPECT_FALSE(freshSatisfiable(cnf, {}));
        break;
      }
      for (const Literal l : core) EXPECT_NE(std::find(assumptions.begin(), assumptions.end(), l), assumptions.end());
      EXPECT_FALSE(freshSatisfiable(cnf, core));
      ++cores;
      if (core.size() * 2 < assumptions.size()) ++smallCores;
    }
    // Every learnt clause left, vivified or not, follows from the clauses.
    uint32_t checked = 0;
    for (const ClauseRef c : m.engine.clauses) {
      if (m.engine.record(c).lbd < 2 || ++checked > 150) continue;
      std::vector<Literal> negations;
      for (const uint32_t* q = m.engine.literals(c); *q != 0; ++q) negations.push_back(*q ^ 1u);
      EXPECT_FALSE(freshSatisfiable(cnf, negations)) << "seed " << seed;
    }
    vivified += m.engine.vivifyShortened;
  }
  EXPECT_GT(vivified, 100u);
  EXPECT_GT(cores, 60u);
  EXPECT_GT(models, 30u);
  EXPECT_GT(smallCores, 50u);
}

// Assumptions that repeat or are implied by earlier ones get levels of
// their own when each assumption has its level, so there can be more
// levels than variables; on one level they are skipped.
TEST(ModernSearch, MoreAssumptionsThanVariables) {
  for (const bool oneLevel : {false, true}) {
    SCOPED_TRACE(oneLevel ? "one level" : "a level each");
    const uint32_t n = 400;
    Cnf cnf;
    for (uint32_t v = 1; v < n; ++v) cnf.push_back({-int(v), int(v + 1)});  // x1 -> x2 -> ... -> xn
    const Cnf extra = randomKSat(n, n, 3, 5);
    for (const DimacsClause& c : extra) {
      DimacsClause d = c;
      d.push_back(int(n));  // satisfied once xn holds
      cnf.push_back(d);
    }
    Modern m;
    m.engine.settings.assumptionsOnOneLevel = oneLevel;
    ASSERT_TRUE(load(m.engine, cnf));
    std::vector<Literal> assumptions = {toLiteral(1)};
    for (int round = 0; round < 3; ++round)
      for (uint32_t v = n; v >= 1; --v) assumptions.push_back(toLiteral(int(v)));
    ASSERT_EQ(m.solve(assumptions), kSatisfiable);
    EXPECT_TRUE(satisfies(m.engine.model, cnf));
    EXPECT_TRUE(modelHolds(m.engine.model, assumptions));

    assumptions.push_back(toLiteral(-int(n)));
    ASSERT_EQ(m.solve(assumptions), kUnsatisfiable);
    const std::vector<Literal> core = m.engine.failedAssumptions;
    ASSERT_FALSE(core.empty());
    EXPECT_LE(core.size(), 2u);  // x1 (or xn itself) against -xn
    EXPECT_FALSE(freshSatisfiable(cnf, core));
    EXPECT_EQ(m.solve({}), kSatisfiable);  // the clauses alone are fine
  }
}

// Decisions take the given model's phases: with every clause satisfied by
// the model, no propagation can contradict it, so the search finds that
// very model without a conflict, in either mode.
TEST(ModernSearch, SetPhasesMakesTheSearchFollowTheModel) {
  for (bool stable : {false, true}) {
    for (uint64_t seed = 1; seed <= 5; ++seed) {
      SCOPED_TRACE(std::string(stable ? "stable" : "focused") + " seed " + std::to_string(seed));
      const uint32_t n = 300;
      const Cnf cnf = plantedKSat(n, 1200, 3, seed);
      Modern first;
      ASSERT_TRUE(load(first.engine, cnf));
      ASSERT_EQ(first.solve(), kSatisfiable);
      Model wanted = first.engine.model;
      // Another model: flip the variables whose flip keeps every clause true.
      for (uint32_t v = 1; v <= n; ++v) {
        wanted[v] ^= 1u;
        if (!satisfies(wanted, cnf)) wanted[v] ^= 1u;
      }

      Modern m;
      ASSERT_TRUE(load(m.engine, cnf));
      if (stable) {  // schedules set so that nothing else happens first
        m.engine.stableMode = 1;
        m.engine.modeSwitchAt = m.engine.reduceAt = m.engine.rephaseAt = uint64_t(1) << 40;
      }
      m.engine.setPhases(wanted);
      ASSERT_EQ(m.solve(), kSatisfiable);
      EXPECT_EQ(m.engine.conflicts, 0u);
      for (uint32_t v = 1; v <= n; ++v) {
        EXPECT_EQ(m.engine.model[v], wanted[v]) << v;
      }
    }
  }
}

// A call's first descent decides in index order, not by activity: in
// (-x_i v -x_{k+i}) with every phase positive and the second half the most
// active, the descent sets the first half and the clauses the second,
// where the heap would have done the opposite. The descent takes nothing
// out of the heap, so a call that ends without a conflict leaves it as it
// was, entry for entry.
TEST(ModernSearch, FirstDescentDecidesInIndexOrder) {
  const int k = 40;
  Cnf cnf;
  for (int i = 1; i <= k; ++i) cnf.push_back({-i, -(k + i)});
  for (const bool inOrder : {true, false}) {
    SCOPED_TRACE(inOrder ? "in order" : "by activity");
    Modern m;
    m.engine.settings.firstDescentInOrder = inOrder;
    ASSERT_TRUE(load(m.engine, cnf));
    Model positive(2 * k + 1, 0);
    for (int v = 1; v <= 2 * k; ++v) positive[size_t(v)] = toLiteral(v);
    m.engine.setPhases(positive);
    for (int round = 0; round < 3; ++round)
      for (int v = k + 1; v <= 2 * k; ++v) m.engine.bump(uint32_t(v));
    ASSERT_EQ(m.solve(), kSatisfiable);  // builds the heaps
    const std::vector<uint32_t> heapBefore(m.engine.heaps[1].heap.begin(),
                                           m.engine.heaps[1].heap.begin() + m.engine.heaps[1].size);
    ASSERT_EQ(m.solve(), kSatisfiable);
    EXPECT_EQ(m.engine.conflicts, 0u);
    EXPECT_TRUE(satisfies(m.engine.model, cnf));
    for (int i = 1; i <= k; ++i) {
      EXPECT_EQ(m.engine.model[size_t(i)], toLiteral(inOrder ? i : -i)) << i;
      EXPECT_EQ(m.engine.model[size_t(k + i)], toLiteral(inOrder ? -(k + i) : k + i)) << k + i;
    }
    const std::vector<uint32_t> heapAfter(m.engine.heaps[1].heap.begin(),
                                          m.engine.heaps[1].heap.begin() + m.engine.heaps[1].size);
    if (inOrder) {
      EXPECT_EQ(heapAfter, heapBefore);
    }
  }
}

// The descent is only a try at a model: in (-x1 v -x2 v z), (-x1 v -x2 v
// -z), (-x3 v -x1) with positive phases it sets x1, x2 and runs into a
// conflict on z, which is not analysed; the search goes back and decides
// by activity, x3 (the most active, always true) first, and finds the model
// without a conflict: none is counted, none learnt from.
TEST(ModernSearch, FirstDescentEndsAtItsConflictWithoutLearning) {
  const Cnf cnf = {{-1, -2, 4}, {-1, -2, -4}, {-3, -1}};
  Modern m;
  ASSERT_TRUE(load(m.engine, cnf));
  Model positive(5, 0);
  for (int v = 1; v <= 4; ++v) positive[size_t(v)] = toLiteral(v);
  m.engine.setPhases(positive);
  for (int round = 0; round < 4; ++round) m.engine.bump(3);
  m.engine.variablePolarityMode[3] = Polarity::Positive;
  ASSERT_EQ(m.solve(), kSatisfiable);
  EXPECT_TRUE(satisfies(m.engine.model, cnf));
  EXPECT_EQ(m.engine.model[3], toLiteral(3));
  EXPECT_EQ(m.engine.model[1], toLiteral(-1));
  EXPECT_EQ(m.engine.conflicts, 0u);
  EXPECT_EQ(m.engine.learntBinaries + m.engine.learntTernaries + m.engine.learntUnits, 0u);
}

// With and without the first descent in index order, the same answers to
// calls whose first descents run into conflicts (random 3-SAT near the
// threshold, under assumptions), every model and core checked.
TEST(ModernSearch, FirstDescentInOrderKeepsAnswersRight) {
  uint32_t models = 0, cores = 0;
  uint64_t conflicts = 0;
  for (uint64_t seed = 1; seed <= 10; ++seed) {
    const uint32_t n = 150;
    const Cnf cnf = randomKSat(n, uint32_t(n * 4.1), 3, seed);
    Modern on, off;
    off.engine.settings.firstDescentInOrder = 0;
    ASSERT_TRUE(load(on.engine, cnf));
    ASSERT_TRUE(load(off.engine, cnf));
    std::mt19937_64 rng(seed * 7919);
    for (int call = 0; call < 15; ++call) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " call " + std::to_string(call));
      std::vector<Literal> assumptions;
      for (uint32_t i = 0; i < uint32_t(call % 5); ++i)
        assumptions.push_back(toLiteral(int(1 + rng() % n) * (rng() & 1 ? 1 : -1)));
      const uint32_t expected = freshSatisfiable(cnf, assumptions) ? kSatisfiable : kUnsatisfiable;
      for (Modern* m : {&on, &off}) {
        ASSERT_EQ(m->solve(assumptions), expected);
        if (expected == kSatisfiable) {
          EXPECT_TRUE(satisfies(m->engine.model, cnf));
          EXPECT_TRUE(modelHolds(m->engine.model, assumptions));
        } else if (!m->engine.failedAssumptions.empty()) {
          EXPECT_FALSE(freshSatisfiable(cnf, m->engine.failedAssumptions));
        }
      }
      ++(expected == kSatisfiable ? models : cores);
    }
    conflicts += on.engine.conflicts;
  }
  EXPECT_GT(models, 20u);
  EXPECT_GT(cores, 5u);
  EXPECT_GT(conflicts, 1000u);
}

// Short calls under a conflict budget: each call stops at exactly its
// budget, and the reduction schedule and the modes run on from call to
// call (a schedule that started over with every call would never reduce).
TEST(ModernSearch, BudgetedCallsAddUpToOneSearch) {
  Modern m;
  ASSERT_TRUE(load(m.engine, pigeonhole(8)));
  uint32_t answer = kNoAnswer, calls = 0;
  bool sawStable = false;
  while (answer == kNoAnswer) {
    const uint32_t before = m.engine.conflicts;
    answer = m.solve({}, 300);
    ++calls;
    if (answer == kNoAnswer) {
      EXPECT_EQ(m.engine.conflicts - before, 300u);
    }
    EXPECT_EQ(m.engine.decisionLevel, 0u);
    sawStable = sawStable || m.engine.stableMode;
    ASSERT_LT(calls, 2000u);
  }
  EXPECT_EQ(answer, kUnsatisfiable);
  EXPECT_GT(calls, 10u);
  EXPECT_GE(m.engine.tierReductions, 3u);
  EXPECT_TRUE(sawStable);
}

// Learnt clauses of LBD <= 2 stay, so do used ones (a use counts for one
// reduction, or two in the middle tier) and reasons of assigned variables;
// of the others half go, highest LBD first, then the least active.
TEST(ModernSearch, TiersDecideWhichLearntClausesStay) {
  struct Learnt {
    uint32_t lbd, used;
    float activity;
    bool survives;
  };
  const Learnt table[] = {
      {2, 0, 0.0f, true},   // core
      {5, 2, 0.0f, true},   // middle tier, used
      {9, 1, 0.0f, true},   // used since the last reduction
      {9, 0, 1.0f, false},  // candidates: 9 (less active), 9, 7, 4
      {9, 0, 2.0f, false},  //
      {7, 0, 0.0f, true},   //
      {4, 0, 0.0f, true},   //
      {1, 0, 0.0f, true},   // a problem clause
  };
  Modern m;
  SearchEngine& e = m.engine;
  e.setMaxVariable(60);
  std::vector<std::vector<int>> names;
  int next = 1;
  for (const Learnt& l : table) {
    ASSERT_TRUE(addPlain(e, {next, next + 1, next + 2, next + 3, next + 4}));
    next += 5;
    ClauseRecord& r = e.record(e.clauses.back());
    r.lbd = l.lbd;
    r.flags = l.used;
    r.activity = l.activity;
    names.push_back(dimacsOf(e.literals(e.clauses.back())));
  }
  // One more candidate of LBD 9 that is the reason of an assigned literal.
  ASSERT_TRUE(addPlain(e, {51, 52, 53}));
  e.record(e.clauses.back()).lbd = 9;
  const std::vector<int> locked = dimacsOf(e.literals(e.clauses.back()));
  openLevel(e, -52);
  openLevel(e, -53);
  ASSERT_EQ(e.propagate(), nullptr);
  ASSERT_TRUE(e.isTrue(lit(51)));

  e.reduceTiers();
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(findClause(e, names[i]).has_value(), table[i].survives) << "clause " << i;
  EXPECT_TRUE(findClause(e, locked).has_value());
  EXPECT_EQ(e.record(*findClause(e, names[1])).flags & kClauseUsed, 1u);
  EXPECT_EQ(e.record(*findClause(e, names[2])).flags & kClauseUsed, 0u);
  expectWatchesConsistent(e);
  EXPECT_EQ(e.learntClauseCount, 6u);
}

// Cleaning drops satisfied clauses and false literals without touching the
// watches of the clauses that stay; it runs at the start of a call only
// when root-level literals were fixed since the last time.
TEST(ModernSearch, RootCleaningOnlyAfterNewUnits) {
  Modern m;
  SearchEngine& e = m.engine;
  e.setMaxVariable(10);
  ASSERT_TRUE(addPlain(e, {1, 2, 3, 4}));  // loses 4: three literals
  ASSERT_TRUE(addPlain(e, {5, 6, 7}));     // loses 7: a binary clause
  ASSERT_TRUE(addPlain(e, {8, 9, 10}));    // satisfied by 10
  ASSERT_TRUE(addPlain(e, {1, -9}));       // untouched
  ASSERT_EQ(m.solve(), kSatisfiable);
  const uint32_t cleanings = e.rootCleanings;
  ASSERT_EQ(m.solve(), kSatisfiable);
  EXPECT_EQ(e.rootCleanings, cleanings);  // nothing new on level 0

  ASSERT_TRUE(addPlain(e, {-4}));
  ASSERT_TRUE(addPlain(e, {-7}));
  ASSERT_TRUE(addPlain(e, {10}));
  e.cleanAtRoot();
  ASSERT_EQ(e.clauses.size(), 1u);
  std::vector<int> left = dimacsOf(e.literals(e.clauses[0]));
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(e.record(e.clauses[0]).size, 3u);
  EXPECT_EQ(binaryEntries(e, 5, 6), 1u);
  EXPECT_EQ(binaryEntries(e, 6, 5), 1u);
  EXPECT_EQ(binaryEntries(e, 1, -9), 1u);
  for (const uint32_t v : {4u, 7u, 10u}) {
    EXPECT_TRUE(e.watches[2 * v].empty()) << v;
    EXPECT_TRUE(e.watches[2 * v + 1].empty()) << v;
  }
  expectWatchesConsistent(e);
  ASSERT_EQ(m.solve(), kSatisfiable);
  EXPECT_TRUE(satisfies(e.model, {{1, 2, 3, 4}, {5, 6, 7}, {8, 9, 10}, {1, -9}, {-4}, {-7}, {10}}));
}

bool addInOrder(SearchEngine& e, const std::vector<int>& clause) {
  std::vector<Literal> ls;
  for (const int d : clause) ls.push_back(lit(d));
  return e.addClause(ls.data(), uint32_t(ls.size()));
}

// Vivification, case by case: a learnt clause whose first literals'
// negations conflict keeps only those; a literal implied false by the
// negations before it goes; a literal implied true by them ends the clause;
// a clause refuted down to one literal fixes it on level 0; a clause of
// the lowest tier and one with nothing to gain stay as they are.
TEST(ModernSearch, VivificationShortensLearntClauses) {
  Modern m;
  SearchEngine& e = m.engine;
  e.setMaxVariable(30);
  for (const DimacsClause& c : std::vector<DimacsClause>{
           {1, 2, 6}, {1, 2, -6},  // -1 -2 conflict
           {7, -9},                // -7 makes 9 false
           {11, 30}, {-30, 13},    // -11 makes 13 true
           {24, 25}, {24, -25},    // -24 conflicts
           {15, 16, 28}, {15, 16, -28}})
    ASSERT_TRUE(addInOrder(e, c)) << c[0];
  struct Learnt {
    std::vector<int> literals;
    uint32_t lbd;
    std::vector<int> after;  // sorted; empty: deleted
  };
  const std::vector<Learnt> table = {
      {{1, 2, 3, 4, 5}, 3, {1, 2}},
      {{7, 8, 9, 10}, 3, {7, 8, 10}},
      {{11, 12, 13, 14}, 4, {11, 13}},
      {{24, 26, 27}, 2, {}},              // the unit 24; satisfied by it
      {{15, 16, 17}, 9, {15, 16, 17}},    // beyond the kept tiers
      {{18, 19, 20, 21}, 5, {18, 19, 20, 21}},
  };
  for (const Learnt& l : table) {
    ASSERT_TRUE(addInOrder(e, l.literals));
    e.record(e.clauses.back()).lbd = l.lbd;
  }
  e.settings.vivifyEffort = 1e9;
  e.propagationsAtVivify = 0;
  e.propagations = 1;
  ASSERT_TRUE(e.vivifyLearnt());
  EXPECT_EQ(e.decisionLevel, 0u);
  EXPECT_TRUE(e.isTrue(lit(24)));
  auto sortedClauses = [&]() {
    std::vector<std::vector<int>> all;
    for (const ClauseRef c : e.clauses) {
      std::vector<int> ls = dimacsOf(e.literals(c));
      std::sort(ls.begin(), ls.end());
      all.push_back(ls);
    }
    return all;
  };
  const std::vector<std::vector<int>> stored = sortedClauses();
  auto has = [&](const std::vector<int>& c) { return std::find(stored.begin(), stored.end(), c) != stored.end(); };
  for (const Learnt& l : table) {
    SCOPED_TRACE("learnt clause starting " + std::to_string(l.literals[0]));
    std::vector<int> before = l.literals;
    std::sort(before.begin(), before.end());
    if (l.after.size() == 2) {
      EXPECT_EQ(binaryEntries(e, l.after[0], l.after[1]), 1u);
    } else if (!l.after.empty()) {
      EXPECT_TRUE(has(l.after));
    }
    if (l.after != before) {
      EXPECT_FALSE(has(before));
    }
  }
  EXPECT_EQ(e.vivifyShortened, 4u);
  EXPECT_EQ(e.vivifyRemovedLiterals, 3u + 1u + 2u + 2u);
  expectWatchesConsistent(e);
  ASSERT_EQ(m.solve(), kSatisfiable);
}

}  // namespace
}  // namespace pelun::test
