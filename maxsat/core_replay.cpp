// Cores of earlier searches, taken again (see core_record.hpp).
//
// A caller that solves again and again on the same engine, with hard
// clauses added and weights changed in between, hands every search the
// record of the one before. After its first model, and before any core
// search, the search goes through the record in order: a step whose
// members are all objective literals now, each active with some weight
// left, is taken as the search would take a core (or group) it had just
// found, with the weights it has now: the lower bound rises by the least
// weight among the members (times the members but one for a group), each
// member pays it, and the core is relaxed by a counter over it. On the
// engine the record was made in, that counter is the same object as before,
// whose clauses and variables are in the engine already, so every later
// step finds its outputs as the same literals; elsewhere it is built anew.
// Exhaustion is not tried again: the bounds it raised are steps of their
// own (a core of one counter output).
//
// Why it is sound. Each step is a fact about the hard clauses alone (its
// members cannot all hold, or at most one can), which stays true when hard
// clauses are added and which no weight enters. The OLL rewriting of the
// objective is sound for any core of objective literals, taken in any order
// and with any positive weights, so the lower bound after the replay is a
// lower bound of this search's objective. A member that is no objective
// literal now (a soft literal taken out of the objective, an assumption of
// an earlier call, an output of a counter that was not rebuilt or whose
// bound moved otherwise under other weights) makes the step unusable here,
// and the steps that would use what it creates then fail to map as well.
//
// Strata. The replay ignores them: a core of literals of a lighter stratum
// is a core all the same, and the strata only choose what the core searches
// assume; the first stratum is chosen after the replay, from the weights it
// leaves. Only with every stratum admitted does a satisfiable core search
// prove a model optimal, so the order does not matter to the answer.
//
// The record a search writes is what it took, the replayed steps included
// (renumbered), in the order taken; what it skipped is gone for later
// searches.
#include <cassert>

#include "maxsat/core_boosted.hpp"

namespace pelun {

CoreRecord::Member CoreBoostedSearch::recordMember(Literal l) const {
  CoreRecord::Member m;
  const uint32_t v = var(l);
  const int32_t r = v < relaxationOf.size() ? relaxationOf[v] : -1;
  if (r >= 0) {
    // A counter's soft literal is always "at most bound" of it.
    const Relaxation& relaxation = relaxations[size_t(r)];
    assert(l == (relaxation.counter->atLeast(relaxation.bound + 1) ^ 1u));
    m.kind = CoreRecord::Member::CounterOutput;
    m.step = stepOfRelaxation[size_t(r)];
    m.output = relaxation.bound + 1;
  } else if (v < groupStepOf.size() && groupStepOf[v] != 0) {
    m.kind = CoreRecord::Member::Group;
    m.step = groupStepOf[v] - 1;
  } else {
    m.kind = CoreRecord::Member::Soft;
    m.literal = l;
  }
  return m;
}

void CoreBoostedSearch::recordExhaustion(uint32_t r) {
  CoreRecord::Step step;
  CoreRecord::Member m;
  m.kind = CoreRecord::Member::CounterOutput;
  m.step = stepOfRelaxation[r];
  m.output = relaxations[r].bound + 1;
  step.members.push_back(m);
  settings.record->steps.push_back(std::move(step));
}

void CoreBoostedSearch::replayRecord() {
  if (settings.record != nullptr) settings.record->complete = true;
  if (settings.replay == nullptr) return;
  assert(settings.replay != settings.record);
  const CoreRecord& old = *settings.replay;
  // Which literal is the objective's soft literal on each variable.
  std::vector<Literal> softOn(active.size(), 0);
  for (Literal s : softLiterals) softOn[var(s)] = s;
  // Per step of the old record: the relaxation it made here, or its
  // group's literal (none: the step was skipped, or made neither).
  std::vector<int32_t> relaxationOfStep(old.steps.size(), -1);
  std::vector<Literal> groupOfStep(old.steps.size(), 0);
  std::vector<Literal> literals;
  replaying = true;
  for (size_t i = 0; i < old.steps.size(); ++i) {
    const CoreRecord::Step& step = old.steps[i];
    literals.clear();
    bool maps = !step.members.empty();
    for (const CoreRecord::Member& m : step.members) {
      Literal l = 0;
      if (m.kind == CoreRecord::Member::Soft) {
        if (var(m.literal) < softOn.size() && softOn[var(m.literal)] == m.literal) l = m.literal;
      } else if (m.step < i) {
        if (m.kind == CoreRecord::Member::Group) {
          l = groupOfStep[m.step];
        } else if (relaxationOfStep[m.step] >= 0) {
          const Relaxation& r = relaxations[size_t(relaxationOfStep[m.step])];
          if (!r.hardened && r.bound + 1 == m.output && m.output <= r.counter->size())
            l = r.counter->atLeast(m.output) ^ 1u;
        }
      }
      if (l == 0 || var(l) >= active.size() || !active[var(l)] || weightOf[var(l)] == 0) {
        maps = false;
        break;
      }
      literals.push_back(l);
    }
    if (!maps) {
      ++skippedSteps;
      continue;
    }
    ++replayedSteps;
    if (hooks.onReplayed) hooks.onReplayed(solver, literals, step.kind == CoreRecord::Step::Group);
    if (step.kind == CoreRecord::Step::Group) {
      groupOfStep[i] = takeGroup(literals, step.groupLiteral != 0 ? var(step.groupLiteral) : 0);
      continue;
    }
    const Weight least = takeCore(literals);
    const size_t before = relaxations.size();
    relaxCore(literals, least, lastStep(), step.counter);
    if (relaxations.size() > before) relaxationOfStep[i] = int32_t(before);
  }
  replaying = false;
  // Every step is a core of this search's objective: the bound is a lower
  // bound of every model's cost, the first one's included.
  assert(!haveModel || lowerBound <= upperBound);
  if (settings.record != nullptr) {
    settings.record->replayedLowerBound = lowerBound;
    settings.record->replayedSteps = replayedSteps;
    settings.record->skippedSteps = skippedSteps;
  }
}

}  // namespace pelun
