// Clause database reduction: which records are deleted when halving, what
// level-0 assignments do to the store, the watch layout afterwards, and a
// search that halves its learnt clauses after almost every conflict.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>

#include "tests/engine/engine_fixture.hpp"

namespace pelun::test {
namespace {

// Adds a clause over fresh variables with the given size and LBD (1 = a
// problem clause) and returns its literals, which name it: a reduction may
// move clauses in the arena.
std::vector<int> addOver(SearchEngine& e, uint32_t& nextVariable, uint32_t size, uint32_t lbd) {
  std::vector<Literal> ls;
  for (uint32_t i = 0; i < size; ++i) ls.push_back(positive(nextVariable++));
  e.setMaxVariable(nextVariable);
  EXPECT_TRUE(e.addClause(ls.data(), size));
  e.record(e.clauses.back()).lbd = lbd;
  return dimacsOf(e.literals(e.clauses.back()));
}

// After a reduction each watch list holds its binary entries sorted by
// blocker without repeats, then the stored clauses' entries in the order of
// the records.
void expectReducedLayout(const SearchEngine& e) {
  std::map<ClauseRef, size_t> position;
  for (size_t i = 0; i < e.clauses.size(); ++i) position[e.clauses[i]] = i;
  for (Literal l = 2; l < e.watches.size(); ++l) {
    const std::vector<Watch>& ws = e.watches[l];
    size_t k = 0;
    for (; k < ws.size() && ws[k].isBinary(); ++k)
      if (k > 0) {
        EXPECT_LT(ws[k - 1].blocker, ws[k].blocker) << "list of " << dimacs(l);
      }
    for (size_t first = k; k < ws.size(); ++k) {
      ASSERT_FALSE(ws[k].isBinary()) << "binary entry after clause entries, list of " << dimacs(l);
      if (k > first) {
        EXPECT_LT(position.at(ws[k - 1].clause), position.at(ws[k].clause));
      }
    }
  }
  expectWatchesConsistent(e);
}

TEST(ReduceDatabase, HalvingDeletesTheWorseHalfOfTheCandidates) {
  struct Learnt {
    uint32_t size, lbd;
    bool survives;
  };
  struct Case {
    const char* name;
    std::vector<Learnt> records;
  };
  const Case cases[] = {
      {"7 candidates, 3 deleted",
       {{5, 5, true}, {9, 9, false}, {3, 3, true}, {7, 7, false}, {4, 4, true}, {8, 8, false}, {6, 6, true}}},
      {"1 candidate, none deleted", {{6, 6, true}}},
      {"equal LBD: the longer go first", {{4, 4, true}, {6, 4, false}, {5, 4, false}, {3, 3, true}}},
      {"LBD lowered to the size before ranking", {{4, 9, true}, {6, 6, false}, {5, 5, true}, {8, 7, false}}},
      {"problem and LBD-2 clauses are no candidates",
       {{9, 1, true}, {8, 2, true}, {7, 2, true}, {3, 1, true}, {4, 4, false}, {3, 3, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh f;
    SearchEngine& e = f.engine;
    uint32_t next = 1;
    std::vector<std::vector<int>> records;
    for (const Learnt& l : c.records) records.push_back(addOver(e, next, l.size, l.lbd));
    e.reduceDatabase(true);
    std::set<std::vector<int>> kept;
    for (const ClauseRef r : e.clauses) kept.insert(dimacsOf(e.literals(r)));
    uint32_t keptLearnt = 0;
    for (size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(kept.count(records[i]), c.records[i].survives ? 1u : 0u) << "record " << i;
      if (c.records[i].survives && c.records[i].lbd > 1) ++keptLearnt;
    }
    EXPECT_EQ(e.learntClauseCount, keptLearnt);
    EXPECT_EQ(e.reductions, 1u);
    expectReducedLayout(e);
  }
}

TEST(ReduceDatabase, ReasonIsLockedEvenWithRootFalseLiterals) {
  // Backtracking keeps reason entries, so the clause stays locked after its
  // implied literal has been undone as well.
  for (bool undone : {false, true}) {
    SCOPED_TRACE(undone ? "implied literal undone" : "implied literal assigned");
    Fresh f;
    SearchEngine& e = f.engine;
    e.settings.learnDecisionBinaries = 0;
    uint32_t next = 10;
    e.setMaxVariable(next);
    ASSERT_TRUE(addPlain(e, {5, -1, -2, 9, -3}));
    const ClauseRef locked = e.clauses.back();
    e.record(locked).lbd = 5;
    ASSERT_TRUE(addPlain(e, {-9}));
    for (uint32_t lbd = 3; lbd <= 9; ++lbd) addOver(e, next, lbd, lbd);
    for (int d : {1, 2, 3}) ASSERT_EQ(decideAndPropagate(e, d), nullptr);
    ASSERT_EQ(e.reason[5], clauseReason(locked));
    if (undone) e.backtrack(0);
    const std::vector<int> before = dimacsOf(e.literals(locked));

    e.reduceDatabase(true);
    // Kept with the same literals: 9 is false on level 0 but stays.
    const std::optional<ClauseRef> kept = findClause(e, before);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(e.reason[5], clauseReason(*kept));  // wherever the clause now lies
    EXPECT_EQ(e.record(*kept).size, 5u);
    EXPECT_EQ(e.record(*kept).lbd, 5u);
    EXPECT_EQ(e.clauses.size(), 1u + 7 - 3);  // 3 of the 7 others deleted
    EXPECT_EQ(e.decisionLevel, undone ? 0u : 3u);  // every assignment kept
    EXPECT_EQ(e.isTrue(lit(5)), !undone);
    expectReducedLayout(e);
  }
}

TEST(ReduceDatabase, ClauseLeftWithTwoLiteralsBecomesABinaryClauseOnce) {
  for (bool alreadyPresent : {false, true}) {
    SCOPED_TRACE(alreadyPresent ? "binary already present" : "new binary");
    Fresh f;
    SearchEngine& e = f.engine;
    e.setMaxVariable(8);
    if (alreadyPresent) {
      ASSERT_TRUE(addPlain(e, {2, 1}));
    }
    ASSERT_TRUE(addPlain(e, {1, -6, 2, 7, -8}));
    ASSERT_TRUE(addPlain(e, {6}));
    ASSERT_TRUE(addPlain(e, {-7}));
    ASSERT_TRUE(addPlain(e, {8}));
    e.reduceDatabase(true);
    EXPECT_TRUE(e.clauses.empty());
    EXPECT_EQ(binaryEntries(e, 1, 2), 1u);
    EXPECT_EQ(binaryEntries(e, 2, 1), 1u);
    EXPECT_EQ(e.watches[lit(1)].size(), 1u);
    EXPECT_EQ(e.watches[lit(2)].size(), 1u);
    expectReducedLayout(e);
  }
}

TEST(ReduceDatabase, LevelZeroCleansTheStore) {
  Fresh f;
  SearchEngine& e = f.engine;
  e.setMaxVariable(12);
  ASSERT_TRUE(addPlain(e, {1, 2, 3, 4}));      // loses 4: three literals left
  ASSERT_TRUE(addPlain(e, {5, 6, 7, 8, 4}));   // learnt with LBD 5, loses 4: LBD 4
  e.record(e.clauses.back()).lbd = 5;
  ASSERT_TRUE(addPlain(e, {9, 10, 11, 12}));  // satisfied by 12
  ASSERT_TRUE(addPlain(e, {9, -12}));         // 12 fixes 9 on level 0
  ASSERT_TRUE(addPlain(e, {10, 12}));         // binary satisfied on level 0: dropped
  e.heapsPending = 0;
  for (uint32_t v = 12; v >= 1; --v) e.heaps[1].insert(v);
  ASSERT_TRUE(addPlain(e, {-4}));
  ASSERT_TRUE(addPlain(e, {12}));
  ASSERT_TRUE(e.isTrue(lit(9)));  // by (9 v -12)

  e.reduceDatabase(false);
  ASSERT_EQ(e.clauses.size(), 2u);
  EXPECT_EQ(dimacsOf(e.literals(e.clauses[0])), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(e.record(e.clauses[0]).size, 3u);
  EXPECT_EQ(e.record(e.clauses[0]).lbd, 1u);
  const ClauseRef learnt = e.clauses[1];  // the satisfied clause was the last one
  EXPECT_EQ(dimacsOf(e.literals(learnt)), (std::vector<int>{5, 6, 7, 8}));
  EXPECT_EQ(e.record(learnt).size, 4u);
  EXPECT_EQ(e.record(learnt).lbd, 4u);
  EXPECT_EQ(e.learntClauseCount, 1u);
  for (uint32_t v : {4u, 9u, 12u}) {
    EXPECT_TRUE(e.watches[2 * v].empty()) << v;
    EXPECT_TRUE(e.watches[2 * v + 1].empty()) << v;
    EXPECT_EQ(e.reason[v], kNoReason) << v;
    EXPECT_FALSE(e.heaps[e.heapOf[v]].contains(v)) << v;
  }
  EXPECT_EQ(binaryEntries(e, 10, 12), 0u);
  expectReducedLayout(e);
}

TEST(ReduceDatabase, RepeatedBinaryClausesCollapse) {
  Fresh f;
  SearchEngine& e = f.engine;
  ASSERT_TRUE(addPlain(e, {1, 2}));
  ASSERT_TRUE(addPlain(e, {-1, 3, 4}));
  // Learnt binary clauses are stored without a duplicate test.
  for (int i = 0; i < 3; ++i) {
    e.watches[lit(1)].push_back({lit(2), kNoClause});
    e.watches[lit(2)].push_back({lit(1), kNoClause});
  }
  e.watches[lit(3)].push_back({lit(-2), kNoClause});
  e.watches[lit(-2)].push_back({lit(3), kNoClause});
  e.reduceDatabase(false);
  EXPECT_EQ(binaryEntries(e, 1, 2), 1u);
  EXPECT_EQ(binaryEntries(e, 2, 1), 1u);
  EXPECT_EQ(binaryEntries(e, 3, -2), 1u);
  ASSERT_EQ(e.clauses.size(), 1u);
  expectReducedLayout(e);
}

TEST(ReduceDatabase, ClauseShortenedByPropagationBecomesABinaryClause) {
  Fresh f;
  SearchEngine& e = f.engine;
  ASSERT_TRUE(addPlain(e, {-1, 3}));
  ASSERT_TRUE(addPlain(e, {-1, 2, -3}));
  ASSERT_EQ(decideAndPropagate(e, 1), nullptr);
  ASSERT_EQ(e.literals(e.clauses[0])[2], 0u);
  for (bool undone : {false, true}) {
    if (undone) e.backtrack(0);
    e.reduceDatabase(false);  // locked: 2 names it as its reason
    ASSERT_EQ(e.clauses.size(), 1u);
    EXPECT_EQ(binaryEntries(e, -1, 2), 0u);
  }
  ASSERT_EQ(decideAndPropagate(e, 2), nullptr);  // 2 gets a new reason
  e.reduceDatabase(false);
  EXPECT_TRUE(e.clauses.empty());
  EXPECT_EQ(binaryEntries(e, -1, 2), 1u);
  EXPECT_EQ(binaryEntries(e, 2, -1), 1u);
  expectReducedLayout(e);
}

// A search driven by hand that halves its learnt clauses after every few
// conflicts, on whatever level it is: answers are checked against a plain
// DPLL search and every model against the clauses.
TEST(ReduceDatabase, FrequentHalvingKeepsTheSearchSound) {
  uint32_t reductions = 0, deletedSomething = 0;
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    const uint32_t n = 30 + seed % 11;
    const Cnf cnf = randomKSat(n, uint32_t(n * 4.3), 3, seed);
    Fresh f;
    SearchEngine& e = f.engine;
    ASSERT_TRUE(load(e, cnf));
    e.heapsPending = 0;
    for (uint32_t v = n; v >= 1; --v)
      if (!e.isAssigned(v)) e.heaps[1].insert(v);
    std::optional<bool> answer;
    uint32_t sinceReduction = 0;
    while (!answer) {
      if (!e.decide()) {
        answer = true;
        break;
      }
      for (const uint32_t* conflict = e.propagate(); !answer && conflict != nullptr; conflict = e.propagate()) {
        if (e.decisionLevel == 0) {
          answer = false;
          break;
        }
        e.analyze(conflict);
        ++sinceReduction;
      }
      if (!answer && sinceReduction >= 2) {
        const size_t before = e.clauses.size();
        e.reduceDatabase(true);
        ++reductions;
        if (e.clauses.size() < before) ++deletedSomething;
        sinceReduction = 0;
        ASSERT_NO_FATAL_FAILURE(expectReducedLayout(e));
      }
    }
    Model model(n + 1, 0);
    for (uint32_t i = 1; i < e.trailSize; ++i) model[var(e.trail[i])] = e.trail[i];
    const bool expected = dpllSatisfiable(cnf, n);
    ASSERT_EQ(*answer, expected) << "seed " << seed;
    if (*answer) {
      EXPECT_TRUE(satisfies(model, cnf)) << "seed " << seed;
    }
  }
  EXPECT_GT(reductions, 100u);
  EXPECT_GT(deletedSomething, 20u);
}

}  // namespace
}  // namespace pelun::test
