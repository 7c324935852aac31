// Choosing the first engine's search configuration by trial: each of ten
// fixed configurations searches briefly from the same saved state, and a
// linear model predicts from the engine's counters how much work (exchange
// points) a complete search with it would take (configuration_trial.cpp).
// PortfolioSolver::chooseConfiguration and collectConfigurationStatistics
// are built from these parts.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/engine.hpp"

namespace pelun {

constexpr uint32_t kConfigurations = 10;
constexpr uint32_t kConfigurationFeatures = 22;

struct ConfigurationFeature {
  double value = 0.0;
  bool integer = false;  // printed without decimals
};
using ConfigurationFeatures = std::array<ConfigurationFeature, kConfigurationFeatures>;

// Writes row `row` of the table (heap 1's polarity mode, restart mode and
// unit, activity growth, decision binaries) into the engine; nothing else.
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

}  // namespace pelun
