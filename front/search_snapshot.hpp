// SearchSnapshot: a copy of everything an engine's search depends on, for
// returning to the same point of the search later (search_snapshot.cpp).
// The configuration trial runs one engine from one point several times.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/engine.hpp"
#include "engine/settings.hpp"
#include "engine/types.hpp"

namespace pelun {

// The copied fields; their names are the engine's.

struct SearchState {
  struct HeapCopy {
    std::vector<uint32_t> heap;
    std::vector<int32_t> indices;
    uint32_t size = 0;
    uint32_t capacity = 0;
  };
  struct Average {
    double value = 0.0;
    uint64_t count = 0;
  };

  // Status, trail and heuristic scalars.
  uint32_t maxVariable = 0, decisionLevel = 0, trailSize = 1, propagationHead = 1;
  uint8_t unsatisfiable = 0, heapsPending = 1;
  double activityIncrement = 1.0;
  uint8_t phaseFlip[2] = {0, 0};
  uint32_t learntClauseCount = 0, exchangePoints = 0;
  uint64_t ticks = 0, windowLbdSum = 0;
  uint32_t rootTrailAtReduction = 1, rootCleanings = 0;
  // Statistics.
  uint32_t decisions = 0, propagateCalls = 0, conflicts = 0, restarts = 0, reductions = 0, decisionBinaries = 0,
           learntUnits = 0, learntBinaries = 0, learntTernaries = 0;
  uint64_t propagations = 0, lbdSum = 0, learntLiterals = 0, backtrackLevelSum = 0, backjumpLevels = 0,
           backjumpUnassigned = 0;
  // Settings, the per-variable polarity modes included.
  EngineSettings settings;
  std::vector<Polarity> variablePolarityMode;
  // The modern search's schedules, averages and phases.
  Average fastLbd, slowLbd;
  uint8_t stableMode = 0;
  uint64_t modeSwitchAt = 0;
  double modeLength = 0.0;
  uint64_t conflictsAtRestart = 0, stableRestartAt = 0, stableRestartIndex = 0, reduceAt = 0;
  uint32_t tierReductions = 0;
  uint64_t rephaseAt = 0;
  uint32_t rephasings = 0;
  std::vector<uint8_t> targetPhase, bestPhase;
  uint32_t targetAssigned = 0, bestAssigned = 0;
  double clauseActivityIncrement = 1.0;
  uint64_t propagationsAtCleaning = 0;
  // Per variable and per literal.
  std::vector<uint32_t> level;
  std::vector<double> activity;
  std::vector<uint8_t> savedPhase;
  std::vector<Reason> reason;
  Model model;
  std::vector<uint32_t> heapOf;
  std::vector<Literal> trail;
  std::vector<uint32_t> trailLimits;
  std::vector<uint8_t> assignment;
  std::vector<std::vector<Watch>> watches;
  std::vector<Literal> failedAssumptions;
  HeapCopy heaps[2];
  // The clause store: the arena's live clauses, in the order of the clause
  // list, and that list.
  std::vector<uint32_t> arenaWords;
  std::vector<ClauseRef> clauses;
};

class SearchSnapshot {
 public:
  // On level 0: cleans the engine's clause store
  // (reduceDatabase) and keeps a copy of its whole search state (trail,
  // heaps, scores, phases, settings, counters, schedules, watches and
  // clauses), replacing the previous one.
  void save(SearchEngine& engine);
  // Returns the engine to the saved state; the copy stays for further
  // restores. Everything since the save is undone, clauses added since
  // included. The Simplifier's state is not part of it: nothing may be
  // simplified between a save and its restores.
  void restore(SearchEngine& engine) const;
  bool saved() const { return state_ != nullptr; }

 private:
  std::unique_ptr<SearchState> state_;
};

}  // namespace pelun
