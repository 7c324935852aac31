// Cores of earlier searches taken again (maxsat/core_replay.cpp): one engine
// through a sequence of core-boosted searches, as the library runs them,
// with hard clauses added, weights changed, soft literals taken out, put
// back and flipped between them, and now and then the engine built afresh
// from the hard clauses (the record moved over, its counters to be built
// anew). Every search's optimum is the brute-force one; every core and
// group taken again is refuted by an engine of its own holding what the
// search's engine holds; the bound after taking them never passes the
// optimum; and after hard clauses alone were added, the search starts from
// the previous optimum.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/cost.hpp"
#include "engine/profiles.hpp"
#include "maxsat/core_boosted.hpp"
#include "tests/support/test_support.hpp"

namespace pelun::test {
namespace {

bool refuted(const PortfolioSolver& s, const std::vector<Literal>& assumptions) {
  return refutedByOwnEngine(*s.engines[0], assumptions);
}

struct Formula {
  int variables = 0;
  Cnf hard;
  std::map<int, std::pair<int, Weight>> soft;  // per variable: the literal that pays when false, its weight

  int literal(std::mt19937_64& random) const {
    const int v = 1 + int(random() % uint64_t(variables));
    return random() % 2 ? v : -v;
  }

  bool holds(const DimacsClause& c, uint32_t bits) const {
    for (int l : c)
      if (((bits >> (std::abs(l) - 1)) & 1u) == (l > 0 ? 1u : 0u)) return true;
    return false;
  }
  // The optimum; false when the hard clauses have no model.
  bool bruteForce(Cost& best) const {
    bool found = false;
    for (uint32_t bits = 0; bits < (1u << variables); ++bits) {
      bool ok = true;
      for (const DimacsClause& c : hard) ok = ok && holds(c, bits);
      if (!ok) continue;
      Cost cost = 0;
      for (const auto& [v, s] : soft)
        if (!holds({s.first}, bits)) cost += s.second;
      if (!found || cost < best) best = cost;
      found = true;
    }
    return found;
  }
};

std::unique_ptr<PortfolioSolver> engineFor(const Formula& f) {
  auto solver = std::make_unique<PortfolioSolver>(1);
  solver->configure(profileSettings(Profile::Modern));
  for (int v = 1; v <= f.variables; ++v) solver->newVariable();
  for (const DimacsClause& c : f.hard) {
    Clause clause = toClause(c);
    solver->addClause(clause);
  }
  return solver;
}

struct Row {
  std::string name;
  bool weighted;
  CoreBoostedSettings settings;
};

std::vector<Row> rows() {
  // As the library searches between its calls: the core phase alone.
  CoreBoostedSettings library;
  library.linearPhase = false;
  library.harden = false;
  library.coreBudget = 0;
  library.localSearch = false;
  std::vector<Row> table{{"unweighted", false, library}, {"weighted", true, library}};
  CoreBoostedSettings plain = library;
  plain.disjointCores = false;
  plain.exhaustCores = false;
  plain.propagationSweep = false;
  plain.atMostOne = false;
  plain.upwardCounters = false;
  table.push_back({"weighted, plain OLL", true, plain});
  CoreBoostedSettings flat = library;
  flat.stratify = false;
  flat.trimRounds = 0;
  flat.minimisationTotal = 0;
  flat.coreReextractions = 0;
  table.push_back({"weighted, no strata or minimisation", true, flat});
  return table;
}

// One search over the formula's soft literals, taking `kept` again and
// recording into `next`; every core or group taken again is checked, and
// the answer against brute force (the model against the hard clauses).
// False when the hard clauses have no model (or the answer was wrong).
bool searchWithRecord(PortfolioSolver& solver, const Formula& f, const Row& row, const CoreRecord& kept,
                      CoreRecord& next, Cost& optimum, const std::string& where) {
  solver.softClauses.clear();
  SoftLiterals soft;
  std::vector<Weight> weights;
  for (const auto& [v, s] : f.soft) {
    SoftClauseRecord record;
    record.literals = {toLiteral(s.first)};
    record.weight = s.second;
    solver.softClauses.add(record);
    soft.literals.push_back(toLiteral(s.first));
    weights.push_back(s.second);
  }
  CoreBoostedSettings settings = row.settings;
  settings.replay = &kept;
  settings.record = &next;
  CoreBoostedHooks hooks;
  hooks.onReplayed = [&](const PortfolioSolver& s, const std::vector<Literal>& literals, bool group) {
    if (!group) {
      EXPECT_TRUE(refuted(s, literals)) << where << ": a core of " << literals.size() << " taken again";
      return;
    }
    for (size_t i = 0; i < literals.size(); ++i)
      for (size_t j = i + 1; j < literals.size(); ++j)
        EXPECT_TRUE(refuted(s, {literals[i], literals[j]})) << where << ": a group taken again";
  };
  const uint32_t answer =
      coreBoostedSearch(solver, soft, row.weighted ? &weights : nullptr, optimum, 0, nullptr, settings, hooks);
  Cost best = 0;
  if (!f.bruteForce(best)) {
    EXPECT_EQ(answer, kUnsatisfiable) << where;
    return false;
  }
  EXPECT_EQ(answer, kSatisfiable) << where;
  if (answer != kSatisfiable) return false;
  EXPECT_EQ(costString(best), costString(optimum)) << where;
  const Model& model = solver.model();
  for (const DimacsClause& c : f.hard) {
    bool holds = false;
    for (int l : c) holds = holds || model[size_t(std::abs(l))] == toLiteral(l);
    EXPECT_TRUE(holds) << where;
  }
  return true;
}

TEST(CoreReplay, SequencesOfSearchesOnOneEngineTakeEarlierCoresSoundly) {
  uint64_t replayed = 0, skipped = 0, fullReplays = 0;
  for (const Row& row : rows()) {
    for (uint64_t seed = 0; seed < 30; ++seed) {
      std::mt19937_64 random(seed * 6151 + row.name.size());
      Formula f;
      f.variables = 4 + int(seed % 7);
      auto literal = [&] { return f.literal(random); };
      auto weight = [&]() -> Weight { return row.weighted ? 1 + random() % 6 : 1; };
      auto clause = [&](size_t lo, size_t hi) {
        DimacsClause c;
        const size_t length = lo + size_t(random() % (hi - lo + 1));
        for (size_t i = 0; i < length; ++i) c.push_back(literal());
        return c;
      };
      for (int i = 0; i < f.variables; ++i) f.hard.push_back(clause(2, 3));
      for (int v = 1; v <= f.variables; ++v)
        if (random() % 4 != 0) f.soft[v] = {random() % 2 ? v : -v, weight()};
      std::unique_ptr<PortfolioSolver> solver = engineFor(f);
      CoreRecord kept;
      bool onlyHardAdded = false;
      Cost previousOptimum = 0;
      for (int call = 0; call < 10; ++call) {
        const std::string where = row.name + " seed " + std::to_string(seed) + " call " + std::to_string(call);
        CoreRecord next;
        Cost optimum = 0;
        if (!searchWithRecord(*solver, f, row, kept, next, optimum, where)) break;
        const bool recorded = next.complete;
        if (recorded) {
          EXPECT_LE(next.replayedLowerBound, optimum) << where;
          replayed += next.replayedSteps;
          skipped += next.skippedSteps;
          if (onlyHardAdded) {
            // Nothing a recorded step needs has gone: the bound is where
            // the last search ended. (A step may still be skipped: the
            // search sometimes groups a literal whose weight an earlier
            // group used up, which raised nothing.)
            EXPECT_EQ(costString(next.replayedLowerBound), costString(previousOptimum)) << where;
            if (next.replayedSteps > 0) ++fullReplays;
          }
          kept = std::move(next);
        }
        previousOptimum = optimum;
        // The changes before the next search.
        onlyHardAdded = recorded;
        const uint64_t kind = random() % 6;
        if (kind <= 1) {
          f.hard.push_back(clause(1, 3));
          Clause c = toClause(f.hard.back());
          solver->addClause(c);
        } else if (kind == 2) {
          onlyHardAdded = false;
          const int v = 1 + int(random() % uint64_t(f.variables));
          if (f.soft.count(v) && random() % 2)
            f.soft.erase(v);
          else
            f.soft[v] = {random() % 2 ? v : -v, weight()};
        } else if (kind == 3 && row.weighted) {
          onlyHardAdded = false;
          for (auto& [v, s] : f.soft)
            if (random() % 3 == 0) s.second = weight();
        } else if (kind == 4) {
          // The engine built afresh: same variables, the record moved over.
          solver = engineFor(f);
          kept.moveToAnotherEngine([](Literal l) { return l; });
        }
      }
    }
  }
  // The sequences exercised what they are about.
  EXPECT_GT(replayed, 200u);
  EXPECT_GT(skipped, 20u);
  EXPECT_GT(fullReplays, 50u);
}

// Larger formulas, as an application uses the search: every search forbids
// the previous optimum's model by a new hard clause, so every recorded step
// is taken again (many counters, groups found after them among their
// outputs) and the next search starts from the last optimum.
TEST(CoreReplay, BlockingSequencesStartFromTheLastOptimum) {
  uint64_t steps = 0;
  for (const Row& row : rows()) {
    for (uint64_t seed = 0; seed < 12; ++seed) {
      std::mt19937_64 random(seed * 7727 + row.name.size());
      Formula f;
      f.variables = 11 + int(seed % 4);
      auto literal = [&] { return f.literal(random); };
      for (int i = 0; i < 3 * f.variables; ++i) f.hard.push_back({literal(), literal(), literal()});
      for (int v = 1; v <= f.variables; ++v)
        f.soft[v] = {v % 3 == 0 ? v : -v, row.weighted ? 1 + random() % 9 : Weight(1)};
      std::unique_ptr<PortfolioSolver> solver = engineFor(f);
      CoreRecord kept;
      Cost previous = 0;
      for (int call = 0; call < 8; ++call) {
        const std::string where = row.name + " seed " + std::to_string(seed) + " call " + std::to_string(call);
        Cost optimum = 0;
        CoreRecord next;
        if (!searchWithRecord(*solver, f, row, kept, next, optimum, where)) break;
        if (call > 0 && previous > 0) {
          EXPECT_EQ(costString(next.replayedLowerBound), costString(previous)) << where;
        }
        steps += next.replayedSteps;
        if (next.complete) kept = std::move(next);
        previous = optimum;
        DimacsClause block;
        for (int v = 1; v <= f.variables; ++v)
          block.push_back(solver->model()[size_t(v)] == positive(uint32_t(v)) ? -v : v);
        f.hard.push_back(block);
        Clause c = toClause(block);
        solver->addClause(c);
      }
    }
  }
  EXPECT_GT(steps, 500u);
}

}  // namespace
}  // namespace pelun::test
