// SearchEngine: one complete CDCL search over one copy of the formula.
//
// The portfolio front owns one engine per thread. Members are public: the
// engine's own operations, the front's configure and the thread's Simplifier
// work on them directly. Per-literal arrays have 2 * maxVariable + 2 entries,
// per-variable arrays maxVariable + 1 (entry 0 unused); the trail starts at
// index 1. Each operation group lives in the file named in its comment.
#pragma once

#include <cassert>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/clause_arena.hpp"
#include "engine/decision_heap.hpp"
#include "engine/profiles.hpp"
#include "engine/settings.hpp"
#include "engine/shared_control.hpp"
#include "engine/types.hpp"

namespace pelun {

class ProofLog;
class Simplifier;

class SearchEngine {
 public:
  SearchEngine(uint32_t threadIndex, SharedControl* control);
  SearchEngine(const SearchEngine&) = delete;
  SearchEngine& operator=(const SearchEngine&) = delete;

  // --- clause entry, assumptions and backtracking (clause_entry.cpp) ---
  void setMaxVariable(uint32_t v);
  // Sorts, drops duplicates and root-false literals and writes the result back
  // into the caller's vector (emptied when satisfied or tautological).
  bool addClause(Clause& literals);
  // For copies of clauses another engine has already normalised.
  bool addClause(const Literal* literals, uint32_t length);
  void prefetchClauseEntry(const Literal* literals, size_t count);
  // Assigns each assumption on a level of its own. False when one is false or
  // they conflict; `failedAssumptions` then holds the ones that are to blame.
  bool assume(const std::vector<Literal>& assumptions);
  // One assumption on a level of its own, nothing undone: false when it is
  // false or its propagation conflicts (`failedAssumptions` then names the
  // assumptions on the trail to blame, and the caller must backtrack below
  // the current level before anything else).
  bool assumeOne(Literal a);
  void backtrack(uint32_t level);

  // --- unit propagation (propagate.cpp) ---
  // Returns null, or the falsified clause as a 0-terminated literal array
  // (valid until the next clause is stored).
  const uint32_t* propagate();

  // --- conflict analysis (analyze.cpp) ---
  void analyze(const uint32_t* conflict);
  void bump(uint32_t v);
  // A conflict, or the false assumption `failed`, among the assumption
  // levels (every decision there is an assumption): collects into
  // `failedAssumptions` the assumptions the trail derives it from.
  void analyzeFinal(const uint32_t* conflict);
  void analyzeFailedAssumption(Literal failed);

  // --- database reduction and arena compaction (reduce.cpp) ---
  void reduceDatabase(bool halve);
  // Marks a learnt clause deleted (lbd 0, released by the caller's sweep)
  // and, with a proof, writes its deletion there: the checker's propagation
  // then runs over the clauses the engine keeps, not every clause it ever
  // learnt. A clause that root-false literals have left is not the one the
  // proof holds; its deletion is not written (the proof keeps it, which
  // the units there make as strong).
  void forgetLearnt(ClauseRef c);
  // Moves the clauses of `clauses` into a fresh arena in list order and
  // updates the list and every reason; also the watch lists unless the
  // caller rebuilds them anyway. Every released clause must be out of
  // `clauses` and out of the watch lists.
  void compactClauses(bool updateWatches);

  // --- decisions, restarts and the search loop (search.cpp) ---
  bool decide();
  // Puts v in heap `heap` for its next decisions (any time, any level).
  void moveToHeap(uint32_t v, uint32_t heap);
  // 10 (model in `model`), 20 (unsatisfiable; under assumptions with
  // `failedAssumptions` naming a refuted subset of them, empty when the
  // clauses alone are unsatisfiable) or 0 (a limit was reached). Limits:
  // exchange points and conflicts of this call; 0 means none. The search
  // is the classic one or, with settings.modernSearch, the modern one.
  uint32_t solve(const std::vector<Literal>& assumptions, uint32_t exchangeLimit = 0, uint64_t conflictBudget = 0);

  // --- profiles and phases ---
  void applyProfile(Profile profile) { settings = profileSettings(profile).engine; }
  // Makes the search follow a model (entries 2v / 2v+1 / 0 as in `model`):
  // every variable with a value gets it as its saved phase, and in the
  // modern search also as its target phase and as the best phase, which
  // the next rephasing to the best phase returns to. Call between solves.
  void setPhases(const Model& phases);

  // --- the modern search (modern_search.cpp, tiers.cpp) ---
  uint32_t solveModern(const std::vector<Literal>& assumptions, uint32_t exchangeLimit, uint64_t conflictBudget);
  // Takes the next assumption as a decision (on a level of its own, empty
  // when it is true already) until all are in place, then decides as
  // `decide` does with the phase of the current mode. AssumptionFalse sets
  // `failedAssumptions`.
  enum class Decision { Decided, AllAssigned, AssumptionFalse };
  Decision decideModern(const std::vector<Literal>& assumptions, bool oneLevel);
  // Deletes the learnt clauses of the two upper tiers that were not used
  // recently, the worst first.
  void reduceTiers();
  // On level 0: drops satisfied clauses and false literals, fixed
  // variables' watch lists and satisfied binary clauses, without
  // rebuilding the watch lists.
  void cleanAtRoot();
  // On level 0: shortens learnt clauses of the kept tiers by propagating
  // their literals' negations (vivify.cpp). False when that proved the
  // formula unsatisfiable.
  bool vivifyLearnt();

  // --- small helpers used everywhere ---
  bool isTrue(Literal l) const { return assignment[l] != 0; }
  bool isFalse(Literal l) const { return assignment[l ^ 1u] != 0; }
  // Trail positions of level 0 (the first entry, index 0, is unused).
  uint32_t rootLevelSize() const { return decisionLevel == 0 ? trailSize : trailLimits[1]; }
  bool isAssigned(uint32_t v) const { return (assignment[2 * v] | assignment[2 * v + 1]) != 0; }
  // The clause is the reason of one of its watched literals' assignments
  // (a clause only ever propagates one of those): deleting or rewriting it
  // would cut a reason that analysis may still follow.
  // A clause whose watched literals (its first two) include l. (It may be
  // deleted already: vivification deletes clauses during its round and
  // sweeps their watches only after it, so they may still propagate.)
  bool isReasonFor(ClauseRef c, Literal l) const {
    const Literal* L = arena.literals(c);
    return L[0] == l || L[1] == l;
  }
  bool isLocked(ClauseRef c) const {
    const Literal* L = arena.literals(c);
    for (uint32_t i = 0; i < 2; ++i)
      if (isAssigned(var(L[i])) && reason[var(L[i])] == clauseReason(c)) return true;
    return false;
  }
  // The trail's contracts, checked in debug builds: every variable is on it
  // at most once, levels never decrease along it, and a clause reason
  // watches the literal it implies.
  void assignLiteral(Literal l, Reason why) {
    assert(!isAssigned(var(l)) && trailSize < trail.size());
    assert(trailSize == 1 || level[var(trail[trailSize - 1])] <= decisionLevel);
    assert(why == kNoReason || isBinaryReason(why) || isReasonFor(reasonClause(why), l));
    ++propagations;
    assignment[l] = 1;
    level[var(l)] = decisionLevel;
    reason[var(l)] = why;
    trail[trailSize++] = l;
  }
  // Decisions and assumptions are not counted as propagations.
  void assignDecision(Literal l) {
    assert(!isAssigned(var(l)) && trailSize < trail.size());
    assert(trailSize == 1 || level[var(trail[trailSize - 1])] <= decisionLevel);
    assignment[l] = 1;
    level[var(l)] = decisionLevel;
    reason[var(l)] = kNoReason;
    trail[trailSize++] = l;
  }

  // Per-literal arrays.
  std::vector<uint8_t> assignment;
  std::vector<std::vector<Watch>> watches;

  // Per-variable arrays.
  std::vector<uint32_t> level;
  std::vector<double> activity;
  std::vector<uint8_t> savedPhase;
  std::vector<Reason> reason;
  Model model;
  // A variable's own polarity (settings.hpp); Saved: its heap's decides.
  std::vector<Polarity> variablePolarityMode;
  std::vector<uint32_t> heapOf;
  std::vector<uint8_t> eliminated;

  // Trail and levels.
  std::vector<Literal> trail;
  uint32_t trailSize = 1;
  uint32_t propagationHead = 1;
  std::vector<uint32_t> trailLimits;
  uint32_t decisionLevel = 0;

  // After an unsatisfiable answer under assumptions: a subset of them, as
  // given, that the clauses refute (an unsatisfiable core).
  std::vector<Literal> failedAssumptions;

  // Clause store: every clause of three or more literals, problem and learnt,
  // lives in the arena; `clauses` lists them in order of addition (deletion
  // moves the last entry into the freed slot).
  ClauseArena arena;
  std::vector<ClauseRef> clauses;
  ClauseRecord& record(ClauseRef c) { return arena.record(c); }
  const ClauseRecord& record(ClauseRef c) const { return arena.record(c); }
  Literal* literals(ClauseRef c) { return arena.literals(c); }
  const Literal* literals(ClauseRef c) const { return arena.literals(c); }
  uint32_t binaryConflict[3] = {0, 0, 0};

  // Decision heaps: 0 = priority heap (emptied first), 1 = default heap.
  DecisionHeap heaps[2];

  // Settings (settings.hpp), written before searching, read as
  // settings.NAME.
  EngineSettings settings;

  // Heuristic state.
  double activityIncrement = 1.0;
  uint8_t phaseFlip[2] = {0, 0};

  // Modern search state: it runs on across solve calls.
  struct MovingAverage {
    double value = 0.0;
    uint64_t count = 0;
    // Exponential moving average over about `window` values; the first
    // values weigh more, so that it starts unbiased.
    void add(double x, uint32_t window) {
      ++count;
      const double alpha = count < window ? 1.0 / double(count) : 1.0 / double(window);
      value += alpha * (x - value);
    }
  };
  MovingAverage fastLbd, slowLbd;
  uint8_t stableMode = 0;
  uint64_t modeSwitchAt = 0;  // conflicts; 0 = not yet scheduled
  double modeLength = 0.0;
  uint64_t conflictsAtRestart = 0;
  uint64_t stableRestartAt = 0;
  uint64_t stableRestartIndex = 0;
  uint64_t reduceAt = 0;  // conflicts; 0 = not yet scheduled
  uint32_t tierReductions = 0;
  uint64_t rephaseAt = 0;
  uint32_t rephasings = 0;
  std::vector<uint8_t> targetPhase;  // per variable, like savedPhase
  std::vector<uint8_t> bestPhase;
  uint32_t targetAssigned = 0;  // conflict-free trail length they record
  uint32_t bestAssigned = 0;
  double clauseActivityIncrement = 1.0;
  uint64_t propagationsAtCleaning = 0;
  uint64_t vivifyAt = 0;  // conflicts
  uint64_t propagationsAtVivify = 0;
  uint32_t nextAssumption = 0;  // with all assumptions on level 1: the next one to assign
  // With settings.firstDescentInOrder: the next variable the call's first
  // descent may decide (0: the descent is over, decisions come from the
  // heaps).
  uint32_t descentNext = 0;

  // Status and links.
  uint32_t threadIndex;
  SharedControl* control;
  uint8_t unsatisfiable = 0;
  uint8_t heapsPending = 1;
  uint32_t maxVariable = 0;
  Simplifier* simplifier = nullptr;
  // Completes `model`, at a satisfiable answer, for the variables the
  // Simplifier removed from the formula. The Simplifier installs it when it
  // is built; a plain function keeps the engine free of the Simplifier's types.
  void (*modelExtension)(SearchEngine& engine) = nullptr;
  uint32_t inprocessCalls = 0;  // owned by the Simplifier's inprocessing
  // When set, every learnt clause is written to it as a reverse unit
  // propagation step before the engine uses it, and its deletion when the
  // database reductions delete it (forgetLearnt). Only the learning of
  // analyze() is logged: whoever sets it keeps vivification, the Simplifier
  // and unit imports off (they derive clauses the proof would not hold).
  ProofLog* proof = nullptr;

  // Counters.
  uint32_t decisions = 0;
  uint32_t propagateCalls = 0;
  uint64_t propagations = 0;
  uint32_t conflicts = 0;
  uint32_t restarts = 0;
  uint32_t reductions = 0;
  uint32_t decisionBinaries = 0;
  uint32_t learntUnits = 0;
  uint32_t learntBinaries = 0;
  uint32_t learntTernaries = 0;
  uint64_t lbdSum = 0;
  uint64_t learntLiterals = 0;
  uint64_t backtrackLevelSum = 0;
  uint64_t backjumpLevels = 0;
  uint64_t backjumpUnassigned = 0;
  uint32_t exchangePoints = 0;
  double progressEstimate = 0.0;
  uint32_t learntClauseCount = 0;
  uint64_t windowLbdSum = 0;
  uint64_t ticks = 0;
  uint32_t rootTrailAtReduction = 1;  // level-0 trail size at the last reduction
  uint32_t rootCleanings = 0;         // modern search
  uint32_t vivifyRounds = 0;
  uint64_t vivifiedClauses = 0;
  uint64_t vivifyShortened = 0;
  uint64_t vivifyRemovedLiterals = 0;

 private:
  // Scratch space of conflict analysis, kept between calls and left clear.
  std::vector<uint8_t> seen;
  std::vector<uint32_t> seenList;
  std::vector<Literal> lower;
  std::vector<uint8_t> levelMarks;
  std::vector<Literal> learnt;
  std::vector<Literal> minimizeStack;

  bool storeKept(const Literal* kept, uint32_t count);
  template <bool kModern>
  const uint32_t* propagateWith();
  // search.cpp
  bool exchange(uint32_t& result);
  void computeProgressEstimate();
  void restartCheck(uint64_t& nextRestart, uint64_t& lubyIndex, uint32_t assumptionLevel);
  void buildHeaps();
  uint32_t takeDecisionVariable(uint32_t& heap);
  Literal decisionLiteral(uint32_t v, uint32_t heap, uint32_t phase) const;
  void openDecisionLevel(Literal decision);
  bool exchangePoint(uint32_t& exportStart, uint32_t& result);
  uint32_t finishSolve(uint32_t result);
  void writeModel();
  // modern_search.cpp
  void ensureLevelCapacity(uint32_t levels);
  void noteConflictFreeTrail(uint32_t assumptionLevels);
  void restartModern(uint32_t assumptionLevels);
  void switchMode();
  void rephase();
  void dropDeletedClauses();
  // analyze.cpp, modern search only
  bool isRedundant(Literal l, uint32_t abstractLevels);
  void touchClause(ClauseRef c);
  uint32_t lastLbd = 0;

  friend class SearchEngineTestAccess;
};

// The Luby sequence 1, 1, 2, 1, 1, 2, 4, ... for i >= 1.
uint64_t luby(uint64_t i);

// Restart mode 1 compares the recent LBD average with the overall one: the
// window's LBD sum divided by `divisor` (0: by the window length 2^k), times
// 0.8 (restart_window.cpp, setting recentLbdDivisor).
double recentLbdAverage(uint64_t windowLbdSum, uint32_t restartUnitExponent, uint32_t divisor);

}  // namespace pelun
