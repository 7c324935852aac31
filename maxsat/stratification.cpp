// Strata and hardening: how the core phase uses weights.
//
// Strata. The core searches assume only the soft literals of at least the
// current stratum's weight, so the first cores are made of heavy literals
// and raise the lower bound by much at once; a core of light literals found
// early would pay only its least weight and leave the heavy ones to later
// cores anyway. Each stratum spans the weights within a factor of
// `stratumSpread` of its heaviest literal, so that many distinct weights
// make a few strata, not one each. Once the assumptions of a stratum are
// satisfiable the next one is admitted; only with every stratum in does a
// satisfiable answer prove the best model optimal.
//
// Hardening. The cost of a model is the lower bound plus the weights of its
// false soft literals (and more, see core_boosted.hpp), so a model with a
// false soft literal of weight w costs at least lowerBound + w. Once a model
// of cost upperBound is known, a literal with w > upperBound - lowerBound
// holds in every model cheaper than it (and, while the best model is not
// optimal, in every optimal model): it becomes a hard unit clause and leaves
// the assumptions. Only cheaper models are searched for from then on, so
// the answer stays right even where the bound has passed the optimum. A counter's "at most bound" so hardened forbids every higher
// count as well, so the counter is done.
#include <algorithm>

#include "maxsat/core_boosted.hpp"

namespace pelun {

namespace {

// The least weight of the stratum whose heaviest literal weighs `top`.
Weight stratumFloor(Weight top, double spread) {
  if (spread <= 1.0) return top;
  const double floor = double(top) / spread;
  if (floor <= 1.0) return 1;
  if (floor >= double(top)) return top;
  return std::max<Weight>(1, Weight(floor));
}

}  // namespace

void CoreBoostedSearch::initialStratum() {
  stratum = 0;
  if (!settings.stratify) return;
  compactAssumptions();
  Weight heaviest = 0, lightest = UINT64_MAX;
  for (Literal l : assumptions) {
    heaviest = std::max(heaviest, weightOf[var(l)]);
    lightest = std::min(lightest, weightOf[var(l)]);
  }
  if (heaviest == 0) return;
  const Weight floor = stratumFloor(heaviest, settings.stratumSpread);
  if (floor > lightest) {
    stratum = floor;
    strata = 1;
  }
}

bool CoreBoostedSearch::lowerStratum() {
  if (stratum == 0) return false;
  compactAssumptions();
  Weight below = 0;
  for (Literal l : assumptions)
    if (weightOf[var(l)] < stratum) below = std::max(below, weightOf[var(l)]);
  if (below == 0) {
    stratum = 0;
    return false;
  }
  stratum = stratumFloor(below, settings.stratumSpread);
  ++strata;
  progress("stratum");
  return true;
}

void CoreBoostedSearch::harden() {
  if (!settings.harden || !haveModel) return;
  const Cost gap = upperBound - lowerBound;
  // Weights only shrink and new soft literals are never heavier than the
  // ones they replace: nothing new to harden until the gap narrows.
  if (hardenedOnce && gap >= hardenedAtGap) return;
  hardenedOnce = true;
  hardenedAtGap = gap;
  compactAssumptions();
  Clause unit;
  for (Literal l : assumptions) {
    if (Cost(weightOf[var(l)]) <= gap) continue;
    unit.assign(1, l);
    solver.addClause(unit);  // a refusal leaves the solver unsatisfiable: the next search proves the best model optimal
    keepModelsWith(l);
    setActive(l, false);
    const int32_t r = relaxationOf[var(l)];
    if (r >= 0) relaxations[size_t(r)].hardened = true;
    ++hardened;
    if (hooks.onHarden) hooks.onHarden(solver, l);
  }
  if (hardened > 0) progress("hardened");
}

}  // namespace pelun
