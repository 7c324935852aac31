// The weighted reading (readWeightedWcnf, pelun's): which clauses are hard
// and which soft with what weight, in every dialect, what reaches the sink
// (clauses, triggers, soft clause records with their weights), and the exact
// diagnosis of weights that are not positive integers below 2^64.
#include <gtest/gtest.h>

#include <optional>

#include "input/wcnf_reader.hpp"
#include "tests/support/compress.hpp"
#include "tests/support/fifo.hpp"
#include "tests/support/recording_sink.hpp"
#include "tests/support/test_support.hpp"

namespace pelun::test {
namespace {

enum class Channel { File, Gzip, Pipe };

struct WeightedOutcome {
  bool whole = false;
  uint32_t variableCount = 0;
  std::vector<uint32_t> triggers;
  std::vector<Weight> weights;
  ReadDiagnostics diagnostics;
  std::vector<DimacsClause> clauses;
  // The sink's soft clause records: trigger, weight and literals.
  std::vector<uint32_t> recordTriggers;
  std::vector<Weight> recordWeights;
  std::vector<DimacsClause> recordLiterals;
};

WeightedOutcome readWeighted(const std::string& text, Channel channel = Channel::File) {
  static int counter = 0;
  const std::string name = "weighted_reader_" + std::to_string(counter++) + ".wcnf";
  const std::string bytes = channel == Channel::Gzip ? gzipBytes(text) : text;
  std::optional<FifoFeeder> pipe;
  if (channel == Channel::Pipe) pipe.emplace(name, bytes);
  const std::string path = pipe ? pipe->path() : writeTempFile(name, bytes);
  RecordingSink sink;
  WeightedOutcome out;
  out.weights = {99};  // the reader starts the list afresh
  out.whole = readWeightedWcnf(path, out.variableCount, out.triggers, out.weights, sink, out.diagnostics);
  out.clauses = sink.sortedClauses();
  for (const RecordingSink::SoftRecord& r : sink.soft()) {
    out.recordTriggers.push_back(r.trigger);
    out.recordWeights.push_back(r.weight);
    out.recordLiterals.push_back(r.literals);
  }
  if (!pipe) std::remove(path.c_str());
  return out;
}

constexpr Weight kMax = ~Weight(0);

struct WeightedCase {
  const char* name;
  std::string text;
  std::vector<uint32_t> triggers;
  std::vector<Weight> weights;
  std::vector<DimacsClause> softLiterals;  // each soft clause's own literals, in file order
  std::vector<DimacsClause> clauses;       // all that engine 0 holds, sorted
  uint32_t usedVariables;
  uint32_t largestVariable;
  ReadDiagnostics::Dialect dialect;
};

const std::vector<WeightedCase>& weightedCases() {
  using D = ReadDiagnostics;
  static const std::vector<WeightedCase> cases = {
      {"the top weight is hard, one below it soft, one above it hard", "p wcnf 3 3 10\n10 1 2 0\n9 -1 0\n11 -2 3 0\n",
       {4}, {9}, {{-1}}, {{-2, 3}, {-1, 4}, {1, 2}}, 3, 3, D::Classic},
      {"the issue's example", "p wcnf 2 3 10\n10 1 2 0\n3 -1 0\n5 -2 0\n", {3, 4}, {3, 5}, {{-1}, {-2}},
       {{-2, 4}, {-1, 3}, {1, 2}}, 2, 2, D::Classic},
      {"without a top weight every clause is soft", "p wcnf 2 3\n5 1 0\n100 -1 2 0\n1 2 0\n", {3, 4, 5},
       {5, 100, 1}, {{1}, {-1, 2}, {2}}, {{-1, 2, 4}, {1, 3}, {2, 5}}, 2, 2, D::Classic},
      {"p cnf: every clause soft with weight 1, no weight column", "p cnf 3 2\n1 -2 0\n3 0\n", {4, 5}, {1, 1},
       {{1, -2}, {3}}, {{-2, 1, 4}, {3, 5}}, 3, 3, D::Classic},
      {"p cnf: a clause across lines", "p cnf 3 2\n1 2\n-3 0\n2\n0\n", {4, 5}, {1, 1}, {{1, 2, -3}, {2}},
       {{-3, 1, 2, 4}, {2, 5}}, 3, 3, D::Classic},
      {"weight 0 is dropped, its variables still count", "p wcnf 5 2 10\n0 1 5 0\n3 -1 0\n", {6}, {3}, {{-1}},
       {{-1, 6}}, 5, 5, D::Classic},
      {"weight 0 across lines", "p wcnf 4 2 10\n0 1\n3 0\n2 -1 0\n", {4}, {2}, {{-1}}, {{-1, 4}}, 3, 4,
       D::Classic},
      {"weight 0 in the headerless dialect", "0 1 7 0\nh 2 0\n2 -1 0\n", {8}, {2}, {{-1}}, {{-1, 8}, {2}}, 7, 7,
       D::Headerless},
      {"a weight equal to 2^64 - 1 is accepted", "p wcnf 1 1\n18446744073709551615 1 0\n", {2}, {kMax}, {{1}},
       {{1, 2}}, 1, 1, D::Classic},
      {"top weight 2^64 - 1: equal hard, one below soft",
       "p wcnf 2 2 18446744073709551615\n18446744073709551615 1 2 0\n18446744073709551614 -1 0\n", {3},
       {kMax - 1}, {{-1}}, {{-1, 3}, {1, 2}}, 2, 2, D::Classic},
      {"weights adding up past 2^64",
       "18446744073709551615 1 0\n18446744073709551615 -1 0\n9223372036854775808 2 0\n", {3, 4, 5},
       {kMax, kMax, Weight(1) << 63}, {{1}, {-1}, {2}}, {{-1, 4}, {1, 3}, {2, 5}}, 2, 2, D::Headerless},
      {"a soft clause twice with different weights gives two records", "p wcnf 1 2 100\n3 1 0\n5 1 0\n", {2, 3},
       {3, 5}, {{1}, {1}}, {{1, 2}, {1, 3}}, 1, 1, D::Classic},
      {"headerless: h hard, every weight soft", "h 1 2 0\n4 -1 0\n9 -2 0\n1 2 0\n", {3, 4, 5}, {4, 9, 1},
       {{-1}, {-2}, {2}}, {{-2, 4}, {-1, 3}, {1, 2}, {2, 5}}, 2, 2, D::Headerless},
      {"header and h lines: the top weight is hard, one above it soft",
       "p wcnf 3 4 10\nh 1 3 0\n10 -1 2 0\n4 -2 0\n11 3 0\n", {4, 5}, {4, 11}, {{-2}, {3}},
       {{-2, 4}, {-1, 2}, {1, 3}, {3, 5}}, 3, 3, D::Headerless},
      {"an empty soft clause keeps its weight and makes its trigger true", "p wcnf 1 2 10\n7 0\n10 1 0\n", {2}, {7},
       {{}}, {{1}, {2}}, 1, 1, D::Classic},
      {"an empty soft clause in the headerless dialect", "h 1 2 0\n6 0\n6 -1 0\n", {3, 4}, {6, 6}, {{}, {-1}},
       {{-1, 4}, {1, 2}, {3}}, 2, 2, D::Headerless},
  };
  return cases;
}

TEST(WeightedReader, EveryDialectReachesTheSolverWithItsWeights) {
  for (const WeightedCase& c : weightedCases()) {
    for (Channel channel : {Channel::File, Channel::Gzip, Channel::Pipe}) {
      SCOPED_TRACE(std::string(c.name) + (channel == Channel::File   ? " (file)"
                                          : channel == Channel::Gzip ? " (gzip)"
                                                                     : " (pipe)"));
      const WeightedOutcome out = readWeighted(c.text, channel);
      EXPECT_TRUE(out.whole);
      EXPECT_EQ(out.diagnostics.status, ReadDiagnostics::Ok) << out.diagnostics.message;
      EXPECT_TRUE(out.diagnostics.warnings.empty());
      EXPECT_EQ(out.triggers, c.triggers);
      EXPECT_EQ(out.weights, c.weights);
      EXPECT_EQ(out.clauses, c.clauses);
      // One record per soft clause, in file order, with the trigger and
      // weight the search gets.
      EXPECT_EQ(out.recordTriggers, c.triggers);
      EXPECT_EQ(out.recordWeights, c.weights);
      EXPECT_EQ(out.recordLiterals, c.softLiterals);
      EXPECT_EQ(out.diagnostics.usedVariables, c.usedVariables);
      EXPECT_EQ(out.diagnostics.largestVariable, c.largestVariable);
      EXPECT_EQ(out.diagnostics.dialect, c.dialect);
      // Costs are the weights themselves: no common unit.
      EXPECT_EQ(out.diagnostics.softWeight, 1u);
    }
  }
}

struct MalformedWeightCase {
  std::string text;
  uint32_t line;
  const char* message;  // the whole message
};

TEST(WeightedReader, WeightsThatAreNotPositiveIntegersBelowTwoToThe64AreErrors) {
  const std::vector<MalformedWeightCase> cases = {
      {"p wcnf 2 1 10\n-3 1 0\n", 2, "negative weight"},
      {"p wcnf 2 1\n-1 1 0\n", 2, "negative weight"},
      {"h 1 0\n-5 -1 0\n", 2, "negative weight"},
      {"p wcnf 2 1 10\n1.5 1 0\n", 2, "unexpected '.' in a weight"},
      {"2 1 0\n0.5 -1 0\n", 2, "unexpected '.' in a weight"},
      {"p wcnf 2 1 10\n3e2 1 0\n", 2, "unexpected 'e' in a weight"},
      {"p wcnf 2 1\n18446744073709551616 1 0\n", 2, "a weight does not fit in 64 bits"},
      {"c big\n\n99999999999999999999 1 0\n", 3, "a weight does not fit in 64 bits"},
      {"p wcnf 2 1 18446744073709551616\n1 1 0\n", 1, "the header's top weight does not fit in 64 bits"},
      {"p foo 2 1\n", 1, "expected the header 'p wcnf ...' or 'p cnf ...'"},
      {"p cnf 2 1 5\n1 2 0\n", 1, "unexpected '5' after the header"},
  };
  for (const MalformedWeightCase& c : cases) {
    SCOPED_TRACE(c.text);
    const WeightedOutcome out = readWeighted(c.text);
    EXPECT_FALSE(out.whole);
    EXPECT_EQ(out.diagnostics.status, ReadDiagnostics::Malformed);
    EXPECT_EQ(out.diagnostics.line, c.line);
    EXPECT_EQ(out.diagnostics.message, c.message);
  }
}

// The scanner reads the bytes a buffer at a time: a number cut by the end of
// a buffer must read as one, and one too large for 64 bits must still be
// refused on its line. A clause line lies across the first buffer boundary
// (1 MiB) at every offset, so that each of its characters in turn is the
// first of a buffer.
TEST(WeightedReader, NumbersAcrossBufferBoundaries) {
  const std::string header = "p wcnf 23 2 18446744073709551615\n";
  const std::string clause = "18446744073709551614 -1 23 -2 0\n";
  const std::string tooLarge = "18446744073709551616 -1 23 -2 0\n";
  const std::string rest = "18446744073709551615 1 0\n";
  const size_t boundary = size_t(1) << 20;
  for (size_t cut = 0; cut <= clause.size(); ++cut) {
    SCOPED_TRACE("the clause's character " + std::to_string(cut) + " first in the second buffer");
    // A comment line fills the file up to where the clause must begin.
    std::string padding(boundary - cut - header.size(), 'x');
    padding.front() = 'c';
    padding.back() = '\n';
    const WeightedOutcome out = readWeighted(header + padding + clause + rest);
    EXPECT_TRUE(out.whole) << out.diagnostics.message;
    EXPECT_EQ(out.weights, std::vector<Weight>{kMax - 1});
    EXPECT_EQ(out.recordLiterals, std::vector<DimacsClause>{DimacsClause({-1, 23, -2})});
    EXPECT_EQ(out.clauses.size(), 2u);
    const WeightedOutcome refused = readWeighted(header + padding + tooLarge + rest);
    EXPECT_FALSE(refused.whole);
    EXPECT_EQ(refused.diagnostics.status, ReadDiagnostics::Malformed);
    EXPECT_EQ(refused.diagnostics.line, 3u);
    EXPECT_EQ(refused.diagnostics.message, "a weight does not fit in 64 bits");
  }
}

// Mixed soft weights, which the fixed programs' reading refuses and the
// classic dialect reads as hard, are what the weighted reading is for; the
// same files read both ways.
TEST(WeightedReader, TheFixedProgramsReadTheSameFilesTheirOwnWay) {
  struct Case {
    const char* text;
    size_t weightedSoft;  // soft clauses read with weights
    bool fixedWhole;      // read without weights
    size_t fixedSoft;
  };
  const std::vector<Case> cases = {
      {"p wcnf 3 3 10\n10 1 2 0\n3 -1 0\n5 -2 3 0\n", 2, true, 0},  // 3 and 5 are hard without weights
      {"h 1 0\n2 1 0\n3 -1 0\n", 2, false, 0},                      // different weights refused
      {"p wcnf 2 2\n1 1 0\n7 2 0\n", 2, true, 1},                    // no top weight: only 1 is soft
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const WeightedOutcome weighted = readWeighted(c.text);
    EXPECT_TRUE(weighted.whole);
    EXPECT_EQ(weighted.weights.size(), c.weightedSoft);
    const std::string path = writeTempFile("weighted_reader_fixed.wcnf", c.text);
    RecordingSink sink;
    uint32_t variableCount = 0;
    std::vector<uint32_t> triggers;
    ReadDiagnostics diagnostics;
    EXPECT_EQ(readWcnf(path, variableCount, triggers, sink, InputFormat::Wcnf, diagnostics), c.fixedWhole);
    if (c.fixedWhole) {
      EXPECT_EQ(triggers.size(), c.fixedSoft);
    }
    std::remove(path.c_str());
  }
}

TEST(WeightedReader, UnopenableInputIsReported) {
  RecordingSink sink;
  uint32_t variableCount = 0;
  std::vector<uint32_t> triggers;
  std::vector<Weight> weights;
  ReadDiagnostics diagnostics;
  EXPECT_FALSE(readWeightedWcnf("/nonexistent/file.wcnf", variableCount, triggers, weights, sink, diagnostics));
  EXPECT_EQ(diagnostics.status, ReadDiagnostics::CannotOpen);
  EXPECT_EQ(diagnostics.message, "No such file or directory");
}

}  // namespace
}  // namespace pelun::test

namespace pelun::test {
namespace {

// pelun's reading for the core-boosted search: the first unit soft clause on
// a variable is its own literal (no trigger, no clause for the sink, a
// record with trigger 0); a later unit on the same variable, of either sign,
// and every longer or empty soft clause get a trigger. Only the soft
// literals' variables are protected from simplification.
TEST(WeightedReader, UnitSoftClausesAreTheirOwnLiterals) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<int> softLiterals;  // DIMACS: a unit's literal, or minus a trigger
    std::vector<Weight> weights;
    std::vector<uint32_t> recordTriggers;
    std::vector<DimacsClause> clauses;  // what the sink is handed
    std::vector<uint32_t> frozen;       // protected variables
  };
  const std::vector<Case> cases = {
      {"units, a duplicate, a negation, a longer and an empty soft clause",
       "p wcnf 3 8 100\n100 1 2 0\n5 -1 0\n6 -1 0\n7 1 0\n8 2 3 0\n9 0\n4 3 0\n0 2 0\n",
       {-1, -4, -5, -6, -7, 3},
       {5, 6, 7, 8, 9, 4},
       {0, 4, 5, 6, 7, 0},
       {{-1, 4}, {1, 2}, {1, 5}, {2, 3, 6}, {7}},
       {1, 3, 4, 5, 6, 7}},
      // The solver drops the longer one at once, as satisfied by the unit
      // (tests/front/portfolio_test.cpp).
      {"headerless: a unit soft clause that is also hard, and a longer one it satisfies",
       "h 1 0\n3 1 0\n2 -2 1 0\n",
       {1, -3},
       {3, 2},
       {0, 3},
       {{1}, {3, -2, 1}},
       {1, 3}},
      {"plain CNF: every clause soft with weight 1", "p cnf 2 3\n1 0\n-1 2 0\n1 0\n",
       {1, -3, -4},
       {1, 1, 1},
       {0, 3, 4},
       {{-1, 2, 3}, {1, 4}},
       {1, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = writeTempFile("soft_literals.wcnf", c.text);
    RecordingSink sink;
    uint32_t variableCount = 0;
    std::vector<Literal> softLiterals;
    std::vector<Weight> weights;
    ReadDiagnostics diagnostics;
    ASSERT_TRUE(
        readWeightedSoftLiterals(path, variableCount, softLiterals, weights, sink, diagnostics, kSoftLiteralReading))
        << diagnostics.message;
    std::remove(path.c_str());
    std::vector<int> literals;
    for (Literal l : softLiterals) literals.push_back(int(dimacs(l)));
    EXPECT_EQ(literals, c.softLiterals);
    EXPECT_EQ(weights, c.weights);
    std::vector<uint32_t> triggers;
    std::vector<Weight> recordWeights;
    for (const RecordingSink::SoftRecord& r : sink.soft()) {
      triggers.push_back(r.trigger);
      recordWeights.push_back(r.weight);
    }
    EXPECT_EQ(triggers, c.recordTriggers);
    EXPECT_EQ(recordWeights, c.weights);
    std::vector<DimacsClause> clauses = sink.sortedClauses();
    for (auto& clause : clauses) std::sort(clause.begin(), clause.end(), [](int a, int b) { return std::abs(a) < std::abs(b); });
    std::sort(clauses.begin(), clauses.end());
    std::vector<DimacsClause> expected = c.clauses;
    for (auto& clause : expected) std::sort(clause.begin(), clause.end(), [](int a, int b) { return std::abs(a) < std::abs(b); });
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(clauses, expected);
    EXPECT_EQ(sink.dontTouch(), c.frozen);
  }
}

}  // namespace
}  // namespace pelun::test
