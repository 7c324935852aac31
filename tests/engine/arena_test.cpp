// The clause arena: clauses keep their literals, header and place in the
// clause list when the arena is compacted, and every reason and watch
// follows them to their new position.
#include <gtest/gtest.h>

#include <optional>

#include "tests/engine/engine_fixture.hpp"

namespace pelun::test {
namespace {

struct Snapshot {
  std::vector<int> literals;
  uint32_t size, lbd;
  uint64_t signature;
};

std::vector<Snapshot> snapshot(const SearchEngine& e) {
  std::vector<Snapshot> out;
  for (const ClauseRef c : e.clauses) {
    const ClauseRecord& r = e.record(c);
    out.push_back({dimacsOf(e.literals(c)), r.size, r.lbd, r.signature});
  }
  return out;
}

void expectSame(const std::vector<Snapshot>& a, const std::vector<Snapshot>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].literals, b[i].literals) << "clause " << i;
    EXPECT_EQ(a[i].size, b[i].size) << "clause " << i;
    EXPECT_EQ(a[i].lbd, b[i].lbd) << "clause " << i;
    EXPECT_EQ(a[i].signature, b[i].signature) << "clause " << i;
  }
}

// The literals of every variable's clause reason, assigned or not (a reason
// outlives its assignment and still locks its clause).
std::vector<std::vector<int>> reasonClauses(const SearchEngine& e) {
  std::vector<std::vector<int>> out(e.maxVariable + 1);
  for (uint32_t v = 1; v <= e.maxVariable; ++v) {
    const Reason r = e.reason[v];
    if (r != kNoReason && !isBinaryReason(r)) out[v] = dimacsOf(e.literals(reasonClause(r)));
  }
  return out;
}

// Deletes clauses from the middle of the list by hand the way reduction
// does (the last one moves into the freed slot) until a quarter of the
// arena is garbage; the compaction in the next reduction keeps the order.
TEST(ClauseArena, CompactionKeepsTheClauseListInOrder) {
  Fresh f;
  SearchEngine& e = f.engine;
  e.setMaxVariable(40);
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(addPlain(e, {1 + i, -(2 + i), 3 + i, 4 + i + i % 7}));
    e.record(e.clauses.back()).lbd = 1 + uint32_t(i % 4);
    e.record(e.clauses.back()).signature = 1000 + uint64_t(i);
  }
  for (int i : {3, 4, 10, 17, 20, 21, 28, 29}) e.record(e.clauses[size_t(i)]).lbd = 0;
  std::vector<Snapshot> expected;
  {
    std::vector<Snapshot> all = snapshot(e);
    for (size_t i = 0; i < all.size();) {  // the order reduction leaves
      if (all[i].lbd == 0) {
        all[i] = all.back();
        all.pop_back();
      } else {
        ++i;
      }
    }
    expected = all;
  }
  const size_t wordsBefore = e.arena.words.size();
  e.reduceDatabase(false);
  EXPECT_LT(e.arena.words.size(), wordsBefore);  // compacted
  EXPECT_EQ(e.arena.released, 0u);
  expectSame(snapshot(e), expected);
  expectWatchesConsistent(e);
  // The clauses lie in list order, one after the other.
  for (size_t i = 1; i < e.clauses.size(); ++i) EXPECT_GT(e.clauses[i], e.clauses[i - 1]);
}

// A search stopped in the middle, on a level above 0: compaction moves the
// clauses, the reasons of the assigned variables and the stale reasons of
// unassigned ones follow, the watches follow, and the search then finishes
// with a correct answer.
TEST(ClauseArena, ReasonsAndWatchesFollowTheMovedClauses) {
  uint32_t compacted = 0;
  for (uint64_t seed = 1; seed <= 30; ++seed) {
    const uint32_t n = 40 + seed % 15;
    const Cnf cnf = randomKSat(n, uint32_t(n * 4.3), 3, seed);
    Fresh f;
    SearchEngine& e = f.engine;
    ASSERT_TRUE(load(e, cnf));
    e.heapsPending = 0;
    for (uint32_t v = n; v >= 1; --v)
      if (!e.isAssigned(v)) e.heaps[1].insert(v);
    std::optional<bool> answer;
    uint32_t conflicts = 0;
    while (!answer) {
      if (!e.decide()) {
        answer = true;
        break;
      }
      for (const uint32_t* conflict = e.propagate(); conflict != nullptr; conflict = e.propagate()) {
        if (e.decisionLevel == 0) {
          answer = false;
          break;
        }
        e.analyze(conflict);
        ++conflicts;
      }
      if (answer || conflicts < 20) continue;
      conflicts = 0;
      // Delete every third learnt clause that is not the reason of an
      // assigned variable (it may be the stale reason of an unassigned
      // one), then compact with the watches in place.
      std::vector<uint8_t> locked(e.clauses.size(), 0);
      for (size_t i = 0; i < e.clauses.size(); ++i)
        for (uint32_t v = 1; v <= n; ++v)
          if (e.isAssigned(v) && e.reason[v] == clauseReason(e.clauses[i])) locked[i] = 1;
      std::vector<ClauseRef> dropped;
      std::vector<ClauseRef> kept;
      for (size_t i = 0; i < e.clauses.size(); ++i) {
        const ClauseRef c = e.clauses[i];
        if (!locked[i] && e.record(c).lbd > 1 && i % 3 == 0)
          dropped.push_back(c);
        else
          kept.push_back(c);
      }
      for (std::vector<Watch>& ws : e.watches)
        for (size_t k = 0; k < ws.size();) {
          if (std::find(dropped.begin(), dropped.end(), ws[k].clause) != dropped.end()) {
            ws[k] = ws.back();
            ws.pop_back();
          } else {
            ++k;
          }
        }
      for (const ClauseRef c : dropped) e.arena.release(c);
      e.clauses = kept;
      std::vector<uint8_t> reasonDropped(n + 1, 0);
      for (uint32_t v = 1; v <= n; ++v)
        for (const ClauseRef c : dropped)
          if (e.reason[v] == clauseReason(c)) reasonDropped[v] = 1;

      const std::vector<Snapshot> before = snapshot(e);
      const std::vector<std::vector<int>> reasons = reasonClauses(e);
      std::vector<std::vector<std::vector<int>>> watched(e.watches.size());
      for (Literal l = 2; l < e.watches.size(); ++l)
        for (const Watch& w : e.watches[l])
          watched[l].push_back(w.isBinary() ? std::vector<int>{int(dimacs(w.blocker))} : dimacsOf(e.literals(w.clause)));
      const std::vector<ClauseRef> refsBefore = e.clauses;

      e.compactClauses(true);
      if (e.clauses != refsBefore) ++compacted;

      expectSame(snapshot(e), before);
      // Stale reasons naming deleted clauses become none; all others name
      // the same clause at its new place.
      const std::vector<std::vector<int>> after = reasonClauses(e);
      for (uint32_t v = 1; v <= n; ++v) {
        if (reasonDropped[v]) {
          EXPECT_FALSE(e.isAssigned(v));
          EXPECT_EQ(e.reason[v], kNoReason) << "variable " << v;
        } else {
          EXPECT_EQ(after[v], reasons[v]) << "variable " << v;
        }
      }
      for (Literal l = 2; l < e.watches.size(); ++l) {
        ASSERT_EQ(e.watches[l].size(), watched[l].size());
        for (size_t k = 0; k < watched[l].size(); ++k) {
          const Watch& w = e.watches[l][k];
          EXPECT_EQ(w.isBinary() ? std::vector<int>{int(dimacs(w.blocker))} : dimacsOf(e.literals(w.clause)),
                    watched[l][k]);
        }
      }
      expectWatchesConsistent(e);
    }
    Model model(n + 1, 0);
    for (uint32_t i = 1; i < e.trailSize; ++i) model[var(e.trail[i])] = e.trail[i];
    ASSERT_EQ(*answer, dpllSatisfiable(cnf, n)) << "seed " << seed;
    if (*answer) {
      EXPECT_TRUE(satisfies(model, cnf)) << "seed " << seed;
    }
  }
  EXPECT_GT(compacted, 30u);
}

// A clause deleted on level 0 may still stand as the reason of the literal
// it fixed there: vivification deletes clauses satisfied on level 0 and
// leaves those reasons in place, since analysis never follows a reason on
// level 0. Compaction then turns the reason into none (not a reference
// into the new arena), the literal stays fixed, and the search goes on
// correctly.
TEST(ClauseArena, LevelZeroReasonOfADeletedClauseBecomesNone) {
  Fresh f;
  SearchEngine& e = f.engine;
  e.setMaxVariable(7);
  ASSERT_TRUE(addPlain(e, {1, 2, 3}));
  const ClauseRef deleted = e.clauses.back();
  e.record(deleted).lbd = 3;  // learnt
  ASSERT_TRUE(addPlain(e, {4, 5, 6}));
  ASSERT_TRUE(addPlain(e, {-4, 7, -1}));
  ASSERT_TRUE(addPlain(e, {-2}));
  ASSERT_TRUE(addPlain(e, {-3}));
  ASSERT_EQ(e.propagate(), nullptr);
  ASSERT_TRUE(e.isTrue(lit(1)));
  ASSERT_EQ(e.level[1], 0u);
  ASSERT_EQ(e.reason[1], clauseReason(deleted));

  // Deleted as vivification deletes: the record, its watches, the list entry.
  e.record(deleted).lbd = 0;
  for (std::vector<Watch>& ws : e.watches)
    std::erase_if(ws, [&](const Watch& w) { return !w.isBinary() && w.clause == deleted; });
  std::erase(e.clauses, deleted);
  e.arena.release(deleted);
  e.compactClauses(true);

  EXPECT_EQ(e.reason[1], kNoReason);
  EXPECT_TRUE(e.isTrue(lit(1)));
  EXPECT_EQ(e.level[1], 0u);
  ASSERT_EQ(e.clauses.size(), 2u);
  EXPECT_EQ(dimacsOf(e.literals(e.clauses[0])), std::vector<int>({4, 5, 6}));
  EXPECT_EQ(dimacsOf(e.literals(e.clauses[1])), std::vector<int>({-4, 7, -1}));
  expectWatchesConsistent(e);
  // 1 true, 2 and 3 false; {4, 5, 6} and {-4, 7, -1} still hold.
  ASSERT_EQ(e.solve({}), kSatisfiable);
  const Cnf rest = {{1}, {-2}, {-3}, {4, 5, 6}, {-4, 7, -1}};
  EXPECT_TRUE(satisfies(e.model, rest));
}

}  // namespace
}  // namespace pelun::test
