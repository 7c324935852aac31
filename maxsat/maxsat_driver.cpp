// The MaxSAT driver.
//
// Every soft clause carries a trigger variable; a true trigger releases its
// clause, so the number of true triggers bounds the cost. The driver protects
// the triggers from the Simplifier, builds the sorting network over them,
// chains the outputs (output[k] implies output[k+1]) and then searches:
//
//  - SatBased (the programs' mode): model-improving linear search. After a
//    model that satisfies `satisfied` soft clauses, the unit
//    not output[satisfied] allows at most cost - 1 true triggers, so every
//    next model is strictly cheaper; the last model before "unsatisfiable"
//    is optimal.
//  - UnsatBased: checks the costs 0, 1, 2, ... upwards under one assumption
//    each, fixing "cost at least c + 1" as a unit after each failure.
//  - BinarySearch (binary_search.cpp): halves the interval between the best
//    model and a bound found by propagation; its two variants hand over to
//    UnsatBased or SatBased once the interval is narrow.
//
// CoreBoosted (core_boosted.cpp) builds no sorting network: it proves lower
// bounds from cores and counts only what they leave open.
#include "maxsat/maxsat_driver.hpp"

#include <string>

#include "engine/output.hpp"
#include "maxsat/core_boosted.hpp"
#include "maxsat/linear_search.hpp"
#include "maxsat/sorting_network.hpp"

namespace pelun {

void LinearSearch::reportModel(uint32_t cost) {
  if (observer != nullptr)
    observer(solver, cost, verbosity >= 1);
  else if (verbosity >= 1)
    writeLine("o " + std::to_string(cost) + "\n");
}

// With several engines, the engine that answers the final search need not
// be the one that found the last (best) model; every engine keeps its own
// last model, so pointing `winner` back at the best one's finder is enough.
uint32_t LinearSearch::satBased(uint32_t satisfied, uint32_t result, uint32_t nextInprocessing) {
  uint32_t bestEngine = solver.winner;
  auto finish = [&](uint32_t code) {
    if (code == kSatisfiable) {
      solver.winner = bestEngine;
      publish(optimum, optimum);
    }
    return code;
  };
  for (;;) {
    if (satisfied >= nextInprocessing) {
      if (solver.inprocess(false) == Simplification::Unsatisfiable) {
        optimum = n - satisfied;
        return finish(result);
      }
      nextInprocessing = satisfied + inprocessingStep;
    }
    const uint32_t answer = solver.solve();
    if (answer == kUnsatisfiable) {
      optimum = n - satisfied;
      return finish(result);
    }
    bestEngine = solver.winner;
    satisfied = solver.countSatisfiedSoftClauses(solver.model());
    reportModel(n - satisfied);
    publish(0, n - satisfied);
    if (satisfied == n) {
      optimum = 0;
      return finish(answer);
    }
    clause.assign(1, negative(outputs[satisfied]));
    if (!solver.addClause(clause)) {
      optimum = n - satisfied;
      return finish(answer);
    }
    result = answer;
  }
}

uint32_t LinearSearch::unsatBased(uint32_t d, uint32_t nextInprocessing, uint32_t finalOptimum) {
  if (n == 0) return confirmingSearch(0);
  for (;;) {
    const uint32_t p = d - 1;
    if (nextInprocessing >= p) {
      solver.inprocess(false);
      nextInprocessing = p - inprocessingStep;  // wraps below 0 on purpose
    }
    assumption.assign(1, negative(outputs[p]));
    publish(n - d, bestKnownCost);
    if (verbosity >= 1) writeLine("c checking o = " + std::to_string(n - d) + "...\n");
    const uint32_t answer = solver.solve(assumption);
    if (answer == kSatisfiable) {
      optimum = n - d;
      if (observer != nullptr) observer(solver, optimum, false);
      publish(optimum, optimum);
      return kSatisfiable;
    }
    clause.assign(1, positive(outputs[p]));
    if (!solver.addClause(clause)) return answer;
    if (p == 0) return confirmingSearch(finalOptimum);
    d = p;
  }
}

// Once every lower cost has been refuted, the remaining cost is optimal only
// if the hard clauses have a model at all; one more search settles that and
// leaves that model in the winning engine for the "v " line.
uint32_t LinearSearch::confirmingSearch(uint32_t cost) {
  const uint32_t answer = solver.solve();
  if (answer != kSatisfiable) return kUnsatisfiable;
  optimum = cost;
  if (observer != nullptr) observer(solver, cost, false);
  publish(cost, cost);
  return kSatisfiable;
}

namespace {

void applyFourEngineConfiguration(PortfolioSolver& solver) {
  for (uint32_t i = 0; i < 4; ++i) applyChanges(solver.engines[i]->settings, fourEngineChanges(i));
}

}  // namespace

uint32_t MaxSatDriver(PortfolioSolver& solver, std::vector<uint32_t>& triggers, uint32_t& optimum, SearchMode mode,
                      uint32_t verbosity, ModelObserver observer, const DriverSettings& settings) {
  // The core-boosted search simplifies at most once, before its first
  // search, with the triggers protected; it never inprocesses,
  // because every counter it builds later refers to those variables.
  if (mode == SearchMode::CoreBoosted)
    return coreBoostedSearch(solver, triggers, optimum, verbosity, observer, settings.coreBoosted, {}, settings.bounds);
  const uint32_t n = uint32_t(triggers.size());
  // Triggers are decided true while costs are refuted upwards, false while
  // ever better models are sought.
  const Polarity polarity = mode == SearchMode::UnsatBased ? Polarity::Positive : Polarity::Negative;
  for (uint32_t v : triggers) {
    solver.setDontTouch(v, true);
    solver.setVariablePolarityMode(polarity, v);
  }
  const uint32_t firstTrigger = n >= 1 ? triggers[0] : 0;
  SortingNetwork(solver).sortAscending(triggers);
  for (uint32_t v : triggers) solver.setDontTouch(v, true);
  Clause clause;
  for (uint32_t k = 0; k + 1 < n; ++k) {
    clause.assign({negative(triggers[k]), positive(triggers[k + 1])});
    solver.addClause(clause);
  }
  const uint32_t inprocessingStep = uint32_t(double(n) * 0.05);
  solver.preprocess();

  LinearSearch search{solver,
                      triggers,
                      optimum,
                      verbosity,
                      observer,
                      settings.bounds,
                      n,
                      inprocessingStep,
                      {},
                      {},
                      LinearSearch::kNoModel};
  if (mode == SearchMode::BinarySearch || mode == SearchMode::BinaryThenUnsatBased ||
      mode == SearchMode::BinaryThenSatBased) {
    const LinearSearch::FollowUp followUp = mode == SearchMode::BinaryThenUnsatBased
                                                ? LinearSearch::FollowUp::UnsatBased
                                            : mode == SearchMode::BinaryThenSatBased ? LinearSearch::FollowUp::SatBased
                                                                                     : LinearSearch::FollowUp::None;
    return search.binarySearch(firstTrigger, followUp);
  }
  if (mode != SearchMode::SatBased && mode != SearchMode::UnsatBased) return kNoAnswer;
  if (solver.threadCount == 4) applyFourEngineConfiguration(solver);
  if (mode == SearchMode::SatBased) return search.satBased(0, kUnsatisfiable, inprocessingStep);
  return search.unsatBased(n, n - inprocessingStep, n);
}

}  // namespace pelun
