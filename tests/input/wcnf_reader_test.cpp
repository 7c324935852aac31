// The WCNF reader: what reaches the solver for well-formed input, and the
// exact diagnosis for malformed input.
#include "input/wcnf_reader.hpp"

#include <gtest/gtest.h>

#include "tests/support/test_support.hpp"

namespace pelun::test {
namespace {

struct ReadOutcome {
  bool whole = false;
  uint32_t variableCount = 0;
  std::vector<uint32_t> triggers;
  ReadDiagnostics diagnostics;
  std::vector<DimacsClause> clauses;
  uint32_t maxVariable = 0;
  std::vector<SoftClauseRecord> soft;
  std::vector<uint32_t> dontTouch;  // variables marked
};

ReadOutcome readText(const std::string& text, InputFormat format = InputFormat::Wcnf) {
  static int counter = 0;
  const std::string path = writeTempFile("reader_" + std::to_string(counter++) + ".wcnf", text);
  PortfolioSolver solver(1);
  ReadOutcome out;
  out.whole = readWcnf(path, out.variableCount, out.triggers, solver, format, out.diagnostics);
  out.clauses = dumpClauses(*solver.engines[0]);
  out.maxVariable = solver.engines[0]->maxVariable;
  for (const SoftClauseRecord& r : solver.softClauses) {
    SoftClauseRecord copy{r.trigger, nullptr};
    out.soft.push_back(copy);
  }
  const auto& marks = solver.simplifiers[0]->dontTouch;
  for (uint32_t v = 0; v < marks.size(); ++v)
    if (marks[v]) out.dontTouch.push_back(v);
  std::remove(path.c_str());
  return out;
}

struct WellFormedCase {
  const char* name;
  const char* text;
  uint32_t variableCount;
  std::vector<uint32_t> triggers;
  std::vector<DimacsClause> clauses;
  size_t warnings;
};

TEST(WcnfReader, WellFormedInputReachesTheSolverAsExpected) {
  const std::vector<WellFormedCase> cases = {
      {"only comments and a header", "c hello\n% percent\np wcnf 7 0 10\nc bye\n", 7, {}, {}, 0},
      {"only comments, no header", "c nothing\n", 0, {}, {}, 0},
      {"hard and soft clause", "p wcnf 3 2 10\n10 1 -2 0\n1 3 0\n", 3, {4}, {{-2, 1}, {3, 4}}, 0},
      {"weight 2 is hard (and counted as unsupported)", "p wcnf 1 1 10\n2 1 0\n", 1, {}, {{1}}, 1},
      {"weight equal to top is hard without warning", "p wcnf 2 1 10\n10 1 2 0\n", 2, {}, {{1, 2}}, 0},
      {"empty soft clause makes its trigger true", "p wcnf 2 1 10\n1 0\n", 2, {3}, {{3}}, 0},
      {"a lone 0 line is ignored", "p wcnf 2 1 10\n10 1 2 0\n%\n0\n", 2, {}, {{1, 2}}, 0},
      {"weight 0 line is ignored", "p wcnf 2 1 10\n0 1 2 0\n", 2, {}, {}, 0},
      {"extra spaces", "p  wcnf  2  1  10 \n  10   1  2   0   \n", 2, {}, {{1, 2}}, 0},
      {"tabs and CRLF", "p wcnf 2 1 5\r\n5\t1\t-2\t0\r\n", 2, {}, {{-2, 1}}, 0},
      {"empty lines", "\n\np wcnf 2 1 5\n\n5 1 2 0\n\n", 2, {}, {{1, 2}}, 0},
      {"clause spanning lines", "p wcnf 3 1 5\n5 1 2\n3\n0\n", 3, {}, {{1, 2, 3}}, 0},
      {"last line without newline", "p wcnf 2 1 10\n10 1 2 0", 2, {}, {{1, 2}}, 0},
      {"clause cut off by the end", "p wcnf 2 1 10\n10 1 2 0\n10 1 -2", 2, {}, {{1, 2}}, 1},
      {"variable above the header grows the solver", "p wcnf 2 1 10\n10 1 5 0\n1 2 0\n", 2, {6},
       {{1, 5}, {2, 6}}, 0},
      {"no top weight: every weight but 1 is unsupported", "p wcnf 2 2\n5 1 0\n1 2 0\n", 2, {3}, {{1}, {2, 3}}, 1},
      {"two unsupported weights, one warning", "p wcnf 2 3 10\n5 1 2 0\n7 -1 2 0\n1 1 0\n", 2, {3},
       {{-1, 2}, {1, 2}, {1, 3}}, 1},
      {"no header at all (so no top weight)", "10 1 2 0\n1 -1 0\n", 0, {3}, {{-1, 3}, {1, 2}}, 1},
      {"duplicate literals collapse, tautology vanishes", "p wcnf 2 2 9\n9 1 1 2 0\n9 1 -1 0\n", 2, {}, {{1, 2}},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReadOutcome out = readText(c.text);
    EXPECT_TRUE(out.whole);
    EXPECT_EQ(out.diagnostics.status, ReadDiagnostics::Ok);
    EXPECT_EQ(out.variableCount, c.variableCount);
    EXPECT_EQ(out.triggers, c.triggers);
    EXPECT_EQ(out.clauses, c.clauses);
    EXPECT_EQ(out.diagnostics.warnings.size(), c.warnings);
  }
}

TEST(WcnfReader, SoftClausesAreRecordedAndProtected) {
  ReadOutcome out = readText("p wcnf 3 3 10\n10 1 -2 0\n1 3 0\n1 -1 -2 3 0\n");
  EXPECT_EQ(out.triggers, (std::vector<uint32_t>{4, 5}));
  ASSERT_EQ(out.soft.size(), 2u);
  EXPECT_EQ(out.soft[0].trigger, 4u);
  EXPECT_EQ(out.soft[1].trigger, 5u);
  EXPECT_EQ(out.dontTouch, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
}

TEST(WcnfReader, SoftCnfGivesEveryLineAReservedTrigger) {
  ReadOutcome out = readText("p cnf 5 3\n1 2 0\n-3 0\n4 5 -1 0\n", SoftCnf);
  EXPECT_TRUE(out.whole);
  EXPECT_EQ(out.variableCount, 5u);
  EXPECT_EQ(out.maxVariable, 8u);
  EXPECT_EQ(out.triggers, (std::vector<uint32_t>{6, 7, 8}));
}

TEST(WcnfReader, ContradictionStopsReading) {
  // The third line would be an error if it were read.
  ReadOutcome out = readText("p wcnf 2 3 10\n10 1 0\n10 -1 0\n10 x 0\n");
  EXPECT_FALSE(out.whole);
  EXPECT_EQ(out.diagnostics.status, ReadDiagnostics::Unsatisfiable);
}

TEST(WcnfReader, HardClauseWithoutLiteralsIsUnsatisfiable) {
  ReadOutcome out = readText("p wcnf 2 2 10\n10 1 0\n10 0\n");
  EXPECT_FALSE(out.whole);
  EXPECT_EQ(out.diagnostics.status, ReadDiagnostics::Unsatisfiable);
}

struct MalformedCase {
  const char* text;
  uint32_t line;
  const char* message;  // a part of the message
};

TEST(WcnfReader, MalformedInputIsDiagnosedWithItsLine) {
  const std::vector<MalformedCase> cases = {
      {"p wcnf 2 1 10\n10 1a 0\n", 2, "unexpected 'a' in a literal"},
      {"p wcnf 2 1 10\n10 --1 0\n", 2, "expected a digit after '-'"},
      {"p wcnf 2 1 10\n10 1 - 2 0\n", 2, "expected a digit after '-'"},
      {"p wcnf 2 1 10\n10 1-2 0\n", 2, "unexpected '-' in a literal"},
      {"p wcnf 2 1 10\n10 99999999999999999999 0\n", 2, "does not fit"},
      {"p wcnf 2 1 10\n10 134217729 0\n", 2, "exceeds the limit"},
      {"p wcnf 999999999 1 10\n", 1, "exceeds the limit"},
      {"p wcnf x 1 10\n", 1, "expected the header's variable count"},
      {"p wcnf 3 y 10\n", 1, "expected the header's clause count"},
      {"p wcnf 3 1 1z\n", 1, "unexpected 'z' in the header's top weight"},
      {"p wcnf 3 1 10 7\n", 1, "unexpected '7' after the header"},
      {"p cnf 3 1\n1 2 0\n", 1, "expected the header 'p wcnf ...'"},
      {"p wcnf 2 1 10\np wcnf 2 1 10\n", 2, "second header"},
      {"10 1 0\np wcnf 2 1 10\n", 2, "header line after the first clause"},
      {"p wcnf 2 2 10\n1 1 0\n10 3 0\n", 3, "would collide"},
      {"p wcnf 2 2 10\n10 1 0 2 0\n", 2, "after the terminating 0"},
      {"p wcnf 2 2 10\n-10 1 0\n", 2, "negative weight"},
      {"p wcnf 2 2 10\n10 -0\n", 2, "malformed literal -0"},
      {"p wcnf 2 2 10\nh 1 2 0\n", 2, "expected a weight, found 'h'"},
      {"p wcnf 2 2 10\n10 1 2 0\n\n\n1 x 0\n", 5, "expected a literal, found 'x'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ReadOutcome out = readText(c.text);
    EXPECT_FALSE(out.whole);
    EXPECT_EQ(out.diagnostics.status, ReadDiagnostics::Malformed);
    EXPECT_EQ(out.diagnostics.line, c.line);
    EXPECT_NE(out.diagnostics.message.find(c.message), std::string::npos) << out.diagnostics.message;
  }
}

TEST(WcnfReader, UnopenableInputIsReported) {
  for (const char* path : {"/nonexistent/file.wcnf", "/tmp"}) {
    PortfolioSolver solver(1);
    uint32_t variableCount = 0;
    std::vector<uint32_t> triggers;
    ReadDiagnostics diagnostics;
    EXPECT_FALSE(readWcnf(path, variableCount, triggers, solver, InputFormat::Wcnf, diagnostics));
    EXPECT_EQ(diagnostics.status, ReadDiagnostics::CannotOpen) << path;
  }
}

}  // namespace
}  // namespace pelun::test
