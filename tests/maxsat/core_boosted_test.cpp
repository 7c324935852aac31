// The core-boosted search: optima against brute force beside the linear
// modes, every core refuted by a fresh engine, lower bounds that never pass
// the optimum, both phases exercised through small budgets, and the edge
// cases of the objective.
#include "maxsat/core_boosted.hpp"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "input/wcnf_reader.hpp"
#include "maxsat/maxsat_driver.hpp"
#include "tests/support/pelun_reading.hpp"
#include "tests/support/test_support.hpp"

namespace pelun::test {
namespace {

struct SearchRun {
  uint32_t result = 0;
  uint32_t optimum = 0;
  Model model;
  std::vector<uint32_t> costs;  // "o " lines
  uint32_t cores = 0;
  uint32_t atMostOneGroups = 0;
  uint32_t searches = 0;
  uint32_t reextractions = 0;
  uint32_t reextractionGains = 0;
  uint32_t sweepsCut = 0;
  uint64_t sweepWorkMax = 0;
  uint64_t localSearchWork = 0;
  uint64_t confirmWork = 0;
  uint32_t confirmed = 0;
  uint64_t reextractionWork = 0;
  uint32_t trialsSettled = 0;
  std::vector<uint32_t> lowerBounds;
};

// pelun's engine settings: the profile (modern by default, classic with
// --engine classic), with the Simplifier's settings on top.
void usePelunEngineSettings(PortfolioSolver& solver, Profile profile, const SimplifierSettings& simplifier = {}) {
  solver.configure(Settings{profileSettings(profile).engine, simplifier});
}

bool load(const std::string& text, PortfolioSolver& solver, std::vector<uint32_t>& triggers) {
  static int counter = 0;
  const std::string path = writeTempFile("core_boosted_" + std::to_string(counter++) + ".wcnf", text);
  uint32_t variableCount = 0;
  ReadDiagnostics diagnostics;
  const bool read = readWcnf(path, variableCount, triggers, solver, InputFormat::Wcnf, diagnostics);
  std::remove(path.c_str());
  EXPECT_NE(diagnostics.status, ReadDiagnostics::Malformed) << diagnostics.message;
  return read;
}

// As pelun reads a file for this search: soft literals, a unit soft clause
// as its own literal, only the soft literals protected from simplification.
bool loadSoftLiterals(const std::string& text, PortfolioSolver& solver, SoftLiterals& soft) {
  std::vector<Weight> weights;
  const bool read = readAsPelun(text, solver, soft.literals, weights);
  for (Weight w : weights) EXPECT_EQ(w, 1u);
  return read;
}

std::vector<uint32_t> costLines(const std::string& output) {
  std::vector<uint32_t> costs;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("o ", 0) == 0) costs.push_back(uint32_t(std::stoul(line.substr(2))));
  return costs;
}

// The assumptions, with every clause engine 0 holds (hard, soft, counters
// and what it learnt, all implied), refuted by an engine of its own.
bool refuted(const PortfolioSolver& s, const std::vector<Literal>& assumptions) {
  return refutedByOwnEngine(*s.engines[0], assumptions);
}

SearchRun solveText(const std::string& text, const CoreBoostedSettings& settings = {}, uint32_t threads = 1,
                    bool checkCores = false, bool simplify = false, Profile profile = Profile::Modern,
                    bool softLiterals = false) {
  SearchRun run;
  PortfolioSolver solver(threads);
  SimplifierSettings simplifier;
  if (simplify) {
    // Read with soft literals, only those are protected, and elimination
    // may remove the other variables of soft clauses, as pelun --simplify
    // does.
    simplifier.useVariableElimination = softLiterals;
    simplifier.usePreprocessing = 1;
  }
  usePelunEngineSettings(solver, profile, simplifier);
  std::vector<uint32_t> triggers;
  SoftLiterals soft;
  if (softLiterals ? !loadSoftLiterals(text, solver, soft) : !load(text, solver, triggers)) {
    run.result = kUnsatisfiable;
    return run;
  }
  if (!softLiterals)
    for (uint32_t t : triggers) soft.literals.push_back(negative(t));
  CoreBoostedHooks hooks;
  hooks.onLowerBound = [&](uint32_t lb) { run.lowerBounds.push_back(lb); };
  if (checkCores) {
    // The core, with every clause engine 0 holds (hard, soft, counters and
    // what it learnt, all implied), must be refuted by an engine of its own.
    hooks.onCore = [&](const PortfolioSolver& s, const std::vector<Literal>& core) {
      ASSERT_FALSE(core.empty());
      EXPECT_TRUE(refuted(s, core)) << "core of " << core.size() << " literals";
    };
    // Every two literals of an at-most-one group exclude each other.
    hooks.onAtMostOne = [&](const PortfolioSolver& s, const std::vector<Literal>& group) {
      ASSERT_GE(group.size(), 2u);
      for (size_t i = 0; i < group.size(); ++i)
        for (size_t j = i + 1; j < group.size(); ++j)
          EXPECT_TRUE(refuted(s, {group[i], group[j]})) << "group of " << group.size() << " literals";
    };
  }
  CoreBoostedSearch search(solver, soft, 1, nullptr, settings, hooks, nullptr, nullptr);
  testing::internal::CaptureStdout();
  run.result = search.run(run.optimum);
  run.costs = costLines(testing::internal::GetCapturedStdout());
  run.cores = search.cores;
  run.atMostOneGroups = search.atMostOneGroups;
  run.searches = search.searches;
  run.reextractions = search.reextractions;
  run.reextractionGains = search.reextractionGains;
  run.sweepsCut = search.sweepsCut;
  run.sweepWorkMax = search.sweepWorkMax;
  run.localSearchWork = search.localSearchWorkDone;
  run.confirmWork = search.atMostOneConfirmUsed;
  run.confirmed = search.atMostOneConfirmed;
  run.reextractionWork = search.reextractionWork;
  run.trialsSettled = search.trialsSettled;
  if (run.result == kSatisfiable) run.model = solver.model();
  return run;
}

// Settings that force every part of the search to run on small instances:
// the linear phase after a single conflict, no disjoint phase, no
// exhaustion, no minimisation or re-extraction, counters with clauses in
// both directions; or every re-extracted core minimised. Beyond the
// default row the local search is off: on instances this small it finds
// the optimum at once and would leave the phases after it nothing to
// improve.
std::vector<std::pair<std::string, CoreBoostedSettings>> settingsTable() {
  std::vector<std::pair<std::string, CoreBoostedSettings>> table;
  table.push_back({"default", CoreBoostedSettings{}});
  CoreBoostedSettings tiny;
  tiny.localSearch = false;
  tiny.coreBudget = 1;
  tiny.linearBudget = 1;
  tiny.budgetGrowth = 1.5;
  table.push_back({"tiny budgets", tiny});
  CoreBoostedSettings plain;
  plain.localSearch = false;
  plain.disjointCores = false;
  plain.exhaustCores = false;
  plain.trimRounds = 0;
  plain.minimisationTotal = 0;
  plain.upwardCounters = false;
  plain.coreReextractions = 0;
  table.push_back({"plain OLL, counters both ways", plain});
  CoreBoostedSettings linearFirst;
  linearFirst.localSearch = false;
  linearFirst.coreBudget = 1;
  linearFirst.linearBudget = 0;  // the linear phase runs to the end
  linearFirst.solutionGuidedPhases = false;
  table.push_back({"linear to the end", linearFirst});
  // Every shuffled re-extraction's core minimised literal by literal, not
  // only those near the kept core's size.
  CoreBoostedSettings eager;
  eager.localSearch = false;
  eager.reextractionMinimisationRange = 1e9;
  eager.reextractionShare = 100;
  table.push_back({"every re-extracted core minimised", eager});
  return table;
}

TEST(CoreBoosted, OptimaAgreeWithBruteForceAndTheLinearModes) {
  for (const auto& [name, settings] : settingsTable()) {
    for (uint64_t seed = 1; seed <= 80; ++seed) {
      const uint32_t n = 4 + seed % 9;
      const Wcnf w = randomWcnf(n, uint32_t(seed % 3 == 0 ? 3 * n : n), 4 + uint32_t(seed % 13), seed * 7919);
      const bool simplify = seed % 2 == 0;
      const Profile profile = seed % 3 == 1 ? Profile::Classic : Profile::Modern;
      // Read as pelun reads for this search (unit soft clauses as their
      // literals), or with a trigger per soft clause.
      const bool softLiterals = seed % 5 < 2;
      SCOPED_TRACE(name + " seed " + std::to_string(seed) + (simplify ? " simplified" : "") +
                   (profile == Profile::Classic ? " classic" : " modern") + (softLiterals ? " soft literals" : ""));
      const auto expected = bruteForceMaxSat(w);
      const SearchRun run = solveText(w.text(), settings, 1, seed % 4 == 0, simplify, profile, softLiterals);
      if (!expected) {
        EXPECT_EQ(run.result, kUnsatisfiable);
        continue;
      }
      ASSERT_EQ(run.result, kSatisfiable);
      EXPECT_EQ(run.optimum, *expected);
      EXPECT_TRUE(satisfies(run.model, w.hard));
      EXPECT_EQ(softCost(w, run.model), *expected);
      for (uint32_t lb : run.lowerBounds) EXPECT_LE(lb, *expected);
      ASSERT_FALSE(run.costs.empty());
      EXPECT_EQ(run.costs.back(), *expected);
      for (size_t i = 1; i < run.costs.size(); ++i) EXPECT_LT(run.costs[i], run.costs[i - 1]);
    }
  }
}

// The same table through the driver, mode 5 beside modes 0 and 1, and with
// several engines.
TEST(CoreBoosted, DriverModeFiveAgreesWithModesZeroAndOne) {
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    const uint32_t n = 5 + seed % 8;
    const Wcnf w = randomWcnf(n, n, 5 + uint32_t(seed % 9), seed * 104729);
    const auto expected = bruteForceMaxSat(w);
    for (SearchMode mode : {SearchMode::UnsatBased, SearchMode::SatBased, SearchMode::CoreBoosted}) {
      for (uint32_t threads : {1u, 2u, 4u}) {
        if (mode != SearchMode::CoreBoosted && threads != 1) continue;
        SCOPED_TRACE("seed " + std::to_string(seed) + " mode " + std::to_string(uint32_t(mode)) + " threads " +
                     std::to_string(threads));
        PortfolioSolver solver(threads);
        std::vector<uint32_t> triggers;
        if (!load(w.text(), solver, triggers)) {
          EXPECT_FALSE(expected.has_value());
          continue;
        }
        uint32_t optimum = 0;
        const uint32_t result = MaxSatDriver(solver, triggers, optimum, mode, 0);
        if (!expected) {
          EXPECT_EQ(result, kUnsatisfiable);
          continue;
        }
        ASSERT_EQ(result, kSatisfiable);
        EXPECT_EQ(optimum, *expected);
        EXPECT_TRUE(satisfies(solver.model(), w.hard));
        EXPECT_EQ(softCost(w, solver.model()), *expected);
      }
    }
  }
}

// Larger instances, where cores are minimised, exhausted and relaxed many
// times, against the sorting-network search.
TEST(CoreBoosted, AgreesWithTheLinearSearchOnLargerInstances) {
  uint32_t totalCores = 0;
  uint32_t reextractions = 0, gains = 0;
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    const uint32_t n = 30 + uint32_t(seed % 4) * 5;
    const Wcnf w = randomWcnf(n, n, 3 * n, seed * 15485863);
    PortfolioSolver reference(1);
    std::vector<uint32_t> triggers;
    if (!load(w.text(), reference, triggers)) continue;
    uint32_t expected = 0;
    const uint32_t answer = MaxSatDriver(reference, triggers, expected, SearchMode::SatBased, 0);
    for (const auto& [name, settings] : settingsTable()) {
      const Profile profile = seed % 2 == 0 ? Profile::Classic : Profile::Modern;
      SCOPED_TRACE(name + " seed " + std::to_string(seed) + (profile == Profile::Classic ? " classic" : " modern"));
      const SearchRun run = solveText(w.text(), settings, 1, seed % 3 == 0 && name == "default", false, profile);
      ASSERT_EQ(run.result, answer);
      if (answer != kSatisfiable) continue;
      EXPECT_EQ(run.optimum, expected);
      EXPECT_TRUE(satisfies(run.model, w.hard));
      EXPECT_EQ(softCost(w, run.model), expected);
      for (uint32_t lb : run.lowerBounds) EXPECT_LE(lb, expected);
      totalCores += run.cores;
      reextractions += run.reextractions;
      gains += run.reextractionGains;
    }
  }
  EXPECT_GT(totalCores, 100u);
  // Shuffled re-extraction ran, and now and then found a smaller core (the
  // cores of the checked runs, re-extracted ones too, are refuted above).
  EXPECT_GT(reextractions, 20u);
  EXPECT_GT(gains, 0u);
}

// Soft units x1..x8 of which the hard clauses allow at most one (every pair
// excluded), plus x9 excluded with x1 only: one group of eight gives seven
// at once, and the optimum is 7 (x9 and one of x2..x8 true).
TEST(CoreBoosted, AtMostOneGroupsRaiseTheBoundAtOnce) {
  std::string text = "p wcnf 9 38 99\n";
  for (int i = 1; i <= 8; ++i)
    for (int j = i + 1; j <= 8; ++j) text += "99 -" + std::to_string(i) + " -" + std::to_string(j) + " 0\n";
  text += "99 -1 -9 0\n";
  for (int i = 1; i <= 9; ++i) text += "1 " + std::to_string(i) + " 0\n";
  const SearchRun run = solveText(text, CoreBoostedSettings{}, 1, true);
  ASSERT_EQ(run.result, kSatisfiable);
  EXPECT_EQ(run.optimum, 7u);
  EXPECT_GE(run.atMostOneGroups, 1u);
  ASSERT_FALSE(run.lowerBounds.empty());
  EXPECT_GE(run.lowerBounds.front(), 6u);
  CoreBoostedSettings without;
  without.atMostOne = false;
  const SearchRun plain = solveText(text, without, 1, true);
  EXPECT_EQ(plain.optimum, 7u);
  EXPECT_EQ(plain.atMostOneGroups, 0u);
}

// Soft units x1..x8 where each two together leave the four clauses
// (a v b), (a v -b), (-a v b), (-a v -b): refuted, but no unit clause starts
// the refutation, so propagation from one of them finds no exclusion. Short
// searches under each pair find all 28, and the group of eight gives 7 at
// once. Without them (no work for the confirming searches) only what the
// first search happened to learn excludes a pair or two, and the first
// bound stays below 7.
TEST(CoreBoosted, AtMostOneGroupsFromPairsThatOnlySearchRefutes) {
  Wcnf w;
  w.variables = 10;
  const int a = 9, b = 10;
  for (int i = 1; i <= 8; ++i)
    for (int j = i + 1; j <= 8; ++j)
      for (int sa : {1, -1})
        for (int sb : {1, -1}) w.hard.push_back({-i, -j, sa * a, sb * b});
  for (int i = 1; i <= 8; ++i) w.soft.push_back({i});
  const auto expected = bruteForceMaxSat(w);
  ASSERT_EQ(expected, 7u);
  for (bool softLiterals : {false, true}) {
    SCOPED_TRACE(softLiterals ? "soft literals" : "triggers");
    const SearchRun run =
        solveText(w.text(), CoreBoostedSettings{}, 1, true, false, Profile::Modern, softLiterals);
    ASSERT_EQ(run.result, kSatisfiable);
    EXPECT_EQ(run.optimum, 7u);
    EXPECT_EQ(run.atMostOneGroups, 1u);
    ASSERT_FALSE(run.lowerBounds.empty());
    EXPECT_EQ(run.lowerBounds.front(), 7u);
    CoreBoostedSettings propagationOnly;
    propagationOnly.atMostOneConfirmWork = 0;
    const SearchRun plain =
        solveText(w.text(), propagationOnly, 1, true, false, Profile::Modern, softLiterals);
    EXPECT_EQ(plain.optimum, 7u);
    ASSERT_FALSE(plain.lowerBounds.empty());
    EXPECT_LT(plain.lowerBounds.front(), 7u);
  }
}

// Soft units x1..x6 where x_i propagates -x_j only for i > j: (-x_i v p_i),
// (-x_i v q_i) and (-p_i v -q_i v -x_j) for every j < i, so assuming x_j
// propagates nothing. Each exclusion is found from one side only, and the
// group of six (a bound of 5 at once) needs both sides of every pair in
// the exclusion graph.
TEST(CoreBoosted, AtMostOneGroupsFromExclusionsThatPropagateOneWay) {
  Wcnf w;
  const int k = 6;
  w.variables = uint32_t(3 * k);
  for (int i = 1; i <= k; ++i) {
    const int p = k + i, q = 2 * k + i;
    w.hard.push_back({-i, p});
    w.hard.push_back({-i, q});
    for (int j = 1; j < i; ++j) w.hard.push_back({-p, -q, -j});
  }
  for (int i = 1; i <= k; ++i) w.soft.push_back({i});
  ASSERT_EQ(bruteForceMaxSat(w), 5u);
  for (bool softLiterals : {false, true}) {
    SCOPED_TRACE(softLiterals ? "soft literals" : "triggers");
    CoreBoostedSettings settings;
    settings.localSearch = false;
    const SearchRun run = solveText(w.text(), settings, 1, true, false, Profile::Modern, softLiterals);
    ASSERT_EQ(run.result, kSatisfiable);
    EXPECT_EQ(run.optimum, 5u);
    EXPECT_EQ(run.atMostOneGroups, 1u);
    ASSERT_FALSE(run.lowerBounds.empty());
    EXPECT_EQ(run.lowerBounds.front(), 5u);
  }
}

// Vertex cover and independent set on random graphs of up to 16 vertices:
// the exclusions are the graph's edges, so the groups are its cliques and
// the bound they give (grouped literals minus groups) is that of a clique
// partition. Every group's pairs are refuted by a fresh engine, and no
// lower bound ever passes the brute-force optimum.
TEST(CoreBoosted, CliqueGroupsOnGraphsStayBelowTheOptimum) {
  uint32_t groups = 0;
  for (uint64_t seed = 1; seed <= 30; ++seed) {
    std::mt19937_64 rng(seed * 2654435761u);
    const uint32_t n = 8 + uint32_t(seed % 9);
    std::bernoulli_distribution edge(0.2 + 0.1 * double(seed % 6));
    Wcnf w;
    w.variables = n;
    const bool cover = seed % 2 == 0;
    for (int u = 1; u <= int(n); ++u)
      for (int v = u + 1; v <= int(n); ++v)
        if (edge(rng)) w.hard.push_back(cover ? DimacsClause{u, v} : DimacsClause{-u, -v});
    for (int v = 1; v <= int(n); ++v) w.soft.push_back({cover ? -v : v});
    const auto expected = bruteForceMaxSat(w);
    ASSERT_TRUE(expected.has_value());
    for (bool softLiterals : {false, true}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + (cover ? " vertex cover" : " independent set") +
                   (softLiterals ? " soft literals" : " triggers"));
      const SearchRun run = solveText(w.text(), CoreBoostedSettings{}, 1, true, false, Profile::Modern,
                                      softLiterals);
      ASSERT_EQ(run.result, kSatisfiable);
      EXPECT_EQ(run.optimum, *expected);
      EXPECT_EQ(softCost(w, run.model), *expected);
      for (uint32_t lb : run.lowerBounds) EXPECT_LE(lb, *expected);
      groups += run.atMostOneGroups;
    }
  }
  EXPECT_GT(groups, 30u);
}

// Soft units -x1..-x3m and the hard clauses (x_i v x_i+m v x_i+2m): m
// disjoint cores of three, each found by the propagation sweep only when
// its last literal is assumed, 2m assumptions after its first. Going back
// to the first for every core, the sweep propagates about 2m^2 literals;
// within its budget (64 per variable, at least 10^6, taking back only the
// failed assumption once that is spent) at most twice that, and it still
// finds every core: the optimum m comes without a core search. Work is
// counted in propagated literals, not timed.
TEST(CoreBoosted, PropagationSweepOnManySmallCoresStaysWithinItsBudget) {
  const int m = 5000;
  Wcnf w;
  w.variables = 3 * m;
  for (int i = 1; i <= m; ++i) w.hard.push_back({i, i + m, i + 2 * m});
  for (int v = 1; v <= 3 * m; ++v) w.soft.push_back({-v});
  CoreBoostedSettings settings;
  settings.localSearch = false;
  // With a trigger per soft clause the formula has 6m variables.
  const uint64_t budget = std::max<uint64_t>(settings.sweepWorkFloor, settings.sweepWorkPerVariable * 6 * m);
  for (bool softLiterals : {false, true}) {
    SCOPED_TRACE(softLiterals ? "soft literals" : "triggers");
    const SearchRun run = solveText(w.text(), settings, 1, false, false, Profile::Modern, softLiterals);
    ASSERT_EQ(run.result, kSatisfiable);
    EXPECT_EQ(run.optimum, uint32_t(m));
    EXPECT_TRUE(satisfies(run.model, w.hard));
    EXPECT_EQ(softCost(w, run.model), uint32_t(m));
    ASSERT_FALSE(run.lowerBounds.empty());
    EXPECT_EQ(run.lowerBounds.back(), uint32_t(m));
    EXPECT_EQ(run.cores, uint32_t(m));  // every one from the sweep
    EXPECT_GE(run.sweepsCut, 1u);
    // Twice the budget, and the triggers' variables and one assumption's
    // propagation past the last check.
    EXPECT_LE(run.sweepWorkMax, 2 * budget + 2 * uint64_t(w.variables) + uint64_t(w.soft.size()));
  }
  // Without a budget the same sweep does the product's work.
  CoreBoostedSettings unbounded = settings;
  unbounded.sweepWorkFloor = uint64_t(1) << 40;
  const SearchRun run = solveText(w.text(), unbounded, 1, false, false, Profile::Modern, true);
  EXPECT_EQ(run.optimum, uint32_t(m));
  EXPECT_EQ(run.sweepsCut, 0u);
  EXPECT_GT(run.sweepWorkMax, 5 * budget);
}

// Soft units -x1..-xn and the hard clauses (x_2k-1 v x_2k): the first
// model (soft literals decided true first) is already optimal, so the
// local search after it gains nothing, and it stops after its quiet work
// (2 * 10^6 here, more than 50 per literal) instead of its patience in
// flips (200 per clause: 900,000 flips, several times that work). Counted
// in its own work units, not timed.
TEST(CoreBoosted, LocalSearchStopsOnceItStopsGaining) {
  const int n = 3000;
  Wcnf w;
  w.variables = n;
  for (int k = 1; 2 * k <= n; ++k) w.hard.push_back({2 * k - 1, 2 * k});
  for (int v = 1; v <= n; ++v) w.soft.push_back({-v});
  const CoreBoostedSettings settings;
  ASSERT_GE(settings.localSearchQuietWorkFloor, settings.localSearchQuietWorkPerLiteral * 2 * n);
  const SearchRun run = solveText(w.text(), settings, 1, false, false, Profile::Modern, true);
  ASSERT_EQ(run.result, kSatisfiable);
  EXPECT_EQ(run.optimum, uint32_t(n / 2));
  EXPECT_EQ(softCost(w, run.model), uint32_t(n / 2));
  EXPECT_EQ(run.costs.size(), 1u);
  EXPECT_GT(run.localSearchWork, 0u);
  // The quiet work, its start (one visit per literal) and one flip past it.
  const uint64_t bound = settings.localSearchQuietWorkFloor + 2 * uint64_t(2 * n) + 100;
  EXPECT_LE(run.localSearchWork, bound);
  // Without the quiet limit, the patience in flips alone.
  CoreBoostedSettings patient = settings;
  patient.localSearchQuietWorkFloor = uint64_t(1) << 40;
  const SearchRun longer = solveText(w.text(), patient, 1, false, false, Profile::Modern, true);
  EXPECT_EQ(longer.optimum, uint32_t(n / 2));
  EXPECT_GT(longer.localSearchWork, 2 * bound);
}

// Soft units x1..xn of which at most two hold (a sequential counter):
// every pair is compatible, but propagation from one literal refutes no
// other, and a model settles only the pair it makes true. The searches
// that try to prove pairs exclusive thus all end in models and find
// nothing; they stop at their share of work (32 propagated literals per
// variable, at least 50,000) plus one search past it, where without that
// share they go on over thousands of pairs. The optimum, n - 2, is checked
// all the same. Counted in propagated literals, not timed.
TEST(CoreBoosted, ExclusionSearchesThatFindNothingStopAtTheirShare) {
  const int n = 100;
  Wcnf w;
  w.variables = 3 * n;
  auto counter = [&](int i, int j) { return n + 2 * (i - 1) + j; };  // "at least j of x1..xi"
  w.hard.push_back({-1, counter(1, 1)});
  w.hard.push_back({-counter(1, 2)});
  for (int i = 2; i <= n; ++i) {
    w.hard.push_back({-i, counter(i, 1)});
    w.hard.push_back({-counter(i - 1, 1), counter(i, 1)});
    w.hard.push_back({-i, -counter(i - 1, 1), counter(i, 2)});
    w.hard.push_back({-counter(i - 1, 2), counter(i, 2)});
    w.hard.push_back({-i, -counter(i - 1, 2)});
  }
  for (int v = 1; v <= n; ++v) w.soft.push_back({v});
  CoreBoostedSettings settings;
  settings.localSearch = false;
  const uint64_t share = std::max<uint64_t>(settings.atMostOneConfirmWorkFloor,
                                            settings.atMostOneConfirmWorkPerVariable * uint64_t(w.variables));
  const SearchRun run = solveText(w.text(), settings, 1, false, false, Profile::Modern, true);
  ASSERT_EQ(run.result, kSatisfiable);
  EXPECT_EQ(run.optimum, uint32_t(n - 2));
  EXPECT_TRUE(satisfies(run.model, w.hard));
  EXPECT_EQ(softCost(w, run.model), uint32_t(n - 2));
  EXPECT_EQ(run.confirmed, 0u);
  EXPECT_GT(run.confirmWork, 0u);
  EXPECT_LE(run.confirmWork, share + 4 * uint64_t(w.variables));
  CoreBoostedSettings unbounded = settings;
  unbounded.atMostOneConfirmWorkFloor = uint64_t(1) << 40;
  const SearchRun longer = solveText(w.text(), unbounded, 1, false, false, Profile::Modern, true);
  EXPECT_EQ(longer.optimum, uint32_t(n - 2));
  EXPECT_GT(longer.confirmWork, 4 * share);
}

// Triples of soft units of which the hard clauses forbid all three: every
// core is a triple, the only core of its literals, so searching the
// shuffled assumptions again never finds a smaller one. The tries thin
// out as they keep failing, to a fraction of twenty per core, and the
// optimum (a unit per triple) is the same.
TEST(CoreBoosted, CoreReextractionThinsOutWhileItNeverGains) {
  const int m = 60;
  Wcnf w;
  w.variables = 3 * m;
  for (int k = 0; k < m; ++k) w.hard.push_back({-(3 * k + 1), -(3 * k + 2), -(3 * k + 3)});
  for (int v = 1; v <= 3 * m; ++v) w.soft.push_back({v});
  CoreBoostedSettings settings;
  settings.localSearch = false;
  settings.atMostOne = false;
  settings.propagationSweep = false;
  const SearchRun run = solveText(w.text(), settings, 1, true, false, Profile::Modern, true);
  ASSERT_EQ(run.result, kSatisfiable);
  EXPECT_EQ(run.optimum, uint32_t(m));
  EXPECT_EQ(softCost(w, run.model), uint32_t(m));
  EXPECT_EQ(run.cores, uint32_t(m));
  EXPECT_EQ(run.reextractionGains, 0u);
  EXPECT_GT(run.reextractions, 0u);
  // Without the yield rule, every core gets all its tries.
  CoreBoostedSettings always = settings;
  always.reextractionYield = 0;
  const SearchRun eager = solveText(w.text(), always, 1, true, false, Profile::Modern, true);
  EXPECT_EQ(eager.optimum, uint32_t(m));
  EXPECT_EQ(eager.reextractionGains, 0u);
  EXPECT_LT(4 * run.reextractions, eager.reextractions);
}

// Tuples of three soft units of which the hard clauses forbid all three,
// and of which a fourth unit, when true, forbids one: every core is a
// tuple, and minimising it tries each literal in turn. The models of the
// searches before settle some of these trials without a search, and each
// settled trial is one search fewer; every core is still refuted (checked)
// and the optimum is the same.
TEST(CoreBoosted, KeptModelsSettleMinimisationTrials) {
  const int m = 40;
  Wcnf w;
  w.variables = 4 * m;
  for (int k = 0; k < m; ++k) {
    w.hard.push_back({-(4 * k + 1), -(4 * k + 2), -(4 * k + 3)});
    w.hard.push_back({-(4 * k + 4), -(4 * k + 1 + k % 3)});
  }
  for (int v = 1; v <= 4 * m; ++v) w.soft.push_back({v});
  CoreBoostedSettings settings;
  settings.localSearch = false;
  settings.atMostOne = false;
  settings.propagationSweep = false;
  settings.coreReextractions = 0;
  const SearchRun run = solveText(w.text(), settings, 1, true, false, Profile::Modern, true);
  CoreBoostedSettings without = settings;
  without.minimisationModels = 0;
  const SearchRun plain = solveText(w.text(), without, 1, true, false, Profile::Modern, true);
  ASSERT_EQ(run.result, kSatisfiable);
  ASSERT_EQ(plain.result, kSatisfiable);
  EXPECT_EQ(run.optimum, plain.optimum);
  EXPECT_EQ(softCost(w, run.model), run.optimum);
  EXPECT_EQ(plain.trialsSettled, 0u);
  EXPECT_GE(run.trialsSettled, uint32_t(m));
  EXPECT_LE(run.searches + run.trialsSettled, plain.searches + 10);
  EXPECT_LT(run.searches, plain.searches);
}

// Tuples of k soft units of which the hard clauses forbid all k: every
// core is a tuple, found at once, so its re-extraction runs on the work
// floor. Counted, not timed: with the tries unlimited (no yield rule, many
// rounds), a core of three gets a sixteenth of the floor and one of four a
// quarter, against the whole floor when every size gets it; cores of six
// are searched exactly as with the floor for all sizes. The optimum is one
// unit per tuple either way.
TEST(CoreBoosted, ReextractionFloorFollowsWhatACoreCanLose) {
  struct Case {
    int k;
    double share;  // of the whole floor
  };
  for (const Case& c : {Case{3, 1.0 / 16}, Case{4, 1.0 / 4}, Case{6, 1.0}}) {
    SCOPED_TRACE("tuples of " + std::to_string(c.k));
    const int m = 240 / c.k;
    Wcnf w;
    w.variables = uint32_t(c.k * m);
    for (int t = 0; t < m; ++t) {
      std::vector<int> clause;
      for (int i = 1; i <= c.k; ++i) clause.push_back(-(c.k * t + i));
      w.hard.push_back(clause);
    }
    for (int v = 1; v <= c.k * m; ++v) w.soft.push_back({v});
    CoreBoostedSettings settings;
    settings.localSearch = false;
    settings.atMostOne = false;
    settings.propagationSweep = false;
    settings.reextractionYield = 0;
    settings.coreReextractions = 100000;
    CoreBoostedSettings everySize = settings;
    everySize.reextractionFullFloorSize = 3;
    const SearchRun run = solveText(w.text(), settings, 1, c.k == 3, false, Profile::Modern, true);
    const SearchRun full = solveText(w.text(), everySize, 1, false, false, Profile::Modern, true);
    for (const SearchRun* r : {&run, &full}) {
      ASSERT_EQ(r->result, kSatisfiable);
      EXPECT_EQ(r->optimum, uint32_t(m));
      EXPECT_EQ(softCost(w, r->model), uint32_t(m));
      EXPECT_EQ(r->cores, uint32_t(m));
    }
    // Each core's tries stop at the first check past half its floor: at
    // most one try (a search and the minimisation of its core) beyond it.
    const double floor = double(settings.reextractionWorkFloor) * settings.reextractionShare;
    const double tryWork = 8.0 * double(w.variables);
    EXPECT_LE(double(run.reextractionWork), double(m) * (floor * c.share + tryWork));
    EXPECT_GE(double(full.reextractionWork), double(m) * floor);
    if (c.share < 1) {
      EXPECT_LT(double(run.reextractionWork), 2 * c.share * double(full.reextractionWork));
    } else {
      EXPECT_EQ(run.reextractionWork, full.reextractionWork);
      EXPECT_EQ(run.searches, full.searches);
    }
  }
}

TEST(CoreBoosted, EdgeCases) {
  struct Case {
    std::string name;
    std::string text;
    uint32_t result;
    uint32_t optimum;
  };
  const std::vector<Case> cases = {
      {"no soft clauses", "p wcnf 2 2 9\n9 1 2 0\n9 -1 0\n", kSatisfiable, 0},
      {"no soft clauses, unsatisfiable", "p wcnf 1 2 9\n9 1 0\n9 -1 0\n", kUnsatisfiable, 0},
      {"every soft clause satisfiable", "p wcnf 3 3 9\n1 1 0\n1 2 0\n1 -3 0\n", kSatisfiable, 0},
      {"unsatisfiable hard clauses with soft", "p wcnf 2 4 9\n9 1 0\n9 -1 2 0\n9 -2 0\n1 1 0\n", kUnsatisfiable, 0},
      {"empty soft clause", "p wcnf 1 2 9\n1 0\n1 1 0\n", kSatisfiable, 1},
      {"two empty soft clauses", "p wcnf 1 3 9\n1 0\n1 0\n1 -1 0\n", kSatisfiable, 2},
      {"soft clause that is also hard", "p wcnf 2 3 9\n9 1 2 0\n1 1 2 0\n1 -1 0\n", kSatisfiable, 0},
      {"soft clause contradicting a hard unit", "p wcnf 1 2 9\n9 1 0\n1 -1 0\n", kSatisfiable, 1},
      {"duplicate soft clauses", "p wcnf 1 4 9\n1 1 0\n1 1 0\n1 -1 0\n1 -1 0\n", kSatisfiable, 2},
      {"tautological soft clause", "p wcnf 1 2 9\n1 1 -1 0\n1 1 0\n", kSatisfiable, 0},
      {"every soft clause violated", "p wcnf 2 4 9\n9 -1 0\n9 -2 0\n1 1 0\n1 2 0\n", kSatisfiable, 2},
  };
  for (const Case& c : cases) {
    for (const auto& [name, settings] : settingsTable()) {
      SCOPED_TRACE(c.name + " / " + name);
      const SearchRun run = solveText(c.text, settings, 1, true);
      ASSERT_EQ(run.result, c.result);
      if (c.result != kSatisfiable) continue;
      EXPECT_EQ(run.optimum, c.optimum);
      ASSERT_FALSE(run.costs.empty());
      EXPECT_EQ(run.costs.back(), c.optimum);
    }
  }
}

}  // namespace
}  // namespace pelun::test
