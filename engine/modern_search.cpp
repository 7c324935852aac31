// The modern search loop: made for MaxSAT strategies that call the engine
// thousands of times, each time under many assumptions and with clauses
// and variables added in between.
//
// Assumptions are the first decisions, in the order given, all on decision
// level 1 (settings.assumptionsOnOneLevel): a learnt clause that is unit
// under the assumptions asserts its literal on level 1, below every
// decision of the search, and no backjump ever undoes an assumption unless
// it learns a unit. Restarts stop at level 1 instead of assuming everything
// again. (Otherwise one level per assumption, an assumption that is
// already true getting an empty level, so that level i belongs to
// assumption i; a backjump into the assumption levels then undoes and
// propagates again every assumption above its target.)
//
// The search alternates between two modes, each phase of it longer than
// the last. Focused mode restarts whenever the learnt clauses' LBD has
// recently been worse than in the long run (a fast and a slow moving
// average) and decides saved phases; stable mode restarts rarely, on a
// Luby schedule, and decides the target phases: those of the longest
// conflict-free trail since the last rephasing. Rephasing now and then
// sets all phases to the best trail's (or the model given to setPhases),
// to the original ones or to their inversion.
//
// A call's first descent takes the unassigned variables in index order
// rather than from the activity heap (with the phase the mode gives).
// MaxSAT searches ask thousands of questions whose answer is a model found
// without a single conflict (does this core still hold without one of its
// literals?), and such a model assigns every variable: taken from the heap,
// each costs a sift-down through all of it, assigned or not. On a
// refactoring formula (1,600 variables, 1,100 calls) the sift-downs were a
// fifth of the run, on an MPE formula (2,900 variables with the soft
// clauses' triggers, 4,700 calls) two fifths. The descent is only a try at
// a model: its first conflict is not analysed (a clause learnt from
// decisions in index order led the searches that end in a core to three
// times the conflicts), the search goes back to the assumptions and
// decides by activity from there, and a restart or mode switch ends the
// descent too. The heaps keep the variables the descent assigns, so
// nothing has to be put back. The priority heap, while it holds variables,
// still goes first.
//
// Nothing here starts over with a call: modes, restart averages, the
// reduction and rephasing schedules and the clause tiers run on across
// calls, since a MaxSAT search is one long search cut into pieces. A call
// starts with the cleaning of tiers.cpp only when root-level literals were
// fixed since the last one and enough propagation has been done to pay for
// it. Conflict budgets are checked after every conflict.
#include <algorithm>

#include "engine/engine.hpp"

namespace pelun {

void SearchEngine::setPhases(const Model& phases) {
  const size_t end = std::min(phases.size(), size_t(maxVariable) + 1);
  for (size_t v = 1; v < end; ++v) {
    if (phases[v] == 0) continue;
    const uint8_t sign = uint8_t(phases[v] & 1u);
    savedPhase[v] = sign;
    targetPhase[v] = sign;
    bestPhase[v] = sign;
  }
  targetAssigned = 0;
  bestAssigned = maxVariable;  // a complete model: no trail beats it
}

void SearchEngine::ensureLevelCapacity(uint32_t levels) {
  const size_t n = size_t(levels) + 1;
  if (trailLimits.size() < n) trailLimits.resize(n, 1);
  if (levelMarks.size() < n) levelMarks.resize(n, 0);
}

// Called at a conflict, before the backjump: the levels below the
// conflict's own were propagated without conflict. Their phases become the
// target (and the best) when that trail is longer than any since the last
// rephasing. The assumption levels are skipped: their phases only hold
// under these assumptions.
void SearchEngine::noteConflictFreeTrail(uint32_t assumptionLevels) {
  const uint32_t end = trailLimits[decisionLevel];
  const uint32_t assigned = end - 1;
  const bool target = assigned > targetAssigned;
  const bool best = assigned > bestAssigned;
  if (!target && !best) return;
  for (uint32_t i = trailLimits[assumptionLevels + 1]; i < end; ++i) {
    const Literal x = trail[i];
    if (target) targetPhase[var(x)] = uint8_t(x & 1u);
    if (best) bestPhase[var(x)] = uint8_t(x & 1u);
  }
  if (target) targetAssigned = assigned;
  if (best) bestAssigned = assigned;
}

// A restart keeps the assumption levels, and also the decision levels the
// search would open again right away: those whose decision variable is
// more active than the variable it would decide next. (Only when the
// priority heap is empty; the default heap's top, freed of assigned
// variables, is that next variable.)
void SearchEngine::restartModern(uint32_t assumptionLevels) {
  ++restarts;
  conflictsAtRestart = conflicts;
  uint32_t target = assumptionLevels;
  if (settings.reuseTrail && heaps[0].empty() && decisionLevel > target) {
    DecisionHeap& h = heaps[1];
    while (!h.empty() && isAssigned(h.heap[0])) h.removeMax();
    if (!h.empty()) {
      const double next = activity[h.heap[0]];
      while (target < decisionLevel && activity[var(trail[trailLimits[target + 1]])] > next) ++target;
    }
  }
  if (decisionLevel > target) backtrack(target);
}

void SearchEngine::switchMode() {
  stableMode ^= 1u;
  modeLength *= settings.modeGrowth;
  modeSwitchAt = conflicts + uint64_t(modeLength);
  if (stableMode) {
    stableRestartIndex = 1;
    stableRestartAt = conflicts + uint64_t(settings.stableRestartUnit) * luby(stableRestartIndex);
  }
}

void SearchEngine::rephase() {
  const uint32_t kind = rephasings % 4;  // best, original, best, inverted
  ++rephasings;
  rephaseAt = conflicts + uint64_t(settings.rephaseInterval) * (rephasings + 1);
  for (uint32_t v = 1; v <= maxVariable; ++v) {
    const uint8_t phase = kind == 1 ? 1 : kind == 3 ? 0 : bestPhase[v];
    savedPhase[v] = phase;
    targetPhase[v] = phase;
  }
  if (kind % 2 == 0) bestAssigned = 0;
  targetAssigned = 0;
}

SearchEngine::Decision SearchEngine::decideModern(const std::vector<Literal>& assumptions, bool oneLevel) {
  if (oneLevel && !assumptions.empty()) {
    // Level 1 is complete once every assumption is on it; a backjump to
    // level 1 or above leaves it complete, one to level 0 empties it.
    if (decisionLevel == 0) {
      decisionLevel = 1;
      trailLimits[1] = trailSize;
      nextAssumption = 0;
    }
    while (decisionLevel == 1 && nextAssumption < assumptions.size()) {
      const Literal a = assumptions[nextAssumption++];
      ++ticks;
      if (isFalse(a)) {
        analyzeFailedAssumption(a);
        return Decision::AssumptionFalse;
      }
      if (isTrue(a)) continue;
      assignDecision(a);  // propagated before the next one is assigned
      return Decision::Decided;
    }
  }
  while (!oneLevel && decisionLevel < assumptions.size()) {
    const Literal a = assumptions[decisionLevel];
    ++ticks;
    if (isFalse(a)) {
      analyzeFailedAssumption(a);
      return Decision::AssumptionFalse;
    }
    ++decisionLevel;
    trailLimits[decisionLevel] = trailSize;
    if (isTrue(a)) continue;
    assignDecision(a);  // on the level just opened
    return Decision::Decided;
  }
  if (descentNext != 0 && heaps[0].empty()) {
    // Only a conflict, a restart or a mode switch undoes a decision here,
    // and each ends the descent: every variable below descentNext is set.
    while (descentNext <= maxVariable && (isAssigned(descentNext) || eliminated[descentNext])) ++descentNext;
    if (descentNext > maxVariable) return Decision::AllAssigned;
    const uint32_t v = descentNext++;
    ++decisions;
    openDecisionLevel(
        decisionLiteral(v, heapOf[v], (stableMode && settings.useTargetPhases) ? targetPhase[v] : savedPhase[v]));
    return Decision::Decided;
  }
  uint32_t h = 0;
  const uint32_t v = takeDecisionVariable(h);
  if (v == 0) return Decision::AllAssigned;
  ++decisions;
  openDecisionLevel(decisionLiteral(v, h, (stableMode && settings.useTargetPhases) ? targetPhase[v] : savedPhase[v]));
  return Decision::Decided;
}

// Precondition: decision level 0 with propagation complete.
// Postcondition: as for solve.
uint32_t SearchEngine::solveModern(const std::vector<Literal>& assumptions, uint32_t exchangeLimit,
                                   uint64_t conflictBudget) {
  const uint32_t limit = exchangePoints + exchangeLimit;
  const uint64_t conflictStop = uint64_t(conflicts) + conflictBudget;
  failedAssumptions.clear();
  *control->unitExports[threadIndex] = UnitExport{trail.data(), 1, 1};
  if (unsatisfiable) return finishSolve(kUnsatisfiable);
  if (maxVariable == 0) return finishSolve(kSatisfiable);

  uint32_t top = 0;
  for (const Literal a : assumptions) top = std::max(top, var(a));
  if (top > maxVariable) setMaxVariable(top);
  const bool oneLevel = settings.assumptionsOnOneLevel && !settings.learnAtAssumptionLevels;
  const uint32_t assumptionLevels = oneLevel ? uint32_t(!assumptions.empty()) : uint32_t(assumptions.size());
  ensureLevelCapacity(maxVariable + assumptionLevels + 1);
  if (heapsPending) buildHeaps();
  if (modeSwitchAt == 0) {
    modeLength = settings.firstModeLength;
    modeSwitchAt = conflicts + uint64_t(modeLength);
    reduceAt = conflicts + settings.reduceInterval;
    rephaseAt = conflicts + settings.rephaseInterval;
    vivifyAt = conflicts + settings.vivifyInterval;
  }
  targetAssigned = 0;
  auto cleaningDue = [&]() {
    return rootLevelSize() > std::max(rootTrailAtReduction, 1u) &&
           propagations - propagationsAtCleaning >= arena.words.size() + maxVariable;
  };
  if (cleaningDue()) cleanAtRoot();

  ticks = 0;
  uint32_t exportStart = 1;
  uint32_t result = kNoAnswer;
  descentNext = settings.firstDescentInOrder ? 1 : 0;
  for (;;) {
    const uint32_t* conflict = propagate();
    if (conflict != nullptr) {
      const bool inDescent = descentNext != 0;
      descentNext = 0;
      if (inDescent && decisionLevel > assumptionLevels) {
        // Not analysed: the search starts again from the assumptions, by
        // activity (see above).
        backtrack(assumptionLevels);
        continue;
      }
      if (decisionLevel == 0) {
        unsatisfiable = 1;
        return finishSolve(kUnsatisfiable);
      }
      if (decisionLevel <= assumptionLevels && !settings.learnAtAssumptionLevels) {
        analyzeFinal(conflict);
        backtrack(0);
        return finishSolve(kUnsatisfiable);
      }
      if (decisionLevel > assumptionLevels) noteConflictFreeTrail(assumptionLevels);
      analyze(conflict);
      fastLbd.add(lastLbd, settings.fastLbdWindow);
      slowLbd.add(lastLbd, settings.slowLbdWindow);
      if (exchangePoint(exportStart, result)) return result;
      if (conflictBudget != 0 && conflicts >= conflictStop) {
        if (decisionLevel > 0) backtrack(0);
        return finishSolve(kNoAnswer);
      }
      if (stableMode) {
        if (conflicts >= stableRestartAt) {
          stableRestartAt = conflicts + uint64_t(settings.stableRestartUnit) * luby(++stableRestartIndex);
          restartModern(assumptionLevels);
        }
      } else if (conflicts - conflictsAtRestart >= settings.restartMinConflicts &&
                 fastLbd.value > settings.restartMargin * slowLbd.value) {
        restartModern(assumptionLevels);
      }
      continue;
    }
    if (exchangeLimit != 0 && exchangePoints > limit) {
      computeProgressEstimate();
      if (decisionLevel > 0) backtrack(0);
      return finishSolve(kNoAnswer);
    }
    if (conflicts >= modeSwitchAt) {
      descentNext = 0;
      switchMode();
      restartModern(assumptionLevels);
    }
    if (conflicts >= reduceAt) reduceTiers();
    if (settings.rephaseInterval != 0 && conflicts >= rephaseAt) rephase();
    if (decisionLevel == 0 && cleaningDue()) cleanAtRoot();
    if (settings.vivifyInterval != 0 && conflicts >= vivifyAt && decisionLevel <= assumptionLevels) {
      descentNext = 0;
      if (decisionLevel > 0) backtrack(0);  // the assumptions are assigned again after it
      if (!vivifyLearnt()) return finishSolve(kUnsatisfiable);
      continue;
    }
    const Decision decided = decideModern(assumptions, oneLevel);
    if (decided == Decision::AssumptionFalse) {
      if (decisionLevel > 0) backtrack(0);
      return finishSolve(kUnsatisfiable);
    }
    if (decided == Decision::AllAssigned) {
      writeModel();
      if (decisionLevel > 0) backtrack(0);
      return finishSolve(kSatisfiable);
    }
  }
}

}  // namespace pelun
