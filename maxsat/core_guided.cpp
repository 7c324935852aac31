// The core phase: lower bounds from unsatisfiable cores (the OLL scheme).
//
// Every soft literal in `assumptions` is assumed true. An unsatisfiable
// answer names a core, a set of soft literals that cannot all be true with
// the hard clauses: at least one of them costs, so the lower bound rises by
// the least weight w among them (1 without weights). Every member pays w:
// one whose weight is then used up leaves the assumptions, a heavier one
// stays with the rest of its weight. The core is then relaxed: a totalizer
// counts its false literals, each count above one costing w, and
// instead of the core's literals the search assumes "at most one of them
// false" (the counter's output 2 is false). When such an "at most k"
// literal is itself part of a later core, the counter's bound moves to k + 1
// and "at most k + 1" is assumed instead, with that output created only now.
// With this rewriting, the cost of any model whose counters hold their exact
// values is the lower bound plus one for every false soft literal and every
// count above a bound, so a model that satisfies every assumption is optimal.
//
// Cores are made small before they are relaxed, since smaller cores mean
// smaller counters and stronger later cores: the core is re-solved on its own
// while that shrinks it (trimming), then each literal is dropped in turn if
// the rest is still refuted within a small conflict budget (minimisation).
// Disjoint cores first: a found core's literals are set aside and the search
// goes on without them, so one round collects cores that share no literal;
// they are relaxed together once the remaining assumptions are satisfiable.
// After relaxation, a counter whose "at most k" the hard clauses refute
// without any other assumption is exhausted at once: k rises (and the lower
// bound with it) while such a refutation comes within a small budget. A
// failed attempt is a satisfiable search, so exhaustion stops being tried
// when it rarely succeeds.
#include <algorithm>
#include <cassert>
#include <cmath>

#include "maxsat/core_boosted.hpp"
#include "maxsat/propagation_sweep.hpp"

namespace pelun {

void CoreBoostedSearch::setActive(Literal softLiteral, bool on) {
  const uint32_t v = var(softLiteral);
  if (v >= active.size()) {
    active.resize(v + 1, 0);
    relaxationOf.resize(v + 1, -1);
    weightOf.resize(v + 1, 1);
    listed.resize(v + 1, 0);
  }
  if (on == (active[v] != 0)) return;
  active[v] = on ? 1 : 0;
  // Literals set aside stay in the list until the next core search drops
  // them all in one pass (cores are small, the list may be long). One that
  // comes back before that (the rest of its weight after a core) is still
  // listed and must not be listed twice.
  if (on && !listed[v]) {
    assumptions.push_back(softLiteral);
    listed[v] = 1;
  }
}

void CoreBoostedSearch::compactAssumptions() {
  size_t j = 0;
  for (Literal l : assumptions) {
    if (active[var(l)])
      assumptions[j++] = l;
    else
      listed[var(l)] = 0;
  }
  assumptions.resize(j);
}

const std::vector<Literal>& CoreBoostedSearch::currentAssumptions() {
  compactAssumptions();
  if (stratum <= 1) return assumptions;
  inStratum.clear();
  for (Literal l : assumptions)
    if (weightOf[var(l)] >= stratum) inStratum.push_back(l);
  return inStratum;
}

Weight CoreBoostedSearch::takeCore(const std::vector<Literal>& core) {
  if (settings.record != nullptr) {
    // Recorded as taken: a core set aside may never be relaxed (the search
    // can end first), yet it raised the bound.
    CoreRecord::Step step;
    for (Literal l : core) step.members.push_back(recordMember(l));
    settings.record->steps.push_back(std::move(step));
  }
  Weight least = UINT64_MAX;
  for (Literal l : core) least = std::min(least, weightOf[var(l)]);
  raiseLowerBound(least);
  for (Literal l : core) {
    weightOf[var(l)] -= least;
    setActive(l, false);
  }
  return least;
}

void CoreBoostedSearch::retire(Literal s) {
  const int32_t r = var(s) < relaxationOf.size() ? relaxationOf[var(s)] : -1;
  if (r < 0) return;
  // "At most bound" failed: this counter now allows one more.
  Relaxation& relaxation = relaxations[size_t(r)];
  if (relaxation.hardened) return;
  ++relaxation.bound;
  if (relaxation.bound < relaxation.counter->size()) {
    relaxation.counter->extend(solver, relaxation.bound + 1);
    const Literal next = relaxation.counter->atLeast(relaxation.bound + 1);
    setActive(next ^ 1u, true);
    weightOf[var(next)] = relaxation.weight;
    relaxationOf[var(next)] = r;
  }
}

// The propagation sweep (propagation_sweep.hpp) over the current
// assumptions: its cores are minimised (by propagation again) and added to
// `pending` with the lower bound raised for each. Returns false when the
// hard clauses alone turned out unsatisfiable.
bool CoreBoostedSearch::propagationSweep(std::vector<PendingCore>& pending) {
  SearchEngine& engine = *solver.engines[0];
  std::vector<std::vector<Literal>> found;
  sweepSkip.resize(active.size(), 0);
  const uint64_t workStart = engine.propagations;
  const SweepEnd end = sweepForCores(
      engine, currentAssumptions(),
      sweepRewindLimit(engine, settings.sweepWorkPerVariable, settings.sweepWorkFloor, settings.sweepWorkCeiling),
      sweepSkip, found);
  if (end == SweepEnd::Refuted) return false;
  if (end == SweepEnd::Cut) ++sweepsCut;
  sweepWorkMax = std::max(sweepWorkMax, engine.propagations - workStart);
  for (std::vector<Literal>& core : found) {
    minimiseByPropagation(core);
    coreLiterals += core.size();
    minimisedLiterals += core.size();
    ++cores;
    if (hooks.onCore) hooks.onCore(solver, core);
    const Weight least = takeCore(core);
    pending.push_back({std::move(core), least, lastStep()});
  }
  return true;
}

CoreBoostedSearch::Outcome CoreBoostedSearch::coreGuidedPhase(uint64_t budget) {
  std::vector<PendingCore> pending;
  auto relaxPending = [&]() {
    for (const PendingCore& p : pending) relaxCore(p.core, p.weight, p.step);
    pending.clear();
  };
  // With weights the phase as a whole also stops after `budget` conflicts:
  // many cheap core searches in a row (each one within the budget) would
  // otherwise keep the linear phase, which finds the good models, waiting.
  // A phase cut short by the end of a time slice goes on counting at the
  // next one: counted afresh at every slice, it never reached its budget in
  // turns with the hitting sets, and the linear phase never came (weighted
  // colouring: 31 s in turns against 8.5 s alone).
  if (!corePhaseOpen) {
    corePhaseOpen = true;
    corePhaseConflicts = solver.engines[0]->conflicts;
  }
  const uint64_t conflictsBefore = corePhaseConflicts;
  for (;;) {
    if (closed()) return Outcome::Optimal;
    if (sliceOver()) {
      relaxPending();
      return closed() ? Outcome::Optimal : Outcome::Stalled;
    }
    if (weights != nullptr && budget > 0 && solver.engines[0]->conflicts - conflictsBefore > budget) {
      corePhaseOpen = false;
      relaxPending();
      return closed() ? Outcome::Optimal : Outcome::Stalled;
    }
    if (weights != nullptr && pending.empty()) harden();
    if (pending.empty() && settings.atMostOne && solver.engines[0]->rootLevelSize() > atMostOneRootSize) {
      findAtMostOneGroups();
      if (closed()) return Outcome::Optimal;
    }
    if (pending.empty() && settings.propagationSweep) {
      if (!propagationSweep(pending)) {
        lowerBound = upperBound;
        return Outcome::Optimal;
      }
      if (!settings.disjointCores) relaxPending();
      if (closed()) return Outcome::Optimal;
    }
    progress("core search");
    const uint64_t workBefore = solver.engines[0]->propagations;
    const uint32_t answer = search(currentAssumptions(), budget);
    if (answer == kNoAnswer) {
      corePhaseOpen = false;
      relaxPending();
      return closed() ? Outcome::Optimal : Outcome::Stalled;
    }
    if (answer == kSatisfiable) {
      // Every assumption holds, so with no core set aside and every stratum
      // in, this model costs at most the lower bound.
      if (pending.empty()) {
        if (weights != nullptr && lowerStratum()) continue;
        return Outcome::Optimal;
      }
      relaxPending();
      continue;
    }
    std::vector<Literal> core = solver.failedAssumptions();
    // Refuted without assumptions: nothing cheaper than the best model exists
    // (the linear phase's bounds exclude everything else).
    if (core.empty()) {
      lowerBound = upperBound;
      return Outcome::Optimal;
    }
    coreLiterals += core.size();
    const uint64_t findingWork = solver.engines[0]->propagations - workBefore;
    minimiseCore(core, findingWork);
    reextractCore(core, findingWork);
    minimisedLiterals += core.size();
    ++cores;
    if (hooks.onCore) hooks.onCore(solver, core);
    const Weight least = takeCore(core);
    if (settings.disjointCores) {
      pending.push_back({std::move(core), least, lastStep()});
    } else {
      relaxCore(core, least, lastStep());
    }
  }
}

// Drops every literal whose removal still leaves a conflict that unit
// propagation finds: no search, so each trial costs only the propagation of
// the core's literals.
void CoreBoostedSearch::minimiseByPropagation(std::vector<Literal>& core) {
  SearchEngine& engine = *solver.engines[0];
  std::vector<Literal> trial;
  for (size_t i = 0; i < core.size() && core.size() > 1;) {
    trial.clear();
    for (size_t k = 0; k < core.size(); ++k)
      if (k != i) trial.push_back(core[k]);
    if (!engine.assume(trial) && !engine.failedAssumptions.empty()) {
      core = engine.failedAssumptions;
      continue;
    }
    if (engine.decisionLevel > 0) engine.backtrack(0);
    ++i;
  }
}

// Searches on a core's subsets may end satisfiable, and on a large formula
// a satisfiable answer means a whole model; so the searches stop once they
// have done as much propagation work as finding the core took (but not
// before a floor that small formulas always get), or used up their
// conflicts.
void CoreBoostedSearch::minimiseCore(std::vector<Literal>& core, uint64_t findingWork) {
  if (core.size() > 1 && core.size() <= settings.minimisationSizeLimit) minimiseByPropagation(core);
  const SearchEngine& engine = *solver.engines[0];
  const uint64_t workStart = engine.propagations;
  const uint32_t conflictStart = engine.conflicts;
  const uint64_t workLimit = std::max(findingWork, settings.minimisationWorkFloor);
  auto exhausted = [&]() {
    return engine.propagations - workStart > workLimit || engine.conflicts - conflictStart >= settings.minimisationTotal;
  };
  for (uint32_t round = 0; round < settings.trimRounds && core.size() > 1 && !exhausted(); ++round) {
    const uint32_t answer = search(core, settings.minimisationBudget);
    if (answer != kUnsatisfiable || solver.failedAssumptions().size() >= core.size()) break;
    core = solver.failedAssumptions();
  }
  if (core.size() <= 1 || core.size() > settings.minimisationSizeLimit) return;
  dropLiterals(core, settings.minimisationBudget, exhausted);
}

void CoreBoostedSearch::rememberModel(const Model& model) {
  if (settings.minimisationModels == 0) return;
  if (knownModels.size() < settings.minimisationModels) {
    knownModels.emplace_back();
    nextKnownModel = knownModels.size() - 1;
  }
  std::vector<uint64_t>& bits = knownModels[nextKnownModel];
  bits.assign(model.size() / 64 + 1, 0);
  for (uint32_t v = 1; v < model.size(); ++v)
    if (model[v] == positive(v)) bits[v / 64] |= uint64_t(1) << (v % 64);
  nextKnownModel = (nextKnownModel + 1) % settings.minimisationModels;
}

void CoreBoostedSearch::keepModelsWith(Literal unit) {
  const uint32_t v = var(unit);
  size_t kept = 0;
  for (size_t m = 0; m < knownModels.size(); ++m) {
    const std::vector<uint64_t>& bits = knownModels[m];
    const bool holds = v / 64 < bits.size() && ((bits[v / 64] >> (v % 64)) & 1) == (isNegative(unit) ? 0u : 1u);
    if (holds) {
      if (kept != m) knownModels[kept] = std::move(knownModels[m]);
      ++kept;
    }
  }
  if (kept == knownModels.size()) return;
  knownModels.resize(kept);
  nextKnownModel = 0;  // the buffer fills up again before it wraps
}

// A core's literals are not all true in any model of the clauses, and every
// kept model extends to one (its variables keep their values, the variables
// defined since get theirs). So where a kept model makes every literal of
// the core but one true, that one is false in all of its extensions, and
// the core without it holds there: the literal stays, without a search. A
// literal on a variable defined after the model has no value in it and
// counts as not true. A smaller core (a subset) keeps the marks valid.
void CoreBoostedSearch::dropLiterals(std::vector<Literal>& core, uint64_t budget,
                                     const std::function<bool()>& exhausted) {
  if (keptByModel.size() <= solver.engines[0]->maxVariable) keptByModel.resize(solver.engines[0]->maxVariable + 1, 0);
  std::vector<uint32_t> marked;
  for (const std::vector<uint64_t>& bits : knownModels) {
    const Literal* onlyOne = nullptr;
    uint32_t notTrue = 0;
    for (const Literal& l : core) {
      const uint32_t v = var(l);
      const bool holds = v / 64 < bits.size() && ((bits[v / 64] >> (v % 64)) & 1) == (isNegative(l) ? 0u : 1u);
      if (holds) continue;
      onlyOne = &l;
      if (++notTrue > 1) break;
    }
    if (notTrue == 1 && !keptByModel[var(*onlyOne)]) {
      keptByModel[var(*onlyOne)] = 1;
      marked.push_back(var(*onlyOne));
    }
  }
  std::vector<Literal> trial;
  for (size_t i = 0; i < core.size() && core.size() > 1 && !exhausted();) {
    if (keptByModel[var(core[i])]) {
      ++trialsSettled;
      ++i;
      continue;
    }
    trial.clear();
    for (size_t k = 0; k < core.size(); ++k)
      if (k != i) trial.push_back(core[k]);
    const uint32_t answer = search(trial, budget);
    if (answer == kUnsatisfiable && !solver.failedAssumptions().empty()) {
      // The refuted subset may be smaller still; core[i] is not in it.
      core = solver.failedAssumptions();
    } else {
      ++i;
    }
  }
  for (uint32_t v : marked) keptByModel[v] = 0;
}

// The core an unsatisfiable search returns depends on the order of the
// assumptions: the refutation runs through whichever assumptions come first.
// Searching again with the current assumptions shuffled finds other cores,
// some of them smaller; each is minimised by propagation, one that is then
// close to the core's size also literal by literal within a few conflicts
// per trial, and the smallest is kept. Unminimised, a candidate competes
// against a fully minimised core and seldom wins; minimising every
// candidate costs the work share that more tries would have had.
// The searches stop at `coreReextractions` (fewer while the tries so far
// seldom paid), or once their work (propagated
// literals, minimisation included) passes `reextractionShare` times what
// finding the first core took (a floor lets cores found without search try
// too, in full only where the core has literals enough to lose), or when
// one of them needs more than `reextractionBudget` conflicts.
void CoreBoostedSearch::reextractCore(std::vector<Literal>& core, uint64_t findingWork) {
  if (settings.coreReextractions == 0 || core.size() <= 2) return;
  const SearchEngine& engine = *solver.engines[0];
  const uint64_t workStart = engine.propagations;
  const double reach =
      settings.reextractionFullFloorSize > 2
          ? std::min(1.0, double(core.size() - 2) / double(settings.reextractionFullFloorSize - 2))
          : 1.0;
  const uint64_t floor = uint64_t(double(settings.reextractionWorkFloor) * reach * reach);
  const uint64_t workLimit = uint64_t(double(std::max(findingWork, floor)) * settings.reextractionShare);
  // The yield so far, starting from an optimistic guess so that the first
  // cores get every try.
  const double yield = double(reextractionGains + 1) / (double(reextractions) + 20.0);
  const double fraction = settings.reextractionYield > 0 ? std::min(1.0, yield / settings.reextractionYield) : 1.0;
  const uint32_t rounds =
      std::max<uint32_t>(1, uint32_t(std::ceil(double(settings.coreReextractions) * fraction)));
  std::vector<Literal> order = currentAssumptions();
  for (uint32_t round = 0; round < rounds; ++round) {
    if (engine.propagations - workStart > workLimit) break;
    std::shuffle(order.begin(), order.end(), shuffler);
    const uint32_t answer = search(order, settings.reextractionBudget);
    if (answer != kUnsatisfiable) break;
    std::vector<Literal> candidate = solver.failedAssumptions();
    if (candidate.empty()) break;  // the clauses alone: the next core search says so
    ++reextractions;
    if (candidate.size() <= settings.minimisationSizeLimit) minimiseByPropagation(candidate);
    if (settings.reextractionMinimisationBudget > 0 && candidate.size() <= settings.minimisationSizeLimit &&
        double(candidate.size()) < settings.reextractionMinimisationRange * double(core.size()))
      dropLiterals(candidate, settings.reextractionMinimisationBudget,
                   [&]() { return engine.propagations - workStart > workLimit; });
    if (candidate.size() < core.size()) {
      ++reextractionGains;
      core = std::move(candidate);
      if (core.size() <= 2) break;
    }
  }
  reextractionWork += engine.propagations - workStart;
}

void CoreBoostedSearch::relaxCore(const std::vector<Literal>& core, Weight weight, uint32_t step,
                                  std::shared_ptr<Totalizer> counter) {
  std::vector<Literal> costs;
  for (Literal s : core) {
    costs.push_back(s ^ 1u);
    if (weightOf[var(s)] > 0) {
      setActive(s, true);  // heavier than the core: the rest of its weight stays assumed
    } else {
      retire(s);
    }
  }
  if (core.size() == 1) {
    // The hard clauses alone refute this literal: its cost is certain.
    Clause unit{costs[0]};
    solver.addClause(unit);
    return;
  }
  const uint32_t r = uint32_t(relaxations.size());
  if (counter == nullptr) counter = std::make_shared<Totalizer>(costs, counterDirection());
  assert(counter->inputs() == costs);
  relaxations.push_back({std::move(counter), 1, weight, false});
  Relaxation& relaxation = relaxations.back();
  if (settings.record != nullptr) {
    stepOfRelaxation.push_back(step);
    settings.record->steps[step].counter = relaxation.counter;
  }
  relaxation.counter->extend(solver, 2);
  const bool exhaustionPays = exhaustionAttempts < settings.exhaustionTrial ||
                              uint64_t(exhaustionRaises) * settings.exhaustionYield >= exhaustionAttempts;
  if (settings.exhaustCores && !replaying && exhaustionPays && exhaust(r) == Outcome::Optimal) return;
  if (relaxation.bound < relaxation.counter->size()) {
    const Literal next = relaxation.counter->atLeast(relaxation.bound + 1);
    setActive(next ^ 1u, true);
    weightOf[var(next)] = weight;
    relaxationOf[var(next)] = int32_t(r);
  }
}

CoreBoostedSearch::Outcome CoreBoostedSearch::exhaust(uint32_t r) {
  Relaxation& relaxation = relaxations[r];
  while (relaxation.bound < relaxation.counter->size() && !closed()) {
    const Literal atMost = relaxation.counter->atLeast(relaxation.bound + 1) ^ 1u;
    const uint32_t answer = search({atMost}, settings.exhaustionBudget);
    ++exhaustionAttempts;
    if (answer != kUnsatisfiable) break;
    ++exhaustionRaises;
    if (solver.failedAssumptions().empty()) {
      lowerBound = upperBound;
      return Outcome::Optimal;
    }
    if (settings.record != nullptr) recordExhaustion(r);
    ++relaxation.bound;
    raiseLowerBound(relaxation.weight);
    if (relaxation.bound < relaxation.counter->size()) relaxation.counter->extend(solver, relaxation.bound + 1);
  }
  return closed() ? Outcome::Optimal : Outcome::Stalled;
}

}  // namespace pelun
