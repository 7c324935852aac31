// Both programs on the input a user brings: both WCNF dialects, equal soft
// weights above 1, compressed files, standard input and pipes, and a header
// that announces far more variables than the clauses use. Every optimum is
// checked against the file's clauses as tests/support/wcnf_text.hpp reads
// them, with their weights.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <random>
#include <sstream>

#include "tests/support/compress.hpp"
#include "tests/support/process.hpp"
#include "tests/support/test_support.hpp"
#include "tests/support/wcnf_text.hpp"

namespace pelun::test {
namespace {

const std::vector<std::string> kPrograms = {PELUN_SEQ1, PELUN_SEQ2};
// pelun reads through the same reader; where a test compares a program only
// with itself and with the clauses, it runs too.
const std::vector<std::string> kAllPrograms = {PELUN_SEQ1, PELUN_SEQ2, PELUN_PELUN};

std::string fixture(const std::string& bytes, const std::string& suffix = ".wcnf") {
  static int counter = 0;
  return writeTempFile("input_" + std::to_string(counter++) + suffix, bytes);
}

std::string programName(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

bool commandExists(const std::string& command) {
  return runProcess("/bin/sh", {"-c", "command -v " + command + " >/dev/null"}).status == 0;
}

// The program reading the file through a shell pipe, as `cat FILE | PROGRAM -`
// or `COMMAND < FILE | PROGRAM -`.
ProcessResult runPiped(const std::string& program, const std::string& path, const std::string& command = "cat") {
  return runProcess("/bin/sh", {"-c", command + " < \"$1\" | \"$0\" -", program, path});
}

ProcessResult runOnStandardInput(const std::string& program, const std::string& path) {
  ProcessOptions options;
  options.standardInput = path;
  return runProcess(program, {"-"}, options);
}

// What follows the three banner lines.
std::vector<std::string> answer(const ProcessResult& r) {
  std::vector<std::string> out = lines(r.out);
  out.erase(out.begin(), out.begin() + std::min<size_t>(3, out.size()));
  return out;
}

bool has(const ProcessResult& r, const std::string& line) {
  for (const auto& l : lines(r.out))
    if (l == line) return true;
  return false;
}

std::vector<uint64_t> costs(const ProcessResult& r) {
  std::vector<uint64_t> out;
  for (const auto& l : lines(r.out))
    if (l.rfind("o ", 0) == 0) out.push_back(std::stoull(l.substr(2)));
  return out;
}

Model parseModel(const ProcessResult& r) {
  Model model;
  for (const auto& l : lines(r.out)) {
    if (l.rfind("v ", 0) != 0) continue;
    std::istringstream in(l.substr(2));
    for (int64_t x; in >> x;) {
      const uint32_t v = uint32_t(x < 0 ? -x : x);
      if (model.size() <= v) model.resize(v + 1, 0);
      model[v] = toLiteral(int(x));
    }
  }
  return model;
}

// An optimum run: costs fall strictly, the verdict repeats the last cost,
// the model satisfies every hard clause and its soft clauses weigh the cost.
void expectOptimum(const ProcessResult& r, const std::string& text, uint64_t optimum) {
  ASSERT_EQ(r.status, 10) << r.out;
  ASSERT_TRUE(has(r, "s OPTIMUM FOUND")) << r.out;
  const std::vector<uint64_t> c = costs(r);
  ASSERT_GE(c.size(), 2u) << r.out;
  EXPECT_EQ(c.back(), optimum);
  EXPECT_EQ(c[c.size() - 2], c.back());
  for (size_t i = 1; i + 1 < c.size(); ++i) EXPECT_LT(c[i], c[i - 1]);
  const WcnfText clauses = parseWcnfText(text);
  const Model model = parseModel(r);
  for (const auto& h : clauses.hard) EXPECT_TRUE(satisfiedBy(model, h)) << "a hard clause is violated\n" << r.out;
  uint64_t weight = 0;
  for (size_t i = 0; i < clauses.soft.size(); ++i)
    if (!satisfiedBy(model, clauses.soft[i])) weight += clauses.softWeights[i];
  EXPECT_EQ(weight, optimum) << r.out;
}

constexpr int64_t kAsTheFixedPrograms = INT64_MIN;

struct DialectCase {
  const char* name;
  const char* text;
  int64_t optimum;  // -1: unsatisfiable, -2: an error on line errorLine
  uint32_t errorLine;
  // pelun keeps every soft clause's weight: where that changes the answer.
  int64_t pelunOptimum = kAsTheFixedPrograms;
};

const std::vector<DialectCase> kDialectCases = {
    {"empty file", "", 0, 0},
    {"only comments", "c nothing\nc here\n", 0, 0},
    {"only hard clauses", "h 1 2 0\nh -1 0\n", 0, 0},
    {"only hard clauses, contradicting", "h 1 0\nc\nh -1 0\n", -1, 0},
    {"comments anywhere, h lines before and after soft lines", "c a\nh 1 2 0\nc b\n1 -1 0\nh -2 3 0\n1 -3 0\nc z\n", 1,
     0},
    {"a soft clause uses a variable larger than any before it", "h 1 2 0\n1 -1 0\n1 7 0\nh -7 2 0\n1 -2 0\n", 1, 0},
    {"equal soft weights 5", "h 1 2 0\n5 -1 0\n5 -2 0\n5 3 0\nh -3 -1 0\n", 5, 0},
    {"weighted empty soft clause", "h 1 0\n6 0\n6 -1 0\n", 12, 0},
    {"header with h lines, top weight hard", "p wcnf 3 3 10\nh 1 0\n10 -1 2 0\n4 -2 0\n", 4, 0},
    {"classic file, unchanged", "p wcnf 3 4 10\n10 1 2 0\n10 -1 3 0\n1 -3 0\n1 -2 0\n", 1, 0},
    {"mixed soft weights", "h 1 0\n2 1 0\nc\n3 -1 0\n", -2, 4, 3},
    {"mixed soft weights after an h line", "3 1 0\nh 1 2 0\n3 2 0\n1 -2 0\n", -2, 4, 1},
};

void expectCase(const DialectCase& c, const ProcessResult& r, const std::string& shownPath) {
  if (c.optimum == -1) {
    EXPECT_EQ(r.status, 20) << r.out;
    EXPECT_TRUE(has(r, "s UNSATISFIABLE")) << r.out;
    EXPECT_TRUE(costs(r).empty()) << r.out;
  } else if (c.optimum == -2) {
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(answer(r), (std::vector<std::string>{"c error: " + shownPath + ":" + std::to_string(c.errorLine) +
                                                       ": soft clauses with different weights are not supported",
                                                   "s UNKNOWN"}));
  } else {
    expectOptimum(r, c.text, uint64_t(c.optimum));
  }
}

TEST(Input, BothDialectsFromFilesStandardInputAndPipes) {
  for (const DialectCase& fixed : kDialectCases) {
    const std::string path = fixture(fixed.text);
    for (const std::string& program : kAllPrograms) {
      SCOPED_TRACE(programName(program) + ": " + fixed.name);
      DialectCase c = fixed;
      if (program == PELUN_PELUN && c.pelunOptimum != kAsTheFixedPrograms) c.optimum = c.pelunOptimum;
      const ProcessResult file = runProcess(program, {path});
      expectCase(c, file, path);
      if (c.optimum >= 0) {
        EXPECT_TRUE(has(file, "c verified: hard clauses satisfied, cost " + std::to_string(c.optimum))) << file.out;
      }
      // Standard input, a regular file behind it or a pipe: the same
      // answer, but the input cannot be read again for the self-check.
      for (const ProcessResult& r : {runOnStandardInput(program, path), runPiped(program, path)}) {
        expectCase(c, r, "-");
        if (c.optimum < 0) continue;
        std::vector<std::string> expected = answer(file);
        for (std::string& l : expected)
          if (l.rfind("c verified: ", 0) == 0) l = "c verification skipped: standard input cannot be read again";
        EXPECT_EQ(answer(r), expected);
      }
    }
    std::remove(path.c_str());
  }
}

struct Compressor {
  const char* suffix;
  const char* name;     // as error messages call it
  const char* command;  // the same compression from the command line
  std::string (*compress)(const std::string&);
};
const std::vector<Compressor> kCompressors = {
    {".gz", "gzip", "gzip -c", gzipBytes}, {".xz", "xz", "xz -c", xzBytes}, {".bz2", "bzip2", "bzip2 -c", bzip2Bytes}};

// A compressed file gives exactly the output of the plain file (the solver
// sees the same clauses in the same order); through a pipe, that of the
// plain file on standard input.
TEST(Input, CompressedInputAnswersLikeThePlainFile) {
  std::vector<std::string> texts;
  for (const DialectCase& c : kDialectCases)
    if (c.optimum >= -1) texts.push_back(c.text);
  for (uint64_t seed = 1; seed <= 6; ++seed) texts.push_back(randomWcnf(12, 20, 15, seed * 7919).text());
  for (const std::string& text : texts) {
    const std::string plain = fixture(text);
    for (const std::string& program : kAllPrograms) {
      const ProcessResult expected = runProcess(program, {plain});
      const ProcessResult expectedPiped = runOnStandardInput(program, plain);
      for (const Compressor& z : kCompressors) {
        SCOPED_TRACE(programName(program) + ", " + z.suffix + ":\n" + text);
        const std::string path = fixture(z.compress(text), z.suffix);
        const ProcessResult r = runProcess(program, {path});
        EXPECT_EQ(r.status, expected.status);
        EXPECT_EQ(r.out, expected.out);
        if (commandExists(z.name)) {
          const ProcessResult piped = runPiped(program, plain, z.command);
          EXPECT_EQ(piped.status, expectedPiped.status);
          EXPECT_EQ(piped.out, expectedPiped.out);
        }
        std::remove(path.c_str());
      }
    }
    std::remove(plain.c_str());
  }
}

TEST(Input, CorruptCompressedInputIsAnError) {
  const std::string text = "p wcnf 3 3 10\n10 1 2 0\n1 -1 0\n1 -2 3 0\n";
  for (const Compressor& z : kCompressors) {
    const std::string good = z.compress(text);
    const std::string path = fixture(good.substr(0, good.size() - 5), z.suffix);
    const std::string name = z.name;
    for (const std::string& program : kAllPrograms) {
      SCOPED_TRACE(programName(program) + ", " + z.suffix);
      const ProcessResult r = runProcess(program, {path});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(answer(r),
                (std::vector<std::string>{"c error: " + path + ": the " + name + " data ends too early", "s UNKNOWN"}));
      const ProcessResult piped = runPiped(program, path);
      EXPECT_EQ(piped.status, 0);
      EXPECT_EQ(answer(piped),
                (std::vector<std::string>{"c error: -: the " + name + " data ends too early", "s UNKNOWN"}));
    }
    std::remove(path.c_str());
  }
}

// The random instances of the programs' brute-force table, written in the
// headerless dialect with "h" lines between the soft ones and a common soft
// weight, give the classic file's optimum times that weight.
TEST(Input, HeaderlessDialectAgreesWithTheClassicFileAndBruteForce) {
  for (uint64_t seed = 1; seed <= 220; ++seed) {
    const uint32_t n = 3 + seed % 14;
    const uint32_t hard = uint32_t((seed % 5) * n + seed % 3);
    const Wcnf w = randomWcnf(n, hard, 1 + uint32_t(seed % 17), seed * 104729);
    const auto expected = bruteForceMaxSat(w);
    const uint64_t weight = seed % 3 == 0 ? 1 : seed % 3 == 1 ? 2 : 7;
    std::string text = "c seed " + std::to_string(seed) + "\n";
    auto line = [&](const std::string& head, const DimacsClause& c) {
      text += head;
      for (int x : c) {
        text += ' ';
        text += std::to_string(x);
      }
      text += " 0\n";
    };
    for (size_t i = 0; i < std::max(w.hard.size(), w.soft.size()); ++i) {
      if (i < w.soft.size()) line(std::to_string(weight), w.soft[i]);
      if (i < w.hard.size()) line("h", w.hard[i]);
    }
    const std::string headerless = fixture(text);
    const std::string classic = fixture(w.text());
    for (const std::string& program : kAllPrograms) {
      SCOPED_TRACE(programName(program) + " seed " + std::to_string(seed));
      const ProcessResult r = runProcess(program, {headerless});
      const ProcessResult c = runProcess(program, {classic});
      if (!expected) {
        EXPECT_EQ(r.status, 20) << r.out;
        EXPECT_EQ(c.status, 20) << c.out;
        continue;
      }
      expectOptimum(r, text, *expected * weight);
      ASSERT_FALSE(costs(c).empty()) << c.out;
      EXPECT_EQ(costs(c).back() * weight, costs(r).back());
    }
    std::remove(headerless.c_str());
    std::remove(classic.c_str());
  }
}

// A header that announces 2^27 - 1 variables for two clauses once made the
// programs allocate state for every one of them (about 15 GB). Under a 1 GiB
// address-space limit they must still answer; the first program prints the
// announced variables that no clause uses as false, the second leaves them out.
TEST(Input, AHeaderCountFarAboveTheClausesCostsNoMemory) {
  const uint32_t announced = 134217727;
  const std::string path = fixture("p wcnf " + std::to_string(announced) + " 2 10\n10 1 2 0\n1 -1 0\n");
  const uint64_t limit = uint64_t(1) << 30;
  ProcessOptions options;
#ifndef __SANITIZE_ADDRESS__  // AddressSanitizer reserves terabytes of address space at start
  options.addressSpaceLimit = limit;
#endif
  options.keptOutput = 4096;
  for (const std::string& program : kPrograms) {
    SCOPED_TRACE(programName(program));
    const ProcessResult r = runProcess(program, {path}, options);
    ASSERT_EQ(r.status, 10) << r.out;
    EXPECT_LT(r.peakKilobytes * 1024, limit);
    if (program == PELUN_SEQ2) {
      const std::vector<std::string> out = lines(r.out);
      ASSERT_GE(out.size(), 2u);
      EXPECT_EQ(out[out.size() - 2], "s OPTIMUM FOUND");
      EXPECT_EQ(out.back(), "v -1 2 ");
      continue;
    }
    // "v -1 2 -3 -4 ... -134217727 ": the length of every "-k " for k from 3
    // up, and the line's end.
    uint64_t tail = 0;
    for (uint64_t digits = 1, from = 1; from <= announced; ++digits, from *= 10) {
      const uint64_t first = std::max<uint64_t>(from, 3), last = std::min<uint64_t>(from * 10 - 1, announced);
      if (first <= last) tail += (last - first + 1) * (digits + 2);
    }
    const std::string start = "s OPTIMUM FOUND\nv -1 2 -3 -4 ";
    const size_t at = r.out.find(start);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.outBytes, at + std::string("s OPTIMUM FOUND\nv -1 2 ").size() + tail + 1);
    const std::string end = "-134217725 -134217726 -134217727 \n";
    ASSERT_GE(r.outEnd.size(), end.size());
    EXPECT_EQ(r.outEnd.substr(r.outEnd.size() - end.size()), end);
  }
  std::remove(path.c_str());
}

// A Max-2-SAT instance on 40 variables that keeps the linear search busy for
// many seconds, with soft weight 3 in the headerless dialect, or in the
// classic one with a header announcing 40 variables that no clause uses.
std::string slowInstance(bool headerless) {
  std::mt19937_64 rng(42);
  std::string text = headerless ? "c slow\n" : "p wcnf 80 260 1000\n";
  for (uint32_t i = 0; i < 260; ++i) {
    const int a = int(rng() % 40) + 1, b = int(rng() % 40) + 1;
    text += headerless ? "3 " : "1 ";
    text += std::to_string(rng() & 1 ? a : -a);
    text += ' ';
    text += std::to_string(rng() & 1 ? b : -b);
    text += " 0\n";
  }
  return text;
}

TEST(Input, InterruptionReportsWeightedCostsAndTheHeaderRange) {
  for (bool headerless : {true, false}) {
    const std::string text = slowInstance(headerless);
    const std::string path = fixture(text);
    for (const std::string& program : kPrograms) {
      SCOPED_TRACE(programName(program) + (headerless ? ", headerless" : ", classic"));
      const ProcessResult r = runAndSignal(program, {path}, "\no ", SIGTERM);
      EXPECT_EQ(r.status, 0) << r.out;
      const std::vector<std::string> out = lines(r.out);
      ASSERT_GE(out.size(), 2u);
      EXPECT_EQ(out[out.size() - 2], "s SATISFIABLE") << r.out;
      ASSERT_EQ(out.back().rfind("v ", 0), 0u);
      const Model model = parseModel(r);
      const WcnfText clauses = parseWcnfText(text);
      uint64_t weight = 0;
      for (size_t i = 0; i < clauses.soft.size(); ++i)
        if (!satisfiedBy(model, clauses.soft[i])) weight += clauses.softWeights[i];
      ASSERT_FALSE(costs(r).empty());
      EXPECT_EQ(costs(r).back(), weight);
      if (headerless) {
        EXPECT_EQ(weight % 3, 0u);
      }
      // Variables 41..80 occur in no clause.
      const bool printsUnused = program == PELUN_SEQ1 && !headerless;
      EXPECT_EQ(out.back().find(" -80 ") != std::string::npos, printsUnused) << out.back();
      if (printsUnused) {
        ASSERT_EQ(model.size(), 81u);
        for (uint32_t v = 41; v <= 80; ++v) EXPECT_EQ(model[v], negative(v));
      }
    }
    std::remove(path.c_str());
  }
}

}  // namespace
}  // namespace pelun::test
