// pelun on weighted files, as a process: the example in both dialects and
// both output formats, costs past 2^64 printed exactly, weight-0 clauses and
// malformed weights, the sorting-network modes refusing different weights,
// a reason for a file that cannot be opened, the best model an interruption
// prints in every phase with its weighted cost, the end of a run that runs
// out of memory, and random weighted files in every dialect against brute
// force.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <optional>
#include <random>
#include <sstream>

#include "engine/cost.hpp"
#include "tests/support/process.hpp"
#include "tests/support/result_lines.hpp"
#include "tests/support/test_support.hpp"

namespace pelun::test {
namespace {

const std::string kPelun = PELUN_PELUN;
const std::vector<std::string> kSortingNetworkModes = {"sat-based", "unsat-based", "binary", "binary-then-unsat",
                                                       "binary-then-sat"};

std::string fixture(const std::string& text) {
  static int counter = 0;
  return writeTempFile("weighted_" + std::to_string(counter++) + ".wcnf", text);
}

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

// The "o " lines' numbers as printed: they may pass 2^64.
std::vector<std::string> costLines(const ProcessResult& r) {
  std::vector<std::string> out;
  for (const auto& l : lines(r.out))
    if (l.rfind("o ", 0) == 0) out.push_back(l.substr(2));
  return out;
}

Cost parseCost(const std::string& digits) {
  Cost value = 0;
  for (char c : digits) value = value * 10 + Cost(c - '0');
  return value;
}

bool satisfiedBy(const Model& model, const std::vector<int64_t>& clause) {
  for (int64_t x : clause) {
    const uint32_t v = uint32_t(x < 0 ? -x : x);
    if (v < model.size() && model[v] == (x < 0 ? negative(v) : positive(v))) return true;
  }
  return false;
}

// The weighted reading of WCNF text, on its own: in the classic dialect a
// weight at or above the top weight is hard, and without a top weight every
// clause is soft; "p cnf" makes every clause soft with weight 1; without a
// header (or with "h" lines) "h" clauses and those weighing the header's top
// weight are hard. Weight 0 clauses are dropped. Clauses may span lines.
struct WeightedText {
  std::vector<std::vector<int64_t>> hard;
  std::vector<std::vector<int64_t>> soft;
  std::vector<Weight> weights;
};

WeightedText readWeightedText(const std::string& text) {
  struct Read {
    bool hardMark = false;
    Weight weight = 1;
    std::vector<int64_t> literals;
  };
  std::vector<Read> clauses;
  bool hasHeader = false, hasHardMarks = false, hasTop = false, plainCnf = false;
  Weight top = 0;
  bool open = false;
  Read current;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!open && !line.empty() && (line[0] == 'c' || line[0] == '%')) continue;
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (!open && !w.empty() && w[0] == "p") {
      hasHeader = true;
      plainCnf = w.size() > 1 && w[1] == "cnf";
      if (w.size() >= 5) {
        hasTop = true;
        top = std::stoull(w[4]);
      }
      continue;
    }
    for (size_t k = 0; k < w.size(); ++k) {
      if (!open) {
        current = Read{};
        open = true;
        if (plainCnf) {
          current.weight = 1;
        } else {
          if (w[k] == "h") {
            current.hardMark = hasHardMarks = true;
          } else {
            current.weight = std::stoull(w[k]);
          }
          continue;
        }
      }
      const int64_t x = std::stoll(w[k]);
      if (x == 0) {
        if (current.hardMark || current.weight != 0) clauses.push_back(current);
        open = false;
        continue;
      }
      current.literals.push_back(x);
    }
  }
  const bool classic = hasHeader && !hasHardMarks;
  WeightedText out;
  for (Read& c : clauses) {
    bool hard;
    if (plainCnf)
      hard = false;
    else if (classic)
      hard = hasTop && c.weight >= top;
    else
      hard = c.hardMark || (hasTop && c.weight == top);
    if (hard) {
      out.hard.push_back(std::move(c.literals));
    } else {
      out.soft.push_back(std::move(c.literals));
      out.weights.push_back(c.weight);
    }
  }
  return out;
}

// The weight of the soft clauses `model` violates, as the file reads with
// weights; nullopt when it violates a hard clause.
std::optional<Cost> weightedCostOf(const std::string& text, const Model& model) {
  const WeightedText clauses = readWeightedText(text);
  for (const auto& c : clauses.hard)
    if (!satisfiedBy(model, c)) return std::nullopt;
  Cost cost = 0;
  for (size_t i = 0; i < clauses.soft.size(); ++i)
    if (!satisfiedBy(model, clauses.soft[i])) cost += clauses.weights[i];
  return cost;
}

// An optimum run: exit status by format, costs falling strictly, the
// verdict repeating the last cost, the self-check's line with the same
// cost, and the model's weight recomputed from the file.
void expectOptimum(const ProcessResult& r, const std::string& text, const std::string& optimum, bool mse) {
  ASSERT_EQ(r.status, mse ? 30 : 10) << r.out;
  EXPECT_EQ(r.err, "");
  ASSERT_TRUE(has(r, "s OPTIMUM FOUND")) << r.out;
  const std::vector<std::string> c = costLines(r);
  ASSERT_GE(c.size(), 2u) << r.out;
  EXPECT_EQ(c.back(), optimum);
  EXPECT_EQ(c[c.size() - 2], c.back());
  for (size_t i = 1; i + 1 < c.size(); ++i) EXPECT_LT(parseCost(c[i]), parseCost(c[i - 1])) << r.out;
  EXPECT_TRUE(has(r, "c verified: hard clauses satisfied, cost " + optimum)) << r.out;
  const std::optional<Cost> cost = weightedCostOf(text, parseModel(modelLine(r), mse));
  ASSERT_TRUE(cost.has_value()) << "the model violates a hard clause\n" << r.out;
  EXPECT_EQ(costString(*cost), optimum);
}

// --- the example and costs past 2^64 -------------------------------------------

const std::string kExample = "p wcnf 2 3 10\n10 1 2 0\n3 -1 0\n5 -2 0\n";
const std::string kExampleHeaderless = "h 1 2 0\n3 -1 0\n5 -2 0\n";

TEST(PelunWeighted, TheExampleInBothDialectsAndFormats) {
  for (const std::string& text : {kExample, kExampleHeaderless}) {
    const std::string path = fixture(text);
    for (const char* threads : {"1", "2"}) {
      for (bool mse : {false, true}) {
        SCOPED_TRACE(text + (mse ? "mse, " : "classic, ") + threads + " threads");
        const ProcessResult r =
            runProcess(kPelun, {"--threads", threads, "--output", mse ? "mse" : "classic", path});
        expectOptimum(r, text, "3", mse);
        // Only x1 and not x2 costs 3.
        EXPECT_EQ(lines(r.out).back(), mse ? "v 10" : "v 1 -2 ");
      }
    }
    std::remove(path.c_str());
  }
}

TEST(PelunWeighted, CostsPastTwoToThe64ArePrintedExactly) {
  struct Case {
    const char* name;
    std::string text;
    std::string optimum;
  };
  const std::vector<Case> cases = {
      // x true costs (2^64 - 2) + (2^64 - 3), x false (2^64 - 1) + (2^64 - 3).
      {"different weights near 2^64",
       "18446744073709551615 1 0\n18446744073709551614 -1 0\n18446744073709551613 0\n", "36893488147419103227"},
      // Their common divisor 2 is searched without and printed with.
      {"weights with a common divisor",
       "18446744073709551614 1 0\n18446744073709551612 -1 0\n9223372036854775806 0\n", "27670116110564327418"},
      // Equal weights: the unweighted search, its count times the weight.
      {"equal weights 2^64 - 1, no top weight",
       "p wcnf 2 4\n18446744073709551615 1 0\n18446744073709551615 -1 0\n18446744073709551615 2 0\n"
       "18446744073709551615 -2 0\n",
       "36893488147419103230"},
      {"top weight 2^64 - 1", "p wcnf 2 3 18446744073709551615\n18446744073709551615 1 2 0\n"
                              "18446744073709551614 -1 0\n18446744073709551613 -2 0\n",
       "18446744073709551613"},
      // Three units of which at most one holds: two of them always fail.
      {"three soft units near 2^63, two violated",
       "h -1 -2 0\nh -1 -3 0\nh -2 -3 0\n9223372036854775813 1 0\n9223372036854775815 2 0\n"
       "9223372036854775814 3 0\n",
       "18446744073709551627"},
  };
  for (const Case& c : cases) {
    const std::string path = fixture(c.text);
    for (const char* threads : {"1", "2"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + threads + " threads");
      expectOptimum(runProcess(kPelun, {"--threads", threads, path}), c.text, c.optimum, false);
    }
    std::remove(path.c_str());
  }
}

// A clause of weight 0 costs nothing either way, but its variables belong to
// the problem: the "v " line covers them.
TEST(PelunWeighted, WeightZeroClausesAreDroppedButTheirVariablesPrinted) {
  const std::string text = "0 1 5 0\n3 -1 0\n";
  const std::string path = fixture(text);
  for (bool mse : {false, true}) {
    SCOPED_TRACE(mse ? "mse" : "classic");
    const ProcessResult r = runProcess(kPelun, {"--output", mse ? "mse" : "classic", path});
    expectOptimum(r, text, "0", mse);
    EXPECT_EQ(modelLine(r), mse ? "v 00000" : "v -1 -2 -3 -4 -5 ");
  }
  std::remove(path.c_str());
}

// Weights that are not positive integers below 2^64 are errors of their
// line, with no answer.
TEST(PelunWeighted, MalformedWeightsAreErrorsOfTheirLine) {
  struct Case {
    std::string text;
    std::string error;  // after "c error: PATH:"
  };
  const std::vector<Case> cases = {
      {"p wcnf 2 1\n18446744073709551616 1 0\n", "2: a weight does not fit in 64 bits"},
      {"h 1 0\n1.5 -1 0\n", "2: unexpected '.' in a weight"},
      {"p wcnf 2 2 10\n10 1 0\n-3 2 0\n", "3: negative weight"},
  };
  for (const Case& c : cases) {
    const std::string path = fixture(c.text);
    SCOPED_TRACE(c.text);
    const ProcessResult r = runProcess(kPelun, {path});
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> out = lines(r.out);
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out[out.size() - 2], "c error: " + path + ":" + c.error);
    EXPECT_EQ(out.back(), "s UNKNOWN");
    EXPECT_TRUE(costLines(r).empty());
    std::remove(path.c_str());
  }
}

// --- modes ---------------------------------------------------------------------

TEST(PelunWeighted, SortingNetworkModesRefuseDifferentWeights) {
  const std::string weighted = fixture(kExample);
  const std::string headerless = fixture(kExampleHeaderless);
  for (const std::string& mode : kSortingNetworkModes) {
    for (const std::string& path : {weighted, headerless}) {
      SCOPED_TRACE(mode + " on " + path);
      const ProcessResult r = runProcess(kPelun, {"--mode", mode, path});
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_TRUE(hasPrefix(r, "c error: --mode " + mode + " ")) << r.out;
      // An error, not an answer.
      EXPECT_FALSE(hasPrefix(r, "s ")) << r.out;
      EXPECT_FALSE(hasPrefix(r, "o ")) << r.out;
      EXPECT_FALSE(hasPrefix(r, "v ")) << r.out;
      EXPECT_EQ(r.err, "");
    }
  }
  // The default search weighs them.
  expectOptimum(runProcess(kPelun, {"--mode", "core-boosted", weighted}), kExample, "3", false);
  std::remove(weighted.c_str());
  std::remove(headerless.c_str());
}

// Soft clauses of one weight are the unweighted problem, which every mode
// solves; the cost is the count times the weight.
TEST(PelunWeighted, EveryModeSolvesEqualWeights) {
  struct Case {
    std::string text;
    std::string optimum;
  };
  const std::vector<Case> cases = {
      {"h 1 2 0\n7 -1 0\n7 -2 0\n", "7"},
      {"p wcnf 2 3 10\n10 1 2 0\n4 -1 0\n4 -2 0\n", "4"},  // below the top weight: soft
      {"p wcnf 2 3\n6 1 0\n6 -1 0\n6 2 0\n", "6"},          // no top weight: all soft
      {"p cnf 2 3\n1 0\n-1 0\n-1 2 0\n", "1"},               // all soft, weight 1
      {"h 1 0\n18446744073709551615 -1 0\n18446744073709551615 -1 0\n", "36893488147419103230"},
  };
  for (const Case& c : cases) {
    const std::string path = fixture(c.text);
    for (const std::string& mode : kSortingNetworkModes) {
      SCOPED_TRACE(mode + ":\n" + c.text);
      expectOptimum(runProcess(kPelun, {"--mode", mode, path}), c.text, c.optimum, false);
    }
    std::remove(path.c_str());
  }
}

// With budgets of one conflict, the phases alternate. Here a soft literal
// that a core paid only part of was once listed twice among the
// assumptions, the linear phase counted it twice, and its cut left out
// every model cheaper than 21; the optimum is 17 (x2 and x3 true, x1 and x4
// false). (The local search now finds 17 first; the core-boosted tests keep
// the path without it.)
TEST(PelunWeighted, AlternatingPhasesFindTheOptimum) {
  const std::string text =
      "3 -3 0\nh 4 3 0\n5 2 -3 -4 0\nh -4 -1 3 0\n2 -3 -2 0\n7 4 0\n7 -4 3 1 0\n5 4 0\n7 2 0\n4 1 3 -4 0\n"
      "1 -4 -2 -3 0\n1 -4 -1 0\n6 -4 0\n9 -4 0\n";
  const std::string path = fixture(text);
  expectOptimum(runProcess(kPelun, {"--core-budget", "1", "--linear-budget", "1", path}), text, "17", false);
  std::remove(path.c_str());
}

// --- input that cannot be opened -----------------------------------------------

TEST(PelunWeighted, AFileThatCannotBeOpenedIsNamedWithTheReason) {
  struct Case {
    std::string path;
    std::string reason;
  };
  for (const Case& c : {Case{"/nonexistent/x.wcnf", "No such file or directory"}, Case{"/", "it is a directory"}}) {
    for (const char* format : {"classic", "mse"}) {
      SCOPED_TRACE(c.path + ", " + format);
      const ProcessResult r = runProcess(kPelun, {"--output", format, c.path});
      EXPECT_EQ(r.status, 0);
      const std::vector<std::string> out = lines(r.out);
      ASSERT_GE(out.size(), 2u);
      EXPECT_EQ(out[out.size() - 2], "c error: " + c.path + ": cannot open: " + c.reason);
      EXPECT_EQ(out.back(), "s UNKNOWN");
      EXPECT_EQ(r.err, "");
    }
    // The fixed programs keep their own line.
    for (const std::string& program : {std::string(PELUN_SEQ1), std::string(PELUN_SEQ2)}) {
      SCOPED_TRACE(program + " " + c.path);
      const ProcessResult r = runProcess(program, {c.path});
      EXPECT_EQ(r.status, 0);
      const std::vector<std::string> out = lines(r.out);
      ASSERT_GE(out.size(), 2u);
      EXPECT_EQ(out[out.size() - 2], "c Unable to open file");
      EXPECT_EQ(out.back(), "s UNKNOWN");
    }
  }
}

// --- interruption ----------------------------------------------------------------

// Weighted Max-2-SAT on 80 variables in the headerless dialect, far from
// solved when the first lines are out: weights from 1 to 1000, or near 2^63
// so that the costs pass 2^64.
constexpr uint32_t kSlowVariables = 80;
std::string slowWeightedInstance(bool huge) {
  std::mt19937_64 rng(huge ? 4242 : 42);
  std::string text = "c slow weighted\n";
  for (uint32_t i = 0; i < 560; ++i) {
    const int a = int(rng() % kSlowVariables) + 1, b = int(rng() % kSlowVariables) + 1;
    const Weight w = huge ? (Weight(1) << 63) + rng() % 100000 : 1 + rng() % 1000;
    text += std::to_string(w) + " " + std::to_string(rng() & 1 ? a : -a) + " " + std::to_string(rng() & 1 ? b : -b) +
            " 0\n";
  }
  return text;
}

// Weighted set cover whose 0-1 program takes CBC minutes: 200 sets, 600
// elements in five random sets each, costs up to 10^6. Every clause is
// over soft literals, so the hitting-set search hands it whole to CBC.
constexpr uint32_t kCoverSets = 200;
std::string slowSetCover() {
  std::mt19937_64 rng(2026);
  std::string text = "c slow set cover\n";
  for (uint32_t e = 0; e < 600; ++e) {
    text += "h";
    for (int k = 0; k < 5; ++k) {
      // Appended piecewise: GCC 12 warns falsely (-Wrestrict) on
      // " " + std::to_string(...) inlined into a loop at -O2.
      text += ' ';
      text += std::to_string(rng() % kCoverSets + 1);
    }
    text += " 0\n";
  }
  for (uint32_t v = 1; v <= kCoverSets; ++v) text += std::to_string(1 + rng() % 1000000) + " -" + std::to_string(v) + " 0\n";
  return text;
}

// Each phase is reached after the local search that follows the first
// model, about half a second here: the runs are few. The first model's
// progress line comes before that search, so a signal then meets it.
TEST(PelunWeighted, SigtermInEveryPhasePrintsTheBestModelWithItsWeightedCost) {
  enum Instance { Small, Huge, Cover };
  struct Run {
    Instance instance;
    std::vector<std::string> arguments;
    std::string marker;
    bool mse;
    bool wholeGroup = false;  // the signal to the process group, the 0-1 solver's process included
  };
  const std::vector<Run> runs = {
      {Small, {}, "\nc model: ", false},
      {Small, {}, "\nc core search: ", false},
      {Small, {}, "\nc core search: ", true},
      {Small, {"--core-budget", "1"}, "\nc linear search: ", false},
      {Small, {"--core-budget", "1"}, "\nc linear search: ", true},
      {Huge, {}, "\nc core search: ", false},
      {Huge, {"--core-budget", "1"}, "\nc linear search: ", false},
      // Inside CBC's solve, alone and in turns with the core phase.
      {Cover, {"--mode", "hitting-set"}, "\nc hitting-set solve: ", false},
      {Cover, {"--hitting-set-share", "0.5"}, "\nc hitting-set solve: ", true},
      {Cover, {"--mode", "hitting-set"}, "\nc hitting-set solve: ", false, true},
  };
  const std::string texts[3] = {slowWeightedInstance(false), slowWeightedInstance(true), slowSetCover()};
  const std::string paths[3] = {fixture(texts[0]), fixture(texts[1]), fixture(texts[2])};
  const char* names[3] = {"weights up to 1000, ", "weights near 2^63, ", "set cover, "};
  for (const Run& run : runs) {
    const std::string& text = texts[run.instance];
    SCOPED_TRACE(run.marker.substr(1) + names[run.instance] + (run.mse ? "mse" : "classic") +
                 (run.wholeGroup ? ", to the process group" : ""));
    std::vector<std::string> arguments = run.arguments;
    for (const char* a : {"--verbosity", "2", "--output", run.mse ? "mse" : "classic"}) arguments.push_back(a);
    arguments.push_back(paths[run.instance]);
    const ProcessResult r = runAndSignal(kPelun, arguments, run.marker, SIGTERM, run.wholeGroup);
    ASSERT_NE(r.out.find(run.marker), std::string::npos) << r.out;
    EXPECT_EQ(r.status, run.mse ? 10 : 0) << r.out;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> out = lines(r.out);
    ASSERT_GE(out.size(), 2u) << r.out;
    EXPECT_EQ(out[out.size() - 2], "s SATISFIABLE") << r.out;
    EXPECT_EQ(std::count_if(out.begin(), out.end(), [](const std::string& l) { return l.rfind("s ", 0) == 0; }), 1)
        << r.out;
    ASSERT_EQ(out.back().rfind("v ", 0), 0u);
    if (run.mse) {
      EXPECT_EQ(out.back().size(), 2 + (run.instance == Cover ? kCoverSets : kSlowVariables));
    }
    const std::optional<Cost> cost = weightedCostOf(text, parseModel(out.back(), run.mse));
    ASSERT_TRUE(cost.has_value());
    const std::vector<std::string> c = costLines(r);
    ASSERT_FALSE(c.empty()) << r.out;
    EXPECT_EQ(c.back(), costString(*cost));
    if (run.instance == Huge) {
      EXPECT_GT(*cost, Cost(~Weight(0)));
    }
  }
  for (const std::string& path : paths) std::remove(path.c_str());
}

// The share of the 0-1 solver follows what the program is: the larger one
// where every clause is over soft clauses' variables and the weights are
// many, half otherwise. A weighted vertex cover whose cores do not finish
// in the first half second, so that the hitting-set turn comes; the same
// problem with one edge's clause split through an auxiliary variable (not
// a soft clause's: the program is no longer the problem alone), and with
// 15 distinct weights, one fewer than the threshold.
TEST(PelunWeighted, HittingSetShareFollowsTheProgram) {
  struct Case {
    const char* name;
    bool split;
    bool fewWeights;
    std::string share;
  };
  const std::vector<Case> cases = {{"covering, many weights", false, false, "share 0.8"},
                                   {"an auxiliary variable", true, false, "share 0.5"},
                                   {"15 distinct weights", false, true, "share 0.5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937_64 rng(31);
    const uint32_t n = 260;
    std::string body;
    uint32_t clauses = 0;
    const uint32_t aux = n + 1;
    bool first = true;
    for (uint32_t u = 1; u <= n; ++u)
      for (uint32_t v = u + 1; v <= n; ++v) {
        if (rng() % n >= 8) continue;
        if (c.split && first) {
          body += "h " + std::to_string(u) + " " + std::to_string(aux) + " 0\n";
          body += "h -" + std::to_string(aux) + " " + std::to_string(v) + " 0\n";
          clauses += 2;
          first = false;
          continue;
        }
        body += "h " + std::to_string(u) + " " + std::to_string(v) + " 0\n";
        ++clauses;
      }
    for (uint32_t v = 1; v <= n; ++v) {
      const uint64_t w = c.fewWeights ? 1 + rng() % 15 * 70000 : 1 + rng() % 1000000;
      body += std::to_string(w) + " -" + std::to_string(v) + " 0\n";
    }
    const std::string path = fixture(body);
    const ProcessResult r = runAndSignal(kPelun, {"--verbosity", "2", path}, "\nc hitting-set program: ", SIGTERM);
    const size_t at = r.out.find("\nc hitting-set program: ");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string line = r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1);
    EXPECT_NE(line.find(c.share), std::string::npos) << line;
    EXPECT_EQ(line.find("over soft clauses' variables alone") != std::string::npos, !c.split) << line;
    std::remove(path.c_str());
  }
}

// --- running out of memory ---------------------------------------------------------

// A clause with variable 2^27 - 1 makes every engine size its arrays for
// that many variables, several gigabytes, which a 1 GiB address space does
// not hold: the failed allocation ends the run with an error and no verdict
// but "s UNKNOWN". (AddressSanitizer reserves terabytes of address space at
// start and reports failed allocations itself.)
TEST(PelunWeighted, RunningOutOfMemoryEndsWithUnknown) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer does not call the new handler";
#endif
  const std::vector<std::string> texts = {"p wcnf 134217727 3 10\n10 1 134217727 0\n3 -1 0\n5 2 0\n",
                                          "h 1 134217727 0\n3 -1 0\n5 2 0\n"};
  struct Run {
    std::string program;
    std::vector<std::string> arguments;
    int status;
    uint64_t limit;  // 256 MiB fails at the first large array; 1 GiB after half a gigabyte has been used
  };
  const uint64_t small = uint64_t(1) << 28, large = uint64_t(1) << 30;
  const std::vector<Run> runs = {
      {kPelun, {}, 0, small},           {kPelun, {"--output", "mse"}, 0, small},
      {kPelun, {"--threads", "2"}, 0, small}, {PELUN_SEQ1, {}, 0, small},
      {PELUN_SEQ2, {}, 0, small},       {kPelun, {}, 0, large},
  };
  for (const std::string& text : texts) {
    const std::string path = fixture(text);
    for (const Run& run : runs) {
      if (run.limit == large && text[0] == 'h') continue;  // one slow run is enough
      std::vector<std::string> arguments = run.arguments;
      arguments.push_back(path);
      SCOPED_TRACE(run.program + " " + (run.arguments.empty() ? "" : run.arguments[0]) + " within " +
                   std::to_string(run.limit >> 20) + " MiB: " + text);
      ProcessOptions options;
      options.addressSpaceLimit = run.limit;
      const ProcessResult r = runProcess(run.program, arguments, options);
      EXPECT_EQ(r.status, run.status) << r.out;
      const std::vector<std::string> out = lines(r.out);
      ASSERT_GE(out.size(), 2u) << r.out;
      EXPECT_EQ(out[out.size() - 2], "c error: out of memory");
      EXPECT_EQ(out.back(), "s UNKNOWN");
    }
    std::remove(path.c_str());
  }
}

// --- random weighted files against brute force --------------------------------------

enum class Dialect { ClassicWithTop, ClassicWithoutTop, Headerless, PlainCnf };

struct RandomFile {
  Wcnf w;
  std::vector<Weight> weights;
  std::string text;
};

// Weights from one of several schemes: small, small times a common divisor
// (6 or 2^40), near 2^63, or all equal.
RandomFile randomFile(uint64_t seed, Dialect dialect) {
  const uint32_t n = 3 + uint32_t(seed % 8);
  const bool withHard = dialect == Dialect::ClassicWithTop || dialect == Dialect::Headerless;
  RandomFile f;
  f.w = randomWcnf(n, withHard ? uint32_t((seed % 4) * n) : 0, 2 + uint32_t(seed % 12), seed * 6364136223846793005u);
  const uint64_t scheme = dialect == Dialect::PlainCnf ? 5 : seed % 5;
  // Near 2^63, with x1 and x2 each wanted both ways: two of them fail, and
  // the optimum passes 2^64.
  if (scheme == 3)
    for (int x : {1, -1, 2, -2}) f.w.soft.push_back({x});
  std::mt19937_64 rng(seed);
  for (size_t i = 0; i < f.w.soft.size(); ++i) {
    Weight w;
    switch (scheme) {
      case 0:
        w = 1 + rng() % 9;
        break;
      case 1:
        w = 6 * (1 + rng() % 9);
        break;
      case 2:
        w = (Weight(1) << 40) * (1 + rng() % 9);
        break;
      case 3:
        w = (Weight(1) << 63) + rng() % 1000;
        break;
      case 4:
        w = 5;
        break;
      default:
        w = 1;
    }
    f.weights.push_back(w);
  }
  auto line = [&](const std::string& head, const DimacsClause& c) {
    std::string l = head;
    for (int x : c) l += (l.empty() ? "" : " ") + std::to_string(x);
    f.text += l + (l.empty() ? "0\n" : " 0\n");
  };
  const std::string count = std::to_string(n) + " " + std::to_string(f.w.hard.size() + f.w.soft.size());
  switch (dialect) {
    case Dialect::ClassicWithTop: {
      const Weight top = ~Weight(0);  // above every weight of the schemes
      f.text = "p wcnf " + count + " " + std::to_string(top) + "\n";
      for (const auto& c : f.w.hard) line(std::to_string(top), c);
      for (size_t i = 0; i < f.w.soft.size(); ++i) line(std::to_string(f.weights[i]), f.w.soft[i]);
      break;
    }
    case Dialect::ClassicWithoutTop:
      f.text = "p wcnf " + count + "\n";
      for (size_t i = 0; i < f.w.soft.size(); ++i) line(std::to_string(f.weights[i]), f.w.soft[i]);
      break;
    case Dialect::Headerless:
      f.text = "c headerless\n";
      for (size_t i = 0; i < std::max(f.w.hard.size(), f.w.soft.size()); ++i) {
        if (i < f.w.soft.size()) line(std::to_string(f.weights[i]), f.w.soft[i]);
        if (i < f.w.hard.size()) line("h", f.w.hard[i]);
      }
      break;
    case Dialect::PlainCnf:
      f.text = "p cnf " + count + "\n";
      for (const auto& c : f.w.soft) line("", c);
      break;
  }
  return f;
}

std::optional<Cost> bruteForce(const RandomFile& f) {
  std::optional<Cost> best;
  Model model(f.w.variables + 1, 0);
  for (uint64_t bits = 0; bits < (uint64_t(1) << f.w.variables); ++bits) {
    for (uint32_t v = 1; v <= f.w.variables; ++v) model[v] = (bits >> (v - 1)) & 1 ? positive(v) : negative(v);
    if (!satisfies(model, f.w.hard)) continue;
    Cost cost = 0;
    for (size_t i = 0; i < f.w.soft.size(); ++i)
      if (!satisfies(model, {f.w.soft[i]})) cost += f.weights[i];
    if (!best || cost < *best) best = cost;
  }
  return best;
}

TEST(PelunWeighted, RandomFilesInEveryDialectAgreeWithBruteForce) {
  const std::vector<Dialect> dialects = {Dialect::ClassicWithTop, Dialect::ClassicWithoutTop, Dialect::Headerless,
                                         Dialect::PlainCnf};
  uint32_t unsatisfiable = 0, beyond64Bits = 0;
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    const Dialect dialect = dialects[seed % dialects.size()];
    const RandomFile f = randomFile(seed, dialect);
    const std::optional<Cost> expected = bruteForce(f);
    const std::string path = fixture(f.text);
    const std::string threads = seed % 3 == 0 ? "1" : seed % 3 == 1 ? "2" : "4";
    const bool mse = seed % 2 == 0;
    SCOPED_TRACE("seed " + std::to_string(seed) + ", " + threads + " threads" + (mse ? ", mse" : "") + ":\n" + f.text);
    const ProcessResult r = runProcess(kPelun, {"--threads", threads, "--output", mse ? "mse" : "classic", path});
    std::remove(path.c_str());
    if (!expected) {
      ++unsatisfiable;
      EXPECT_EQ(r.status, 20) << r.out;
      EXPECT_EQ(lines(r.out).back(), "s UNSATISFIABLE");
      continue;
    }
    beyond64Bits += *expected > Cost(~Weight(0));
    expectOptimum(r, f.text, costString(*expected), mse);
    // The model against the clauses as generated, not as any reader reads
    // them.
    const Model model = parseModel(modelLine(r), mse);
    EXPECT_TRUE(satisfies(model, f.w.hard));
    Cost cost = 0;
    for (size_t i = 0; i < f.w.soft.size(); ++i)
      if (!satisfies(model, {f.w.soft[i]})) cost += f.weights[i];
    EXPECT_EQ(costString(cost), costString(*expected));
  }
  EXPECT_GT(unsatisfiable, 0u);
  EXPECT_GT(beyond64Bits, 0u);
}

}  // namespace
}  // namespace pelun::test
