// Configuration trial and prediction.
//
// Ten configurations of the first engine differ in the polarity of heap 1,
// the restart policy and unit, the activity growth and the decision
// binaries (their rows are lists of changes in engine/profiles.cpp). Which one solves a given formula fastest is hard
// to tell in advance, so each gets a short trial (10 exchange points of work) from the same saved state, and a linear
// model, fitted on the counters of such trials and the exchange points complete searches needed, predicts the work of a
// complete search. The most promising row, the first among equal predictions, then searches to the end. The statistics
// collection prints exactly those counters beside the real work of a longer search (at most 12000 exchange points): the
// data to fit the model on.
//
// Everything runs on the first engine on the calling thread. Every search
// ends by raising the stop flag for the portfolio, and a raised flag ends
// the next search at its first exchange point, so the flag is cleared
// before each one.
#include "front/configuration_trial.hpp"

#include <cstdio>

#include "engine/output.hpp"
#include "front/portfolio_solver.hpp"
#include "front/search_snapshot.hpp"

namespace pelun {

namespace {

constexpr double kIntercept = 1331.0;
constexpr double kCoefficients[kConfigurationFeatures] = {
    0.005751, 0.1513, -0.1443,    0.006215,   -2.212, 68.37, -5.974, 0.6625, -3.101,  0.2448, 0.4939,
    201.7,    0.3228, -0.0006741, -0.0002868, 7254.0, 87.86, -238.9, 3.342,  -0.1866, 0.0,    0.0,
};

constexpr uint32_t kTrialExchangeLimit = 10;
constexpr uint32_t kStatisticsExchangeLimit = 12000;

double quotient(double a, double b) {
  return b == 0.0 ? 0.0 : a / b;
}

std::string twoDecimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

uint32_t trial(PortfolioSolver& solver, uint32_t exchangeLimit) {
  solver.control->clearStop();
  return solver.engines[0]->solve({}, exchangeLimit);
}

}  // namespace

void applyConfiguration(SearchEngine& e, uint32_t row) {
  applyChanges(e.settings, trialConfigurationChanges(row));
}

// Clauses: the binary clauses (each has two watch entries) and the stored
// ones; literals: the same entries, not halved, and the stored literals.
ConfigurationFeatures configurationFeatures(const SearchEngine& e) {
  uint64_t binaryEntries = 0;
  for (uint32_t l = 2; l < 2 * e.maxVariable + 2; ++l)
    for (const Watch& w : e.watches[l]) binaryEntries += w.isBinary() ? 1 : 0;
  uint64_t storedLiterals = 0;
  for (const ClauseRef c : e.clauses) storedLiterals += e.record(c).size;
  const double clauses = double(binaryEntries / 2 + e.clauses.size());
  const double literals = double(binaryEntries + storedLiterals);
  const double variables = e.maxVariable;
  const double conflicts = e.conflicts;
  const double decisions = e.decisions;
  const double propagations = double(e.propagations);
  ConfigurationFeatures f;
  auto integer = [](double value) { return ConfigurationFeature{value, true}; };
  auto real = [](double value) { return ConfigurationFeature{value, false}; };
  f[0] = integer(variables);
  f[1] = integer(decisions);
  f[2] = integer(e.propagateCalls);
  f[3] = integer(conflicts);
  f[4] = integer(e.restarts);
  f[5] = real(quotient(double(e.lbdSum), conflicts));
  f[6] = real(quotient(double(e.learntLiterals), conflicts));
  f[7] = real(quotient(double(e.backtrackLevelSum), conflicts + double(e.restarts) + 1.0));
  f[8] = integer(e.learntUnits);
  f[9] = integer(e.learntBinaries);
  f[10] = integer(e.learntTernaries);
  f[11] = real(quotient(double(e.backjumpLevels), conflicts));
  f[12] = real(quotient(double(e.backjumpUnassigned), conflicts));
  f[13] = integer(clauses);
  f[14] = integer(propagations);
  f[15] = real(quotient(variables, clauses));
  f[16] = real(quotient(clauses, variables));
  f[17] = real(quotient(decisions, conflicts));
  f[18] = real(quotient(propagations, decisions));
  f[19] = real(quotient(propagations, conflicts));
  f[20] = integer(literals);
  f[21] = real(e.progressEstimate);
  return f;
}

double predictExchangePoints(const ConfigurationFeatures& features, uint32_t exchangePoints) {
  double prediction = kIntercept;
  for (uint32_t i = 0; i < kConfigurationFeatures; ++i) prediction += features[i].value * kCoefficients[i];
  return prediction < double(exchangePoints) ? double(exchangePoints) : prediction;
}

std::string formatFeatures(const ConfigurationFeatures& features) {
  std::string text;
  for (const ConfigurationFeature& f : features)
    text += (f.integer ? std::to_string(uint64_t(f.value)) : twoDecimals(f.value)) + " ";
  return text;
}

uint32_t chooseConfiguration(PortfolioSolver& solver, bool verbose) {
  SearchEngine& e = *solver.engines[0];
  solver.winner = 0;
  SearchSnapshot snapshot;
  snapshot.save(e);
  uint32_t best = 0;
  double bestPrediction = 0.0;
  for (uint32_t row = 0; row < kConfigurations; ++row) {
    applyConfiguration(e, row);
    const uint32_t answer = trial(solver, kTrialExchangeLimit);
    // The trial decided the problem: its state is the answer's.
    if (answer != kNoAnswer) return answer;
    const double prediction = predictExchangePoints(configurationFeatures(e), e.exchangePoints);
    if (verbose)
      writeLine("c estimated #synchronizations required by configuration " + std::to_string(row) + ": " +
                twoDecimals(prediction) + "\n");
    if (row == 0 || prediction < bestPrediction) {
      best = row;
      bestPrediction = prediction;
    }
    snapshot.restore(e);
  }
  if (verbose) writeLine("c most promising configuration: " + std::to_string(best) + "\n");
  applyConfiguration(e, best);
  const uint32_t answer = trial(solver, 0);
  if (verbose)
    writeLine("c estimated / real #synchronizations: " + twoDecimals(double(e.exchangePoints) / bestPrediction) + "\n");
  return answer;
}

void collectConfigurationStatistics(PortfolioSolver& solver) {
  SearchEngine& e = *solver.engines[0];
  solver.winner = 0;
  SearchSnapshot snapshot;
  snapshot.save(e);
  for (uint32_t row = 0; row < kConfigurations; ++row) {
    writeLine("c checking configuration " + std::to_string(row) + "...\n");
    applyConfiguration(e, row);
    if (trial(solver, kTrialExchangeLimit) == kNoAnswer) {
      const ConfigurationFeatures features = configurationFeatures(e);
      snapshot.restore(e);
      applyConfiguration(e, row);
      if (trial(solver, kStatisticsExchangeLimit) != kNoAnswer)
        writeLine("c stats, config " + std::to_string(row) + ": " + formatFeatures(features) +
                  std::to_string(e.exchangePoints) + "\n");
      solver.control->clearStop();
    }
    snapshot.restore(e);
  }
}

}  // namespace pelun
