// SearchEngine: one complete CDCL search over one copy of the formula.
//
// The portfolio front owns one engine per thread. Members are public: the
// engine's own operations, the front's setters and the thread's Simplifier
// work on them directly. Per-literal arrays have 2 * maxVariable + 2 entries,
// per-variable arrays maxVariable + 1 (entry 0 unused); the trail starts at
// index 1. Each operation group lives in the file named in its comment.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/decision_heap.hpp"
#include "engine/types.hpp"
#include "front/shared_control.hpp"

namespace pelun {

class Simplifier;

class SearchEngine {
 public:
  SearchEngine(uint32_t threadIndex, SharedControl* control);
  ~SearchEngine();
  SearchEngine(const SearchEngine&) = delete;
  SearchEngine& operator=(const SearchEngine&) = delete;

  // --- clause entry, assumptions and backtracking (clause_entry.cpp) ---
  void setMaxVariable(uint32_t v);
  // Sorts, drops duplicates and root-false literals and writes the result back
  // into the caller's vector (emptied when satisfied or tautological).
  bool addClause(Clause& literals);
  // For copies of clauses another engine has already normalised.
  bool addClause(const Literal* literals, uint32_t length);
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
  // Returns null, or the falsified clause as a 0-terminated literal array.
  const uint32_t* propagate();

  // --- conflict analysis (analyze.cpp) ---
  void analyze(const uint32_t* conflict);
  void bump(uint32_t v);
  // A conflict, or the false assumption `failed`, among the assumption
  // levels (every decision there is an assumption): collects into
  // `failedAssumptions` the assumptions the trail derives it from.
  void analyzeFinal(const uint32_t* conflict);
  void analyzeFailedAssumption(Literal failed);

  // --- database reduction (reduce.cpp) ---
  void reduceDatabase(bool halve);

  // --- decisions, restarts and the search loop (search.cpp) ---
  bool decide();
  // Puts v in heap `heap` for its next decisions (any time, any level).
  void moveToHeap(uint32_t v, uint32_t heap);
  // 10 (model in `model`), 20 (unsatisfiable; under assumptions with
  // `failedAssumptions` naming a refuted subset of them, empty when the
  // clauses alone are unsatisfiable) or 0 (a limit was reached). Limits:
  // exchange points and conflicts of this call; 0 means none.
  uint32_t solve(const std::vector<Literal>& assumptions, uint32_t exchangeLimit = 0, uint64_t conflictBudget = 0);

  // --- small helpers used everywhere ---
  bool isTrue(Literal l) const { return assignment[l] != 0; }
  bool isFalse(Literal l) const { return assignment[l ^ 1u] != 0; }
  // Trail positions of level 0 (the first entry, index 0, is unused).
  uint32_t rootLevelSize() const { return decisionLevel == 0 ? trailSize : trailLimits[1]; }
  bool isAssigned(uint32_t v) const { return (assignment[2 * v] | assignment[2 * v + 1]) != 0; }
  void assignLiteral(Literal l, Reason why) {
    ++propagations;
    assignment[l] = 1;
    level[var(l)] = decisionLevel;
    reason[var(l)] = why;
    trail[trailSize++] = l;
  }
  // Decisions and assumptions are not counted as propagations.
  void assignDecision(Literal l) {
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
  std::vector<int32_t> variablePolarityMode;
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

  // Clause store: every clause of three or more literals, problem and learnt.
  std::vector<ClauseRecord*> clauses;
  uint32_t binaryConflict[3] = {0, 0, 0};

  // Decision heaps: 0 = priority heap (emptied first), 1 = default heap.
  DecisionHeap heaps[2];

  // Heuristic state and settings.
  double activityIncrement = 1.0;
  double activityGrowth = 1.05;
  int32_t heapPolarityMode[2] = {0, 0};
  uint8_t phaseFlip[2] = {0, 0};
  uint8_t learnDecisionBinaries = 1;
  uint32_t restartUnitExponent = 8;
  uint32_t restartMode = 0;
  // Invert the saved phases at every restart (decisions in polarity mode 0).
  uint8_t flipPhasesOnRestart = 1;
  // Start every solve with a cleaning reduction even when no root-level
  // literal has been fixed since the last one.
  uint8_t reduceAtEverySolve = 1;

  // Status and links.
  uint32_t threadIndex;
  SharedControl* control;
  uint8_t unsatisfiable = 0;
  uint8_t heapsPending = 1;
  uint32_t maxVariable = 0;
  Simplifier* simplifier = nullptr;
  uint32_t inprocessCalls = 0;  // owned by the Simplifier's inprocessing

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

 private:
  // Scratch space of conflict analysis, kept between calls and left clear.
  std::vector<uint8_t> seen;
  std::vector<uint32_t> seenList;
  std::vector<Literal> lower;
  std::vector<uint8_t> levelMarks;

  bool storeKept(const Literal* kept, uint32_t count);
  // search.cpp
  bool exchange(uint32_t& result);
  void extendModel();
  void computeProgressEstimate();
  void restartCheck(uint64_t& nextRestart, uint64_t& lubyIndex, uint32_t assumptionLevel);
  void eraseStoredClauses();

  friend class SearchEngineTestAccess;
};

// The Luby sequence 1, 1, 2, 1, 1, 2, 4, ... for i >= 1.
uint64_t luby(uint64_t i);

// Restart mode 1 compares the recent LBD average with the overall one. The
// two programs compute the recent average differently; each program links
// its own definition (restart_window.cpp, built once per program).
double recentLbdAverage(uint64_t windowLbdSum, uint32_t restartUnitExponent);

}  // namespace pelun
