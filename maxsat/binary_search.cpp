// Binary search over the cost, with an optional hand-over to a linear search.
//
// Bounds. `low` is the satisfied count of the best model so far (its cost
// N - low is an upper bound on the optimum); `high` is the most soft
// clauses an assignment may satisfy as far as established, first by
// propagation alone (the largest h for which "at most N - h true triggers"
// does not conflict in the first engine), later by refuted searches. Each
// step assumes the middle bound, "at least target + 1 satisfied", for one
// search of the first engine alone, and fixes the answer for good as a
// unit clause: a model raises `low`, a refutation lowers `high` to target.
// When `low` meets `high` the best model is optimal.
//
// Giving up early. In the two variants every search is cut off after 64
// exchange points of work. A target left open is then replaced by an
// easier one, the next of seven observation points spread evenly over
// the interval (recomputed only after a search that answered); once none
// is left, or the interval is narrower than a twentieth of the soft
// clauses, a full inprocessing runs and the variant hands over to the
// linear search it names: UnsatBased from the best proved lower bound, or
// SatBased from the best model. Without an exchange limit every search
// answers and the halving runs to the end.
//
// The caller prints the winning engine's model. At the end one more search
// of all engines under the best model's values of the problem's own
// variables puts a model of that cost there; should it fail (inprocessing
// may have found the bound clauses unsatisfiable, which proves the best
// model optimal), the best model itself is put into the first engine.
// Unsatisfiable hard clauses end the search at once with 20, and without
// soft clauses the first model is optimal.
#include <string>

#include "engine/output.hpp"
#include "maxsat/linear_search.hpp"

namespace pelun {

namespace {

constexpr uint32_t kExchangeLimit = 64;

// Makes `model` the solver's current model: the first engine's, as winner.
void installModel(PortfolioSolver& solver, const Model& model) {
  solver.engines[0]->model = model;
  solver.winner = 0;
}

}  // namespace

// Below an interval of 8 all points are `low` (none when it is 0).
void computeObservationPoints(uint32_t (&points)[kObservationPoints], uint32_t low, uint32_t high) {
  const uint32_t g = (high - low) / 8;
  for (uint32_t k = 0; k < kObservationPoints; ++k) {
    const uint32_t value = low + (k + 1) * g;
    points[k] = value < high ? value : 0;
  }
}

uint32_t LinearSearch::binarySearch(uint32_t firstTrigger, FollowUp followUp) {
  const uint32_t exchangeLimit = followUp != FollowUp::None ? kExchangeLimit : 0;
  uint32_t points[kObservationPoints] = {};
  const uint32_t result = solver.solve();
  if (result != kSatisfiable) return result;
  if (n == 0) {
    optimum = 0;
    reportModel(0);
    publish(0, 0);
    return result;
  }

  Model best = solver.model();
  uint32_t low = solver.countSatisfiedSoftClauses(best);
  uint32_t high = n;
  while (high > 0) {
    assumption.assign(1, negative(outputs[high - 1]));
    if (solver.probeAssumptions(assumption)) break;
    --high;
  }
  computeObservationPoints(points, low, high);
  uint32_t bestCost = n - low;
  auto printBounds = [&]() {
    if (verbosity >= 2)
      writeLine("c known bounds: (" + std::to_string(n - high) + " / " + std::to_string(n - low) + ")\n");
  };
  auto trace = [&](const std::string& line) {
    if (verbosity >= 2) writeLine(line + "\n");
  };
  printBounds();
  // The probes overwrote the first engine's model; the observer must see
  // the best one.
  installModel(solver, best);
  reportModel(bestCost);
  publish(n - high, bestCost);

  if (low != 0) {
    clause.assign(1, negative(outputs[low - 1]));
    if (!solver.addClause(clause)) high = low;
  }
  if (high < n) {
    clause.assign(1, positive(outputs[high]));
    solver.addClause(clause);
  }
  if (high < n || low != 0) solver.inprocess(false);

  bool narrowed = false;
  uint32_t target = (low + high - 1) / 2;
  while (low < high) {
    assumption.assign(1, negative(outputs[target]));
    trace("c TRY with " + std::to_string(n - 1 - target));
    const uint32_t answer = solver.solveFirstEngine(assumption, exchangeLimit);
    if (answer == kNoAnswer) {
      uint32_t k = 0;
      while (k < kObservationPoints && points[k] == 0) ++k;
      if (k < kObservationPoints) {
        trace("c try observation point " + std::to_string(k) + ": " + std::to_string(points[k]));
        target = points[k];
        points[k] = 0;
      } else {
        trace("c no observations points left");
        narrowed = true;
      }
    } else {
      if (answer == kSatisfiable) {
        best = solver.model();
        trace("c Found with " + std::to_string(n - 1 - target));
        low = solver.countSatisfiedSoftClauses(best);
        bestCost = n - low;
        reportModel(bestCost);
      } else {
        trace("c Failed with " + std::to_string(n - 1 - target));
        assumption[0] ^= 1u;
        high = target;
      }
      publish(n - high, bestCost);
      clause = assumption;
      solver.addClause(clause);
      computeObservationPoints(points, low, high);
      if (solver.inprocess(false) == Simplification::Unsatisfiable) break;
      if (high - low < inprocessingStep) narrowed = true;
      target = (low + high - 1) / 2;
    }
    printBounds();
    if (!narrowed) continue;
    if (solver.inprocess(true) == Simplification::Unsatisfiable) break;
    if (followUp == FollowUp::SatBased) {
      trace("c switch to satisfiability-based mode");
      // SatBased starts as if it had just found the best model: it demands
      // a cheaper one. (The bound clauses so far allow any cost up to the
      // last bound a search met, which may lie above the best model's.)
      // When even that bound is refused, or no cost is left below the
      // best, the best model is optimal.
      if (low == n) break;
      clause.assign(1, negative(outputs[low]));
      if (!solver.addClause(clause)) break;
      // SatBased ends with the winner's model when nothing better is left.
      installModel(solver, best);
      return satBased(low, bestCost != 0 ? kSatisfiable : result, low + inprocessingStep);
    }
    // With high = 0 every soft clause is proved violated: the best model,
    // of cost N, is optimal and there is no cost left to check.
    if (followUp == FollowUp::UnsatBased && high != 0) {
      trace("c switch to unsatisfiability-based mode");
      bestKnownCost = bestCost;
      return unsatBased(high, high - inprocessingStep, bestCost);
    }
  }

  optimum = bestCost;
  publish(bestCost, bestCost);
  if (bestCost == 0) {
    installModel(solver, best);
    return result;
  }
  assumption.clear();
  for (uint32_t v = 1; v < firstTrigger && v < best.size(); ++v)
    if (best[v] != 0) assumption.push_back(best[v]);
  if (solver.solve(assumption) != kSatisfiable || solver.countSatisfiedSoftClauses(solver.model()) != low)
    installModel(solver, best);
  return result;
}

}  // namespace pelun
