// The driver's binary search (modes 2, 3 and 4): the observation points,
// every trace line replayed against the halving rules, the hand-over to the
// linear searches, and optima against brute force or a known optimum, with
// every model checked against the clauses.
#include <gtest/gtest.h>

#include <sstream>

#include "input/wcnf_reader.hpp"
#include "maxsat/linear_search.hpp"
#include "maxsat/maxsat_driver.hpp"
#include "tests/support/test_support.hpp"

namespace pelun::test {
namespace {

struct Options {
  uint32_t threads = 1;
  Profile profile = Profile::Seq1;
  uint32_t verbosity = 2;
  // Work between exchange points; small values make every search of the
  // two variants reach its exchange limit after a few dozen conflicts.
  uint64_t exchangeTicks = 0;
  bool lowerExchangeTicks = false;
};

struct DriverRun {
  uint32_t result = 0;
  uint32_t optimum = 0;
  std::vector<std::string> lines;
  Model model;
};

DriverRun drive(const Wcnf& w, SearchMode mode, const Options& o = {}) {
  static int counter = 0;
  const std::string path = writeTempFile("binary_" + std::to_string(counter++) + ".wcnf", w.text());
  PortfolioSolver solver(o.threads);
  Settings settings = profileSettings(o.profile);
  settings.engine.heapPolarityMode1 = Polarity::Negative;
  solver.configure(settings);
  if (o.lowerExchangeTicks)
    for (SearchEngine* e : solver.engines) e->settings.exchangeTicks = o.exchangeTicks;
  uint32_t variableCount = 0;
  std::vector<uint32_t> triggers;
  ReadDiagnostics diagnostics;
  DriverRun run;
  const bool read = readWcnf(path, variableCount, triggers, solver, InputFormat::Wcnf, diagnostics);
  std::remove(path.c_str());
  if (!read) {
    run.result = kUnsatisfiable;
    return run;
  }
  testing::internal::CaptureStdout();
  run.result = MaxSatDriver(solver, triggers, run.optimum, mode, o.verbosity);
  std::istringstream out(testing::internal::GetCapturedStdout());
  for (std::string line; std::getline(out, line);) run.lines.push_back(line);
  if (run.result == kSatisfiable) run.model = solver.model();
  return run;
}

// p pigeons, h holes: a soft clause per pigeon ("it sits in some hole"),
// hard clauses keep two pigeons out of one hole. Optimum p - h for p >= h;
// refuting any lower cost is hard for resolution, so the searches run long.
Wcnf pigeons(uint32_t p, uint32_t h) {
  Wcnf w;
  w.variables = p * h;
  auto x = [&](uint32_t i, uint32_t j) { return int(i * h + j + 1); };
  for (uint32_t j = 0; j < h; ++j)
    for (uint32_t i = 0; i < p; ++i)
      for (uint32_t k = i + 1; k < p; ++k) w.hard.push_back({-x(i, j), -x(k, j)});
  for (uint32_t i = 0; i < p; ++i) {
    DimacsClause c;
    for (uint32_t j = 0; j < h; ++j) c.push_back(x(i, j));
    w.soft.push_back(c);
  }
  return w;
}

// Two problems side by side, on disjoint variables: the optimum is the sum
// of theirs.
Wcnf disjointUnion(const Wcnf& a, const Wcnf& b) {
  Wcnf w = a;
  w.variables = a.variables + b.variables;
  auto shifted = [&](DimacsClause c) {
    for (int& x : c) x += x > 0 ? int(a.variables) : -int(a.variables);
    return c;
  };
  for (const auto& c : b.hard) w.hard.push_back(shifted(c));
  for (const auto& c : b.soft) w.soft.push_back(shifted(c));
  return w;
}

// --- the trace, replayed ------------------------------------------------------

struct Replay {
  std::string fault;        // empty when every line followed the rules
  uint32_t unanswered = 0;  // searches that reached the exchange limit
  bool switched = false;
};

bool takeNumber(const std::string& line, const std::string& prefix, uint32_t& value, const std::string& suffix = "") {
  if (line.rfind(prefix, 0) != 0 || line.size() < prefix.size() + suffix.size()) return false;
  if (line.compare(line.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  const std::string digits = line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  value = uint32_t(std::stoul(digits));
  return true;
}

// The follow-up a binary mode names, as replay takes it: 0 none, 1
// unsat-based, 2 sat-based.
uint32_t followUpOf(SearchMode mode) {
  return uint32_t(mode) - uint32_t(SearchMode::BinarySearch);
}

// Checks every line the binary search prints at verbosity 2 against the
// rules that produce it, recomputing the bounds, targets and observation
// points from the lines themselves; also the first line of the linear
// search it hands over to.
Replay replay(const std::vector<std::string>& lines, uint32_t n, uint32_t followUpMode) {
  Replay r;
  size_t i = 0;
  auto fail = [&](const std::string& why) {
    r.fault = "line " + std::to_string(i) + ": " + why + (i < lines.size() ? " ('" + lines[i] + "')" : " (end)");
    return r;
  };
  uint32_t low = 0, high = 0;
  auto boundsLine = [&]() {
    return "c known bounds: (" + std::to_string(n - high) + " / " + std::to_string(n - low) + ")";
  };
  if (i >= lines.size() || lines[i].rfind("c known bounds: (", 0) != 0) return fail("no bounds first");
  {
    uint32_t lower = 0, upper = 0;
    if (std::sscanf(lines[i].c_str(), "c known bounds: (%u / %u)", &lower, &upper) != 2) return fail("bad bounds");
    high = n - lower;
    low = n - upper;
    if (lower > upper) return fail("lower bound above the upper");
  }
  ++i;
  if (i >= lines.size() || lines[i] != "o " + std::to_string(n - low)) return fail("no first cost line");
  ++i;
  uint32_t points[kObservationPoints];
  computeObservationPoints(points, low, high);
  const uint32_t step = n / 20;
  bool narrowed = false;
  uint32_t target = (low + high - 1) / 2;
  while (low < high) {
    if (i >= lines.size() || lines[i] != "c TRY with " + std::to_string(n - 1 - target)) return fail("expected TRY");
    ++i;
    if (i >= lines.size()) return fail("trace ends after TRY");
    const std::string& l = lines[i];
    uint32_t value = 0, k = 0;
    if (takeNumber(l, "c Found with ", value) || takeNumber(l, "c Failed with ", value)) {
      if (value != n - 1 - target) return fail("answer for another bound");
      const bool found = l[2] == 'F' && l[3] == 'o';
      ++i;
      if (found) {
        uint32_t c = 0;
        if (i >= lines.size() || !takeNumber(lines[i], "o ", c)) return fail("no cost line after a model");
        if (c > n - 1 - target) return fail("model above the bound it was asked for");
        low = n - c;
        ++i;
      } else {
        high = target;
      }
      computeObservationPoints(points, low, high);
      if (high - low < step) narrowed = true;
      target = (low + high - 1) / 2;
    } else if (l.rfind("c try observation point ", 0) == 0) {
      ++r.unanswered;
      if (std::sscanf(l.c_str(), "c try observation point %u: %u", &k, &value) != 2) return fail("bad point line");
      uint32_t first = 0;
      while (first < kObservationPoints && points[first] == 0) ++first;
      if (k != first || first == kObservationPoints || value != points[k]) return fail("not the first point left");
      target = value;
      points[k] = 0;
      ++i;
    } else if (l == "c no observations points left") {
      ++r.unanswered;
      for (uint32_t p : points)
        if (p != 0) return fail("a point was left");
      narrowed = true;
      ++i;
    } else {
      return fail("unexpected line after TRY");
    }
    if (i >= lines.size() || lines[i] != boundsLine()) return fail("expected " + boundsLine());
    ++i;
    if (!narrowed) continue;
    if (followUpMode == 2) {
      if (i >= lines.size() || lines[i] != "c switch to satisfiability-based mode") return fail("no switch to sat");
      r.switched = true;
      ++i;
      uint32_t previous = n - low, c = 0;
      for (; i < lines.size(); ++i) {
        if (!takeNumber(lines[i], "o ", c) || c >= previous) return fail("sat-based cost line not below the last");
        previous = c;
      }
      return r;
    }
    if (followUpMode == 1 && high != 0) {
      if (i >= lines.size() || lines[i] != "c switch to unsatisfiability-based mode") return fail("no switch to unsat");
      r.switched = true;
      ++i;
      // The linear search checks the costs upwards from the proved bound.
      for (uint32_t expected = n - high; i < lines.size(); ++i, ++expected)
        if (lines[i] != "c checking o = " + std::to_string(expected) + "...") return fail("wrong checking line");
      return r;
    }
  }
  if (i != lines.size()) return fail("lines after the search ended");
  return r;
}

// --- tests --------------------------------------------------------------------

TEST(BinarySearch, ObservationPoints) {
  struct Case {
    uint32_t low, high;
    std::vector<uint32_t> points;
  };
  const std::vector<Case> cases = {
      {0, 0, {0, 0, 0, 0, 0, 0, 0}},        {0, 7, {0, 0, 0, 0, 0, 0, 0}},
      {3, 3, {0, 0, 0, 0, 0, 0, 0}},        {3, 10, {3, 3, 3, 3, 3, 3, 3}},
      {9, 10, {9, 9, 9, 9, 9, 9, 9}},       {0, 8, {1, 2, 3, 4, 5, 6, 7}},
      {5, 20, {6, 7, 8, 9, 10, 11, 12}},    {10, 26, {12, 14, 16, 18, 20, 22, 24}},
      {0, 63, {7, 14, 21, 28, 35, 42, 49}}, {100, 1100, {225, 350, 475, 600, 725, 850, 975}},
  };
  for (const Case& c : cases) {
    uint32_t points[kObservationPoints];
    computeObservationPoints(points, c.low, c.high);
    EXPECT_EQ(std::vector<uint32_t>(points, points + kObservationPoints), c.points) << c.low << " " << c.high;
  }
}

TEST(BinarySearch, FirstModelWithoutViolationsEndsAfterTheProbing) {
  Wcnf w;
  w.variables = 3;
  w.hard = {{1, 2}};
  w.soft = {{1}, {-3}, {2, 3}};
  for (SearchMode mode : {SearchMode::BinarySearch, SearchMode::BinaryThenUnsatBased, SearchMode::BinaryThenSatBased}) {
    DriverRun run = drive(w, mode);
    EXPECT_EQ(run.result, kSatisfiable) << uint32_t(mode);
    EXPECT_EQ(run.optimum, 0u) << uint32_t(mode);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"c known bounds: (0 / 0)", "o 0"})) << uint32_t(mode);
    EXPECT_TRUE(satisfies(run.model, w.hard)) << uint32_t(mode);
    EXPECT_EQ(softCost(w, run.model), 0u) << uint32_t(mode);
  }
}

TEST(BinarySearch, UnsatisfiableHardClausesAndNoSoftClauses) {
  Wcnf unsat;
  unsat.variables = 2;
  unsat.hard = {{1, 2}, {-1, 2}, {1, -2}, {-1, -2}};
  unsat.soft = {{1}, {2}};
  Wcnf noSoft;
  noSoft.variables = 2;
  noSoft.hard = {{1, 2}, {-1}};
  for (SearchMode mode : {SearchMode::BinarySearch, SearchMode::BinaryThenUnsatBased, SearchMode::BinaryThenSatBased}) {
    DriverRun run = drive(unsat, mode);
    EXPECT_EQ(run.result, kUnsatisfiable) << uint32_t(mode);
    EXPECT_TRUE(run.lines.empty()) << uint32_t(mode);
    run = drive(noSoft, mode);
    EXPECT_EQ(run.result, kSatisfiable) << uint32_t(mode);
    EXPECT_EQ(run.optimum, 0u) << uint32_t(mode);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"o 0"})) << uint32_t(mode);
    EXPECT_TRUE(satisfies(run.model, noSoft.hard)) << uint32_t(mode);
  }
}

TEST(BinarySearch, VerbosityOnePrintsOnlyCostLinesAndZeroNothing) {
  const Wcnf w = pigeons(4, 2);
  for (SearchMode mode : {SearchMode::BinarySearch, SearchMode::BinaryThenUnsatBased, SearchMode::BinaryThenSatBased}) {
    Options o;
    o.verbosity = 1;
    DriverRun run = drive(w, mode, o);
    EXPECT_EQ(run.optimum, 2u);
    ASSERT_FALSE(run.lines.empty());
    for (const auto& l : run.lines) EXPECT_TRUE(l.rfind("o ", 0) == 0 || l.rfind("c checking o = ", 0) == 0) << l;
    o.verbosity = 0;
    run = drive(w, mode, o);
    EXPECT_EQ(run.optimum, 2u);
    EXPECT_TRUE(run.lines.empty());
  }
}

// Without an exchange limit every search answers: no observation point is
// ever tried, the halving runs until the bounds meet.
TEST(BinarySearch, WithoutALimitTheHalvingDecidesEveryBound) {
  const Wcnf w = pigeons(7, 5);
  Options o;
  o.lowerExchangeTicks = true;  // exchange points at every conflict, no limit
  const DriverRun run = drive(w, SearchMode::BinarySearch, o);
  EXPECT_EQ(run.result, kSatisfiable);
  EXPECT_EQ(run.optimum, 2u);
  EXPECT_EQ(softCost(w, run.model), 2u);
  const Replay r = replay(run.lines, 7, 0);
  EXPECT_EQ(r.fault, "");
  EXPECT_EQ(r.unanswered, 0u);
  EXPECT_EQ(run.lines.back(), "c known bounds: (2 / 2)");
}

// Refuting "every pigeon in a hole" takes far more than 65 conflicts: each
// try of a bound the first model missed reaches the exchange limit, the
// seven points (all equal to the best model's count, as the interval is 1)
// are tried in turn, and then the variant hands over. UnsatBased starts at
// the best proved lower bound, SatBased from the best model.
TEST(BinarySearch, ExchangeLimitLeadsThroughTheObservationPointsToTheSwitch) {
  const Wcnf w = pigeons(7, 6);
  for (SearchMode mode : {SearchMode::BinaryThenUnsatBased, SearchMode::BinaryThenSatBased}) {
    Options o;
    o.lowerExchangeTicks = true;
    const DriverRun run = drive(w, mode, o);
    SCOPED_TRACE(uint32_t(mode));
    EXPECT_EQ(run.result, kSatisfiable);
    EXPECT_EQ(run.optimum, 1u);
    EXPECT_TRUE(satisfies(run.model, w.hard));
    EXPECT_EQ(softCost(w, run.model), 1u);
    const Replay r = replay(run.lines, 7, mode == SearchMode::BinaryThenUnsatBased ? 1 : 2);
    EXPECT_EQ(r.fault, "");
    EXPECT_TRUE(r.switched);
    EXPECT_GE(r.unanswered, 1u);
    if (mode == SearchMode::BinaryThenUnsatBased) {
      EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), "c checking o = 0..."), run.lines.end());
    }
  }
}

// Ten soft clauses, three of them violated by propagation alone: probing
// proves a cost of at least 3 (high = 7), and the pigeons keep the searches
// from deciding more. After the switch the linear search checks the costs
// from 3 upwards and finds the optimum 4.
TEST(BinarySearch, UnsatBasedAfterTheSwitchStartsAtTheProvedBound) {
  Wcnf forced;
  forced.variables = 3;
  forced.hard = {{1}, {2}, {3}};
  forced.soft = {{-1}, {-2}, {-3}};
  const Wcnf w = disjointUnion(pigeons(7, 6), forced);
  Options o;
  o.lowerExchangeTicks = true;
  const DriverRun run = drive(w, SearchMode::BinaryThenUnsatBased, o);
  EXPECT_EQ(run.result, kSatisfiable);
  EXPECT_EQ(run.optimum, 4u);
  EXPECT_EQ(softCost(w, run.model), 4u);
  ASSERT_FALSE(run.lines.empty());
  EXPECT_EQ(run.lines[0].rfind("c known bounds: (3 / ", 0), 0u) << run.lines[0];
  const Replay r = replay(run.lines, 10, 1);
  EXPECT_EQ(r.fault, "");
  EXPECT_TRUE(r.switched);
  const auto checking = std::find(run.lines.begin(), run.lines.end(), "c switch to unsatisfiability-based mode");
  ASSERT_NE(checking, run.lines.end());
  ASSERT_NE(checking + 1, run.lines.end());
  EXPECT_EQ(checking[1], "c checking o = 3...");
  EXPECT_EQ(run.lines.back(), "c checking o = 4...");
}

// The table of the driver's other tests: every binary mode against brute
// force, with its trace replayed, with both engine searches and with two
// threads.
TEST(BinarySearch, OptimaAgreeWithBruteForce) {
  struct Setting {
    uint32_t threads;
    Profile profile;
  };
  const Profile seq1 = Profile::Seq1, modern = Profile::Modern;
  for (SearchMode mode : {SearchMode::BinarySearch, SearchMode::BinaryThenUnsatBased, SearchMode::BinaryThenSatBased}) {
    for (Setting s : {Setting{1, seq1}, Setting{1, modern}, Setting{2, modern}}) {
      for (uint64_t seed = 1; seed <= (s.threads == 1 ? 120u : 30u); ++seed) {
        const uint32_t n = 4 + seed % 9;
        Wcnf w = randomWcnf(n, uint32_t(seed % 3 == 0 ? 3 * n : n), 4 + uint32_t(seed % 23), seed * 7919);
        const auto expected = bruteForceMaxSat(w);
        Options o;
        o.threads = s.threads;
        o.profile = s.profile;
        const DriverRun run = drive(w, mode, o);
        SCOPED_TRACE("mode " + std::to_string(uint32_t(mode)) + " threads " + std::to_string(s.threads) + " profile " +
                     (s.profile == modern ? "modern" : "seq1") + " seed " + std::to_string(seed));
        if (!expected) {
          EXPECT_EQ(run.result, kUnsatisfiable);
          EXPECT_TRUE(run.lines.empty());
          continue;
        }
        ASSERT_EQ(run.result, kSatisfiable);
        EXPECT_EQ(run.optimum, *expected);
        EXPECT_TRUE(satisfies(run.model, w.hard));
        EXPECT_EQ(softCost(w, run.model), *expected);
        EXPECT_EQ(replay(run.lines, uint32_t(w.soft.size()), followUpOf(mode)).fault, "");
      }
    }
  }
}

// Instances on which the searches of the two variants give up: a random
// problem (solved by brute force) beside pigeons that cannot all be
// placed, whose refutation takes far more than the 65 conflicts a search
// may take with an exchange point at every conflict. The table must show
// that searches did reach the limit and that the variants switched.
TEST(BinarySearch, VariantsReachTheExchangeLimitAndAgreeWithBruteForce) {
  uint32_t unanswered = 0, switches = 0;
  for (SearchMode mode : {SearchMode::BinaryThenUnsatBased, SearchMode::BinaryThenSatBased}) {
    for (Profile profile : {Profile::Seq1, Profile::Modern}) {
      for (uint64_t seed = 1; seed <= 6; ++seed) {
        const uint32_t n = 6 + uint32_t(seed % 5);
        const Wcnf random = randomWcnf(n, n, 2 * n + uint32_t(seed % 7), seed * 15485863);
        const auto randomOptimum = bruteForceMaxSat(random);
        const uint32_t holes = 5 + uint32_t(seed % 2);
        const Wcnf w = disjointUnion(pigeons(holes + 1, holes), random);
        Options o;
        o.profile = profile;
        o.lowerExchangeTicks = true;
        const DriverRun run = drive(w, mode, o);
        SCOPED_TRACE("mode " + std::to_string(uint32_t(mode)) + " seed " + std::to_string(seed));
        if (!randomOptimum) {
          EXPECT_EQ(run.result, kUnsatisfiable);
          continue;
        }
        ASSERT_EQ(run.result, kSatisfiable);
        EXPECT_EQ(run.optimum, 1 + *randomOptimum);
        EXPECT_TRUE(satisfies(run.model, w.hard));
        EXPECT_EQ(softCost(w, run.model), run.optimum);
        const Replay r = replay(run.lines, uint32_t(w.soft.size()), followUpOf(mode));
        EXPECT_EQ(r.fault, "");
        unanswered += r.unanswered;
        switches += r.switched;
      }
    }
  }
  EXPECT_GT(unanswered, 0u);
  EXPECT_GT(switches, 0u);
}

}  // namespace
}  // namespace pelun::test
