// pelun as a process: its options (each one, bad values, unknown options),
// both output formats with their exit statuses, the model an interruption or
// the time limit prints against its last "o " line, the progress lines, and
// every search with 1, 2 and 4 threads against brute force.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <bitset>
#include <functional>
#include <random>
#include <optional>
#include <set>
#include <sstream>

#include "tests/support/process.hpp"
#include "tests/support/result_lines.hpp"
#include "tests/support/test_support.hpp"
#include "tests/support/wcnf_text.hpp"

namespace pelun::test {
namespace {

const std::string kPelun = PELUN_PELUN;
const std::vector<std::string> kModes = {"core-boosted", "hitting-set",       "sat-based",      "unsat-based",
                                         "binary",       "binary-then-unsat", "binary-then-sat"};
const std::string kUsage = "c usage: pelun [options] FILE";

std::string fixture(const std::string& text) {
  static int counter = 0;
  return writeTempFile("pelun_" + std::to_string(counter++) + ".wcnf", text);
}

// The bundled example: optimum 1.
const std::string kSmall = "p wcnf 4 8 10\n10 1 2 0\n10 -1 3 0\n10 -2 -3 0\n1 -3 0\n1 -1 0\n1 4 0\n1 -4 2 0\n1 1 0\n";

bool has(const ProcessResult& r, const std::string& line) {
  for (const auto& l : lines(r.out))
    if (l == line) return true;
  return false;
}

bool hasPrefix(const ProcessResult& r, const std::string& prefix) {
  for (const auto& l : lines(r.out))
    if (l.rfind(prefix, 0) == 0) return true;
  return false;
}

std::vector<uint64_t> costs(const ProcessResult& r) {
  std::vector<uint64_t> out;
  for (const auto& l : lines(r.out))
    if (l.rfind("o ", 0) == 0) out.push_back(std::stoull(l.substr(2)));
  return out;
}

bool satisfiedBy(const Model& model, const std::vector<int64_t>& clause) {
  for (int64_t x : clause) {
    const uint32_t v = uint32_t(x < 0 ? -x : x);
    if (v < model.size() && model[v] == (x < 0 ? negative(v) : positive(v))) return true;
  }
  return false;
}

// The cost of `model` recomputed from the file's text; nullopt when it
// violates a hard clause.
std::optional<uint64_t> costOf(const std::string& text, const Model& model) {
  const WcnfText clauses = parseWcnfText(text);
  for (const auto& c : clauses.hard)
    if (!satisfiedBy(model, c)) return std::nullopt;
  uint64_t cost = 0;
  for (size_t i = 0; i < clauses.soft.size(); ++i)
    if (!satisfiedBy(model, clauses.soft[i])) cost += clauses.softWeights[i];
  return cost;
}

// A random Max-2-SAT instance whose optimum takes every search far longer
// than a minute to prove, so that an interruption or a time limit meets a
// run in progress.
constexpr uint32_t kSlowVariables = 80;
std::string slowInstance() {
  std::mt19937_64 rng(42);
  std::string text = "p wcnf " + std::to_string(kSlowVariables) + " 560 1000\n";
  for (uint32_t i = 0; i < 560; ++i) {
    const int a = int(rng() % kSlowVariables) + 1, b = int(rng() % kSlowVariables) + 1;
    const int x = rng() & 1 ? a : -a;
    const int y = rng() & 1 ? b : -b;
    text += "1 " + std::to_string(x) + " " + std::to_string(y) + " 0\n";
  }
  return text;
}

bool isDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// "v " and then only '0' and '1'.
bool isBitLine(const std::string& line) {
  return line.rfind("v ", 0) == 0 && line.find_first_not_of("01", 2) == std::string::npos;
}

struct ProgressLine {
  double seconds = 0;
  uint64_t lower = 0;
  std::string upper;  // a number or "none"
  uint64_t conflicts = 0;
};

// "c progress 5.0 s: lower bound 3, upper bound 17, conflicts 1024"
std::optional<ProgressLine> parseProgress(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string word; in >> word;) w.push_back(word);
  auto ends = [](std::string& word, char c) {
    if (word.empty() || word.back() != c) return false;
    word.pop_back();
    return true;
  };
  // "lower bound L (hitting sets H), ...": H is a part of L.
  std::optional<uint64_t> hittingSets;
  if (w.size() == 15 && w[7] == "(hitting" && w[8] == "sets" && w[9].size() > 2 &&
      w[9].substr(w[9].size() - 2) == ")," && isDigits(w[9].substr(0, w[9].size() - 2)) && isDigits(w[6])) {
    hittingSets = std::stoull(w[9].substr(0, w[9].size() - 2));
    w[6] += ',';
    w.erase(w.begin() + 7, w.begin() + 10);
  }
  if (w.size() != 12 || w[0] != "c" || w[1] != "progress" || w[3] != "s:" || w[4] != "lower" || w[5] != "bound" ||
      w[7] != "upper" || w[8] != "bound" || w[10] != "conflicts" || !ends(w[6], ',') || !ends(w[9], ','))
    return std::nullopt;
  const size_t point = w[2].find('.');
  if (point == std::string::npos || !isDigits(w[2].substr(0, point)) || w[2].size() != point + 2 ||
      !isDigits(w[2].substr(point + 1)) || !isDigits(w[6]) || !isDigits(w[11]) || (w[9] != "none" && !isDigits(w[9])))
    return std::nullopt;
  const uint64_t lower = std::stoull(w[6]);
  if (hittingSets && *hittingSets > lower) return std::nullopt;
  return ProgressLine{std::stod(w[2]), lower, w[9], std::stoull(w[11])};
}

std::vector<std::string> with(std::vector<std::string> arguments, const std::string& path) {
  arguments.push_back(path);
  return arguments;
}

// --- options -----------------------------------------------------------------

struct AcceptedCase {
  std::vector<std::string> arguments;  // the file follows
  int status;
};

TEST(PelunOptions, EveryOptionIsAccepted) {
  const std::string path = fixture(kSmall);
  const std::vector<AcceptedCase> cases = {
      {{}, 10},
      {{"--mode", "core-boosted"}, 10},
      {{"--mode", "sat-based"}, 10},
      {{"--mode=unsat-based"}, 10},
      {{"--mode", "binary"}, 10},
      {{"--mode", "binary-then-unsat", "--threads", "2"}, 10},
      {{"--mode", "binary-then-sat", "--verbosity", "2"}, 10},
      {{"--threads", "1"}, 10},
      {{"--threads=2"}, 10},
      {{"--threads", "4", "--mode", "sat-based"}, 10},
      {{"--threads", "64"}, 10},
      {{"--simplify"}, 10},
      {{"--no-simplify"}, 10},
      {{"--no-simplify", "--simplify", "--mode", "sat-based"}, 10},
      {{"--verbosity", "0"}, 10},
      {{"--verbosity", "1"}, 10},
      {{"--verbosity", "2"}, 10},
      {{"--time-limit", "300"}, 10},
      {{"--time-limit", "99.5"}, 10},
      {{"--output", "classic"}, 10},
      {{"--output", "mse"}, 30},
      {{"--output", "mse", "--output", "classic"}, 10},
      {{"--core-budget", "1"}, 10},
      {{"--core-budget", "0", "--linear-budget", "0"}, 10},
      {{"--linear-budget", "1", "--core-budget", "1"}, 10},
      {{"--linear-budget=18446744073709551615"}, 10},
      {{"--mode", "hitting-set"}, 10},
      {{"--mode", "hitting-set", "--whole-program-literals", "0"}, 10},
      {{"--hitting-set-share", "0"}, 10},
      {{"--hitting-set-share", "0.5", "--whole-program-literals", "1000"}, 10},
      {{"--hitting-set-share=1", "--output", "mse"}, 30},
      {{"--engine", "classic"}, 10},
      {{"--engine=modern", "--threads", "2"}, 10},
      {{"--engine", "classic", "--mode", "unsat-based", "--threads", "4"}, 10},
      {{"--thr", "2", "--verb", "0"}, 10},  // unambiguous prefixes
      {{"--"}, 10},
  };
  for (const AcceptedCase& c : cases) {
    std::string shown;
    for (const auto& a : c.arguments) shown += a + " ";
    SCOPED_TRACE(shown);
    const ProcessResult r = runProcess(kPelun, with(c.arguments, path));
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_TRUE(has(r, "s OPTIMUM FOUND")) << r.out;
    ASSERT_FALSE(costs(r).empty());
    EXPECT_EQ(costs(r).back(), 1u);
    EXPECT_EQ(r.err, "");
  }
}

struct RefusedCase {
  std::vector<std::string> arguments;  // as given, no file added
  std::string error;                   // the first line
};

TEST(PelunOptions, UnknownOptionsAndBadValuesAreUsageErrors) {
  const std::string path = fixture(kSmall);
  const std::string threads = "c error: --threads: ";
  const std::vector<RefusedCase> cases = {
      {{"--foo", path}, "c error: unknown option '--foo'"},
      {{"--foo=1", path}, "c error: unknown option '--foo=1'"},
      {{"-x", path}, "c error: unknown option '-x'"},
      {{"-h", path}, "c error: unknown option '-h'"},
      {{path, "--threads"}, "c error: option '--threads' needs a value"},
      {{"--help=yes"}, "c error: option '--help' takes no value"},
      {{"--simplify=1", path}, "c error: option '--simplify' takes no value"},
      {{"--t", "2", path}, "c error: option '--t' is ambiguous (--threads, --time-limit)"},
      {{"--mode", "binary-search", path},
       "c error: --mode: unknown mode 'binary-search' (core-boosted, hitting-set, sat-based, unsat-based, "
       "binary, binary-then-unsat, binary-then-sat)"},
      {{"--mode", "", path},
       "c error: --mode: unknown mode '' (core-boosted, hitting-set, sat-based, unsat-based, binary, "
       "binary-then-unsat, binary-then-sat)"},
      {{"--mode", "SAT-BASED", path},
       "c error: --mode: unknown mode 'SAT-BASED' (core-boosted, hitting-set, sat-based, unsat-based, binary, "
       "binary-then-unsat, binary-then-sat)"},
      {{"--threads", "0", path}, threads + "'0' is not a whole number from 1 to 64"},
      {{"--threads", "65", path}, threads + "'65' is not a whole number from 1 to 64"},
      {{"--threads", "-1", path}, threads + "'-1' is not a whole number from 1 to 64"},
      {{"--threads", "2x", path}, threads + "'2x' is not a whole number from 1 to 64"},
      {{"--threads", " 2", path}, threads + "' 2' is not a whole number from 1 to 64"},
      {{"--threads", "", path}, threads + "'' is not a whole number from 1 to 64"},
      {{"--threads", "18446744073709551617", path},
       threads + "'18446744073709551617' is not a whole number from 1 to 64"},
      {{"--verbosity", "3", path}, "c error: --verbosity: '3' is not a whole number from 0 to 2"},
      {{"--verbosity", "high", path}, "c error: --verbosity: 'high' is not a whole number from 0 to 2"},
      {{"--time-limit", "0", path},
       "c error: --time-limit: '0' is not a number of seconds above 0 (digits and one optional '.')"},
      {{"--time-limit", "-5", path},
       "c error: --time-limit: '-5' is not a number of seconds above 0 (digits and one optional '.')"},
      {{"--time-limit", "1e3", path},
       "c error: --time-limit: '1e3' is not a number of seconds above 0 (digits and one optional '.')"},
      {{"--time-limit", "inf", path},
       "c error: --time-limit: 'inf' is not a number of seconds above 0 (digits and one optional '.')"},
      {{"--time-limit", "1.2.3", path},
       "c error: --time-limit: '1.2.3' is not a number of seconds above 0 (digits and one optional '.')"},
      {{"--time-limit", ".", path},
       "c error: --time-limit: '.' is not a number of seconds above 0 (digits and one optional '.')"},
      {{"--time-limit", "9999999999", path},
       "c error: --time-limit: '9999999999' is not a number of seconds above 0 (digits and one optional '.')"},
      {{"--output", "json", path}, "c error: --output: unknown format 'json' (classic, mse)"},
      {{"--engine", "seq1", path}, "c error: --engine: unknown profile 'seq1' (modern, classic)"},
      {{"--core-budget", "x", path},
       "c error: --core-budget: 'x' is not a whole number from 0 to 18446744073709551615"},
      {{"--linear-budget", "1.5", path},
       "c error: --linear-budget: '1.5' is not a whole number from 0 to 18446744073709551615"},
      {{"--linear-budget", "18446744073709551616", path},
       "c error: --linear-budget: '18446744073709551616' is not a whole number from 0 to 18446744073709551615"},
      {{"--hitting-set-share", "1.5", path}, "c error: --hitting-set-share: '1.5' is not a number from 0 to 1"},
      {{"--hitting-set-share", "-0.5", path}, "c error: --hitting-set-share: '-0.5' is not a number from 0 to 1"},
      {{"--hitting-set-share", "half", path}, "c error: --hitting-set-share: 'half' is not a number from 0 to 1"},
      {{"--whole-program-literals", "-1", path},
       "c error: --whole-program-literals: '-1' is not a whole number from 0 to 18446744073709551615"},
      {{}, "c error: no input FILE"},
      {{"--threads", "2"}, "c error: no input FILE"},
      {{path, path}, "c error: one input FILE expected, got 2: '" + path + "' '" + path + "'"},
  };
  for (const RefusedCase& c : cases) {
    std::string shown;
    for (const auto& a : c.arguments) shown += a + " ";
    SCOPED_TRACE(shown);
    const ProcessResult r = runProcess(kPelun, c.arguments);
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> out = lines(r.out);
    ASSERT_GE(out.size(), 2u) << r.out;
    EXPECT_EQ(out[0], c.error);
    EXPECT_EQ(out[1], kUsage);
    for (const auto& l : out) EXPECT_EQ(l.rfind("c", 0), 0u) << l;  // comments only: no verdict
    EXPECT_EQ(r.err, "");
  }
}

TEST(PelunOptions, HelpAndVersion) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--help"}, {"--help", "file.wcnf"}, {"--mode", "binary-search", "--help"}}) {
    const ProcessResult r = runProcess(kPelun, arguments);
    // An option's bad value is found before --help is acted on.
    const bool refused = arguments[0] == "--mode";
    EXPECT_EQ(r.status, refused ? 1 : 0);
    const std::vector<std::string> out = lines(r.out);
    ASSERT_GE(out.size(), 20u) << r.out;
    EXPECT_EQ(out[refused ? 1 : 0], kUsage);
    for (const auto& l : out) EXPECT_EQ(l.rfind("c", 0), 0u) << l;
    for (const char* name :
         {"--mode MODE", "core-boosted", "sat-based", "unsat-based", "binary", "binary-then-unsat", "binary-then-sat",
          "--threads N", "--simplify", "--no-simplify", "--verbosity N", "--time-limit SECONDS", "--output FORMAT",
          "--help", "--version", "--core-budget CONFLICTS", "--linear-budget CONFLICTS"})
      EXPECT_NE(r.out.find(name), std::string::npos) << name;
    EXPECT_NE(r.out.find("tuning"), std::string::npos);
  }
  const ProcessResult r = runProcess(kPelun, {"--version"});
  EXPECT_EQ(r.status, 0);
  const std::vector<std::string> out = lines(r.out);
  ASSERT_EQ(out.size(), 1u) << r.out;
  ASSERT_EQ(out[0].rfind("c pelun ", 0), 0u) << out[0];
  const std::string version = out[0].substr(8);
  EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 2) << version;
  EXPECT_EQ(version.find_first_not_of("0123456789."), std::string::npos) << version;
}

// With --proof the certified search runs one engine on the formula as
// read: options that ask for more are named in a warning line each, and
// the answer is still the optimum.
TEST(PelunOptions, OptionsThatTheProofLeavesWithoutEffectAreNamed) {
  const std::string path = fixture(kSmall);
  const std::string proof = writeTempFile("pelun_options.pbp", "");
  const std::string threads = "c warning: --threads is ignored with --proof: the certified search runs one engine";
  const std::string mode = "c warning: --mode is ignored with --proof: the certified search replaces every search";
  const std::string simplify =
      "c warning: --simplify is ignored with --proof: the certified search reads the formula as it is";
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> warnings;
  };
  const std::vector<Case> cases = {
      {{"--proof", proof}, {}},
      {{"--proof", proof, "--threads", "1", "--no-simplify"}, {}},
      {{"--proof", proof, "--threads", "2"}, {threads}},
      {{"--mode", "core-boosted", "--proof", proof}, {mode}},
      {{"--proof", proof, "--simplify", "--threads", "4", "--mode", "sat-based"}, {threads, mode, simplify}},
      {{"--threads", "2", "--simplify", "--mode", "sat-based"}, {}},  // no proof: every option counts
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.arguments) shown += a + " ";
    SCOPED_TRACE(shown);
    const ProcessResult r = runProcess(kPelun, with(c.arguments, path));
    EXPECT_EQ(r.status, 10) << r.out;
    EXPECT_TRUE(has(r, "s OPTIMUM FOUND")) << r.out;
    ASSERT_FALSE(costs(r).empty());
    EXPECT_EQ(costs(r).back(), 1u);
    std::vector<std::string> warnings;
    for (const auto& l : lines(r.out))
      if (l.rfind("c warning:", 0) == 0) warnings.push_back(l);
    EXPECT_EQ(warnings, c.warnings) << r.out;
  }
}

TEST(PelunOptions, VerbosityChoosesTheCommentLines) {
  const std::string path = fixture(kSmall);
  for (const std::string& mode : kModes) {
    SCOPED_TRACE(mode);
    // 0: nothing but the result and the "o " lines, whatever the search.
    const ProcessResult quiet = runProcess(kPelun, {"--verbosity", "0", "--mode", mode, path});
    EXPECT_EQ(quiet.status, 10);
    for (const auto& l : lines(quiet.out)) {
      const bool allowed =
          l.rfind("o ", 0) == 0 || l.rfind("s ", 0) == 0 || l.rfind("v ", 0) == 0 || l.rfind("c verified: ", 0) == 0;
      EXPECT_TRUE(allowed) << l;
    }
    // The last "o " line before the verdict gives the cost of the model.
    const std::vector<uint64_t> c = costs(quiet);
    ASSERT_GE(c.size(), 2u) << quiet.out;
    EXPECT_EQ(c[c.size() - 2], 1u);
    const ProcessResult normal = runProcess(kPelun, {"--mode", mode, path});
    EXPECT_TRUE(hasPrefix(normal, "c pelun, "));
    EXPECT_EQ(costs(normal), c);
  }
  // The small example is chosen for the hitting sets too (the trace says
  // so), though its cores settle it before their turn; by themselves they
  // report their program and, on the last line, both bounds, the hitting
  // sets' among them.
  const ProcessResult trace = runProcess(kPelun, {"--verbosity", "2", path});
  EXPECT_TRUE(hasPrefix(trace, "c hitting sets: in turns ")) << trace.out;
  const ProcessResult alone = runProcess(kPelun, {"--verbosity", "2", "--mode", "hitting-set", path});
  EXPECT_TRUE(hasPrefix(alone, "c optimum: lower bound 1 (hitting sets 1, ")) << alone.out;
  EXPECT_NE(alone.out.find(", upper bound 1, "), std::string::npos) << alone.out;
}

// --simplify leaves variables that only the header announces out of the
// classic "v " line, as pelun_seq2 does; --no-simplify prints them as false.
// Without either, the sorting-network searches simplify and the core-boosted
// and hitting-set searches do not. The mse line has a character for each of them either way.
TEST(PelunOptions, SimplificationDecidesTheAnnouncedTail) {
  const std::string text = "p wcnf 7 3 10\n10 1 2 0\n1 -1 0\n1 -2 3 0\n";
  const std::string path = fixture(text);
  for (const std::string& mode : kModes) {
    SCOPED_TRACE(mode);
    const bool simplifiesByDefault = mode != "core-boosted" && mode != "hitting-set";
    const ProcessResult byDefault = runProcess(kPelun, {"--mode", mode, path});
    ASSERT_EQ(byDefault.status, 10);
    EXPECT_EQ(modelLine(byDefault).find("-4 -5 -6 -7 ") != std::string::npos, !simplifiesByDefault) << byDefault.out;
    const ProcessResult simplified = runProcess(kPelun, {"--mode", mode, "--simplify", path});
    ASSERT_EQ(simplified.status, 10);
    EXPECT_EQ(modelLine(simplified).find(" -7 "), std::string::npos) << simplified.out;
    const ProcessResult asRead = runProcess(kPelun, {"--mode", mode, "--no-simplify", path});
    ASSERT_EQ(asRead.status, 10);
    EXPECT_NE(modelLine(asRead).find("-4 -5 -6 -7 "), std::string::npos) << asRead.out;
    for (const char* simplify : {"--simplify", "--no-simplify"}) {
      const ProcessResult mse = runProcess(kPelun, {"--mode", mode, simplify, "--output", "mse", path});
      ASSERT_EQ(mse.status, 30);
      const std::string line = modelLine(mse);
      EXPECT_TRUE(isBitLine(line) && line.size() == 9 && line.substr(5) == "0000") << mse.out;
      EXPECT_EQ(costOf(text, parseModel(modelLine(mse), true)), std::optional<uint64_t>(0));
    }
  }
}

// --- the mse format ----------------------------------------------------------

TEST(PelunMse, VerdictsExitStatusesAndTheModelString) {
  struct Case {
    std::string text;
    int status;
    std::string verdict;
    std::string model;  // the exact "v " line where only one model is optimal
  };
  const std::vector<Case> cases = {
      {kSmall, 30, "s OPTIMUM FOUND", "v 0101"},
      // Variables without a clause (4) and above the last one used (5, 6).
      {"p wcnf 6 3 10\n10 1 0\n10 -3 0\n1 2 0\n", 30, "s OPTIMUM FOUND", "v 110000"},
      // The headerless dialect: as many characters as the largest variable.
      {"h 1 0\nh -2 0\n3 -1 3 0\n3 -3 0\n", 30, "s OPTIMUM FOUND", ""},
      {"p wcnf 2 3 10\n10 1 0\n10 -1 0\n1 2 0\n", 20, "s UNSATISFIABLE", ""},
      {"p wcnf 2 2 10\n10 1 2 0\n10 1 2x 0\n", 0, "s UNKNOWN", ""},
      {"", 30, "s OPTIMUM FOUND", "v "},  // nothing to satisfy, no variable
  };
  for (const Case& c : cases) {
    const std::string path = fixture(c.text);
    for (const std::string& mode : kModes) {
      SCOPED_TRACE(mode + ":\n" + c.text);
      const ProcessResult r = runProcess(kPelun, {"--output", "mse", "--mode", mode, path});
      EXPECT_EQ(r.status, c.status) << r.out;
      EXPECT_EQ(r.err, "");
      const std::vector<std::string> out = lines(r.out);
      if (c.status != 30) {
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.back(), c.verdict);
        EXPECT_EQ(modelLine(r), "");
        continue;
      }
      ASSERT_GE(out.size(), 2u);
      EXPECT_EQ(out[out.size() - 2], c.verdict);
      EXPECT_EQ(out.back(), modelLine(r));
      if (!c.model.empty()) {
        EXPECT_EQ(out.back(), c.model);
      }
      EXPECT_TRUE(isBitLine(out.back())) << out.back();
      const auto cost = costOf(c.text, parseModel(out.back(), true));
      ASSERT_TRUE(cost.has_value());
      EXPECT_EQ(*cost, costs(r).back());
    }
    std::remove(path.c_str());
  }
  const ProcessResult missing = runProcess(kPelun, {"--output", "mse", "/nonexistent/x.wcnf"});
  EXPECT_EQ(missing.status, 0);
  EXPECT_EQ(lines(missing.out).back(), "s UNKNOWN");
  EXPECT_EQ(missing.err, "");
}

// A header that announces 2^27 - 1 variables for two clauses: the mse line
// has a character for each, written in pieces, never held in memory whole.
TEST(PelunMse, AnnouncedVariablesCostNoMemory) {
  const uint32_t announced = 134217727;
  const std::string path = fixture("p wcnf " + std::to_string(announced) + " 2 10\n10 1 2 0\n1 -1 0\n");
  const uint64_t limit = uint64_t(1) << 30;
  ProcessOptions options;
#ifndef __SANITIZE_ADDRESS__  // AddressSanitizer reserves terabytes of address space at start
  options.addressSpaceLimit = limit;
#endif
  options.keptOutput = 4096;
  for (const char* simplify : {"--simplify", "--no-simplify"}) {
    SCOPED_TRACE(simplify);
    const ProcessResult r = runProcess(kPelun, {"--output", "mse", simplify, path}, options);
    ASSERT_EQ(r.status, 30) << r.out;
    EXPECT_LT(r.peakKilobytes * 1024, limit);
    const std::string start = "s OPTIMUM FOUND\nv 0100";
    const size_t at = r.out.find(start);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.outBytes, at + std::string("s OPTIMUM FOUND\nv ").size() + announced + 1);
    ASSERT_GE(r.outEnd.size(), 100u);
    EXPECT_EQ(r.outEnd.substr(r.outEnd.size() - 100), std::string(99, '0') + "\n");
  }
  std::remove(path.c_str());
}

// --- interruption and the time limit -----------------------------------------

// The output ends with "s SATISFIABLE" and a model whose cost, recomputed from
// the file, is the last "o " line's; the exit status follows the format.
void expectBestModel(const ProcessResult& r, const std::string& text, bool mse) {
  EXPECT_EQ(r.status, mse ? 10 : 0) << r.out;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> out = lines(r.out);
  ASSERT_GE(out.size(), 2u) << r.out;
  EXPECT_EQ(out[out.size() - 2], "s SATISFIABLE") << r.out;
  ASSERT_EQ(out.back().rfind("v ", 0), 0u);
  if (mse) {
    EXPECT_EQ(out.back().size(), 2 + kSlowVariables);
    EXPECT_TRUE(isBitLine(out.back())) << out.back();
  }
  const auto cost = costOf(text, parseModel(out.back(), mse));
  ASSERT_TRUE(cost.has_value());
  ASSERT_FALSE(costs(r).empty());
  EXPECT_EQ(*cost, costs(r).back());
}

// The searches that find models early on the slow instance: the linear one
// without simplification, which spends seconds on the sorting network first.
const std::vector<std::vector<std::string>> kModelFinders = {{"--mode", "core-boosted"},
                                                             {"--mode", "sat-based", "--no-simplify"}};

TEST(PelunInterruption, SigtermPrintsTheBestModelAtOnce) {
  const std::string text = slowInstance();
  const std::string path = fixture(text);
  for (const std::vector<std::string>& search : kModelFinders) {
    for (const char* threads : {"1", "4"}) {
      for (bool mse : {false, true}) {
        SCOPED_TRACE(search[1] + " with " + threads + (mse ? " threads, mse" : " threads, classic"));
        std::vector<std::string> arguments = search;
        for (const char* a : {"--threads", threads, "--output", mse ? "mse" : "classic"}) arguments.push_back(a);
        const ProcessResult r = runAndSignal(kPelun, with(arguments, path), "\no ", SIGTERM);
        expectBestModel(r, text, mse);
      }
    }
  }
}

TEST(PelunInterruption, TimeLimitPrintsTheBestModel) {
  const std::string text = slowInstance();
  const std::string path = fixture(text);
  for (const std::vector<std::string>& search : kModelFinders) {
    for (bool mse : {false, true}) {
      SCOPED_TRACE(search[1] + (mse ? ", mse" : ", classic"));
      std::vector<std::string> arguments = search;
      for (const char* a : {"--time-limit", "1.5", "--output", mse ? "mse" : "classic"}) arguments.push_back(a);
      expectBestModel(runProcess(kPelun, with(arguments, path)), text, mse);
    }
  }
  // Without a model by then: "s UNKNOWN", exit status 0 in both formats.
  std::string hard = "p wcnf 110 1000 50\n";
  for (const auto& c : pigeonhole(10)) {
    hard += "50";
    for (int x : c) {
      hard += ' ';
      hard += std::to_string(x);
    }
    hard += " 0\n";
  }
  hard += "1 1 0\n";
  const std::string hardPath = fixture(hard);
  for (const char* format : {"classic", "mse"}) {
    const ProcessResult r = runProcess(kPelun, {"--time-limit", "0.5", "--output", format, hardPath});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(lines(r.out).back(), "s UNKNOWN");
    EXPECT_TRUE(costs(r).empty());
    EXPECT_EQ(r.err, "");
  }
}

// The core-boosted search interrupted in each of its phases: cores raising
// the lower bound, and (with a core budget of one conflict, reached at once)
// models improved from above.
TEST(PelunInterruption, InEitherPhaseOfTheCoreBoostedSearch) {
  const std::string text = slowInstance();
  const std::string path = fixture(text);
  struct Phase {
    std::vector<std::string> arguments;
    std::string marker;
  };
  for (const Phase& phase : {Phase{{}, "\nc core search: "}, Phase{{"--core-budget", "1"}, "\nc linear search: "}}) {
    for (bool mse : {false, true}) {
      SCOPED_TRACE(phase.marker.substr(1) + (mse ? " mse" : " classic"));
      std::vector<std::string> arguments = phase.arguments;
      for (const char* a : {"--verbosity", "2", "--output", mse ? "mse" : "classic"}) arguments.push_back(a);
      arguments.push_back(path);
      const ProcessResult r = runAndSignal(kPelun, arguments, phase.marker, SIGTERM);
      ASSERT_NE(r.out.find(phase.marker), std::string::npos) << r.out;
      expectBestModel(r, text, mse);
    }
  }
}

// Every few seconds a progress line whose upper bound is a cost already
// printed and whose lower bound is below it; none at verbosity 0. Both runs
// end at the time limit, after the first progress line is due.
TEST(PelunProgress, ProgressLinesAtVerbosityOne) {
  const std::string text = slowInstance();
  const std::string path = fixture(text);
  for (const char* verbosity : {"1", "0"}) {
    SCOPED_TRACE(std::string("verbosity ") + verbosity);
    const ProcessResult r = runProcess(kPelun, {"--verbosity", verbosity, "--time-limit", "5.5", path});
    expectBestModel(r, text, false);
    std::set<uint64_t> printed;
    uint32_t progressLines = 0;
    for (const auto& l : lines(r.out)) {
      if (l.rfind("o ", 0) == 0) printed.insert(std::stoull(l.substr(2)));
      if (l.rfind("c progress", 0) != 0) continue;
      ++progressLines;
      const std::optional<ProgressLine> p = parseProgress(l);
      ASSERT_TRUE(p.has_value()) << l;
      EXPECT_GE(p->seconds, 5.0);
      EXPECT_GT(p->conflicts, 0u);
      ASSERT_NE(p->upper, "none");
      const uint64_t upper = std::stoull(p->upper);
      EXPECT_LE(p->lower, upper);
      EXPECT_TRUE(printed.count(upper)) << l;
    }
    EXPECT_EQ(progressLines, std::string(verbosity) == "1" ? 1u : 0u) << r.out;
  }
}

// --- the hitting sets where the relaxation proves nothing -------------------

// Pigeons into fewer holes, a soft clause per pigeon: the program's
// relaxation proves nothing (a pigeon's share of every hole), so the turns
// go on only because the first solve's root refutes it, which the cores
// alone take an exponential time for. 11 pigeons into 10 holes: the
// optimum leaves one pigeon out.
// Solves TEXT with the trace on; the optimum's last "o" cost, or none.
std::optional<uint64_t> tracedOptimum(const std::string& text, ProcessResult& r) {
  const std::string path = fixture(text);
  r = runProcess(kPelun, {"--verbosity", "2", "--time-limit", "100", path});
  std::remove(path.c_str());
  const auto c = costs(r);
  if (!has(r, "s OPTIMUM FOUND") || c.empty()) return std::nullopt;
  return c.back();
}

TEST(PelunHittingSets, APigeonholeProgramKeepsItsTurns) {
  const int pigeons = 11, holes = 10;
  auto x = [&](int p, int h) { return p * holes + h + 1; };
  std::string text;
  for (int h = 0; h < holes; ++h)
    for (int p = 0; p < pigeons; ++p)
      for (int q = p + 1; q < pigeons; ++q) {
        // Appended piecewise: GCC 12 warns falsely (-Wrestrict) on
        // "h -" + std::to_string(...) inlined into a loop.
        text += "h -";
        text += std::to_string(x(p, h));
        text += " -";
        text += std::to_string(x(q, h));
        text += " 0\n";
      }
  for (int p = 0; p < pigeons; ++p) {
    text += "1";
    for (int h = 0; h < holes; ++h) {
      text += ' ';
      text += std::to_string(x(p, h));
    }
    text += " 0\n";
  }
  ProcessResult r;
  EXPECT_EQ(tracedOptimum(text, r), std::optional<uint64_t>(1)) << r.out;
  EXPECT_NE(r.out.find("relaxation 0 of "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("; on trial until its root"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("no more turns"), std::string::npos) << r.out;
}

// Max clique of G(120, 3/4) as unit soft clauses: the relaxation (half of
// every vertex) proves 60, the cores prove more than that at once, and
// CBC's root on the program of non-edges proves no more than the cores: the
// turns go on with a tenth of each slice. The optimum is checked against an
// exact branch and bound over the graph.
TEST(PelunHittingSets, TurnsThatProveLessThanTheCoresShrink) {
  constexpr int n = 120;
  std::mt19937_64 rng(20270104);
  std::vector<std::bitset<n>> adjacent(n);
  for (int u = 0; u < n; ++u)
    for (int v = u + 1; v < n; ++v)
      if (rng() % 4 != 0) {
        adjacent[u].set(size_t(v));
        adjacent[v].set(size_t(u));
      }
  std::string text;
  for (int u = 0; u < n; ++u)
    for (int v = u + 1; v < n; ++v)
      if (!adjacent[u].test(size_t(v))) text += "h -" + std::to_string(u + 1) + " -" + std::to_string(v + 1) + " 0\n";
  for (int v = 0; v < n; ++v) text += "1 " + std::to_string(v + 1) + " 0\n";
  // The largest clique, by branch and bound with greedy colourings of the
  // candidates as the bound (a clique takes one vertex of each colour).
  int best = 0;
  std::function<void(int, std::bitset<n>)> grow = [&](int size, std::bitset<n> candidates) {
    if (size > best) best = size;
    std::vector<int> order, colour;
    std::bitset<n> uncoloured = candidates;
    for (int k = 1; uncoloured.any(); ++k) {
      std::bitset<n> open = uncoloured;
      for (int v = 0; v < n; ++v) {
        if (!open.test(size_t(v))) continue;
        open &= ~adjacent[v];
        open.reset(size_t(v));
        uncoloured.reset(size_t(v));
        order.push_back(v);
        colour.push_back(k);
      }
    }
    for (size_t i = order.size(); i-- > 0;) {
      if (size + colour[i] <= best) return;
      const int v = order[i];
      grow(size + 1, candidates & adjacent[v]);
      candidates.reset(size_t(v));
    }
  };
  std::bitset<n> all;
  all.set();
  grow(0, all);

  ProcessResult r;
  EXPECT_EQ(tracedOptimum(text, r), std::optional<uint64_t>(uint64_t(n - best))) << r.out;
  EXPECT_NE(r.out.find("relaxation 60 of "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("its root proved no more than the cores; a smaller share"), std::string::npos) << r.out;
}

// --- every search and thread count against brute force -----------------------

// The programs' random table; the thread count and the output format rotate
// with the seed, so that every search meets every instance.
void agreeWithBruteForce(const std::string& mode) {
  uint32_t unsatisfiable = 0;
  for (uint64_t seed = 1; seed <= 220; ++seed) {
    const uint32_t n = 3 + seed % 14;  // up to 16 variables
    const uint32_t hard = uint32_t((seed % 5) * n + seed % 3);
    const Wcnf w = randomWcnf(n, hard, 1 + uint32_t(seed % 17), seed * 104729);
    const auto expected = bruteForceMaxSat(w);
    unsatisfiable += !expected;
    const std::string text = w.text();
    const std::string path = fixture(text);
    const std::string threads = std::to_string(seed % 3 == 0 ? 1 : seed % 3 == 1 ? 2 : 4);
    const bool mse = seed % 2 == 0;
    SCOPED_TRACE(mode + ", " + threads + " threads, seed " + std::to_string(seed) + (mse ? ", mse" : ""));
    const ProcessResult r = runProcess(
        kPelun, {"--mode", mode, "--threads", threads, "--output", mse ? "mse" : "classic", "--verbosity", "0", path});
    std::remove(path.c_str());
    if (!expected) {
      EXPECT_EQ(r.status, 20);
      EXPECT_EQ(lines(r.out).back(), "s UNSATISFIABLE");
      continue;
    }
    ASSERT_EQ(r.status, mse ? 30 : 10) << r.out;
    ASSERT_TRUE(has(r, "s OPTIMUM FOUND"));
    const auto c = costs(r);
    ASSERT_GE(c.size(), 2u);
    EXPECT_EQ(c.back(), *expected);
    EXPECT_EQ(c[c.size() - 2], c.back());  // the verdict repeats the last cost
    for (size_t i = 1; i + 1 < c.size(); ++i) EXPECT_LT(c[i], c[i - 1]);
    const std::string line = modelLine(r);
    if (mse) {
      EXPECT_EQ(line.size(), 2 + size_t(n)) << line;
    }
    EXPECT_EQ(costOf(text, parseModel(line, mse)), std::optional<uint64_t>(*expected));
  }
  EXPECT_GT(unsatisfiable, 5u);
}

TEST(PelunSearches, CoreBoostedAgreesWithBruteForce) {
  agreeWithBruteForce("core-boosted");
}
TEST(PelunSearches, HittingSetAgreesWithBruteForce) {
  agreeWithBruteForce("hitting-set");
}
TEST(PelunSearches, SatBasedAgreesWithBruteForce) {
  agreeWithBruteForce("sat-based");
}
TEST(PelunSearches, UnsatBasedAgreesWithBruteForce) {
  agreeWithBruteForce("unsat-based");
}
TEST(PelunSearches, BinaryAgreesWithBruteForce) {
  agreeWithBruteForce("binary");
}
TEST(PelunSearches, BinaryThenUnsatAgreesWithBruteForce) {
  agreeWithBruteForce("binary-then-unsat");
}
TEST(PelunSearches, BinaryThenSatAgreesWithBruteForce) {
  agreeWithBruteForce("binary-then-sat");
}

}  // namespace
}  // namespace pelun::test
