// The MaxSAT driver: minimises the number of true trigger variables.
#pragma once

#include <cstdint>
#include <vector>

#include "front/portfolio_solver.hpp"
#include "maxsat/core_boosted.hpp"
#include "maxsat/model_observer.hpp"
#include "maxsat/search_bounds.hpp"

namespace pelun {

enum class SearchMode : uint32_t {
  UnsatBased = 0,
  SatBased = 1,
  BinarySearch = 2,
  BinaryThenUnsatBased = 3,
  BinaryThenSatBased = 4,
  CoreBoosted = 5,
  // The core-boosted search's prelude, then hitting sets alone
  // (CoreBoostedSettings::HittingSets::Only).
  HittingSet = 6,
};

// The searches that assume soft literals and weigh them: the core-boosted
// one and the hitting-set one.
inline bool assumesSoftLiterals(SearchMode mode) {
  return mode == SearchMode::CoreBoosted || mode == SearchMode::HittingSet;
}

// What a caller may set beyond the mode.
struct DriverSettings {
  CoreBoostedSettings coreBoosted;  // the CoreBoosted mode's budgets and techniques
  SearchBounds* bounds = nullptr;   // kept up to date while the search runs; may be null
};

// Returns 10 (optimum found, `optimum` holds it), 20 (hard clauses
// unsatisfiable) or 0 (nothing searched). Rewrites `triggers` into the
// sorting network's outputs.
uint32_t MaxSatDriver(PortfolioSolver& solver, std::vector<uint32_t>& triggers, uint32_t& optimum, SearchMode mode,
                      uint32_t verbosity, ModelObserver observer = nullptr, const DriverSettings& settings = {});

}  // namespace pelun
