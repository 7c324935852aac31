// How the certified search finds its cores: made smaller before they are
// relaxed, collected by propagation alone, searched for again under
// shuffled assumptions. These follow the default search's core phase
// (core_guided.cpp), with its settings, and need nothing of the proof but
// the core itself: every core here is a set of assumptions that the engine
// refuted, by propagation over the clauses the proof holds (the engine's
// learnt clauses are in it as RUP steps), so "some literal of the core
// holds" is a RUP step when the core is relaxed (relaxCore).
#include <algorithm>
#include <cmath>
#include <functional>

#include "maxsat/certified_search.hpp"
#include "maxsat/propagation_sweep.hpp"

namespace pelun {

// One call to the engine within `budget` conflicts (0: none); a model it
// finds is taken as the main loop's are (logged when better, hardening).
uint32_t CertifiedSearch::search(const std::vector<Literal>& assumptions, uint64_t budget) {
  control.clearStop();
  const uint32_t answer = engine.solve(assumptions, 0, budget);
  if (answer == kSatisfiable) takeModel(engine.model);
  return answer;
}

// Core minimisation, as in the default search's core phase: each literal
// dropped in turn when propagation alone still refutes the rest. Every
// subset refuted here, and every one of minimiseCore's below, is a core
// that follows by reverse unit propagation from the proof so far (the
// propagation runs over clauses the proof holds, the engine's learnt ones
// included), so a smaller core costs the proof nothing but its own line.
void CertifiedSearch::minimiseByPropagation(std::vector<Literal>& core) {
  std::vector<Literal> trial;
  for (size_t i = 0; i < core.size() && core.size() > 1;) {
    trial.clear();
    for (size_t k = 0; k < core.size(); ++k)
      if (k != i) trial.push_back(core[k] ^ 1u);
    if (!engine.assume(trial) && !engine.failedAssumptions.empty()) {
      core.clear();
      for (Literal l : engine.failedAssumptions) core.push_back(l ^ 1u);
      continue;
    }
    if (engine.decisionLevel > 0) engine.backtrack(0);
    ++i;
  }
}

// Makes a core smaller before it is relaxed (a smaller core means a
// smaller totalizer and stronger later cores): by propagation, then by
// asking again under the core's own literals while that shrinks it, then
// literal by literal, each trial within a small conflict budget. The
// searches stop once they have propagated as much as finding the core did
// (at least a floor) or used up their conflicts: a trial that ends in a
// model costs a whole assignment. On the MPE network of the weighted set
// the search finishes in a second or two with this and not in a minute
// without it. Models met on the way are logged like any other.
void CertifiedSearch::minimiseCore(std::vector<Literal>& core, uint64_t findingWork) {
  const size_t size = core.size();
  if (core.size() > 1 && core.size() <= local.minimisationSizeLimit) minimiseByPropagation(core);
  const uint64_t workStart = engine.propagations;
  const uint32_t conflictStart = engine.conflicts;
  const uint64_t workLimit = std::max(findingWork, local.minimisationWorkFloor);
  auto exhausted = [&]() {
    return closed() || engine.propagations - workStart > workLimit ||
           engine.conflicts - conflictStart >= local.minimisationTotal;
  };
  std::vector<Literal> trial;
  auto refuted = [&]() {
    core.clear();
    for (Literal l : engine.failedAssumptions) core.push_back(l ^ 1u);
  };
  for (uint32_t round = 0; round < local.trimRounds && core.size() > 1 && !exhausted(); ++round) {
    trial.clear();
    for (Literal l : core) trial.push_back(l ^ 1u);
    if (search(trial, local.minimisationBudget) != kUnsatisfiable || engine.failedAssumptions.empty() ||
        engine.failedAssumptions.size() >= core.size())
      break;
    refuted();
  }
  if (core.size() <= local.minimisationSizeLimit) dropLiterals(core, local.minimisationBudget, exhausted);
  result.minimisedLiterals += size - core.size();
}

// Drops each literal in turn while the rest is refuted within `budget`
// conflicts; the refuted subset may be smaller still.
void CertifiedSearch::dropLiterals(std::vector<Literal>& core, uint64_t budget,
                                   const std::function<bool()>& exhausted) {
  std::vector<Literal> trial;
  for (size_t i = 0; i < core.size() && core.size() > 1 && !exhausted();) {
    trial.clear();
    for (size_t k = 0; k < core.size(); ++k)
      if (k != i) trial.push_back(core[k] ^ 1u);
    if (search(trial, budget) == kUnsatisfiable && !engine.failedAssumptions.empty()) {
      core.clear();  // core[i] is not in the refuted subset
      for (Literal l : engine.failedAssumptions) core.push_back(l ^ 1u);
    } else {
      ++i;
    }
  }
}

// Re-extraction, as in the default search (core_guided.cpp explains the
// budgets): the core a refutation names depends on the order of the
// assumptions, so the same assumptions are searched again, shuffled, a few
// times; each candidate is minimised by propagation, one close to the
// core's size also literal by literal, and the smallest core is kept. On
// max-cut and random max-2-SAT formulas the later cores are found only
// when the earlier ones were small.
void CertifiedSearch::reextractCore(std::vector<Literal>& core, const std::vector<Literal>& assumptions,
                                    uint64_t findingWork) {
  if (local.coreReextractions == 0 || core.size() <= 2) return;
  const uint64_t workStart = engine.propagations;
  const uint64_t workLimit =
      uint64_t(double(std::max(findingWork, local.minimisationWorkFloor / 10)) * local.reextractionShare);
  const double yield = double(result.reextractionGains + 1) / (double(result.reextractions) + 20.0);
  const double fraction = local.reextractionYield > 0 ? std::min(1.0, yield / local.reextractionYield) : 1.0;
  const uint32_t rounds = std::max<uint32_t>(1, uint32_t(std::ceil(double(local.coreReextractions) * fraction)));
  auto overWork = [&]() { return closed() || engine.propagations - workStart > workLimit; };
  std::vector<Literal> order = assumptions;
  for (uint32_t round = 0; round < rounds && !overWork(); ++round) {
    std::shuffle(order.begin(), order.end(), shuffler);
    if (search(order, local.reextractionBudget) != kUnsatisfiable || engine.failedAssumptions.empty()) break;
    std::vector<Literal> candidate;
    for (Literal l : engine.failedAssumptions) candidate.push_back(l ^ 1u);
    ++result.reextractions;
    if (candidate.size() <= local.minimisationSizeLimit) minimiseByPropagation(candidate);
    if (local.reextractionMinimisationBudget > 0 && candidate.size() <= local.minimisationSizeLimit &&
        double(candidate.size()) < local.reextractionMinimisationRange * double(core.size()))
      dropLiterals(candidate, local.reextractionMinimisationBudget, overWork);
    if (candidate.size() < core.size()) {
      ++result.reextractionGains;
      core = std::move(candidate);
      if (core.size() <= 2) break;
    }
  }
}

// The propagation sweep (propagation_sweep.hpp), as in the default search;
// each core is minimised by propagation. False when the clauses alone are
// refuted.
bool CertifiedSearch::sweep(const std::vector<Literal>& assumptions, std::vector<std::vector<Literal>>& found) {
  sweepSkip.assign(size_t(variables) + 1, 0);
  const SweepEnd end =
      sweepForCores(engine, assumptions,
                    sweepRewindLimit(engine, local.sweepWorkPerVariable, local.sweepWorkFloor, local.sweepWorkCeiling),
                    sweepSkip, found);
  if (end == SweepEnd::Refuted) return false;
  for (std::vector<Literal>& core : found) {
    for (Literal& l : core) l ^= 1u;  // the assumptions' negations: the objective literals
    if (core.size() <= local.minimisationSizeLimit) minimiseByPropagation(core);
  }
  return true;
}

}  // namespace pelun
