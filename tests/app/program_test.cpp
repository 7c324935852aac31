// Both programs run as processes: banner, usage, exit statuses, error and
// warning lines, and a differential table against brute force in which every
// printed model is checked against the file.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "tests/support/process.hpp"
#include "tests/support/test_support.hpp"

namespace pelun::test {
namespace {

// Runs the solver programs on small WCNF files and judges them by exit status and printed lines
// alone. A test writes its text through fixture, starts one or both programs on that path, and
// picks the output apart with has, costs and parseModel. Statuses follow the verdict: 10 for an
// optimum, 20 for unsatisfiable hard clauses, 0 for usage, unknown answers and interrupted runs.
// In the brute-force table and the first interruption test, the cost is also recomputed from the
// printed model, so a wrong number and a wrong model are both caught.
const std::vector<std::string> kPrograms = {PELUN_SEQ1, PELUN_SEQ2};
const std::string kRule = "c " + std::string(65, '=');

// The counter gives each call a new file name, so a test can hold several inputs at once without
// one overwriting another.
std::string fixture(const std::string& text) {
  static int counter = 0;
  return writeTempFile("program_" + std::to_string(counter++) + ".wcnf", text);
}

// Without a slash, rfind returns npos and adding 1 wraps to 0, so the whole string is kept.
std::string programName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Compares whole lines, so a longer line that merely begins with the text does not count.
bool has(const ProcessResult& r, const std::string& line) {
  for (const auto& l : lines(r.out))
    if (l == line) return true;
  return false;
}

// The model of the "v " line: entry per variable, 0 when absent.
Model parseModel(const ProcessResult& r, uint32_t variables) {
  // Slot 0 stays unused so that a variable's number is its index.
  Model model(variables + 1, 0);
  for (const auto& l : lines(r.out)) {
    if (l.rfind("v ", 0) != 0) continue;
    std::istringstream in(l.substr(2));
    for (int x; in >> x;) {
      const uint32_t v = uint32_t(std::abs(x));
      // Literals above the bound are skipped, since writing them would run past the vector.
      if (v <= variables) model[v] = toLiteral(x);
    }
  }
  return model;
}

// Costs keep their printed order, so back() is the final one and earlier entries trace the search.
std::vector<int64_t> costs(const ProcessResult& r) {
  std::vector<int64_t> out;
  for (const auto& l : lines(r.out))
    if (l.rfind("o ", 0) == 0) out.push_back(std::stoll(l.substr(2)));
  return out;
}

// Adds 1 per violated clause, which equals the cost because the soft clauses used here have weight
// 1.
uint32_t violated(const Wcnf& w, const Model& model) {
  uint32_t n = 0;
  for (const auto& c : w.soft)
    if (!satisfies(model, {c})) ++n;
  return n;
}

TEST(Programs, BannerAndUsage) {
  for (const auto& program : kPrograms) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"a", "b"}}) {
      ProcessResult r = runProcess(program, args);
      EXPECT_EQ(r.status, 0);
      const auto out = lines(r.out);
      // The size check must be an ASSERT, as the lines below index into the output.
      ASSERT_EQ(out.size(), 4u);
      EXPECT_EQ(out[0], kRule);
      EXPECT_EQ(out[1].rfind("c pelun, ", 0), 0u);
      EXPECT_NE(out[1].find("2013"), std::string::npos);
      EXPECT_EQ(out[2], kRule);
      EXPECT_EQ(out[3], "c usage: ./" + programName(program) + " <wcnf>");
    }
  }
}

// The soft clauses -1 and 1 contradict each other, so the cost is at least 1. Setting 1 false, 2
// true, 3 false and 4 true reaches it; setting 1 true forces 3 and rules out 2, which costs 3.
TEST(Programs, OptimumOutputEndsWithRepeatedCostVerdictAndModel) {
  const std::string path = fixture("p wcnf 4 8 10\n10 1 2 0\n10 -1 3 0\n10 -2 -3 0\n1 -3 0\n1 -1 0\n1 4 0\n"
                                   "1 -4 2 0\n1 1 0\n");
  for (const auto& program : kPrograms) {
    ProcessResult r = runProcess(program, {path});
    EXPECT_EQ(r.status, 10);
    const auto out = lines(r.out);
    ASSERT_GE(out.size(), 7u);
    // Positions count from the end because the number of improvement lines before them may differ
    // between programs.
    EXPECT_EQ(out[out.size() - 5], "o 1");  // the search's last improvement
    EXPECT_EQ(out[out.size() - 4], "c verified: hard clauses satisfied, cost 1");
    EXPECT_EQ(out[out.size() - 3], "o 1");
    EXPECT_EQ(out[out.size() - 2], "s OPTIMUM FOUND");
    EXPECT_EQ(out.back().rfind("v ", 0), 0u);
    EXPECT_EQ(out.back().back(), ' ');  // every literal is followed by a space, no terminating 0
  }
}

// Three ways to be unsatisfiable: two opposite unit clauses, an empty hard clause, and all four
// sign patterns over two variables, which contain no unit clause to start propagation.
TEST(Programs, UnsatisfiableHardClauses) {
  for (const char* text : {"p wcnf 2 3 10\n10 1 0\n10 -1 0\n1 2 0\n", "p wcnf 2 2 10\n1 1 0\n10 0\n",
                           "p wcnf 2 4 10\n10 1 2 0\n10 -1 2 0\n10 1 -2 0\n10 -1 -2 0\n1 1 0\n"}) {
    const std::string path = fixture(text);
    for (const auto& program : kPrograms) {
      ProcessResult r = runProcess(program, {path});
      EXPECT_EQ(r.status, 20) << text;
      EXPECT_TRUE(has(r, "s UNSATISFIABLE")) << text;
      EXPECT_TRUE(costs(r).empty()) << text;
    }
  }
}

TEST(Programs, UnreadableAndMalformedInput) {
  const std::string malformed = fixture("p wcnf 2 2 10\n10 1 2 0\n10 1 2x 0\n");
  for (const auto& program : kPrograms) {
    // One path does not exist and the other is a directory; both must give the same message.
    for (const char* path : {"/nonexistent/x.wcnf", "/tmp"}) {
      ProcessResult r = runProcess(program, {path});
      EXPECT_EQ(r.status, 0);
      const auto out = lines(r.out);
      ASSERT_EQ(out.size(), 5u);
      EXPECT_EQ(out[3], "c Unable to open file");
      EXPECT_EQ(out[4], "s UNKNOWN");
    }
    ProcessResult r = runProcess(program, {malformed});
    EXPECT_EQ(r.status, 0);
    const auto out = lines(r.out);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[3], "c error: " + malformed + ":3: unexpected 'x' in a literal");
    EXPECT_EQ(out[4], "s UNKNOWN");
  }
}

TEST(Programs, WarningsAndEmptyClauses) {
  // Two empty soft clauses are always violated; the rest costs one more.
  const std::string path = fixture("p wcnf 2 6 10\n1 0\n1 0\n10 -1 0\n1 1 0\n1 2 0\n7 2 -1 0\n0\n");
  for (const auto& program : kPrograms) {
    ProcessResult r = runProcess(program, {path});
    EXPECT_EQ(r.status, 10);
    EXPECT_TRUE(has(r, "c warning: " + path +
                           ": 1 clause(s) with a weight other than 1 and the top weight were read as hard clauses "
                           "(weighted soft clauses are not supported)"));
    // The hard clause -1 violates the soft clause 1, and two empty clauses add 2, giving 3. The
    // weight 7 clause holds under -1, and the lone 0 at the end adds nothing.
    EXPECT_EQ(costs(r).back(), 3);
    EXPECT_TRUE(has(r, "s OPTIMUM FOUND"));
  }
}

TEST(Programs, ClauseCutOffByTheEndIsDroppedWithAWarning) {
  const std::string path = fixture("p wcnf 2 2 10\n1 1 0\n10 -1 -2");
  for (const auto& program : kPrograms) {
    ProcessResult r = runProcess(program, {path});
    EXPECT_EQ(r.status, 10);
    EXPECT_TRUE(has(r, "c warning: " + path + ":3: clause cut off by the end of the file, ignored"));
    EXPECT_EQ(costs(r).back(), 0);
  }
}

TEST(Programs, SelfCheckIsSkippedWhenTheInputCannotBeReadAgain) {
  ProcessResult r = runProcess(PELUN_SEQ1, {"/dev/stdin"});
  EXPECT_EQ(r.status, 10);
  // A skipped check does not withhold the answer: the verdict and status 10 still follow.
  EXPECT_TRUE(has(r, "c verification skipped: the input is not a regular file and cannot be read again"));
  EXPECT_TRUE(has(r, "s OPTIMUM FOUND"));
}

TEST(Programs, SelfCheckTurnsAWrongModelIntoUnknown) {
  const std::string path = fixture("p wcnf 3 3 10\n10 1 2 0\n10 -1 3 0\n1 -3 0\n");
  ProcessResult r = runProcess(PELUN_CORRUPTING, {path});
  // A failed check replaces the verdict, so the status is 0 and not 10.
  EXPECT_EQ(r.status, 0);
  const auto out = lines(r.out);
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(out[out.size() - 2].rfind("c error: internal check failed: ", 0), 0u) << r.out;
  EXPECT_EQ(out.back(), "s UNKNOWN");
  EXPECT_FALSE(has(r, "s OPTIMUM FOUND"));
}

TEST(Programs, VariablesWithoutClausesArePrintedByTheFirstProgram) {
  const std::string path = fixture("p wcnf 5 2 10\n10 1 2 0\n1 -2 0\n");
  ProcessResult r = runProcess(PELUN_SEQ1, {path});
  Model model = parseModel(r, 5);
  // parseModel leaves 0 for a variable missing from the "v " line, so a nonzero entry proves that
  // 3, 4 and 5 were printed although no clause uses them.
  for (uint32_t v = 1; v <= 5; ++v) EXPECT_NE(model[v], 0u) << v;
}

TEST(Programs, TautologiesNeedNoValueToBeSatisfied) {
  // Variable 1 occurs only in tautologies; a program may leave it out of the
  // "v " line, and the self-check must still accept the model.
  const std::string path = fixture("p wcnf 2 4 9\n1 1 -1 0\n1 1 -1 0\n9 -1 1 2 0\n1 2 0\n");
  for (const auto& program : kPrograms) {
    ProcessResult r = runProcess(program, {path});
    EXPECT_EQ(r.status, 10) << r.out;
    EXPECT_TRUE(has(r, "c verified: hard clauses satisfied, cost 0")) << r.out;
  }
}

TEST(Programs, VariablesAboveTheHeaderCountArePrintedToo) {
  // Variable 4 is not in the header's range but the hard clauses need it.
  const std::string path = fixture("p wcnf 2 3 10\n10 4 0\n10 -4 1 0\n1 -1 2 0\n");
  for (const auto& program : kPrograms) {
    ProcessResult r = runProcess(program, {path});
    EXPECT_EQ(r.status, 10);
    // Cost 0 needs the whole chain: 4 forces 1, and the soft clause then needs 2.
    EXPECT_TRUE(has(r, "c verified: hard clauses satisfied, cost 0")) << r.out;
  }
}

TEST(Programs, OptimaAndModelsAgreeWithBruteForce) {
  uint32_t unsatisfiable = 0;
  for (uint64_t seed = 1; seed <= 220; ++seed) {
    const uint32_t n = 3 + seed % 14;  // up to 16 variables
    // Ranges from no hard clauses (seed 15) to 4n + 2 (seed 14: n = 3, 14 clauses), so both loose
    // and overconstrained formulas occur.
    const uint32_t hard = uint32_t((seed % 5) * n + seed % 3);
    Wcnf w = randomWcnf(n, hard, 1 + uint32_t(seed % 17), seed * 104729);
    const auto expected = bruteForceMaxSat(w);
    unsatisfiable += !expected;
    const std::string path = fixture(w.text());
    for (const auto& program : kPrograms) {
      SCOPED_TRACE(programName(program) + " seed " + std::to_string(seed));
      ProcessResult r = runProcess(program, {path});
      if (!expected) {
        EXPECT_EQ(r.status, 20);
        EXPECT_TRUE(has(r, "s UNSATISFIABLE"));
        // Leaves just this program's turn; the file is still removed after the inner loop.
        continue;
      }
      ASSERT_EQ(r.status, 10) << r.out;
      ASSERT_TRUE(has(r, "s OPTIMUM FOUND"));
      const auto c = costs(r);
      ASSERT_GE(c.size(), 2u);
      EXPECT_EQ(c.back(), int64_t(*expected));
      EXPECT_EQ(c[c.size() - 2], c.back());  // the verdict repeats the last cost
      // The bound leaves out the repeated final cost, which would break the strict decrease: for 5
      // 3 3 it compares just 3 with 5.
      for (size_t i = 1; i + 1 < c.size(); ++i) EXPECT_LT(c[i], c[i - 1]);
      const Model model = parseModel(r, n);
      EXPECT_TRUE(satisfies(model, w.hard));
      EXPECT_EQ(violated(w, model), *expected);
    }
    std::remove(path.c_str());
  }
  EXPECT_GT(unsatisfiable, 5u);  // the table covers unsatisfiable hard clauses too
}

// A Max-2-SAT instance whose optimum takes the linear search many seconds
// to prove, so that an interruption meets a run in progress.
std::string slowInstance() {
  // The fixed seed and the order of the rng calls determine the instance; changing either may give
  // one that is solved before the signal arrives.
  std::mt19937_64 rng(42);
  const uint32_t n = 60, m = 420;
  // The top weight 1000 makes all these weight 1 clauses soft, so any assignment is a model and a
  // first cost can come early.
  std::string text = "p wcnf " + std::to_string(n) + " " + std::to_string(m) + " 1000\n";
  for (uint32_t i = 0; i < m; ++i) {
    const int a = int(rng() % n) + 1, b = int(rng() % n) + 1;
    const int x = rng() & 1 ? a : -a, y = rng() & 1 ? b : -b;
    text += "1 ";
    text += std::to_string(x);
    text += ' ';
    text += std::to_string(y);
    text += " 0\n";
  }
  return text;
}

TEST(Programs, InterruptionAfterAModelPrintsTheBestModel) {
  const std::string text = slowInstance();
  const std::string path = fixture(text);
  for (const auto& program : kPrograms) {
    for (int signal : {SIGTERM, SIGINT}) {
      // The leading newline in the marker ties it to the start of a cost line, so a model exists
      // by the time it appears.
      ProcessResult r = runAndSignal(program, {path}, "\no ", signal);
      EXPECT_EQ(r.status, 0) << r.out;
      const auto out = lines(r.out);
      ASSERT_GE(out.size(), 2u);
      EXPECT_EQ(out[out.size() - 2], "s SATISFIABLE") << r.out;
      ASSERT_EQ(out.back().rfind("v ", 0), 0u);
      // Recompute the cost of the printed model from the file's clauses.
      Wcnf w;
      // Must equal n in slowInstance, as must the bound given to parseModel below.
      w.variables = 60;
      std::istringstream in(text);
      std::string line;
      std::getline(in, line);
      while (std::getline(in, line)) {
        std::istringstream l(line);
        int weight, a, b;
        l >> weight >> a >> b;
        w.soft.push_back({a, b});
      }
      const auto c = costs(r);
      ASSERT_FALSE(c.empty());
      // The printed model must belong to the last cost printed, not to an earlier one.
      EXPECT_EQ(int64_t(violated(w, parseModel(r, 60))), c.back());
    }
  }
}

TEST(Programs, InterruptionBeforeAnyModelPrintsUnknown) {
  // Hard pigeonhole clauses keep the first search busy for a long time.
  std::string text = "p wcnf 110 1000 50\n";
  for (const auto& c : pigeonhole(10)) {
    // Weight 50 equals the top weight in the header, which makes these clauses hard.
    text += "50";
    for (int x : c) {
      text += ' ';
      text += std::to_string(x);
    }
    text += " 0\n";
  }
  text += "1 1 0\n";
  const std::string path = fixture(text);
  for (const auto& program : kPrograms) {
    // The marker is the banner, which is printed before any cost, so the signal can meet the first
    // search.
    ProcessResult r = runAndSignal(program, {path}, kRule + "\nc pelun", SIGTERM);
    EXPECT_EQ(r.status, 0);
    const auto out = lines(r.out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), "s UNKNOWN");
    EXPECT_TRUE(costs(r).empty());
  }
}

}  // namespace
}  // namespace pelun::test
