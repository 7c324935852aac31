// The linear phase with weights: models improved from above over the
// rewritten objective, counting weights at a resolution that keeps the
// counter small.
//
// The objective terms are the negations of the soft literals still assumed,
// each with its weight, and for every counter its outputs from bound + 1 on:
// output bound + 1 with its own (possibly partly paid) weight, every further
// output with the counter's weight, listed until they add up to the gap
// (a model with a further output true would cost the gap anyway). With
// gap = best cost - lowerBound, every model cheaper than the best one gives
// its true terms a total weight of at most gap - 1.
//
// Counting weights in unary costs a counter as large as the gap, which with
// weights up to 2^64 has no bound. So the weights are divided by a
// resolution d, a power of two, and the counter counts floor(w / d) for each
// term. The phase starts coarse, where the count is at most
// CoreBoostedSettings::linearCoarseCut (but never coarser than the heaviest
// term) and only the heavy terms count (such searches are easy and find
// good models early), and refines towards the finest resolution at which
// the counter stays within a size cap. Since
// floor(w / d) <= w / d, every cheaper model keeps its count at most
// floor((gap - 1) / d): that cut is sound at any resolution and is added as a
// unit clause, and when nothing is left below it the best model is optimal.
// At d = 1 every model within the cut is cheaper than the best one. At a
// coarser resolution a model may not be; then the search asks, under an
// assumption that is never made permanent, for a smaller count than the
// last model's, and once none is left it moves to a finer resolution if the
// narrower gap lets the counter fit, or hands back to the core phase.
//
// Memory: each counter is capped at a share of maxObjectiveClauses, and a
// phase builds at most kCounters of them (the resolution takes larger steps
// when there are more to go), so what the phase adds is bounded by the cap,
// whatever the weights.
#include <algorithm>

#include "maxsat/core_boosted.hpp"

namespace pelun {

namespace {

constexpr uint32_t kCounters = 8;

uint32_t log2(Cost powerOfTwo) {
  uint32_t k = 0;
  while (powerOfTwo > 1) {
    powerOfTwo >>= 1;
    ++k;
  }
  return k;
}

struct Term {
  Literal literal;  // true: costs weight
  Weight weight;
};

// The counter's multiplicities at resolution d for a cut at `cut`: each
// term's floor(w / d), capped at cut + 1 (more cannot matter); 0 for terms
// too light to count.
std::vector<uint32_t> multiplicities(const std::vector<Term>& terms, Cost d, Cost cut) {
  std::vector<uint32_t> m(terms.size());
  const Cost cap = std::min<Cost>(cut + 1, Cost(1) << 31);
  for (size_t i = 0; i < terms.size(); ++i) m[i] = uint32_t(std::min<Cost>(Cost(terms[i].weight) / d, cap));
  return m;
}

}  // namespace

CoreBoostedSearch::Outcome CoreBoostedSearch::weightedLinearPhase(uint64_t budget) {
  if (closed()) return Outcome::Optimal;
  harden();
  compactAssumptions();

  std::vector<Term> terms;
  for (Literal s : assumptions)
    if (relaxationOf[var(s)] < 0) terms.push_back({s ^ 1u, weightOf[var(s)]});
  {
    const Cost gap = upperBound - lowerBound;
    for (Relaxation& r : relaxations) {
      if (r.hardened || r.bound >= r.counter->size()) continue;
      const Literal first = r.counter->atLeast(r.bound + 1);
      if (!active[var(first)]) continue;
      Cost sum = weightOf[var(first)];
      uint32_t last = r.bound + 1;
      while (last < r.counter->size() && sum < gap) {
        sum += r.weight;
        ++last;
      }
      r.counter->extend(solver, last);
      terms.push_back({first, weightOf[var(first)]});
      for (uint32_t k = r.bound + 2; k <= last; ++k) terms.push_back({r.counter->atLeast(k), r.weight});
    }
  }
  if (terms.empty()) return Outcome::Stalled;

  const uint64_t cap = std::max<uint64_t>(1, settings.maxObjectiveClauses / kCounters);
  // The finest resolution whose counter fits under the cap, for the current
  // gap; 0 when none does.
  auto resolution = [&]() -> Cost {
    const Cost gap = upperBound - lowerBound;
    for (Cost d = 1; d != 0 && d <= gap; d <<= 1) {
      const Cost cut = (gap - 1) / d;
      const std::vector<uint32_t> m = multiplicities(terms, d, cut);
      uint64_t leaves = 0;
      for (uint32_t x : m) leaves += x;
      if (leaves == 0) return 0;  // nothing counts at this resolution or any coarser one
      const uint32_t limit = uint32_t(std::min<Cost>(cut + 1, leaves));
      std::vector<uint32_t> kept;
      for (uint32_t x : m)
        if (x > 0) kept.push_back(x);
      if (leaves + Totalizer::estimateClauses(kept, limit, counterDirection()) <= cap) return d;
    }
    return 0;
  };

  progress("linear search");
  Cost d = resolution();
  if (d == 0) return Outcome::Stalled;
  // The coarse start, and the steps that reach the finest resolution within
  // kCounters counters.
  // Never coarser than the heaviest term: at a resolution above every
  // weight nothing would count, and the counter would have no inputs.
  // (Cores pay weight off their members, so after many of them the terms
  // left can all be far lighter than the gap.)
  {
    const Cost gap = upperBound - lowerBound;
    Weight heaviest = 0;
    for (const Term& t : terms) heaviest = std::max(heaviest, t.weight);
    Cost coarse = 1;
    while (coarse < gap && (gap - 1) / coarse > settings.linearCoarseCut && (coarse << 1) <= Cost(heaviest)) coarse <<= 1;
    d = std::max(d, coarse);
  }
  uint32_t built = 0;
  for (; built < kCounters; ++built) {
    const Cost gap = upperBound - lowerBound;
    Cost cut = (gap - 1) / d;
    const std::vector<uint32_t> all = multiplicities(terms, d, cut);
    std::vector<Literal> inputs;
    std::vector<uint32_t> m;
    uint64_t leaves = 0;
    for (size_t i = 0; i < terms.size(); ++i)
      if (all[i] > 0) {
        inputs.push_back(terms[i].literal);
        m.push_back(all[i]);
        leaves += all[i];
      }
    if (inputs.empty()) return Outcome::Stalled;  // nothing counts at this resolution
    Totalizer counter(inputs, m, counterDirection());
    const uint32_t limit = uint32_t(std::min<Cost>(cut + 1, leaves));
    counter.extend(solver, limit);
    // The sound cut: at most `cut`, made permanent.
    auto tighten = [&](Cost newCut) {
      if (newCut + 1 > limit) return;
      Clause unit{counter.atLeast(uint32_t(newCut) + 1) ^ 1u};
      solver.addClause(unit);
      keepModelsWith(counter.atLeast(uint32_t(newCut) + 1) ^ 1u);
    };
    tighten(cut);
    // The count of the terms true in the solver's model.
    auto countOf = [&](const Model& model) {
      uint64_t count = 0;
      for (size_t i = 0; i < inputs.size(); ++i)
        if (model[var(inputs[i])] == inputs[i]) count += m[i];
      return count;
    };
    bool refine = false;
    uint64_t below = UINT64_MAX;  // search for a count below this (UINT64_MAX: only the sound cut)
    while (!refine) {
      if (sliceOver()) return Outcome::Stalled;
      if (settings.solutionGuidedPhases && bestModelChanged) {
        for (SearchEngine* e : solver.engines) e->setPhases(bestModel);
        bestModelChanged = false;
      }
      std::vector<Literal> assumption;
      if (below != UINT64_MAX && below <= cut) assumption.push_back(counter.atLeast(uint32_t(below)) ^ 1u);
      const Cost before = upperBound;
      const uint32_t answer = search(assumption, budget);
      if (answer == kNoAnswer) return Outcome::Stalled;
      if (answer == kUnsatisfiable) {
        if (assumption.empty() || solver.failedAssumptions().empty()) {
          // Nothing within the sound cut: no model is cheaper than the best.
          lowerBound = upperBound;
          publishBounds();
          return Outcome::Optimal;
        }
        refine = true;  // no smaller count at this resolution
        break;
      }
      if (closed()) return Outcome::Optimal;
      // At full resolution every model within the cut is cheaper than the
      // best one; should one not be, the core phase takes over rather than
      // finding it again.
      if (d == 1 && upperBound >= before) return Outcome::Stalled;
      if (upperBound < before) {
        const Cost newCut = (upperBound - lowerBound - 1) / d;
        if (newCut < cut) {
          tighten(newCut);
          cut = newCut;
        }
      }
      // Ask for a smaller count than this model's: at d = 1 the cut does
      // that already, at coarser ones the assumption does.
      const uint64_t count = countOf(solver.model());
      if (count == 0) {
        refine = true;
        break;
      }
      below = d == 1 ? UINT64_MAX : count;
    }
    if (d == 1) return Outcome::Stalled;
    const Cost finest = resolution();
    if (finest == 0 || finest >= d) return Outcome::Stalled;
    const uint32_t levels = log2(d) - log2(finest);
    const uint32_t left = kCounters - 1 - std::min(built, kCounters - 1);
    const uint32_t step = left == 0 ? levels : std::max<uint32_t>(1, (levels + left - 1) / left);
    d = std::max(finest, d >> step);
    progress("linear search, finer weights");
  }
  return closed() ? Outcome::Optimal : Outcome::Stalled;
}

}  // namespace pelun
