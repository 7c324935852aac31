// The driver's searches over the sorting network's outputs: the two linear
// searches (maxsat_driver.cpp) and the binary search (binary_search.cpp),
// which may end by handing over to one of them.
//
// output[k] is true exactly when at least N - k triggers are: not output[p]
// allows a cost of at most N - 1 - p, output[p] demands at least N - p.
#pragma once

#include <cstdint>
#include <vector>

#include "front/portfolio_solver.hpp"
#include "maxsat/model_observer.hpp"
#include "maxsat/search_bounds.hpp"

namespace pelun {

// The binary search's spare targets for the interval from `low` up to below
// `high`: seven points at eighths of it, 0 for no point (binary_search.cpp).
constexpr uint32_t kObservationPoints = 7;
void computeObservationPoints(uint32_t (&points)[kObservationPoints], uint32_t low, uint32_t high);

struct LinearSearch {
  PortfolioSolver& solver;
  std::vector<uint32_t>& outputs;  // output[0 .. n-1]
  uint32_t& optimum;
  uint32_t verbosity;
  ModelObserver observer;
  SearchBounds* bounds;
  uint32_t n;
  uint32_t inprocessingStep;  // n / 20
  Clause clause;
  std::vector<Literal> assumption;
  // The cost of the best model so far, for the published bounds of
  // unsatBased, which finds no model before its last search.
  static constexpr uint32_t kNoModel = UINT32_MAX;
  uint32_t bestKnownCost = kNoModel;

  // Model-improving: from a model satisfying `satisfied` soft clauses (0
  // before the first), adds "cheaper than the last model" after every model
  // until none is left. `result` is returned when the first step ends it.
  uint32_t satBased(uint32_t satisfied, uint32_t result, uint32_t nextInprocessing);
  // Checks the costs n - d, n - d + 1, ... in turn under one assumption
  // each; `finalOptimum` is the cost left once every lower one is refuted.
  uint32_t unsatBased(uint32_t d, uint32_t nextInprocessing, uint32_t finalOptimum);
  // Halves the interval between the best model and the bound propagation
  // proves; with a follow-up, each search is cut short and the search goes
  // on in unsatBased or satBased once the interval is narrow
  // (binary_search.cpp). Variables below `firstTrigger` are the problem's own.
  enum class FollowUp { None, UnsatBased, SatBased };
  uint32_t binarySearch(uint32_t firstTrigger, FollowUp followUp);

  // Every cost below `lower` is refuted; `upper` is the best model's cost
  // (kNoModel: none yet).
  void publish(uint32_t lower, uint32_t upper) {
    if (bounds == nullptr) return;
    bounds->publishLower(lower);
    if (upper != kNoModel) bounds->publishUpper(upper);
  }
  // An improving model of `cost` is the solver's current one: the observer
  // hears of it, or an "o " line is printed at verbosity 1 and above.
  void reportModel(uint32_t cost);
  uint32_t confirmingSearch(uint32_t cost);
};

}  // namespace pelun
