// Core-boosted search.
//
// Bounds. The cost of a model is the number of soft clauses it violates,
// that is of true triggers whose clause has no other true literal, or with
// weights the total weight of those clauses. The upper bound is the cost of
// the best model found; every satisfiable answer of every search call is
// counted and kept if better ("o " line). The lower bound rises by a core's
// least weight for every unsatisfiable core (core_guided.cpp) and for every
// counter bound that the hard clauses refute on their own. Once the two
// meet, the best model is optimal.
//
// Weights. With weights the core phase works stratum by stratum, heaviest
// soft literals first, and hardens every soft literal heavier than the gap
// between the bounds (stratification.cpp); the linear phase counts weights
// (weighted_objective_search.cpp). Without weights every weight is 1, and
// neither strata nor hardening ever change anything.
//
// Schedule. First one search of the hard clauses alone, so that the first
// model (and "o " line) comes as early as the hard clauses allow. Then the
// core phase raises the lower bound until a core search takes more than its
// conflict budget; the linear phase (objective_search.cpp) then improves
// models from above over the objective as the cores have rewritten it, with
// a counter only as wide as the gap between the bounds, until one of its
// searches takes more than its budget. Both budgets then grow and the core
// phase resumes. Each phase alone is complete, and the growing budgets let
// one of them finish; what the linear phase adds (bounds on the objective)
// keeps every model cheaper than the best one, so the cores found after it
// remain lower bounds whenever a cheaper model exists, and once none does
// the core phase ends with the bounds crossing or the clauses refuted.
//
// Growth. Nothing is built before the first search: one totalizer per core,
// with outputs created when a search needs them, and the linear phase's
// counter over the remaining objective cut at the gap between the bounds.
#include "maxsat/core_boosted.hpp"

#include <algorithm>
#include <chrono>
#include <string>

#include "engine/output.hpp"

namespace pelun {

namespace {

double elapsedSeconds() {
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A budget after a round: it must grow even where the factor, rounded
// down, would keep it (1 * 1.5), or the phases could alternate for ever;
// 0 (no limit) stays.
uint64_t grow(uint64_t budget, double factor) {
  if (budget == 0) return 0;
  return std::max(budget + 1, uint64_t(double(budget) * factor));
}

}  // namespace

namespace {

SoftLiterals negatedTriggers(const std::vector<uint32_t>& triggers) {
  SoftLiterals soft;
  for (uint32_t t : triggers) soft.literals.push_back(negative(t));
  return soft;
}

}  // namespace

CoreBoostedSearch::CoreBoostedSearch(PortfolioSolver& s, const std::vector<uint32_t>& t, uint32_t v, ModelObserver o,
                                     const CoreBoostedSettings& settingsIn, const CoreBoostedHooks& hooksIn,
                                     SearchBounds* bounds, const std::vector<Weight>* w)
    : CoreBoostedSearch(s, negatedTriggers(t), v, o, settingsIn, hooksIn, bounds, w) {}

CoreBoostedSearch::CoreBoostedSearch(PortfolioSolver& s, SoftLiterals soft, uint32_t v, ModelObserver o,
                                     const CoreBoostedSettings& settingsIn, const CoreBoostedHooks& hooksIn,
                                     SearchBounds* bounds, const std::vector<Weight>* w)
    : solver(s), softLiterals(std::move(soft.literals)), verbosity(v), observer(o), settings(settingsIn),
      hooks(hooksIn), publishedBounds(bounds), softCount(uint32_t(softLiterals.size())), weights(w) {
  elapsedSeconds();
}

uint32_t CoreBoostedSearch::search(const std::vector<Literal>& assumptionList, uint64_t budget) {
  if (settings.interrupted && settings.interrupted()) throw SearchInterrupted{};
  ++searches;
  const uint32_t answer = solver.solve(assumptionList, budget);
  if (answer == kNoAnswer && settings.interrupted && settings.interrupted()) throw SearchInterrupted{};
  if (answer == kSatisfiable) {
    considerModel();
    rememberModel(solver.model());
  }
  return answer;
}

void CoreBoostedSearch::considerModel() {
  const Model& model = solver.model();
  const Cost cost =
      weights != nullptr ? solver.violatedWeight(model) : Cost(softCount - solver.countSatisfiedSoftClauses(model));
  if (haveModel && cost >= upperBound) return;
  haveModel = true;
  upperBound = cost;
  bestModel = model;
  bestModelChanged = true;
  if (observer != nullptr)
    observer(solver, cost, verbosity >= 1);
  else if (verbosity >= 1)
    writeLine("o " + costString(cost) + "\n");
  publishBounds();
  progress("model");
}

void CoreBoostedSearch::raiseLowerBound(Cost by) {
  lowerBound += by;
  publishBounds();
  if (hooks.onLowerBound) hooks.onLowerBound(provenBound());
}

void CoreBoostedSearch::publishBounds() {
  if (publishedBounds == nullptr) return;
  // Once the best model is optimal, the linear phase's cut leaves nothing
  // cheaper, and cores found after it may raise the bound past the optimum
  // before the search notices: what is published never passes the best
  // model's cost.
  publishedBounds->publishLower(haveModel ? std::min(provenBound(), upperBound) : provenBound());
  if (hittingSetState) publishedBounds->publishHittingSetLower(haveModel ? std::min(hittingSetBound, upperBound) : hittingSetBound);
  if (haveModel) publishedBounds->publishUpper(upperBound);
}

void CoreBoostedSearch::progress(const char* event) {
  if (verbosity < 2) return;
  writeLine("c " + std::string(event) + ": lower bound " + costString(lowerBound) +
            (hittingSetState ? " (hitting sets " + costString(hittingSetBound) + ", " + hittingSetStatistics() + ")"
                             : std::string()) +
            ", upper bound " +
            (haveModel ? costString(upperBound) : std::string("none")) + ", cores " + std::to_string(cores) +
            ", searches " + std::to_string(searches) + ", at-most-one groups " + std::to_string(atMostOneGroups) +
            " of " + std::to_string(atMostOneLiterals) + " (pairs by search " + std::to_string(atMostOneConfirmed) +
            "), core literals " + std::to_string(coreLiterals) + " -> " +
            std::to_string(minimisedLiterals) + ", re-extracted " + std::to_string(reextractions) + " (" +
            std::to_string(reextractionGains) + " smaller), trials settled by models " +
            std::to_string(trialsSettled) +
            (weights != nullptr
                 ? ", strata " + std::to_string(strata) + " (now from weight " + std::to_string(stratum) +
                       "), hardened " + std::to_string(hardened)
                 : std::string()) +
            ", conflicts " + std::to_string(solver.engines[0]->conflicts) +
            ", " + std::to_string(elapsedSeconds()) + " s\n");
}

uint32_t CoreBoostedSearch::run(uint32_t& optimum) {
  Cost cost = 0;
  const uint32_t answer = run(cost);
  optimum = uint32_t(cost);
  return answer;
}

CoreBoostedSearch::Outcome CoreBoostedSearch::coreBoostedRounds() {
  if (!coreBoostedPrepared) {
    coreBoostedPrepared = true;
    if (weights != nullptr) initialStratum();
    if (settings.atMostOne) {
      findAtMostOneGroups();
      progress("at-most-one groups");
    }
    coreBudgetNow = settings.coreBudget;
    linearBudgetNow = settings.linearBudget;
  }
  for (;;) {
    if (!linearNext) {
      const Outcome outcome = coreGuidedPhase(coreBudgetNow);
      if (outcome != Outcome::Stalled || sliceOver()) return outcome;
      if (!settings.linearPhase) {
        coreBudgetNow = grow(coreBudgetNow, settings.budgetGrowth);
        continue;
      }
      linearNext = true;
    }
    const Outcome outcome = weights != nullptr ? weightedLinearPhase(linearBudgetNow) : linearPhase(linearBudgetNow);
    if (outcome != Outcome::Stalled || sliceOver()) return outcome;
    linearNext = false;
    coreBudgetNow = grow(coreBudgetNow, settings.budgetGrowth);
    linearBudgetNow = grow(linearBudgetNow, settings.budgetGrowth);
  }
}

double CoreBoostedSearch::sliceSecondsLeft() const {
  if (sliceEnd == std::chrono::steady_clock::time_point::max()) return 0;
  return std::max(0.0, std::chrono::duration<double>(sliceEnd - std::chrono::steady_clock::now()).count());
}

// Each round gives the two searches their shares of a slice, in turn; the
// slices double, so that whichever search can finish gets the time it
// needs within a constant factor, and both share one best model and the
// better of their bounds.
void CoreBoostedSearch::alternateRounds() {
  double slice = settings.firstSlice;
  uint64_t hittingSetBudget = settings.coreBudget;
  for (;;) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool hittingSetsFirst = settings.hittingSetsFirst && slice > settings.firstSlice;
      const bool hittingSets = (turn == 0) == hittingSetsFirst;
      if (hittingSets && hittingSetsOnTrial && !hittingSetsPay()) settings.hittingSetShare = 0;
      const double share = hittingSets ? settings.hittingSetShare : 1.0 - settings.hittingSetShare;
      if (share <= 0) continue;
      sliceEnd = std::chrono::steady_clock::now() +
                 std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                     std::chrono::duration<double>(slice * share));
      const Outcome outcome = hittingSets ? hittingSetPhase(hittingSetBudget) : coreBoostedRounds();
      sliceEnd = std::chrono::steady_clock::time_point::max();
      if (outcome != Outcome::Stalled || closed()) return;
    }
    slice *= 2;
    hittingSetBudget = grow(hittingSetBudget, settings.budgetGrowth);
  }
}

uint32_t CoreBoostedSearch::run(Cost& optimum) {
  // In the first search the soft literals are decided first, and true
  // first: the first model satisfies whatever soft clauses the search can
  // without backtracking over them. When the soft clauses cannot all hold,
  // that search may have to refute a hard formula before it flips one, so
  // it gets a conflict budget, after which any model will do. Later searches
  // assume what they need and leave the soft literals to the ordinary
  // order and polarity.
  formulaVariables = solver.engines[0]->maxVariable;
  std::vector<Polarity> ownPolarity;
  for (Literal s : softLiterals) {
    solver.setDontTouch(var(s), true);
    solver.moveToHeap(var(s), 0);
    // Decisions are false first (a variable's saved phase starts negative);
    // a positive soft literal must be tried true first.
    ownPolarity.push_back(solver.engines[0]->variablePolarityMode[var(s)]);
    if (!isNegative(s)) solver.setVariablePolarityMode(Polarity::Positive, var(s));
  }
  // Simplification (when the Simplifiers are switched on) runs once, before
  // anything is added: the soft literals' variables are out
  // of its reach, and every counter built later refers only to them.
  if (solver.preprocess() == Simplification::Unsatisfiable) return kUnsatisfiable;
  uint32_t first = search({}, settings.firstModelBudget);
  for (size_t i = 0; i < softLiterals.size(); ++i) {
    solver.moveToHeap(var(softLiterals[i]), 1);
    solver.setVariablePolarityMode(ownPolarity[i], var(softLiterals[i]));
  }
  if (first == kNoAnswer) first = search({}, 0);
  if (first != kSatisfiable) return kUnsatisfiable;
  if (upperBound > 0) {
    relaxationOf.assign(solver.engines[0]->maxVariable + 1, -1);
    active.assign(solver.engines[0]->maxVariable + 1, 0);
    listed.assign(solver.engines[0]->maxVariable + 1, 0);
    weightOf.assign(solver.engines[0]->maxVariable + 1, 1);
    for (size_t i = 0; i < softLiterals.size(); ++i) {
      if (weights != nullptr) weightOf[var(softLiterals[i])] = (*weights)[i];
      setActive(softLiterals[i], true);
    }
    if (settings.localSearch &&
        (weights != nullptr || solver.engines[0]->clauses.size() <= settings.localSearchUnweightedClauses))
      improveByLocalSearch();
    if (settings.replay != nullptr || settings.record != nullptr) replayRecord();
    switch (hittingSetsApply() ? chooseHittingSets() : CoreBoostedSettings::HittingSets::Off) {
      case CoreBoostedSettings::HittingSets::Only:
        // The hitting-set phase ends only with the optimum, unless the 0-1
        // solver fails to give a hitting set; the core phase then finishes.
        if (hittingSetPhase(0) != Outcome::Optimal) coreBoostedRounds();
        break;
      case CoreBoostedSettings::HittingSets::Alternate:
        alternateRounds();
        break;
      default:
        coreBoostedRounds();
    }
  }
  // The engines keep the model of their last search; the caller prints the
  // solver's model, which must be the best one.
  solver.engines[solver.winner]->model = bestModel;
  optimum = upperBound;
  lowerBound = upperBound;
  publishBounds();
  progress("optimum");
  return kSatisfiable;
}

uint32_t coreBoostedSearch(PortfolioSolver& solver, const SoftLiterals& soft, const std::vector<Weight>* weights,
                           Cost& optimum, uint32_t verbosity, ModelObserver observer,
                           const CoreBoostedSettings& settings, const CoreBoostedHooks& hooks, SearchBounds* bounds) {
  CoreBoostedSearch search(solver, soft, verbosity, observer, settings, hooks, bounds, weights);
  return search.run(optimum);
}

uint32_t coreBoostedSearch(PortfolioSolver& solver, const std::vector<uint32_t>& triggers, uint32_t& optimum,
                           uint32_t verbosity, ModelObserver observer, const CoreBoostedSettings& settings,
                           const CoreBoostedHooks& hooks, SearchBounds* bounds) {
  CoreBoostedSearch search(solver, triggers, verbosity, observer, settings, hooks, bounds);
  return search.run(optimum);
}

uint32_t weightedCoreBoostedSearch(PortfolioSolver& solver, const std::vector<uint32_t>& triggers,
                                   const std::vector<Weight>& weights, Cost& optimum, uint32_t verbosity,
                                   ModelObserver observer, const CoreBoostedSettings& settings,
                                   const CoreBoostedHooks& hooks, SearchBounds* bounds) {
  CoreBoostedSearch search(solver, triggers, verbosity, observer, settings, hooks, bounds, &weights);
  return search.run(optimum);
}

}  // namespace pelun
