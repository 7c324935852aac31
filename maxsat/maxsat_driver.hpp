// The MaxSAT driver: minimises the number of true trigger variables.
#pragma once

#include <cstdint>
#include <vector>

#include "front/portfolio_solver.hpp"

namespace pelun {

enum SearchMode : uint32_t {
  UnsatBased = 0,
  SatBased = 1,
  BinarySearch = 2,
  BinaryThenUnsatBased = 3,
  BinaryThenSatBased = 4,
};

// Called with every model the search finds and its cost. When given, it
// prints the "o " line itself if `printCost` is set, so that it can make the
// line and its own record of the best model change together (the entry point
// keeps that model ready for an interruption). May be null.
using ModelObserver = void (*)(const PortfolioSolver& solver, uint32_t cost, bool printCost);

// Returns 10 (optimum found, `optimum` holds it), 20 (hard clauses
// unsatisfiable) or 0 (nothing searched). Rewrites `triggers` into the
// sorting network's outputs.
uint32_t MaxSatDriver(PortfolioSolver& solver, std::vector<uint32_t>& triggers, uint32_t& optimum, uint32_t mode,
                      uint32_t verbosity, ModelObserver observer = nullptr);

}  // namespace pelun
