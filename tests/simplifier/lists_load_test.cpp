// The shared list operations, the two loads and the write-back.
#include <gtest/gtest.h>

#include "tests/simplifier/rig.hpp"

namespace pelun::test {
namespace {

// Slot 0 exists although variables start at 1, so n variables need n + 1 entries per variable and
// 2(n + 1) per literal: 1 and 2 for an empty engine, 6 and 12 for five variables. The probe heap
// is the exception and has no slot for 0.
TEST(SimplifierLists, ResizeGivesOneEntryPerVariableAndTwoPerLiteral) {
  SharedControl control{1};
  SearchEngine engine{0, &control};
  Simplifier simp{engine};
  // Construction alone sizes nothing; resizeVariableArrays must run first, and again whenever the
  // engine gets more variables.
  EXPECT_TRUE(simp.dontTouch.empty());
  EXPECT_TRUE(simp.binaryLists.empty());
  simp.resizeVariableArrays();
  EXPECT_EQ(simp.dontTouch.size(), 1u);
  EXPECT_EQ(simp.equivalents.size(), 1u);
  EXPECT_EQ(simp.probeHeapIndex.size(), 1u);
  EXPECT_EQ(simp.binaryLists.size(), 2u);
  EXPECT_EQ(simp.clauseLists.size(), 2u);
  EXPECT_TRUE(simp.probeHeap.empty());
  engine.setMaxVariable(5);
  simp.resizeVariableArrays();
  EXPECT_EQ(simp.implicationSource.size(), 6u);
  EXPECT_EQ(simp.probeHeap.size(), 5u);
  EXPECT_EQ(simp.probeHeapIndex[5], -1);
  EXPECT_EQ(simp.clauseLists.size(), 12u);
}

// A binary clause is stored as two entries, one in the list of each literal, and binaryEntries
// counts entries and not clauses. A refused clause must leave the count as it was.
TEST(SimplifierLists, AddBinaryRefusesAClauseThatExistsInEitherDirection) {
  Rig r({}, 4);
  r.start();
  EXPECT_TRUE(r.simp.addBinary(toLiteral(1), toLiteral(-2)));
  EXPECT_EQ(r.simp.binaryEntries, 2u);
  EXPECT_FALSE(r.simp.addBinary(toLiteral(1), toLiteral(-2)));
  EXPECT_FALSE(r.simp.addBinary(toLiteral(-2), toLiteral(1)));
  EXPECT_EQ(r.simp.binaryEntries, 2u);
  r.simp.removePartner(toLiteral(1), toLiteral(3));  // absent: nothing happens
  EXPECT_EQ(r.simp.binaryEntries, 2u);
  r.expectInvariants();
}

TEST(SimplifierLists, RemoveLiteralTurnsAThreeLiteralClauseIntoABinaryOnlyOnce) {
  for (bool binaryExists : {false, true}) {
    Cnf cnf = {{1, 2, 3}, {1, 2, 3, 4}};
    if (binaryExists) cnf.push_back({1, 2});
    Rig r(cnf);
    ASSERT_TRUE(r.start());
    const uint32_t entries = r.simp.binaryEntries;
    const ClauseRef three = r.record({1, 2, 3});
    // True means that the record is gone, since its two remaining literals now live in the binary
    // lists. False, as for the four-literal clause below, means that it is still a stored clause.
    EXPECT_TRUE(r.simp.removeLiteral(three, toLiteral(3), false));
    EXPECT_EQ(r.at(three).lbd, 0u);
    // The new clause (1 v 2) adds an entry on each side. If it already exists, the record is still
    // deleted but nothing is added.
    EXPECT_EQ(r.simp.binaryEntries, entries + (binaryExists ? 0u : 2u));
    const ClauseRef four = r.record({1, 2, 3, 4});
    EXPECT_FALSE(r.simp.removeLiteral(four, toLiteral(2), false));
    EXPECT_EQ(r.at(four).size, 3u);
    // Subsumption relies on the signature, so it has to be computed again from the three literals
    // that are left.
    EXPECT_EQ(r.at(four).signature, Simplifier::signatureOf(r.engine.literals(four), 3));
    EXPECT_TRUE(r.simp.propagateUnits());  // sweeps the deleted record
    r.expectInvariants();
    // Both passes must end with the same clauses, with (1 v 2) present once.
    EXPECT_EQ(r.clauses(), (std::vector<DimacsClause>{{1, 2}, {1, 3, 4}}));
  }
}

TEST(SimplifierLoad, DuplicateBinaryWatchesLoadOnceForPreprocessingAndTwiceForInprocessing) {
  for (bool inprocessing : {false, true}) {
    Rig r({{1, 2}, {-1, 3}}, 3);
    // The extra copy of (1 v 2) is put on both sides, as a real binary clause would be, so that
    // the lists stay symmetric.
    r.engine.watches[toLiteral(1)].push_back({toLiteral(2), kNoClause});
    r.engine.watches[toLiteral(2)].push_back({toLiteral(1), kNoClause});
    if (inprocessing)
      r.simp.loadForInprocessing();
    else
      r.simp.loadForPreprocessing();
    EXPECT_EQ(r.simp.binaryLists[toLiteral(1)].size(), inprocessing ? 2u : 1u);
    // Preprocessing keeps two distinct clauses, 4 entries. Inprocessing also keeps the copy, which
    // makes three clauses and 6 entries.
    EXPECT_EQ(r.simp.binaryEntries, inprocessing ? 6u : 4u);
    r.expectInvariants();
  }
}

TEST(SimplifierLoad, PreprocessingKeepsTheFirstOfEachPartnerInWatchOrder) {
  // Binary watches of three literals with interleaved repeats and shared
  // partners: each list keeps its partners once, first occurrence first,
  // and what one literal listed does not hide a partner from the next.
  Rig r({}, 6);
  const Literal a = toLiteral(1), b = toLiteral(-2), c = toLiteral(5);
  const Literal p = toLiteral(3), q = toLiteral(-3), m = toLiteral(6);
  // kNoClause marks a watch as a binary clause, whose partner literal is all there is to store.
  auto binary = [](Literal partner) { return Watch{partner, kNoClause}; };
  r.engine.watches[p] = {binary(b), binary(a), binary(b), binary(c), binary(a), binary(c)};
  r.engine.watches[q] = {binary(a), binary(b), binary(a)};
  r.engine.watches[m] = {binary(c), binary(b), binary(c), binary(a)};
  r.simp.loadForPreprocessing();
  EXPECT_EQ(r.simp.binaryLists[p], (std::vector<Literal>{b, a, c}));
  EXPECT_EQ(r.simp.binaryLists[q], (std::vector<Literal>{a, b}));
  EXPECT_EQ(r.simp.binaryLists[m], (std::vector<Literal>{c, b, a}));
  // The lists keep 3, 2 and 3 partners. The partners' own watches were not filled in, so this is a
  // plain sum and not twice a number of clauses.
  EXPECT_EQ(r.simp.binaryEntries, 8u);
}

TEST(SimplifierLoad, ARecordShortenedToTwoLiteralsBecomesABinaryClause) {
  // The engine may cut a stored clause down to two literals in place,
  // leaving the record's size as it was; both loads must see a binary clause.
  for (bool inprocessing : {false, true}) {
    Rig r({{1, 2, 3, 4}, {-1, -2, 3}, {2, 3, 4}});
    ClauseRecord* learnt = &r.at(r.record({-1, -2, 3}));
    learnt->lbd = 2;
    learnt->literals()[2] = 0;  // now (-1 v -2), size still 3
    // Both pointers go straight into the stored record. This one is read again after the load,
    // which must therefore shorten the record where it stands.
    ClauseRecord* cut = &r.at(r.record({1, 2, 3, 4}));
    cut->literals()[3] = 0;  // now (1 v 2 v 3), size still 4
    if (inprocessing)
      r.simp.loadForInprocessing();
    else
      r.simp.loadForPreprocessing();
    // The clause cut to two literals moves to the binary lists and leaves the stored clauses, so
    // two of the three remain.
    EXPECT_EQ(r.engine.clauses.size(), 2u);
    // The load finds the zero that ends the literals early and corrects the size from 4 to 3.
    EXPECT_EQ(cut->size, 3u);
    EXPECT_TRUE(r.hasBinary(-1, -2));
    EXPECT_TRUE(r.hasBinary(-2, -1));
    r.expectInvariants();
    EXPECT_EQ(r.clauses(), (std::vector<DimacsClause>{{-2, -1}, {1, 2, 3}, {2, 3, 4}}));
  }
}

// 3 and 5 occur in no clause, and protection does not change that. 4 occurs only in a long clause,
// which is enough to count as used.
TEST(SimplifierLoad, UnusedVariablesAreMarkedEliminatedEvenWhenProtected) {
  Rig r({{1, 2}, {1, 2, 4}}, 5);
  r.protect({3});
  r.simp.loadForPreprocessing();
  EXPECT_EQ(r.engine.eliminated[3], 1);
  EXPECT_EQ(r.engine.eliminated[5], 1);
  EXPECT_EQ(r.engine.eliminated[4], 0);
  r.simp.writeBack();
  EXPECT_TRUE(r.engine.watches[toLiteral(3)].empty());
  EXPECT_TRUE(r.engine.watches[toLiteral(-3)].empty());
}

TEST(SimplifierLoad, InprocessingLoadPrintsItsBlockAndWriteBackRestoresTheWatches) {
  Rig r({{1, 2}, {-1, 2, 3}, {1, -2, -3}}, 4);
  r.simp.settings.verbosity = 2;
  testing::internal::CaptureStdout();
  r.simp.loadForInprocessing();
  r.simp.writeBack();
  const auto lines = linesOf(testing::internal::GetCapturedStdout());
  const std::vector<std::string> expected = {
      "c -----------------------------", "c #Used variables        : 3",   "c #Bin clauses           : 1",
      "c #N-nary clauses        : 2",    "c #Total clauses         : 3",   "c -----------------------------",
      "c #Used variables        : 3",    "c #Bin clauses           : 1",   "c #N-nary clauses        : 2",
      "c #Total clauses         : 3",    "c -----------------------------"};
  // The load prints the first six lines and the write-back the other five, without an opening
  // rule. Nothing was simplified in between, so the counts agree.
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(r.engine.eliminated[4], 1);
  // Every stored clause is watched on its first two literals, every binary
  // clause on both sides: the engine can search again.
  for (const ClauseRef c : r.engine.clauses) {
    int found = 0;
    for (Literal l : {r.engine.literals(c)[0], r.engine.literals(c)[1]})
      for (const Watch& w : r.engine.watches[l]) found += w.clause == c;
    // One watch for each of the two literals. A missing one could let the search overlook the
    // clause when it becomes unit or false.
    EXPECT_EQ(found, 2);
  }
  ASSERT_EQ(r.engine.solve({}), kSatisfiable);
  EXPECT_TRUE(satisfies(r.engine.model, {{1, 2}, {-1, 2, 3}, {1, -2, -3}}));
}

// (1 v 2) is given twice but counted once, because this load drops duplicates before it prints.
// The text is compared exactly, and its rule lines are shorter than those of the inprocessing
// block.
TEST(SimplifierLoad, PreprocessingLoadPrintsTheBeforeBlock) {
  Rig r({{1, 2}, {1, 2}, {-1, 2, 3}}, 3);
  r.simp.settings.verbosity = 2;
  testing::internal::CaptureStdout();
  r.simp.loadForPreprocessing();
  const auto lines = linesOf(testing::internal::GetCapturedStdout());
  const std::vector<std::string> expected = {"c ----------------------------", "c Before Preprocessing ",
                                             "c #Used variables        : 3",   "c #Bin clauses           : 1",
                                             "c #N-nary clauses        : 1",   "c #Total clauses         : 2",
                                             "c ----------------------------"};
  EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace pelun::test
