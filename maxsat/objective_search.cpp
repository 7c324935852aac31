// The linear phase: models improved from above over the rewritten objective.
//
// After the core phase, the cost of a model whose counters hold exact values
// is lowerBound + (number of true objective literals), where the objective
// literals are the negations of the soft literals still assumed and, for
// every counter, its outputs above its bound. Any model of cost c therefore
// has an extension in which at most c - lowerBound objective literals are
// true, and in every model the true objective literals are at least the
// cost minus the lower bound (the counters' outputs can only overstate).
//
// So with gap = best cost - lowerBound, the search needs to know only
// whether at most gap - 1 objective literals can be true: one totalizer over
// the objective literals, cut at gap, whose output "at least gap" is made
// false for good. Each model found costs less than the best one; the cut
// moves down by a unit clause each time, and an unsatisfiable answer proves
// the best model optimal. Counter outputs beyond bound + gap need not be
// listed: any of them implies gap true outputs below it.
//
// Decisions follow the best model (its values become the saved phases
// before every search), so each search starts from the best assignment
// known and looks around it.
#include <algorithm>

#include "maxsat/core_boosted.hpp"

namespace pelun {

namespace {

void followModel(PortfolioSolver& solver, const Model& model) {
  for (SearchEngine* e : solver.engines) e->setPhases(model);
}

}  // namespace

CoreBoostedSearch::Outcome CoreBoostedSearch::linearPhase(uint64_t budget) {
  if (closed()) return Outcome::Optimal;
  const uint32_t gap = upperBound - lowerBound;
  compactAssumptions();

  // The objective literals, and the size of a counter over them cut at gap.
  std::vector<Literal> objective;
  for (Literal s : assumptions)
    if (relaxationOf[var(s)] < 0) objective.push_back(s ^ 1u);
  uint64_t extra = 0;
  for (const Relaxation& r : relaxations) {
    const uint32_t last = std::min(r.counter->size(), r.bound + gap);
    if (last > r.bound) extra += 2 * uint64_t(r.counter->size()) * last;
  }
  const uint64_t count = objective.size() + uint64_t(relaxations.size()) * gap;
  if (uint64_t(std::min<uint64_t>(count, gap)) * count * 2 + extra > settings.maxObjectiveClauses) {
    progress("linear search skipped, counter too large");
    return Outcome::Stalled;
  }
  for (Relaxation& r : relaxations) {
    const uint32_t last = std::min(r.counter->size(), r.bound + gap);
    if (last <= r.bound) continue;
    r.counter->extend(solver, last);
    for (uint32_t k = r.bound + 1; k <= last; ++k) objective.push_back(r.counter->atLeast(k));
  }
  if (objective.empty()) return Outcome::Stalled;

  Totalizer counter(objective, counterDirection());
  auto tighten = [&]() {
    const uint32_t cut = upperBound - lowerBound;
    if (cut > counter.size()) return;
    counter.extend(solver, cut);
    Clause unit{counter.atLeast(cut) ^ 1u};
    solver.addClause(unit);
    keepModelsWith(counter.atLeast(cut) ^ 1u);
  };
  tighten();
  progress("linear search");
  for (;;) {
    if (sliceOver()) return Outcome::Stalled;
    if (settings.solutionGuidedPhases && bestModelChanged) {
      followModel(solver, bestModel);
      bestModelChanged = false;
    }
    const uint32_t before = upperBound;
    const uint32_t answer = search({}, budget);
    if (answer == kNoAnswer) return Outcome::Stalled;
    if (answer == kUnsatisfiable) {
      lowerBound = upperBound;
      return Outcome::Optimal;
    }
    if (closed()) return Outcome::Optimal;
    // Every model here is cheaper than the best one before it; should one
    // not be, the core phase takes over rather than finding it again.
    if (upperBound >= before) return Outcome::Stalled;
    tighten();
  }
}

}  // namespace pelun
