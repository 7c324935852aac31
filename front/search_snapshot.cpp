// Saving the search state and returning to it.
//
// A configuration trial runs the same engine from the same point several
// times under different settings. The snapshot therefore holds everything
// a search reads or changes: the trail and the assignment, both decision
// heaps in their exact order, scores and phases, every setting, the
// counters and the schedules of both searches, the watch lists and the
// clause store. Restoring it makes the next search exactly the one that
// would have followed the save.
//
// The store is saved clean: a reduction at the root first drops satisfied
// clauses and false literals, and a compaction leaves the arena holding
// exactly the live clauses in the order of the clause list. Copying the
// arena's words then copies every clause with its literals, size and lbd,
// and restoring them gives every clause its old reference back, so the
// saved watch lists and reasons stay valid as they are: restored clauses
// are watched at once, not only after the next cleaning. The Simplifier's
// signatures are not kept; it computes them again when it needs them.
#include "front/search_snapshot.hpp"

#include <cassert>

namespace pelun {

namespace {

// Calls copy(engine field, state field) for every scalar and array of the
// snapshot, so that saving and restoring list the same fields.
template <typename Engine, typename State, typename Copy>
void everyField(Engine& e, State& s, Copy copy) {
  copy(e.maxVariable, s.maxVariable);
  copy(e.decisionLevel, s.decisionLevel);
  copy(e.trailSize, s.trailSize);
  copy(e.propagationHead, s.propagationHead);
  copy(e.unsatisfiable, s.unsatisfiable);
  copy(e.heapsPending, s.heapsPending);
  copy(e.activityIncrement, s.activityIncrement);
  copy(e.phaseFlip[0], s.phaseFlip[0]);
  copy(e.phaseFlip[1], s.phaseFlip[1]);
  copy(e.learntClauseCount, s.learntClauseCount);
  copy(e.exchangePoints, s.exchangePoints);
  copy(e.ticks, s.ticks);
  copy(e.windowLbdSum, s.windowLbdSum);
  copy(e.rootTrailAtReduction, s.rootTrailAtReduction);
  copy(e.rootCleanings, s.rootCleanings);
  copy(e.decisions, s.decisions);
  copy(e.propagateCalls, s.propagateCalls);
  copy(e.conflicts, s.conflicts);
  copy(e.restarts, s.restarts);
  copy(e.reductions, s.reductions);
  copy(e.decisionBinaries, s.decisionBinaries);
  copy(e.learntUnits, s.learntUnits);
  copy(e.learntBinaries, s.learntBinaries);
  copy(e.learntTernaries, s.learntTernaries);
  copy(e.propagations, s.propagations);
  copy(e.lbdSum, s.lbdSum);
  copy(e.learntLiterals, s.learntLiterals);
  copy(e.backtrackLevelSum, s.backtrackLevelSum);
  copy(e.backjumpLevels, s.backjumpLevels);
  copy(e.backjumpUnassigned, s.backjumpUnassigned);
  copy(e.settings, s.settings);
  copy(e.variablePolarityMode, s.variablePolarityMode);
  copy(e.fastLbd.value, s.fastLbd.value);
  copy(e.fastLbd.count, s.fastLbd.count);
  copy(e.slowLbd.value, s.slowLbd.value);
  copy(e.slowLbd.count, s.slowLbd.count);
  copy(e.stableMode, s.stableMode);
  copy(e.modeSwitchAt, s.modeSwitchAt);
  copy(e.modeLength, s.modeLength);
  copy(e.conflictsAtRestart, s.conflictsAtRestart);
  copy(e.stableRestartAt, s.stableRestartAt);
  copy(e.stableRestartIndex, s.stableRestartIndex);
  copy(e.reduceAt, s.reduceAt);
  copy(e.tierReductions, s.tierReductions);
  copy(e.rephaseAt, s.rephaseAt);
  copy(e.rephasings, s.rephasings);
  copy(e.targetPhase, s.targetPhase);
  copy(e.bestPhase, s.bestPhase);
  copy(e.targetAssigned, s.targetAssigned);
  copy(e.bestAssigned, s.bestAssigned);
  copy(e.clauseActivityIncrement, s.clauseActivityIncrement);
  copy(e.propagationsAtCleaning, s.propagationsAtCleaning);
  copy(e.level, s.level);
  copy(e.activity, s.activity);
  copy(e.savedPhase, s.savedPhase);
  copy(e.reason, s.reason);
  copy(e.model, s.model);
  copy(e.heapOf, s.heapOf);
  copy(e.trail, s.trail);
  copy(e.trailLimits, s.trailLimits);
  copy(e.assignment, s.assignment);
  copy(e.watches, s.watches);
  copy(e.failedAssumptions, s.failedAssumptions);
  for (uint32_t h = 0; h < 2; ++h) {
    copy(e.heaps[h].heap, s.heaps[h].heap);
    copy(e.heaps[h].indices, s.heaps[h].indices);
    copy(e.heaps[h].size, s.heaps[h].size);
    copy(e.heaps[h].capacity, s.heaps[h].capacity);
  }
  copy(e.clauses, s.clauses);
}

}  // namespace

void SearchSnapshot::save(SearchEngine& e) {
  assert(e.decisionLevel == 0);
  state_.reset();
  e.reduceDatabase(false);
  if (e.arena.released != 0) e.compactClauses(true);
  auto state = std::make_unique<SearchState>();
  everyField(e, *state, [](const auto& from, auto& to) { to = from; });
  state->arenaWords = e.arena.words;
  for (const ClauseRef c : e.clauses) {
    ClauseRecord& copy = *reinterpret_cast<ClauseRecord*>(state->arenaWords.data() + (c - ClauseArena::kHeaderWords));
    copy.signature = 0;
  }
  state_ = std::move(state);
}

void SearchSnapshot::restore(SearchEngine& e) const {
  assert(saved());
  const SearchState& state = *state_;
  everyField(e, state, [](auto& to, const auto& from) { to = from; });
  e.arena.words = state.arenaWords;
  e.arena.released = 0;
  // Scratch arrays of analysis only ever grow.
  e.setMaxVariable(e.maxVariable);
}

}  // namespace pelun
