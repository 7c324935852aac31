// The WCNF reader: what it hands to its sink for well-formed input, and the
// exact diagnosis for malformed input.
#include "input/wcnf_reader.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "tests/support/compress.hpp"
#include "tests/support/fifo.hpp"
#include "tests/support/recording_sink.hpp"
#include "tests/support/test_support.hpp"

namespace pelun::test {
namespace {

// How the text reaches the reader: as a file, compressed, or through a pipe
// (which can be read only once, so the reader keeps what it needs).
enum class Channel { File, Gzip, Xz, Bzip2, Pipe, GzipPipe };
// File is listed too, so the comparison with a plain file also checks that reading the same text
// twice gives the same result.
const std::vector<Channel> kChannels = {Channel::File, Channel::Gzip, Channel::Xz,
                                        Channel::Bzip2, Channel::Pipe, Channel::GzipPipe};

// Names the channel in failure traces. The switch has no default, so a compiler that checks enum
// switches can point out a channel added without a name; the final return serves values outside
// the enum.
const char* channelName(Channel channel) {
  switch (channel) {
    case Channel::File:
      return "file";
    case Channel::Gzip:
      return "gzip file";
    case Channel::Xz:
      return "xz file";
    case Channel::Bzip2:
      return "bzip2 file";
    case Channel::Pipe:
      return "pipe";
    case Channel::GzipPipe:
      return "gzip through a pipe";
  }
  return "";
}

// All that one read produced: the return value, the output arguments and copies of what the sink
// recorded, so that it can be compared after the sink is gone.
struct ReadOutcome {
  bool whole = false;
  uint32_t variableCount = 0;
  std::vector<uint32_t> triggers;
  ReadDiagnostics diagnostics;
  std::vector<DimacsClause> clauses;
  uint32_t maxVariable = 0;
  std::vector<RecordingSink::SoftRecord> soft;
  std::vector<uint32_t> dontTouch;  // variables marked
};

// Runs one text through the reader by the chosen channel: encode it, put it in a file or a pipe,
// read it into a fresh RecordingSink and copy the results out. Most tests here go through it, so
// they differ only in text, format and channel.
ReadOutcome readText(const std::string& text, InputFormat format = InputFormat::Wcnf,
                     Channel channel = Channel::File) {
  // Gives every call its own path, which is why the file name in warnings has to be replaced below
  // before two outcomes can be compared.
  static int counter = 0;
  const std::string name = "reader_" + std::to_string(counter++) + ".wcnf";
  std::string bytes = text;
  // Encoding and transport are chosen separately: GzipPipe is compressed here and also piped
  // below.
  if (channel == Channel::Gzip || channel == Channel::GzipPipe) bytes = gzipBytes(text);
  if (channel == Channel::Xz) bytes = xzBytes(text);
  if (channel == Channel::Bzip2) bytes = bzip2Bytes(text);
  const bool piped = channel == Channel::Pipe || channel == Channel::GzipPipe;
  // Filled only for piped channels. It lives at function scope because the pipe must still be
  // there while readWcnf runs.
  std::optional<FifoFeeder> pipe;
  if (piped) pipe.emplace(name, bytes);
  const std::string path = piped ? pipe->path() : writeTempFile(name, bytes);
  RecordingSink sink;
  ReadOutcome out;
  out.whole = readWcnf(path, out.variableCount, out.triggers, sink, format, out.diagnostics);
  // Clauses are compared in sorted order, with the literals in each sorted too, not in file order:
  // the line "10 1 -2 0" is expected as {-2, 1}. Expected tables must be written that way.
  out.clauses = sink.sortedClauses();
  out.maxVariable = sink.maxVariable();
  out.soft = sink.soft();
  out.dontTouch = sink.dontTouch();
  // Only the file written here is removed; the pipe is left to its FifoFeeder.
  if (!piped) std::remove(path.c_str());
  // Warnings name the file; what follows the name must not depend on how
  // the text arrived.
  for (std::string& w : out.diagnostics.warnings)
    if (w.rfind(path, 0) == 0) w = "FILE" + w.substr(path.size());
  return out;
}

// Input the reader accepts, with what it must deliver. The variable count is the header's, even
// when clauses use larger variables, and warnings counts messages, not the lines that caused them.
struct WellFormedCase {
  const char* name;
  const char* text;
  uint32_t variableCount;
  std::vector<uint32_t> triggers;
  std::vector<DimacsClause> clauses;
  size_t warnings;
};

// Shared by the test below and by the channel comparison. In "hard and soft clause" the clauses
// use variables 1 to 3, so the soft line "1 3 0" gets trigger 4 and arrives as {3, 4}. An empty
// soft clause leaves just its trigger, as in {3}. With a header and no h lines, a weight that is
// neither 1 nor the top is taken as hard with a warning, given once however many such weights
// there are.
const std::vector<WellFormedCase>& wellFormedCases() {
  static const std::vector<WellFormedCase> cases = {
      {"only comments and a header", "c hello\n% percent\np wcnf 7 0 10\nc bye\n", 7, {}, {}, 0},
      {"only comments, no header", "c nothing\n", 0, {}, {}, 0},
      {"hard and soft clause", "p wcnf 3 2 10\n10 1 -2 0\n1 3 0\n", 3, {4}, {{-2, 1}, {3, 4}}, 0},
      {"weight 2 is hard (and counted as unsupported)", "p wcnf 1 1 10\n2 1 0\n", 1, {}, {{1}}, 1},
      {"weight equal to top is hard without warning", "p wcnf 2 1 10\n10 1 2 0\n", 2, {}, {{1, 2}}, 0},
      // The header's variables 1 and 2 occur in no clause: the trigger
      // comes right after the variables the clauses use.
      {"empty soft clause makes its trigger true", "p wcnf 2 1 10\n1 0\n", 2, {1}, {{1}}, 0},
      {"empty soft clause, header count used", "p wcnf 2 2 10\n10 1 2 0\n1 0\n", 2, {3}, {{1, 2}, {3}}, 0},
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
      // The solver merges the duplicates and drops the tautology
      // (tests/front/portfolio_test.cpp); the reader hands both on as written.
      {"duplicate literals and a tautology reach the sink as written", "p wcnf 2 2 9\n9 1 1 2 0\n9 1 -1 0\n", 2, {},
       {{-1, 1}, {1, 1, 2}}, 0},
  };
  return cases;
}

TEST(WcnfReader, WellFormedInputReachesTheSolverAsExpected) {
  for (const auto& c : wellFormedCases()) {
    SCOPED_TRACE(c.name);
    ReadOutcome out = readText(c.text);
    EXPECT_TRUE(out.whole);
    EXPECT_EQ(out.diagnostics.status, ReadDiagnostics::Ok);
    EXPECT_EQ(out.variableCount, c.variableCount);
    EXPECT_EQ(out.triggers, c.triggers);
    EXPECT_EQ(out.clauses, c.clauses);
    // Only the number is checked here; the wording is compared between channels further down.
    EXPECT_EQ(out.diagnostics.warnings.size(), c.warnings);
  }
}

// Both lines of weight 1 are soft, so they get triggers 4 and 5 after variables 1 to 3. The marked
// variables are the three problem variables, each of which occurs in a soft clause, and both
// triggers.
TEST(WcnfReader, SoftClausesAreRecordedAndProtected) {
  ReadOutcome out = readText("p wcnf 3 3 10\n10 1 -2 0\n1 3 0\n1 -1 -2 3 0\n");
  EXPECT_EQ(out.triggers, (std::vector<uint32_t>{4, 5}));
  // An assertion that ends the test, because the lines below index both records.
  ASSERT_EQ(out.soft.size(), 2u);
  EXPECT_EQ(out.soft[0].trigger, 4u);
  EXPECT_EQ(out.soft[1].trigger, 5u);
  EXPECT_EQ(out.dontTouch, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
}

// In this format a clause line has no weight and each one is soft: 5 variables and 3 clauses give
// triggers 6, 7 and 8, so the sink grows to 8. The same kind of header is malformed when read as
// Wcnf, as the table of malformed input shows.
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
  // The return value is true only with status Ok, so a contradiction gives false although nothing
  // is malformed.
  EXPECT_FALSE(out.whole);
  EXPECT_EQ(out.diagnostics.status, ReadDiagnostics::Unsatisfiable);
}

// The weight 10 equals the top, so the empty clause is hard and nothing can satisfy it. An empty
// soft clause is accepted instead and only forces its trigger.
TEST(WcnfReader, HardClauseWithoutLiteralsIsUnsatisfiable) {
  ReadOutcome out = readText("p wcnf 2 2 10\n10 1 0\n10 0\n");
  EXPECT_FALSE(out.whole);
  EXPECT_EQ(out.diagnostics.status, ReadDiagnostics::Unsatisfiable);
}

// Input the reader must refuse. The line, counted from 1, is where the error is noticed, which
// need not be where the clause began.
struct MalformedCase {
  const char* text;
  uint32_t line;
  const char* message;  // a part of the message
};

const std::vector<MalformedCase>& malformedCases() {
  static const std::vector<MalformedCase> cases = {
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
      {"p wcnf 2 2 10\nh1 2 0\n", 2, "unexpected '1' after 'h'"},
      {"h 1\nh 2 0\n", 2, "expected a literal, found 'h'"},
      {"h 1 2 0\n2 -1 0\n2 -2 0\nc x\n3 1 0\n", 5, "soft clauses with different weights are not supported"},
      {"10 1 2 0\n1 -1 0\n", 2, "soft clauses with different weights are not supported"},
      {"p wcnf 2 3 10\nh 1 0\n10 2 0\n3 1 0\n4 2 0\n", 5, "soft clauses with different weights are not supported"},
      {"9223372036854775808 1 0\n", 1, "add up to more than 2^63 - 1"},
      {"4611686018427387904 1 0\n4611686018427387904 2 0\n", 2, "add up to more than 2^63 - 1"},
      {"p wcnf 2 2 10\n10 1 2 0\n\n\n1 x 0\n", 5, "expected a literal, found 'x'"},
  };
  return cases;
}

TEST(WcnfReader, MalformedInputIsDiagnosedWithItsLine) {
  for (const auto& c : malformedCases()) {
    SCOPED_TRACE(c.text);
    ReadOutcome out = readText(c.text);
    EXPECT_FALSE(out.whole);
    EXPECT_EQ(out.diagnostics.status, ReadDiagnostics::Malformed);
    EXPECT_EQ(out.diagnostics.line, c.line);
    // Searches for a part of the message, so an entry need not repeat its full wording.
    EXPECT_NE(out.diagnostics.message.find(c.message), std::string::npos) << out.diagnostics.message;
  }
}

TEST(WcnfReader, UnopenableInputIsReported) {
  for (const char* path : {"/nonexistent/file.wcnf", "/tmp"}) {
    // Calls the reader directly, since readText would first create the file that must not be
    // there.
    RecordingSink sink;
    uint32_t variableCount = 0;
    std::vector<uint32_t> triggers;
    ReadDiagnostics diagnostics;
    EXPECT_FALSE(readWcnf(path, variableCount, triggers, sink, InputFormat::Wcnf, diagnostics));
    EXPECT_EQ(diagnostics.status, ReadDiagnostics::CannotOpen) << path;
  }
}

// Like WellFormedCase, but with the reader's account of the file. usedVariables comes from the
// clauses and largestVariable also takes in the header's count, so a header of 100 over clauses up
// to 3 gives 3 and 100. softWeight is the weight the soft clauses share, or 1 if there are none.
struct DialectCase {
  const char* name;
  const char* text;
  std::vector<uint32_t> triggers;
  std::vector<DimacsClause> clauses;
  uint32_t maxVariable;  // the sink's size: the variables used, then the triggers
  ReadDiagnostics::Dialect dialect;
  uint32_t usedVariables;
  uint32_t largestVariable;
  uint64_t softWeight;
};

// The dialect follows the h lines and not just the header: a file with both counts as Headerless,
// though its top weight still marks hard clauses. Without h lines a header makes it Classic.
const std::vector<DialectCase>& dialectCases() {
  using D = ReadDiagnostics;
  // The sink's size is the variables used plus one trigger for each soft clause. With variable 7
  // in the second soft clause, the triggers are 8 and 9 and the size is 9. Lines of weight 0 add
  // nothing: the 5 in "0 5 0" leaves usedVariables at 2. Equal weights of 5 still give one trigger
  // per clause, and the 5 is reported once as softWeight.
  static const std::vector<DialectCase> cases = {
      {"empty file", "", {}, {}, 0, D::Headerless, 0, 0, 1},
      {"only comments", "c a\nc b\n", {}, {}, 0, D::Headerless, 0, 0, 1},
      {"only hard clauses", "h 1 -2 0\nh 2 3 0\n", {}, {{-2, 1}, {2, 3}}, 3, D::Headerless, 3, 3, 1},
      {"only soft clauses of weight 1", "1 1 0\n1 -1 0\n", {2, 3}, {{-1, 3}, {1, 2}}, 3, D::Headerless, 1, 1, 1},
      {"comments anywhere, h lines before and after soft lines",
       "c start\nh 1 2 0\nc middle\n1 -1 0\nh -2 3 0\n1 -3 0\nc end\n", {4, 5},
       {{-3, 5}, {-2, 3}, {-1, 4}, {1, 2}}, 5, D::Headerless, 3, 3, 1},
      // Triggers are numbered above variable 7, which the first soft clause
      // cannot know about.
      {"a soft clause uses a variable larger than any before it", "h 1 2 0\n1 -1 0\n1 7 0\nh -7 2 0\n", {8, 9},
       {{-7, 2}, {-1, 8}, {1, 2}, {7, 9}}, 9, D::Headerless, 7, 7, 1},
      {"equal soft weights above 1", "h 1 2 0\n5 -1 0\n5 -2 0\n", {3, 4}, {{-2, 4}, {-1, 3}, {1, 2}}, 4,
       D::Headerless, 2, 2, 5},
      {"weighted empty soft clause", "h 1 2 0\n4 0\n4 -1 0\n", {3, 4}, {{-1, 4}, {1, 2}, {3}}, 4, D::Headerless,
       2, 2, 4},
      {"weight 0 lines cost nothing and have no weight to differ", "0 1 2 0\n3 1 0\n0 5 0\n3 -1 2 0\n", {3, 4},
       {{-1, 2, 4}, {1, 3}}, 4, D::Headerless, 2, 2, 3},
      {"blanks around h, clause spanning lines", "  h\t1\n 2 0\n\t1 -1\t0\r\n", {3}, {{-1, 3}, {1, 2}}, 3,
       D::Headerless, 2, 2, 1},
      {"header and h lines: a header count above the clauses costs nothing, top weight is hard",
       "p wcnf 100 3 10\nh 1 2 0\n10 -1 3 0\n2 -2 0\n", {4}, {{-2, 4}, {-1, 3}, {1, 2}}, 4, D::Headerless, 3,
       100, 2},
      {"classic: a header count above the clauses costs nothing", "p wcnf 1000000 2 10\n10 1 2 0\n1 -1 0\n", {3},
       {{-1, 3}, {1, 2}}, 3, D::Classic, 2, 1000000, 1},
      {"classic: header count used, triggers follow it", "p wcnf 3 2 10\n10 1 -2 0\n1 3 0\n", {4},
       {{-2, 1}, {3, 4}}, 4, D::Classic, 3, 3, 1},
      {"classic: a variable above the header before the first soft clause", "p wcnf 2 1 10\n10 1 5 0\n1 2 0\n",
       {6}, {{1, 5}, {2, 6}}, 6, D::Classic, 5, 5, 1},
  };
  return cases;
}

// Compares the clauses and also the diagnostics that describe the file.
TEST(WcnfReader, BothDialectsReachTheSolverAsExpected) {
  for (const auto& c : dialectCases()) {
    SCOPED_TRACE(c.name);
    ReadOutcome out = readText(c.text);
    EXPECT_TRUE(out.whole);
    EXPECT_EQ(out.diagnostics.status, ReadDiagnostics::Ok) << out.diagnostics.message;
    // Applies to the whole table, so a case that is read with a warning belongs in
    // wellFormedCases.
    EXPECT_TRUE(out.diagnostics.warnings.empty());
    EXPECT_EQ(out.triggers, c.triggers);
    EXPECT_EQ(out.clauses, c.clauses);
    EXPECT_EQ(out.maxVariable, c.maxVariable);
    EXPECT_EQ(out.diagnostics.dialect, c.dialect);
    EXPECT_EQ(out.diagnostics.usedVariables, c.usedVariables);
    EXPECT_EQ(out.diagnostics.largestVariable, c.largestVariable);
    EXPECT_EQ(out.diagnostics.softWeight, c.softWeight);
    // Works because each case with a header starts with it. A case with a comment before its
    // header would need another test here. The empty text is covered, as its first character is
    // the terminating null.
    EXPECT_EQ(out.diagnostics.hasHeader, c.text[0] == 'p');
    EXPECT_EQ(out.variableCount, out.diagnostics.headerVariables);
  }
}

// Everything the reader does, for every table above, is the same whether the
// text comes from a file, compressed, or through a pipe.
TEST(WcnfReader, CompressedAndPipedInputReadsLikeTheFile) {
  // Holds bare pointers, which stay valid because they point to string literals.
  std::vector<const char*> texts;
  for (const auto& c : wellFormedCases()) texts.push_back(c.text);
  for (const auto& c : malformedCases()) texts.push_back(c.text);
  for (const auto& c : dialectCases()) texts.push_back(c.text);
  texts.push_back("p wcnf 2 3 10\n10 1 0\n10 -1 0\n10 x 0\n");  // a contradiction stops reading
  for (const char* text : texts) {
    // The plain file is only the reference: whether its outcome is right is checked by the tests
    // above, and here the channels must agree with it.
    const ReadOutcome expected = readText(text);
    for (Channel channel : kChannels) {
      SCOPED_TRACE(std::string(channelName(channel)) + ": " + text);
      const ReadOutcome out = readText(text, InputFormat::Wcnf, channel);
      EXPECT_EQ(out.whole, expected.whole);
      EXPECT_EQ(out.diagnostics.status, expected.diagnostics.status);
      EXPECT_EQ(out.diagnostics.line, expected.diagnostics.line);
      // Compared as it stands, although each read has its own path, so the message must not
      // contain the file name. Warnings do, and readText has replaced it there.
      EXPECT_EQ(out.diagnostics.message, expected.diagnostics.message);
      EXPECT_EQ(out.diagnostics.warnings, expected.diagnostics.warnings);
      EXPECT_EQ(out.diagnostics.dialect, expected.diagnostics.dialect);
      EXPECT_EQ(out.diagnostics.largestVariable, expected.diagnostics.largestVariable);
      EXPECT_EQ(out.diagnostics.usedVariables, expected.diagnostics.usedVariables);
      EXPECT_EQ(out.diagnostics.softWeight, expected.diagnostics.softWeight);
      EXPECT_EQ(out.variableCount, expected.variableCount);
      EXPECT_EQ(out.triggers, expected.triggers);
      EXPECT_EQ(out.clauses, expected.clauses);
      EXPECT_EQ(out.maxVariable, expected.maxVariable);
      EXPECT_EQ(out.dontTouch, expected.dontTouch);
    }
  }
}

TEST(WcnfReader, CorruptCompressedInputIsAnErrorOfTheWholeFile) {
  const std::string good = gzipBytes("p wcnf 2 2 10\n10 1 2 0\n1 -1 0\n");
  // Dropping four bytes removes only the length field at the end of the gzip trailer, so the
  // compressed data and its checksum are intact and the input must still be refused. The other
  // case adds bytes after a complete stream.
  for (const std::string& bytes : {good.substr(0, good.size() - 4), good + "trailing"}) {
    // The fixed name can be used twice because each round removes its file before the next begins.
    const std::string path = writeTempFile("reader_corrupt.wcnf.gz", bytes);
    RecordingSink sink;
    uint32_t variableCount = 0;
    std::vector<uint32_t> triggers;
    ReadDiagnostics diagnostics;
    EXPECT_FALSE(readWcnf(path, variableCount, triggers, sink, InputFormat::Wcnf, diagnostics));
    EXPECT_EQ(diagnostics.status, ReadDiagnostics::Malformed);
    EXPECT_EQ(diagnostics.line, 0u);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix and
    // leaves the rest of the message open, which may differ between the two cases.
    EXPECT_EQ(diagnostics.message.rfind("the gzip data ", 0), 0u) << diagnostics.message;
    EXPECT_TRUE(sink.sortedClauses().empty());  // found before anything was loaded
    std::remove(path.c_str());
  }
}

}  // namespace
}  // namespace pelun::test
