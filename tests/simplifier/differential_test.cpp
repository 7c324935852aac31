// Differential tests: random CNF and WCNF instances, simplified with every
// technique switched on (elimination and lazy hyper-binary resolution
// included), then solved; every answer is checked against brute force and
// every model, extended to the removed variables, against the original
// clauses. The CNF runs also continue the way the MaxSAT driver does: more
// inprocessing, a new clause over the protected variables, another search.
#include <gtest/gtest.h>

#include <random>

#include "input/wcnf_reader.hpp"
#include "maxsat/maxsat_driver.hpp"
#include "tests/simplifier/random_table.hpp"
#include "tests/simplifier/rig.hpp"

namespace pelun::test {
namespace {

// Solves after a driver call and checks the answer and the model.
void expectAnswer(Rig& r, uint32_t driverResult, const Cnf& formula, uint32_t n, const std::string& what) {
  const auto expected = bruteForceSat(formula, n);
  const uint32_t answer = driverResult == kUnsatisfiable ? kUnsatisfiable : r.engine.solve({});
  ASSERT_EQ(answer, expected ? kSatisfiable : kUnsatisfiable) << what;
  if (answer == kSatisfiable) {
    ASSERT_TRUE(satisfies(r.engine.model, formula)) << what;
  }
}

TEST(SimplifierDifferential, CnfAnswersAndExtendedModelsAgreeWithBruteForce) {
  uint32_t satisfiable = 0, unsatisfiable = 0, eliminations = 0, substitutions = 0, probed = 0, shortcuts = 0;
  for (uint64_t seed = 1; seed <= 320; ++seed) {
    const Kind kind = Kind(seed % kKinds);
    const uint32_t n = 7 + uint32_t(seed % 8);  // 7..14 variables
    Cnf cnf = instance(kind, n, seed * 7919);
    const std::string what = "seed " + std::to_string(seed) + " kind " + std::to_string(kind);
    Rig r(cnf, n);
    switchEverythingOn(r.simp);
    std::mt19937_64 rng(seed);
    std::vector<uint32_t> protectedVariables;
    if (seed % 3 != 0)
      for (uint32_t v = 1; v <= n; ++v)
        if (rng() % 3 == 0) {
          r.simp.dontTouch[v] = 1;
          protectedVariables.push_back(v);
        }

    if (!r.ok) {
      EXPECT_FALSE(bruteForceSat(cnf, n)) << what;
      continue;
    }
    const uint32_t pre = r.simp.preprocess();
    // Variables removed before the first search are never decided; a later
    // clause must not rely on them.
    std::vector<bool> neverDecided(n + 1);
    for (uint32_t v = 1; v <= n; ++v) neverDecided[v] = r.engine.eliminated[v] && !r.engine.isAssigned(v);
    expectAnswer(r, pre, cnf, n, what + " after preprocessing");
    if (HasFatalFailure()) return;
    if (pre == kUnsatisfiable || r.engine.unsatisfiable) {
      ++unsatisfiable;
      continue;
    }
    ++satisfiable;

    // Inprocessing with the learnt clauses of the first search.
    expectAnswer(r, r.simp.inprocess(true), cnf, n, what + " after full inprocessing");
    if (HasFatalFailure()) return;

    // Block the protected variables' current values, as the MaxSAT driver
    // adds clauses over its protected outputs, and search on.
    for (int round = 0; round < 3 && !r.engine.unsatisfiable; ++round) {
      DimacsClause block;
      for (uint32_t v : protectedVariables)
        if (!neverDecided[v] && r.engine.model[v] != 0) block.push_back(r.engine.model[v] & 1u ? int(v) : -int(v));
      if (block.empty()) break;
      cnf.push_back(block);
      Clause clause = toClause(block);
      const bool accepted = r.engine.addClause(clause);
      const uint32_t in = accepted ? r.simp.inprocess(round == 1) : kUnsatisfiable;
      expectAnswer(r, in, cnf, n, what + " after blocking round " + std::to_string(round));
      if (HasFatalFailure()) return;
    }
    eliminations += r.simp.variableEliminations;
    substitutions += r.simp.binaryEquivalences + r.simp.uplaEquivalences;
    probed += r.simp.uplaConstants + r.simp.uplaEquivalences;
    shortcuts += r.simp.lhbrClauses;
  }
  // The table must actually exercise both answers and the removing techniques.
  EXPECT_GT(satisfiable, 150u);
  EXPECT_GT(unsatisfiable, 30u);
  EXPECT_GT(eliminations, 100u);
  EXPECT_GT(substitutions, 150u);
  EXPECT_GT(probed, 100u);
  EXPECT_GT(shortcuts, 100u);
}

// The same instances, one technique at a time in a random order, with the
// structures' invariants checked after every step.
TEST(SimplifierDifferential, EveryTechniqueKeepsTheInvariantsAndTheAnswer) {
  for (uint64_t seed = 1; seed <= 120; ++seed) {
    const Kind kind = Kind(seed % kKinds);
    const uint32_t n = 7 + uint32_t(seed % 6);
    const Cnf cnf = instance(kind, n, seed * 104729);
    const std::string what = "seed " + std::to_string(seed);
    Rig r(cnf, n);
    switchEverythingOn(r.simp);
    std::mt19937_64 rng(seed);
    for (uint32_t v = 1; v <= n; ++v)
      if (rng() % 4 == 0) r.simp.dontTouch[v] = 1;
    if (!r.ok) continue;
    bool ok = r.start();
    for (int step = 0; ok && step < 8; ++step) {
      uint8_t changed = 0;
      switch (rng() % 6) {
        case 0:
          ok = r.simp.subsume(changed);
          break;
        case 1:
          ok = r.simp.removeMonotoneLiterals(changed);
          break;
        case 2:
          ok = r.simp.findBinaryEquivalences(changed);
          break;
        case 3:
          ok = r.simp.probe(changed);
          break;
        case 4:
          ok = r.simp.eliminateVariables(changed);
          break;
        default:
          ok = r.simp.propagateUnits();
          break;
      }
      if (ok) r.expectInvariants();
      if (HasFailure()) FAIL() << what << " step " << step;
    }
    if (ok) r.simp.writeBack();
    expectAnswer(r, ok ? 0u : kUnsatisfiable, cnf, n, what);
    if (HasFatalFailure()) return;
  }
}

struct MaxSatRun {
  uint32_t result = 0;
  uint32_t optimum = 0;
  Model model;
};

MaxSatRun solveMaxSat(const Wcnf& w) {
  static int counter = 0;
  const std::string path = writeTempFile("simplifier_" + std::to_string(counter++) + ".wcnf", w.text());
  PortfolioSolver solver(1);
  Settings settings = profileSettings(Profile::Seq1);
  settings.simplifier.usePreprocessing = 1;
  settings.simplifier.useInprocessing = 1;
  settings.simplifier.useVariableElimination = 1;
  settings.simplifier.useLhbr = 1;
  solver.configure(settings);
  uint32_t variables = 0;
  std::vector<uint32_t> triggers;
  ReadDiagnostics diagnostics;
  MaxSatRun run;
  const bool read = readWcnf(path, variables, triggers, solver, InputFormat::Wcnf, diagnostics);
  std::remove(path.c_str());
  if (!read) {
    run.result = diagnostics.status == ReadDiagnostics::Unsatisfiable ? kUnsatisfiable : 0;
    return run;
  }
  run.result = MaxSatDriver(solver, triggers, run.optimum, SearchMode::SatBased, 0);
  if (run.result == kSatisfiable) run.model = solver.model();
  return run;
}

Wcnf maxSatInstance(uint64_t seed) {
  const uint32_t n = 6 + uint32_t(seed % 7);  // 6..12 variables
  if (seed % 3 != 0) {
    // 5..24 soft clauses: below and above the 20 at which inprocessing
    // stops running before every search.
    return randomWcnf(n, n + uint32_t(seed % 5), 5 + uint32_t(seed % 20), seed * 31);
  }
  // Hard equivalence chains and binary clauses under unit and binary soft
  // clauses.
  std::mt19937_64 rng(seed);
  Wcnf w;
  w.variables = n;
  w.hard = equivalenceChains(n, rng);
  w.hard.resize(w.hard.size() - n / 2);
  for (uint32_t i = 0; i < n + 4; ++i) w.soft.push_back(randomClause(rng, n, 1 + uint32_t(rng() % 2)));
  return w;
}

TEST(SimplifierDifferential, MaxSatOptimaAndModelsAgreeWithBruteForce) {
  uint32_t optima = 0;
  for (uint64_t seed = 1; seed <= 150; ++seed) {
    const Wcnf w = maxSatInstance(seed);
    const auto expected = bruteForceMaxSat(w);
    const MaxSatRun run = solveMaxSat(w);
    const std::string what = "seed " + std::to_string(seed);
    if (!expected) {
      EXPECT_EQ(run.result, kUnsatisfiable) << what;
      continue;
    }
    ASSERT_EQ(run.result, kSatisfiable) << what;
    EXPECT_EQ(run.optimum, *expected) << what;
    EXPECT_TRUE(satisfies(run.model, w.hard)) << what;
    uint32_t cost = 0;
    for (const auto& c : w.soft) cost += satisfies(run.model, {c}) ? 0 : 1;
    EXPECT_EQ(cost, *expected) << what;
    ++optima;
  }
  EXPECT_GT(optima, 100u);
}

}  // namespace
}  // namespace pelun::test
