// propagateUnits, subsumption and self-subsumption, and the protection of a
// problem clause's constraint when a learnt clause subsumes it.
#include <gtest/gtest.h>

#include "tests/simplifier/rig.hpp"

namespace pelun::test {
namespace {

void sign(ClauseRecord& c) {
  c.signature = Simplifier::signatureOf(c.literals(), c.size);
}

TEST(SimplifierPropagateUnits, AUnitTheEngineAlreadyPropagatedIsAppliedToTheListsOnce) {
  Rig r({{1, 2, 3}, {-1, 2, 4}, {-1, 3, 4, 5}, {1, 5}});
  ASSERT_TRUE(r.start());  // as if a call had ended here
  r.simp.writeBack();
  const uint32_t before = r.simp.lastTrailSize = r.engine.trailSize;
  Clause unit = {toLiteral(1)};
  ASSERT_TRUE(r.engine.addClause(unit));  // the engine propagates it through its watches
  r.simp.loadForInprocessing();
  r.engine.propagationHead = before;
  ASSERT_TRUE(r.simp.propagateUnits());
  r.expectInvariants();
  EXPECT_EQ(r.clauses(), (std::vector<DimacsClause>{{2, 4}, {3, 4, 5}}));
  EXPECT_EQ(r.engine.eliminated[1], 1);
  EXPECT_EQ(r.engine.level[1], 0u);
}

TEST(SimplifierPropagateUnits, ThreeLiteralClauseThatLosesALiteralLeavesTheStore) {
  Rig r({{1, 2, 3}, {1, 2, 3, 4}});
  ASSERT_TRUE(r.start());
  r.simp.assignUnit(toLiteral(-3));
  ASSERT_TRUE(r.simp.propagateUnits());
  r.expectInvariants();
  EXPECT_EQ(r.engine.clauses.size(), 1u);
  EXPECT_TRUE(r.hasBinary(1, 2));
  EXPECT_EQ(r.clauses(), (std::vector<DimacsClause>{{1, 2}, {1, 2, 4}}));
}

TEST(SimplifierPropagateUnits, ConflictInABinaryClauseNamesTheSecondPartner) {
  Rig r({{-1, 2}, {-1, -2}, {1, 3, 4}});
  ASSERT_TRUE(r.start());
  r.simp.settings.verbosity = 2;
  r.simp.assignUnit(toLiteral(1));
  testing::internal::CaptureStdout();
  EXPECT_FALSE(r.simp.propagateUnits());
  const auto lines = linesOf(testing::internal::GetCapturedStdout());
  EXPECT_EQ(lines, std::vector<std::string>{"c contradiction in unit propagation with -2 -> UNSAT"});
  EXPECT_TRUE(r.engine.isTrue(toLiteral(2)));
}

TEST(SimplifierPropagateUnits, CountsItsUnitsAtVerbosityTwo) {
  Rig r({{-1, 2}, {-2, 3}, {3, 4, 5}});
  ASSERT_TRUE(r.start());
  r.simp.settings.verbosity = 2;
  r.simp.assignUnit(toLiteral(1));
  testing::internal::CaptureStdout();
  ASSERT_TRUE(r.simp.propagateUnits());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "c unit propagations      : 3\n");
  EXPECT_EQ(r.units(), (std::vector<int>{1, 2, 3}));
  r.expectInvariants();
}

// The progress flag needs more than ten subsumed clauses or more than ten
// removed literals in one call.
TEST(SimplifierSubsume, ChangedNeedsMoreThanTenSubsumedClauses) {
  for (int count : {10, 11}) {
    Cnf cnf = {{1, 2, 3}};
    for (int x = 4; x < 4 + count; ++x) cnf.push_back({1, 2, 3, x});
    Rig r(cnf);
    ASSERT_TRUE(r.start());
    r.simp.settings.verbosity = 2;
    uint8_t changed = 0;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(r.simp.subsume(changed));
    const auto lines = linesOf(testing::internal::GetCapturedStdout());
    EXPECT_EQ(changed, count > 10 ? 1 : 0);
    EXPECT_EQ(r.simp.subsumedClauses, uint32_t(count));
    EXPECT_TRUE(contains(lines, "c subsumptions           : " + std::to_string(count)));
    EXPECT_TRUE(contains(lines, "c selfsubsumptions       : 0"));
    EXPECT_EQ(r.clauses(), (std::vector<DimacsClause>{{1, 2, 3}}));
    r.expectInvariants();
  }
}

// The strengthening filter asks the clause's signature for the bits of both
// binary literals, so the clause needs a literal that shares the bit of 2:
// literal 34 (code 68) shares bit 4 with literal 2 (code 4). The clauses with
// 2 keep the list of 1 from being the longer one, so that the walk visits
// the clauses with 1.
TEST(SimplifierSubsume, ChangedNeedsMoreThanTenStrengthenedClauses) {
  for (int count : {10, 11}) {
    Cnf cnf = {{1, 2}};
    for (int x = 3; x < 3 + count; ++x) cnf.push_back({1, -2, x, 34});
    for (int x = 40; x < 40 + count; ++x) cnf.push_back({2, x, x + 20});
    Rig r(cnf);
    ASSERT_TRUE(r.start());
    for (const ClauseRef c : r.engine.clauses) sign(r.at(c));
    uint8_t changed = 0;
    ASSERT_TRUE(r.simp.subsume(changed));
    EXPECT_EQ(changed, count > 10 ? 1 : 0);
    EXPECT_EQ(r.simp.selfSubsumedLiterals, uint32_t(count));
    for (const ClauseRef c : r.engine.clauses) EXPECT_EQ(r.at(c).size, 3u);
    EXPECT_EQ(r.clauses().size(), 1u + 2 * count);
    r.expectInvariants();
  }
}

TEST(SimplifierSubsume, BinaryPassSkipsClausesWithoutSignature) {
  Rig r({{1, 2}, {1, 2, 3}});
  ASSERT_TRUE(r.start());
  r.simp.selfSubsumeWithBinary(toLiteral(1), toLiteral(2));
  EXPECT_EQ(r.simp.subsumedClauses, 0u);
  sign(r.at(r.record({1, 2, 3})));
  r.simp.selfSubsumeWithBinary(toLiteral(1), toLiteral(2));
  EXPECT_EQ(r.simp.subsumedClauses, 1u);
  ASSERT_TRUE(r.simp.propagateUnits());
  EXPECT_EQ(r.clauses(), (std::vector<DimacsClause>{{1, 2}}));
  r.expectInvariants();
}

TEST(SimplifierSubsume, StoredPassLetsUnsignedCandidatesThroughToTheSubsetWalk) {
  Rig r({{1, 2, 3}, {1, 2, 3, 4}, {1, 3, 4, 5}});
  ASSERT_TRUE(r.start());
  EXPECT_TRUE(r.simp.isSubsumed(r.record({1, 2, 3, 4})));
  EXPECT_FALSE(r.simp.isSubsumed(r.record({1, 3, 4, 5})));
  EXPECT_FALSE(r.simp.isSubsumed(r.record({1, 2, 3})));
  // A signed candidate with a bit the clause lacks is rejected unwalked.
  sign(r.at(r.record({1, 2, 3})));
  EXPECT_FALSE(r.simp.isSubsumed(r.record({1, 2, 3, 4})));  // its own signature is 0
  sign(r.at(r.record({1, 2, 3, 4})));
  EXPECT_TRUE(r.simp.isSubsumed(r.record({1, 2, 3, 4})));
}

TEST(SimplifierSubsume, ProtectedLiteralsStayButSubsumedClausesGo) {
  for (bool protect : {false, true}) {
    Rig r({{1, 2}, {1, -2, 5, 34}, {1, 2, 5}, {2, 6, 7}});
    if (protect) r.protect({2});
    ASSERT_TRUE(r.start());
    for (const ClauseRef c : r.engine.clauses) sign(r.at(c));
    uint8_t changed = 0;
    ASSERT_TRUE(r.simp.subsume(changed));
    EXPECT_EQ(r.simp.selfSubsumedLiterals, protect ? 0u : 1u);
    EXPECT_EQ(r.simp.subsumedClauses, 1u);
    const DimacsClause strengthened = protect ? DimacsClause{-2, 1, 5, 34} : DimacsClause{1, 5, 34};
    std::vector<DimacsClause> expected = {strengthened, {1, 2}, {2, 6, 7}};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(r.clauses(), expected);
    r.expectInvariants();
  }
}

// lbd of the subsuming clause after `subsume` deleted the subsumed one.
struct PromotionCase {
  uint32_t subsumedLbd, subsumerLbd, expected;
};

TEST(SimplifierSubsume, ALearntClauseThatReplacesAProblemClauseBecomesAProblemClause) {
  const PromotionCase cases[] = {{1, 5, 1}, {1, 2, 1}, {4, 1, 1}, {3, 5, 5}, {1, 1, 1}};
  for (const PromotionCase& k : cases) {
    Rig r({{1, 2, 3, 4}, {1, 2, 3}, {5, 6, 7}});
    r.at(r.record({1, 2, 3, 4})).lbd = k.subsumedLbd;
    const ClauseRef subsumer = r.record({1, 2, 3});
    r.at(subsumer).lbd = k.subsumerLbd;
    ASSERT_TRUE(r.start());
    uint8_t changed = 0;
    ASSERT_TRUE(r.simp.subsume(changed));
    EXPECT_EQ(r.at(subsumer).lbd, k.expected) << k.subsumedLbd << " " << k.subsumerLbd;
  }
}

TEST(SimplifierSubsume, PromotedClauseSurvivesTheEnginesReduction) {
  // Without the promotion the learnt (1 2 3), the worst of two learnt
  // clauses, would be the one that halving deletes, and with it the only
  // trace of the problem clause (1 2 3 4).
  Rig r({{1, 2, 3, 4}, {1, 2, 3}, {-5, -6, 7}, {5, 6, 7}, {-1, -2, -7}});
  r.at(r.record({1, 2, 3})).lbd = 9;
  r.at(r.record({-5, -6, 7})).lbd = 3;
  ASSERT_TRUE(r.start());
  uint8_t changed = 0;
  ASSERT_TRUE(r.simp.subsume(changed));
  r.simp.writeBack();
  r.engine.reduceDatabase(true);
  std::vector<DimacsClause> left;
  for (const ClauseRef c : r.engine.clauses) {
    DimacsClause d;
    for (uint32_t i = 0; i < r.at(c).size; ++i) d.push_back(int(dimacs(r.engine.literals(c)[i])));
    std::sort(d.begin(), d.end());
    left.push_back(d);
  }
  EXPECT_NE(std::find(left.begin(), left.end(), DimacsClause{1, 2, 3}), left.end());
}

}  // namespace
}  // namespace pelun::test

namespace pelun::test {
namespace {

// The stored pass written as plainly as it is defined: for each clause, walk
// the occurrence lists of its literals in order and take the first active
// clause that passes the size and signature filters and the subset walk.
uint32_t referenceStoredPass(Simplifier& s, uint32_t& promoted) {
  uint32_t subsumed = 0;
  for (const ClauseRef cRef : s.engine.clauses) {
    ClauseRecord& c = s.engine.record(cRef);
    if (c.lbd == 0) continue;
    ClauseRef found = kNoClause;
    for (uint32_t x = 0; x < c.size && found == kNoClause; ++x) {
      for (const ClauseRef dRef : s.clauseLists[c.literals()[x]]) {
        const ClauseRecord& d = s.engine.record(dRef);
        if (d.size > c.size || dRef == cRef || d.lbd == 0 || (d.signature & ~c.signature) != 0) continue;
        uint32_t i = 0, k = 0;
        while (i < c.size && k < d.size && d.size - k <= c.size - i) {
          if (d.literals()[k] == c.literals()[i]) {
            ++k;
            ++i;
          } else if (d.literals()[k] < c.literals()[i]) {
            break;
          } else {
            ++i;
          }
        }
        if (k == d.size) {
          found = dRef;
          break;
        }
      }
    }
    if (found == kNoClause) continue;
    ++subsumed;
    if (c.lbd == 1 && s.engine.record(found).lbd > 1) {
      s.engine.record(found).lbd = 1;
      ++promoted;
    }
    s.removeClauseFromAllLists(cRef);
    c.lbd = 0;
  }
  return subsumed;
}

// Dense formulas over few variables, full of subsets and duplicates, with
// learnt clauses, stored signatures and literal arrays out of order: the
// pass must delete the same clauses, promote the same subsumers and leave
// every occurrence list in the same order as the plain definition.
TEST(SimplifierSubsume, StoredPassFindsTheSameFirstSubsumerAsTheOccurrenceListWalk) {
  uint32_t subsumed = 0, promoted = 0;
  for (uint64_t seed = 1; seed <= 200; ++seed) {
    std::mt19937_64 rng(seed);
    const uint32_t n = 6 + uint32_t(seed % 4);
    Cnf cnf;
    for (uint32_t i = 0; i < 10 + seed % 30; ++i) {
      DimacsClause c;
      if (!cnf.empty() && rng() % 2 == 0) c = cnf[rng() % cnf.size()];
      const uint32_t width = 3 + uint32_t(rng() % 3);
      while (c.size() < width) {
        const int v = int(1 + rng() % n);
        if (std::find(c.begin(), c.end(), v) == c.end() && std::find(c.begin(), c.end(), -v) == c.end())
          c.push_back(rng() % 2 ? v : -v);
      }
      cnf.push_back(c);
    }
    Rig mine(cnf, n), reference(cnf, n);
    ASSERT_TRUE(mine.start() && reference.start());
    ASSERT_EQ(mine.engine.clauses.size(), reference.engine.clauses.size());
    for (size_t i = 0; i < mine.engine.clauses.size(); ++i) {
      const uint64_t draw = rng();
      for (Rig* r : {&mine, &reference}) {
        ClauseRecord& c = r->at(r->engine.clauses[i]);
        if (draw % 3 == 0) c.lbd = 2 + uint32_t(draw % 7);
        if (draw % 5 == 1) sign(c);
        if (draw % 7 == 2) std::reverse(c.literals(), c.literals() + c.size);
      }
    }
    uint8_t changed = 0;
    ASSERT_TRUE(mine.simp.subsume(changed));
    const uint32_t expected = referenceStoredPass(reference.simp, promoted);
    ASSERT_TRUE(reference.simp.propagateUnits());
    const std::string what = "seed " + std::to_string(seed);
    ASSERT_EQ(mine.simp.subsumedClauses, expected) << what;
    ASSERT_EQ(mine.engine.clauses.size(), reference.engine.clauses.size()) << what;
    for (size_t i = 0; i < mine.engine.clauses.size(); ++i) {
      const ClauseRecord& a = mine.at(mine.engine.clauses[i]);
      const ClauseRecord& b = reference.at(reference.engine.clauses[i]);
      EXPECT_EQ(Clause(a.literals(), a.literals() + a.size), Clause(b.literals(), b.literals() + b.size)) << what;
      EXPECT_EQ(a.lbd, b.lbd) << what;
    }
    for (Literal l = 2; l < mine.simp.clauseLists.size(); ++l) {
      const auto& a = mine.simp.clauseLists[l];
      const auto& b = reference.simp.clauseLists[l];
      ASSERT_EQ(a.size(), b.size()) << what;
      for (size_t k = 0; k < a.size(); ++k) {
        const auto at = std::find(mine.engine.clauses.begin(), mine.engine.clauses.end(), a[k]);
        const auto bt = std::find(reference.engine.clauses.begin(), reference.engine.clauses.end(), b[k]);
        EXPECT_EQ(at - mine.engine.clauses.begin(), bt - reference.engine.clauses.begin()) << what;
      }
    }
    mine.expectInvariants();
    subsumed += expected;
    if (HasFailure()) return;
  }
  EXPECT_GT(subsumed, 500u);
  EXPECT_GT(promoted, 50u);
}

}  // namespace
}  // namespace pelun::test
