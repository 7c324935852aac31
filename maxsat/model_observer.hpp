// How a MaxSAT search reports the models it finds.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/cost.hpp"
#include "front/portfolio_solver.hpp"

namespace pelun {

// Called with every improving model (the solver's current model) and its
// cost. When given, it prints the "o " line itself if `printCost` is set, so
// that it can make the line and its own record of the best model change
// together (the entry point keeps that model ready for an interruption). May
// be empty (null).
using ModelObserver = std::function<void(const PortfolioSolver& solver, Cost cost, bool printCost)>;

}  // namespace pelun
