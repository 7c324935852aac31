// The core-boosted search with weights against brute force: small random
// instances under several weight schemes (small, wide, a few distinct
// weights, weights near 2^63 whose costs pass 2^64) and under settings that
// switch each part of the search on or off or starve it (no local search,
// tiny budgets so the phases alternate, no strata, no hardening, no
// at-most-one groups, no disjoint cores, a linear-phase counter so small it
// must count coarsely).
//
// Beside the optimum and the final model, every observation point is
// checked while the search runs: each reported cost is the weight of the
// model the solver holds at that moment, as the test counts it from its own
// clauses; each core and each at-most-one pair is refuted by an engine of
// its own; and, while the best model is not yet optimal, each lower bound
// stays at or below the optimum and each soft clause whose trigger gets
// hardened to false holds in every optimal assignment (see runAndCheck for
// what holds once it is).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/cost.hpp"
#include "input/wcnf_reader.hpp"
#include "maxsat/core_boosted.hpp"
#include "tests/support/pelun_reading.hpp"
#include "tests/support/test_support.hpp"

namespace pelun::test {
namespace {

// A weighted instance: the clauses of a Wcnf and one weight per soft clause.
struct WeightedInstance {
  Wcnf w;
  std::vector<Weight> weights;

  // The headerless dialect: "h" lines and each soft clause with its weight,
  // interleaved so that the reader meets both kinds in turn.
  std::string text() const {
    std::string s = "c weighted instance\n";
    auto line = [&](const std::string& head, const DimacsClause& c) {
      s += head;
      for (int x : c) s += ' ' + std::to_string(x);
      s += " 0\n";
    };
    for (size_t i = 0; i < std::max(w.hard.size(), w.soft.size()); ++i) {
      if (i < w.soft.size()) line(std::to_string(weights[i]), w.soft[i]);
      if (i < w.hard.size()) line("h", w.hard[i]);
    }
    return s;
  }
};

bool clauseHolds(const DimacsClause& c, const std::vector<bool>& a) {
  for (int x : c)
    if (a[size_t(std::abs(x))] == (x > 0)) return true;
  return false;
}

// Exhaustive search in 128-bit costs. `alwaysSatisfied[i]`: soft clause i
// holds in every optimal assignment.
struct Exhaustive {
  bool satisfiable = false;
  Cost optimum = 0;
  std::vector<bool> alwaysSatisfied;
};

Exhaustive bruteForce(const WeightedInstance& inst) {
  const Wcnf& w = inst.w;
  Exhaustive out;
  out.alwaysSatisfied.assign(w.soft.size(), true);
  std::vector<bool> a(w.variables + 1);
  auto assign = [&](uint64_t bits) {
    for (uint32_t v = 1; v <= w.variables; ++v) a[v] = (bits >> (v - 1)) & 1;
  };
  auto hardHold = [&]() {
    for (const auto& c : w.hard)
      if (!clauseHolds(c, a)) return false;
    return true;
  };
  auto cost = [&]() {
    Cost total = 0;
    for (size_t i = 0; i < w.soft.size(); ++i)
      if (!clauseHolds(w.soft[i], a)) total += inst.weights[i];
    return total;
  };
  const uint64_t assignments = uint64_t(1) << w.variables;
  for (uint64_t bits = 0; bits < assignments; ++bits) {
    assign(bits);
    if (!hardHold()) continue;
    const Cost c = cost();
    if (!out.satisfiable || c < out.optimum) out.optimum = c;
    out.satisfiable = true;
  }
  if (!out.satisfiable) return out;
  for (uint64_t bits = 0; bits < assignments; ++bits) {
    assign(bits);
    if (!hardHold() || cost() != out.optimum) continue;
    for (size_t i = 0; i < w.soft.size(); ++i)
      if (!clauseHolds(w.soft[i], a)) out.alwaysSatisfied[i] = false;
  }
  return out;
}

// The weight of the soft clauses `model` leaves without a true literal,
// counted from the test's own clauses (not the solver's records).
Cost weightedCost(const WeightedInstance& inst, const Model& model) {
  Cost total = 0;
  for (size_t i = 0; i < inst.w.soft.size(); ++i)
    if (!satisfies(model, {inst.w.soft[i]})) total += inst.weights[i];
  return total;
}

// --- weight schemes ----------------------------------------------------------

struct WeightScheme {
  const char* name;
  Weight (*draw)(std::mt19937_64& rng);
};

Weight uniform(std::mt19937_64& rng, Weight lo, Weight hi) {
  return std::uniform_int_distribution<Weight>(lo, hi)(rng);
}

const std::vector<WeightScheme> kSchemes = {
    {"OneToTen", [](std::mt19937_64& rng) { return uniform(rng, 1, 10); }},
    {"OneToAMillion", [](std::mt19937_64& rng) { return uniform(rng, 1, 1000000); }},
    {"TwoWeights", [](std::mt19937_64& rng) { return rng() % 2 == 0 ? Weight(3) : Weight(1000); }},
    {"ThreeWeights",
     [](std::mt19937_64& rng) {
       const Weight w[] = {1, 7, 50};
       return w[rng() % 3];
     }},
    // Just below and above 2^63, and up to 2^64 - 1: two violated clauses
    // already pass 2^64, and a few small weights beside them must still
    // count.
    {"NearTwoToThe63",
     [](std::mt19937_64& rng) {
       switch (rng() % 4) {
         case 0:
           return (Weight(1) << 63) - uniform(rng, 1, 1000);
         case 1:
           return (Weight(1) << 63) + uniform(rng, 0, 1000);
         case 2:
           return ~Weight(0) - uniform(rng, 0, 3);
         default:
           return uniform(rng, 1, 5);
       }
     }},
};

WeightedInstance randomInstance(const WeightScheme& scheme, uint64_t seed) {
  const uint32_t n = 3 + uint32_t(seed % 10);  // up to 12 variables
  // Every sixth instance has many hard clauses: most of those are
  // unsatisfiable.
  const uint32_t hard = seed % 6 == 5 ? 6 * n : uint32_t((seed % 3) * n);
  WeightedInstance inst;
  inst.w = randomWcnf(n, hard, 3 + uint32_t(seed % 14), seed * 2654435761u + 17);
  // Now and then an empty soft clause, violated by every model, and a soft
  // clause repeated.
  if (seed % 7 == 3) inst.w.soft.push_back({});
  if (seed % 5 == 2) inst.w.soft.push_back(inst.w.soft.front());
  std::mt19937_64 rng(seed * 40503 + 1);
  for (size_t i = 0; i < inst.w.soft.size(); ++i) inst.weights.push_back(scheme.draw(rng));
  return inst;
}

// Weighted Max-3-SAT on 10 variables with far more soft clauses than any
// model satisfies, and a few hard clauses: refuting the soft clauses takes
// search, not just propagation, so a core search with a budget of one
// conflict stalls and the linear phase has work to do.
WeightedInstance max3SatInstance(const WeightScheme& scheme, uint64_t seed) {
  WeightedInstance inst;
  inst.w.variables = 10;
  const Cnf soft = randomKSat(10, 80 + uint32_t(seed % 21), 3, seed * 7919 + 3);
  inst.w.soft = soft;
  inst.w.hard = randomKSat(10, uint32_t(seed % 4), 2, seed * 104729 + 5);
  std::mt19937_64 rng(seed * 15485863 + 7);
  for (size_t i = 0; i < inst.w.soft.size(); ++i) inst.weights.push_back(scheme.draw(rng));
  return inst;
}

// --- settings ----------------------------------------------------------------

// The local search that follows the first model runs until it has gone a
// million flips without a better model; on instances this small that is all
// of a run's time. A few thousand flips find what it finds here.
CoreBoostedSettings withShortLocalSearch(CoreBoostedSettings settings) {
  settings.localSearchFlips = 20000;
  settings.localSearchPatience = 2000;
  return settings;
}

std::vector<std::pair<std::string, CoreBoostedSettings>> settingsTable() {
  std::vector<std::pair<std::string, CoreBoostedSettings>> table;
  table.push_back({"default (short local search)", CoreBoostedSettings{}});
  CoreBoostedSettings complete;
  complete.localSearch = false;
  table.push_back({"no local search", complete});
  CoreBoostedSettings tiny;
  tiny.coreBudget = 1;
  tiny.linearBudget = 1;
  table.push_back({"tiny budgets", tiny});
  CoreBoostedSettings flat;
  flat.stratify = false;
  table.push_back({"no strata", flat});
  CoreBoostedSettings fine;
  fine.stratumSpread = 1.0;  // one stratum per distinct weight
  table.push_back({"a stratum per weight", fine});
  CoreBoostedSettings soft;
  soft.harden = false;
  table.push_back({"no hardening", soft});
  CoreBoostedSettings groups;
  groups.atMostOne = false;
  table.push_back({"no at-most-one groups", groups});
  CoreBoostedSettings plain;
  plain.disjointCores = false;
  plain.exhaustCores = false;
  plain.trimRounds = 0;
  plain.minimisationTotal = 0;
  plain.upwardCounters = false;
  plain.coreReextractions = 0;
  table.push_back({"plain OLL, no disjoint cores, counters both ways", plain});
  // The linear phase after the first conflict of a core search, with a
  // counter cap that forces coarse resolutions.
  CoreBoostedSettings coarse;
  coarse.coreBudget = 1;
  coarse.linearBudget = 1;
  coarse.maxObjectiveClauses = 50;
  coarse.propagationSweep = false;
  coarse.atMostOne = false;
  table.push_back({"coarse linear phase", coarse});
  CoreBoostedSettings coarseToTheEnd;
  coarseToTheEnd.coreBudget = 1;
  coarseToTheEnd.linearBudget = 0;
  coarseToTheEnd.maxObjectiveClauses = 50;
  coarseToTheEnd.propagationSweep = false;
  coarseToTheEnd.atMostOne = false;
  coarseToTheEnd.solutionGuidedPhases = false;
  table.push_back({"coarse linear phase to the end", coarseToTheEnd});
  // The coarsest start, at the gap itself: above every weight left (those
  // heavier are hardened), as a large gap is once cores have paid the heavy
  // ones off. Nothing would count there.
  CoreBoostedSettings coarsest = coarse;
  coarsest.linearCoarseCut = 0;
  coarsest.localSearch = false;
  table.push_back({"coarsest linear phase", coarsest});
  // The hitting-set search alone, whole and stripped of its aids (then its
  // first hitting sets know nothing of the formula and every bound comes
  // from an exact hitting set of cores).
  CoreBoostedSettings hittingSets;
  hittingSets.hittingSets = CoreBoostedSettings::HittingSets::Only;
  table.push_back({"hitting sets", hittingSets});
  CoreBoostedSettings bareHittingSets = hittingSets;
  bareHittingSets.hittingSetSeeding = false;
  bareHittingSets.reducedCostFixing = false;
  bareHittingSets.hittingSetGreedyRounds = 0;
  bareHittingSets.localSearch = false;
  table.push_back({"hitting sets, no seeding, no fixing, no greedy sets, no local search", bareHittingSets});
  CoreBoostedSettings wholeProgram = hittingSets;
  wholeProgram.wholeProgramLiterals = 1000000;
  table.push_back({"hitting sets over the whole program", wholeProgram});
  // Both searches in slices short enough that the 0-1 solver is paused
  // and resumed, and the core phase is cut off, many times per run.
  CoreBoostedSettings turns;
  turns.hittingSets = CoreBoostedSettings::HittingSets::Alternate;
  turns.firstSlice = 0.0002;
  table.push_back({"hitting sets and cores in turns", turns});
  CoreBoostedSettings turnsCoresFirst = turns;
  turnsCoresFirst.hittingSetsFirst = false;
  turnsCoresFirst.wholeProgramLiterals = 1000000;
  table.push_back({"cores and hitting sets over the whole program in turns", turnsCoresFirst});
  for (auto& [name, settings] : table) settings = withShortLocalSearch(settings);
  return table;
}

// --- one run -----------------------------------------------------------------

// pelun's settings for its solver: the modern profile and no
// simplification, as the core-boosted search runs by default.
void configureAsPelun(PortfolioSolver& solver) {
  solver.configure(profileSettings(Profile::Modern));
}

// Through the reader, as pelun loads a file.
bool loadThroughReader(const WeightedInstance& inst, PortfolioSolver& solver, std::vector<uint32_t>& triggers,
                       std::vector<Weight>& weights) {
  static int counter = 0;
  const std::string path = writeTempFile("weighted_core_boosted_" + std::to_string(counter++) + ".wcnf", inst.text());
  uint32_t variableCount = 0;
  ReadDiagnostics diagnostics;
  const bool read = readWeightedWcnf(path, variableCount, triggers, weights, solver, diagnostics);
  std::remove(path.c_str());
  EXPECT_NE(diagnostics.status, ReadDiagnostics::Malformed) << diagnostics.message;
  if (read) {
    EXPECT_EQ(weights, inst.weights);
  }
  return read;
}

// As pelun reads a file for the core-boosted search: a unit soft clause as
// its own literal, only the soft literals protected from simplification.
bool loadSoftLiterals(const WeightedInstance& inst, PortfolioSolver& solver, SoftLiterals& soft,
                      std::vector<Weight>& weights) {
  const bool read = readAsPelun(inst.text(), solver, soft.literals, weights);
  if (read) {
    EXPECT_EQ(weights, inst.weights);
  }
  return read;
}

// Directly, the way the reader hands clauses over: every variable first, a
// soft clause's trigger as its first literal, its variables protected from
// simplification.
bool loadDirectly(const WeightedInstance& inst, PortfolioSolver& solver, std::vector<uint32_t>& triggers,
                  std::vector<Weight>& weights) {
  solver.setMaxVariable(inst.w.variables);
  for (const auto& c : inst.w.hard) {
    Clause clause = toClause(c);
    if (!solver.addClause(clause)) return false;
  }
  for (size_t i = 0; i < inst.w.soft.size(); ++i) {
    const uint32_t t = solver.newVariable();
    Clause clause{positive(t)};
    for (int x : inst.w.soft[i]) clause.push_back(toLiteral(x));
    for (Literal l : clause) solver.setDontTouch(var(l), true);
    triggers.push_back(t);
    weights.push_back(inst.weights[i]);
    if (!solver.addSoftClause(clause, inst.weights[i])) return false;
  }
  return true;
}

// The observer is a plain function pointer: it checks against the instance
// of the run in progress.
struct Observation {
  const WeightedInstance* instance = nullptr;
  std::vector<Cost> costs;
  uint32_t wrongCosts = 0;   // reported cost differs from the held model's
  uint32_t hardBroken = 0;   // the held model violates a hard clause
};
Observation observation;

void observe(const PortfolioSolver& solver, Cost cost, bool) {
  observation.costs.push_back(cost);
  const Model& model = solver.model();
  if (weightedCost(*observation.instance, model) != cost) ++observation.wrongCosts;
  if (!satisfies(model, observation.instance->w.hard)) ++observation.hardBroken;
}

// The assumptions, with every clause engine 0 holds (hard, soft, counters
// and what it learnt, all implied by the formula and the rewriting),
// refuted by an engine of its own.
bool refuted(const PortfolioSolver& s, const std::vector<Literal>& assumptions) {
  SharedControl control(1);
  SearchEngine fresh(0, &control);
  fresh.setMaxVariable(s.engines[0]->maxVariable);
  if (!load(fresh, dumpClauses(*s.engines[0]))) return true;
  return fresh.solve(assumptions) == kUnsatisfiable;
}

struct RunCounts {
  uint32_t unsatisfiable = 0;
  uint32_t beyond64Bits = 0;  // optima above 2^64 - 1
  uint32_t hardened = 0;         // negated triggers hardened
  uint32_t hardenedChecked = 0;  // of them, those checked against every optimal assignment
  uint32_t cores = 0;
  uint32_t boundsChecked = 0;     // lower bounds compared with the optimum
  uint32_t linearPhases = 0;      // runs that reached the linear phase
  uint32_t finerResolutions = 0;  // runs whose linear phase moved to a finer resolution
  uint32_t localSearchModels = 0; // runs whose local search found a better model
  uint32_t hittingSets = 0;       // hitting sets checked
};

// `engineChanges`, if given, changes pelun's engine settings before loading.
void runAndCheck(const WeightedInstance& inst, const CoreBoostedSettings& settings, uint64_t seed,
                 RunCounts& counts, const std::function<void(Settings&)>& engineChanges = {}) {
  const Exhaustive expected = bruteForce(inst);
  const uint32_t threads = seed % 8 == 7 ? 2 : 1;
  PortfolioSolver solver(threads);
  configureAsPelun(solver);
  if (engineChanges) {
    Settings changed = solver.settings();
    engineChanges(changed);
    solver.configure(changed);
  }
  // Odd seeds load directly with triggers, the others through the reader:
  // with triggers, or as pelun reads (soft literals), with simplification
  // every other time.
  std::vector<uint32_t> triggers;
  SoftLiterals soft;
  std::vector<Weight> weights;
  bool loaded;
  if (seed % 2 == 1) {
    loaded = loadDirectly(inst, solver, triggers, weights);
  } else if (seed % 4 == 2) {
    loaded = loadThroughReader(inst, solver, triggers, weights);
  } else {
    if (seed % 8 == 0) {
      Settings settings = solver.settings();
      settings.simplifier.usePreprocessing = 1;
      solver.configure(settings);
    }
    loaded = loadSoftLiterals(inst, solver, soft, weights);
  }
  for (uint32_t t : triggers) soft.literals.push_back(negative(t));
  if (!loaded) {
    EXPECT_FALSE(expected.satisfiable) << "loading refuted a satisfiable instance";
    ++counts.unsatisfiable;
    return;
  }
  ASSERT_EQ(soft.literals.size(), inst.w.soft.size());

  // Each raised lower bound, with the best cost known at that moment.
  std::vector<std::pair<Cost, Cost>> lowerBounds;
  // Soft clauses whose negated trigger was hardened, with the best cost
  // known at that moment.
  struct Hardening {
    size_t soft;
    Cost upperBound;
  };
  std::vector<Hardening> hardenedSoft;
  CoreBoostedHooks hooks;
  hooks.onLowerBound = [&](Cost lb) {
    lowerBounds.push_back({lb, observation.costs.empty() ? ~Cost(0) : observation.costs.back()});
  };
  std::vector<std::vector<Literal>> cores;
  hooks.onCore = [&](const PortfolioSolver& s, const std::vector<Literal>& core) {
    ASSERT_FALSE(core.empty());
    EXPECT_TRUE(refuted(s, core)) << "core of " << core.size() << " literals";
    cores.push_back(core);
    ++counts.cores;
  };
  // Every hitting set meets every core found before it, and one from the 0-1
  // program satisfies the clauses over soft literals alone (which are
  // seeded; the cheap ones in between may not), as the test reads
  // them from its own instance. Simplification may rewrite those clauses
  // (a subsuming clause with other variables is not seeded), so only runs
  // without it check them.
  const bool hittingSetsOnly = settings.hittingSets == CoreBoostedSettings::HittingSets::Only;
  const bool checkSeeded = settings.hittingSetSeeding && seed % 8 != 0;
  hooks.onHittingSet = [&](const std::vector<Literal>& violated, bool fromProgram) {
    ++counts.hittingSets;
    std::vector<int8_t> value(2 * (size_t(inst.w.variables) + 1), -1);  // per literal of a soft unit: 1 true
    std::vector<bool> softViolated(soft.literals.size(), false);
    for (size_t i = 0; i < soft.literals.size(); ++i) {
      const bool isViolated = std::find(violated.begin(), violated.end(), soft.literals[i]) != violated.end();
      softViolated[i] = isViolated;
      const Literal l = soft.literals[i];
      if (var(l) <= inst.w.variables) {
        value[l] = isViolated ? 0 : 1;
        value[l ^ 1u] = isViolated ? 1 : 0;
      }
    }
    if (hittingSetsOnly) {
      for (const std::vector<Literal>& core : cores) {
        bool hit = false;
        for (Literal l : core) hit = hit || std::find(violated.begin(), violated.end(), l) != violated.end();
        EXPECT_TRUE(hit) << "a hitting set misses a core of " << core.size() << " literals";
      }
    }
    if (!checkSeeded || !fromProgram) return;
    auto holds = [&](const DimacsClause& c) {
      for (int x : c)
        if (value[toLiteral(x)] < 0) return true;  // a variable without a soft literal: not seeded
      for (int x : c)
        if (value[toLiteral(x)] == 1) return true;
      return false;
    };
    for (const DimacsClause& c : inst.w.hard) EXPECT_TRUE(holds(c)) << "a hitting set breaks a hard clause";
    for (size_t i = 0; i < inst.w.soft.size(); ++i)
      if (!softViolated[i] && var(soft.literals[i]) > inst.w.variables) {
        EXPECT_TRUE(holds(inst.w.soft[i])) << "a hitting set keeps soft clause " << i << " without its literals";
      }
  };
  hooks.onAtMostOne = [&](const PortfolioSolver& s, const std::vector<Literal>& group) {
    ASSERT_GE(group.size(), 2u);
    for (size_t i = 0; i < group.size(); ++i)
      for (size_t j = i + 1; j < group.size(); ++j)
        EXPECT_TRUE(refuted(s, {group[i], group[j]})) << "group of " << group.size() << " literals";
  };
  hooks.onHarden = [&](const PortfolioSolver&, Literal l) {
    for (size_t i = 0; i < soft.literals.size(); ++i)
      if (l == soft.literals[i]) hardenedSoft.push_back({i, observation.costs.back()});
  };

  observation = Observation{};
  observation.instance = &inst;
  Cost optimum = 0;
  // At verbosity 2 the search names its phases; the observer prints nothing.
  testing::internal::CaptureStdout();
  const uint32_t result = coreBoostedSearch(solver, soft, &weights, optimum, 2, observe, settings, hooks);
  const std::string trace = testing::internal::GetCapturedStdout();
  counts.linearPhases += trace.find("\nc linear search: ") != std::string::npos;
  counts.finerResolutions += trace.find("\nc linear search, finer weights: ") != std::string::npos;
  counts.localSearchModels += trace.find("\nc local search: lower bound ") != std::string::npos;
  if (!expected.satisfiable) {
    EXPECT_EQ(result, kUnsatisfiable);
    ++counts.unsatisfiable;
    return;
  }
  ASSERT_EQ(result, kSatisfiable);
  EXPECT_EQ(costString(optimum), costString(expected.optimum));
  const Model& model = solver.model();
  EXPECT_TRUE(satisfies(model, inst.w.hard));
  EXPECT_EQ(costString(weightedCost(inst, model)), costString(expected.optimum));
  EXPECT_EQ(costString(solver.violatedWeight(model)), costString(expected.optimum));

  EXPECT_EQ(observation.wrongCosts, 0u) << "reported costs that are not the held model's";
  EXPECT_EQ(observation.hardBroken, 0u) << "reported models that violate a hard clause";
  ASSERT_FALSE(observation.costs.empty());
  EXPECT_EQ(costString(observation.costs.back()), costString(expected.optimum));
  for (size_t i = 1; i < observation.costs.size(); ++i) EXPECT_LT(observation.costs[i], observation.costs[i - 1]);

  // The linear phase's cuts (at most the gap, less one) leave only models
  // cheaper than the best one. While the best model is not optimal, that
  // includes every optimal assignment, so the cores found and the literals
  // hardened after a cut are those of the problem: every lower bound stays
  // at or below the optimum, and a literal heavier than the gap holds in
  // every optimal assignment. Once the best model is optimal, no cheaper
  // model is left, and the bounds may cross (that ends the search). Without
  // a linear phase, the bounds come from cores alone and both hold even
  // then.
  // Reduced-cost fixing, like the linear phase's cuts, keeps only models
  // cheaper than the best one.
  const bool linearPhase = trace.find("\nc linear search: ") != std::string::npos ||
                           trace.find("\nc reduced-cost fixing: ") != std::string::npos;
  auto describesTheProblem = [&](Cost upperBound) { return upperBound != expected.optimum || !linearPhase; };
  for (size_t i = 0; i < lowerBounds.size(); ++i) {
    const auto [lb, upperBound] = lowerBounds[i];
    if (describesTheProblem(upperBound)) {
      ++counts.boundsChecked;
      EXPECT_LE(lb, expected.optimum) << "lower bound " << costString(lb) << " above the optimum, at upper bound "
                                      << costString(upperBound);
    }
    if (i > 0) {
      EXPECT_GE(lb, lowerBounds[i - 1].first);
    }
  }
  for (const Hardening& h : hardenedSoft) {
    if (!describesTheProblem(h.upperBound)) continue;
    ++counts.hardenedChecked;
    EXPECT_TRUE(expected.alwaysSatisfied[h.soft])
        << "soft clause " << h.soft << " (weight " << inst.weights[h.soft] << ") hardened at upper bound "
        << costString(h.upperBound) << ", but some optimal assignment violates it";
  }
  counts.hardened += uint32_t(hardenedSoft.size());
  if (expected.optimum > Cost(~Weight(0))) ++counts.beyond64Bits;
}

void PrintTo(const WeightScheme& scheme, std::ostream* os) { *os << scheme.name; }

std::string schemeName(const testing::TestParamInfo<WeightScheme>& info) { return info.param.name; }

class WeightedCoreBoosted : public testing::TestWithParam<WeightScheme> {};

TEST_P(WeightedCoreBoosted, AgreesWithBruteForceUnderEverySetting) {
  const WeightScheme& scheme = GetParam();
  RunCounts counts;
  for (const auto& [name, settings] : settingsTable()) {
    for (uint64_t seed = 1; seed <= 24; ++seed) {
      SCOPED_TRACE(std::string(scheme.name) + " / " + name + " / seed " + std::to_string(seed));
      runAndCheck(randomInstance(scheme, seed), settings, seed, counts);
    }
  }
  // The table meets what it is meant to meet.
  EXPECT_GT(counts.unsatisfiable, 0u);
  EXPECT_GT(counts.cores, 100u);
  EXPECT_GT(counts.boundsChecked, 100u);
  EXPECT_GT(counts.localSearchModels, 10u);
  if (std::string(scheme.name) == "NearTwoToThe63") {
    EXPECT_GT(counts.beyond64Bits, 20u);
  }
  if (std::string(scheme.name) != "OneToTen") {
    // Wide weights leave gaps that heavy soft clauses do not fit in.
    EXPECT_GT(counts.hardenedChecked, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Schemes, WeightedCoreBoosted, testing::ValuesIn(kSchemes), schemeName);

// The linear phase at work: the core phase stalls at its first conflict, and
// the counter over the weights is capped so that it counts them at a coarse
// resolution (cap 50), refines as the gap narrows (caps 5000 and 100000), or
// counts them one by one where they are small.
class WeightedLinearPhase : public testing::TestWithParam<WeightScheme> {};

TEST_P(WeightedLinearPhase, CountsWeightsAtEveryResolution) {
  const WeightScheme& scheme = GetParam();
  std::vector<std::pair<std::string, CoreBoostedSettings>> table;
  for (uint64_t cap : {uint64_t(50), uint64_t(5000), uint64_t(100000)}) {
    for (uint64_t linearBudget : {uint64_t(1), uint64_t(0)}) {
      for (bool disjoint : {true, false}) {
        CoreBoostedSettings s;
        s.localSearch = false;  // its models would leave the linear phase little to do
        s.disjointCores = disjoint;
        s.coreBudget = 1;
        s.linearBudget = linearBudget;
        s.maxObjectiveClauses = cap;
        s.propagationSweep = false;
        s.atMostOne = false;
        table.push_back({"counter cap " + std::to_string(cap) + ", linear budget " + std::to_string(linearBudget) +
                             (disjoint ? "" : ", no disjoint cores"),
                         s});
      }
    }
  }
  RunCounts counts;
  uint32_t runs = 0;
  for (const auto& [name, settings] : table) {
    for (uint64_t seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(std::string(scheme.name) + " / " + name + " / seed " + std::to_string(seed));
      runAndCheck(max3SatInstance(scheme, seed), settings, seed, counts);
      ++runs;
    }
  }
  EXPECT_GT(counts.linearPhases, runs / 2);
  const std::string name = scheme.name;
  if (name == "OneToAMillion" || name == "NearTwoToThe63") {
    EXPECT_GT(counts.finerResolutions, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Schemes, WeightedLinearPhase, testing::ValuesIn(kSchemes), schemeName);

// --- fixed instances ---------------------------------------------------------

struct FixedCase {
  std::string name;
  WeightedInstance instance;
};

WeightedInstance fixedInstance(uint32_t variables, Cnf hard, Cnf soft, std::vector<Weight> weights) {
  WeightedInstance inst;
  inst.w.variables = variables;
  inst.w.hard = std::move(hard);
  inst.w.soft = std::move(soft);
  inst.weights = std::move(weights);
  return inst;
}

const Weight kMax = ~Weight(0);

std::vector<FixedCase> fixedCases() {
  std::vector<FixedCase> cases = {
      {"no soft clauses", fixedInstance(2, {{1, 2}, {-1}}, {}, {})},
      {"no soft clauses, unsatisfiable", fixedInstance(1, {{1}, {-1}}, {}, {})},
      {"unsatisfiable hard clauses with soft ones", fixedInstance(2, {{1}, {-1, 2}, {-2}}, {{1}}, {kMax})},
      {"the example: 3 against 5 and 10 hard", fixedInstance(2, {{1, 2}}, {{-1}, {-2}}, {3, 5})},
      {"every soft clause satisfiable", fixedInstance(3, {}, {{1}, {2}, {-3}}, {7, kMax, 1})},
      {"empty soft clauses of the largest weight pass 2^64",
       fixedInstance(1, {}, {{}, {}, {1}}, {kMax, kMax, 4})},
      {"x against not x, both near 2^64", fixedInstance(1, {}, {{1}, {-1}}, {kMax, kMax - 1})},
      {"three soft units of which two must fail, each near 2^63",
       fixedInstance(3, {{-1, -2}, {-1, -3}, {-2, -3}}, {{1}, {2}, {3}},
                     {(Weight(1) << 63) + 5, (Weight(1) << 63) + 7, (Weight(1) << 63) + 6})},
      {"duplicate soft clauses with different weights", fixedInstance(1, {}, {{1}, {1}, {-1}}, {3, 5, 7})},
      {"a tautological soft clause costs nothing", fixedInstance(1, {{-1}}, {{1, -1}, {1}}, {kMax, 2})},
      {"a soft clause against a hard unit", fixedInstance(1, {{1}}, {{-1}}, {123456789})},
      {"a soft unit that is also a hard unit, beside its negation",
       fixedInstance(2, {{1}}, {{1}, {-1, 2}, {-2}, {-1}}, {4, 5, 6, 3})},
      {"soft units whose variables also fill longer soft clauses",
       fixedInstance(3, {{-1, -2}}, {{1}, {2}, {-1, 3}, {-3}, {3}, {2, 3}, {-2}}, {5, 5, 2, 3, 4, 1, 2})},
      {"a light clause beside heavy ones waits for its stratum",
       fixedInstance(3, {{-1, -2}}, {{1}, {2}, {3}, {-3}}, {1000000, 999999, 1, 2})},
  };
  // Eight soft units that exclude each other in pairs, each with its own
  // weight, and a ninth excluded by the first only: the at-most-one group
  // pays seven times its least weight at once, every heavier member keeps
  // the rest of its weight. The optimum keeps the heaviest of x2..x8 and x9.
  {
    Cnf hard;
    for (int i = 1; i <= 8; ++i)
      for (int j = i + 1; j <= 8; ++j) hard.push_back({-i, -j});
    hard.push_back({-1, -9});
    Cnf soft;
    std::vector<Weight> weights;
    for (int i = 1; i <= 9; ++i) {
      soft.push_back({i});
      weights.push_back(Weight(i) * 1000 + Weight(i % 3));
    }
    cases.push_back({"at-most-one group of eight different weights", fixedInstance(9, hard, soft, weights)});
    for (Weight& w : weights) w += Weight(1) << 62;
    cases.push_back({"the same group near 2^62", fixedInstance(9, hard, soft, weights)});
  }
  return cases;
}

TEST(WeightedCoreBoostedFixed, EdgeCasesUnderEverySetting) {
  std::vector<std::pair<std::string, CoreBoostedSettings>> table = settingsTable();
  for (const FixedCase& c : fixedCases()) {
    // Directly, through the reader, then as pelun reads (soft literals),
    // without and with simplification.
    for (uint64_t seed : {1, 2, 4, 8}) {
      for (const auto& [name, settings] : table) {
        SCOPED_TRACE(c.name + " / " + name + " / loading " + std::to_string(seed));
        RunCounts counts;
        runAndCheck(c.instance, settings, seed, counts);
      }
    }
  }
}

// Four soft units that exclude each other in pairs, weights 1 to 4: the
// group pays 3 x 1, and its three heavier members, with 1, 2 and 3 left,
// are still exclusive and pay 2 x 1 as a group of their own, then the last
// two 1: the optimum 6 (the heaviest kept) in three groups, before any core.
TEST(WeightedCoreBoostedFixed, HeavierMembersOfAGroupFormAGroupAgain) {
  const WeightedInstance inst =
      fixedInstance(4, {{-1, -2}, {-1, -3}, {-1, -4}, {-2, -3}, {-2, -4}, {-3, -4}}, {{1}, {2}, {3}, {4}}, {1, 2, 3, 4});
  ASSERT_EQ(bruteForce(inst).optimum, Cost(6));
  PortfolioSolver solver(1);
  configureAsPelun(solver);
  std::vector<uint32_t> triggers;
  std::vector<Weight> weights;
  ASSERT_TRUE(loadDirectly(inst, solver, triggers, weights));
  CoreBoostedHooks hooks;
  std::vector<Cost> bounds;
  std::vector<size_t> groupSizes;
  hooks.onLowerBound = [&](Cost lb) { bounds.push_back(lb); };
  hooks.onAtMostOne = [&](const PortfolioSolver& s, const std::vector<Literal>& group) {
    groupSizes.push_back(group.size());
    for (size_t i = 0; i < group.size(); ++i)
      for (size_t j = i + 1; j < group.size(); ++j) EXPECT_TRUE(refuted(s, {group[i], group[j]}));
  };
  CoreBoostedSettings settings;
  settings.localSearch = false;
  CoreBoostedSearch search(solver, triggers, 0, nullptr, settings, hooks, nullptr, &weights);
  Cost optimum = 0;
  ASSERT_EQ(search.run(optimum), kSatisfiable);
  EXPECT_EQ(optimum, Cost(6));
  EXPECT_EQ(groupSizes, (std::vector<size_t>{4, 3, 2}));
  EXPECT_EQ(search.cores, 0u);
  ASSERT_GE(bounds.size(), 3u);
  EXPECT_EQ(bounds[0], Cost(3));
  EXPECT_EQ(bounds[1], Cost(5));
  EXPECT_EQ(bounds[2], Cost(6));
}

// A soft literal that a core pays only part of goes back into the
// assumptions while its earlier entry is still listed; the linear phase must
// count it once. Counted twice, its cut (at most the gap, less one) is
// tighter than the costs of cheaper models allow: here the optimum 17 has
// the terms 4 over the lower bound 13 while its count came to 8 > 7, so the
// search proved its model of cost 21 optimal (pelun did with --core-budget
// 1 --linear-budget 1 before its local search came first).
TEST(WeightedCoreBoostedFixed, PartlyPaidSoftLiteralsCountOnce) {
  const WeightedInstance inst =
      fixedInstance(4, {{4, 3}, {-4, -1, 3}},
                    {{-3}, {2, -3, -4}, {-3, -2}, {4}, {-4, 3, 1}, {4}, {2}, {1, 3, -4}, {-4, -2, -3}, {-4, -1},
                     {-4}, {-4}},
                    {3, 5, 2, 7, 7, 5, 7, 4, 1, 1, 6, 9});
  CoreBoostedSettings settings;
  settings.localSearch = false;  // it would find the optimum before the linear phase
  settings.coreBudget = 1;
  settings.linearBudget = 1;
  // Plain cores, one by one, over every soft literal at once: at-most-one
  // groups, the sweep, disjoint cores or strata pay for the same literals in
  // other ways and reach the linear phase with none left partly paid.
  settings.atMostOne = false;
  settings.propagationSweep = false;
  settings.disjointCores = false;
  settings.stratify = false;
  RunCounts counts;
  ASSERT_EQ(bruteForce(inst).optimum, Cost(17));
  // The core searches stall (more than one conflict), so that the linear
  // phase comes, along the decisions by activity and the searches that the
  // instance was found with: decided in index order, or with minimisation
  // trials that kept models answer, the core searches find their cores
  // within the budget and the linear phase never comes.
  settings.minimisationModels = 0;
  const auto byActivity = [](Settings& s) { s.engine.firstDescentInOrder = 0; };
  for (uint64_t seed : {1, 2}) {
    SCOPED_TRACE(seed == 1 ? "loaded directly" : "read");
    runAndCheck(inst, settings, seed, counts, byActivity);
  }
  EXPECT_EQ(counts.linearPhases, 2u);
}

}  // namespace
}  // namespace pelun::test
