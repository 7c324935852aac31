// Choosing the first engine's search configuration by trial: each of ten
// fixed configurations searches briefly from the same saved state, and a
// linear model predicts from the engine's counters how much work (exchange
// points) a complete search with it would take (configuration_trial.cpp).
// chooseConfiguration and collectConfigurationStatistics are built from
// these parts.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/engine.hpp"

namespace pelun {

class PortfolioSolver;

constexpr uint32_t kConfigurations = kTrialConfigurations;
constexpr uint32_t kConfigurationFeatures = 22;

struct ConfigurationFeature {
  double value = 0.0;
  bool integer = false;  // printed without decimals
};
using ConfigurationFeatures = std::array<ConfigurationFeature, kConfigurationFeatures>;

// Writes row `row` of the trial (trialConfigurationChanges in
// engine/profiles.hpp: heap 1's polarity mode, restart mode and unit,
// activity growth, decision binaries) into the engine; nothing else.
void applyConfiguration(SearchEngine& engine, uint32_t row);
// The counters after a trial, in the model's order. A quotient whose
// divisor is 0 counts as 0.
ConfigurationFeatures configurationFeatures(const SearchEngine& engine);
// The model's estimate, raised to `exchangePoints` (what the engine has
// already done) when it is lower.
double predictExchangePoints(const ConfigurationFeatures& features, uint32_t exchangePoints);
// Each feature followed by one space: integers in decimal, the others
// with two decimals.
std::string formatFeatures(const ConfigurationFeatures& features);

// The trial itself, on the portfolio's first engine only (the others stay
// idle; `winner` becomes 0). Tries ten configurations briefly from one
// saved state and searches to the end with the one whose predicted work is
// least: 10, 20, or 0 when that search was stopped. A trial that decides
// the problem returns its answer at once. With `verbose`, prints every
// prediction and the choice.
uint32_t chooseConfiguration(PortfolioSolver& solver, bool verbose);
// Prints, for every configuration, the counters of its trial and the
// exchange points a longer search from the same state took, when that
// search decided the problem. The engine ends in the saved state.
void collectConfigurationStatistics(PortfolioSolver& solver);

}  // namespace pelun
