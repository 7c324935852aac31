// PortfolioSolver: the one object through which the reader, the MaxSAT
// driver and the entry point talk to the search.
//
// It owns one SearchEngine and one Simplifier per thread plus the
// SharedControl they cooperate through. Every variable and clause enters all
// engines, every setting is broadcast, and every search or simplification
// runs on all threads at once in one OpenMP region; the lowest thread with an
// answer wins.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/cost.hpp"
#include "engine/engine.hpp"
#include "engine/shared_control.hpp"
#include "simplifier/simplifier.hpp"

namespace pelun {

struct SoftClauseRecord {
  uint32_t trigger = 0;  // 0: a unit soft clause searched through its literal
  Literal* literals = nullptr;  // the soft clause's own literals, 0-terminated
  Weight weight = 1;
};

class PortfolioSolver {
 public:
  explicit PortfolioSolver(uint32_t threadCount);
  ~PortfolioSolver();
  PortfolioSolver(const PortfolioSolver&) = delete;
  PortfolioSolver& operator=(const PortfolioSolver&) = delete;

  // --- settings (portfolio_solver.cpp) ---
  // Gives every engine `settings.engine` and every Simplifier
  // `settings.simplifier`; with settings.engine.diversifyEngines, engine i
  // also takes the diversification changes of index i (engine/profiles.hpp).
  // Replaces every earlier setting; call before the first search.
  void configure(const Settings& settings);
  // The settings given to configure (before diversification).
  const Settings& settings() const { return configured; }
  // Per-variable choices, broadcast to every engine.
  void setVariablePolarityMode(Polarity mode, uint32_t variable);
  void setHeapOf(uint32_t variable, uint32_t heap);
  // Unlike setHeapOf, also moves the variable between the heaps, so it can
  // be called after the first search.
  void moveToHeap(uint32_t variable, uint32_t heap);

  // --- one-per-thread calls and clause distribution (parallel_dispatch.cpp) ---
  // With a conflict budget, every engine gives up (answers 0) after that many
  // conflicts of this call; the call then returns 0.
  uint32_t solve(const std::vector<Literal>& assumptions = {}, uint64_t conflictBudget = 0);
  bool preprocess();
  bool inprocess(bool full);
  bool distributeClause(const Clause& clause);
  // The first engine's solve alone, on the calling thread and without a
  // parallel region, under an exchange limit (0 = none); the other engines
  // stay idle. Clears the stop flag first; `winner` becomes 0.
  uint32_t solveFirstEngine(const std::vector<Literal>& assumptions, uint32_t exchangeLimit);
  // Sets `winner` to the lowest thread whose result slot is non-zero (0 when
  // none is).
  void selectWinner();

  // --- variables, clauses, model (entry_points.cpp) ---
  void setMaxVariable(uint32_t v);
  uint32_t newVariable();
  void setDontTouch(uint32_t variable, bool flag);
  bool addClause(Clause& clause);
  // `clause` starts with the soft clause's trigger; the record keeps its
  // weight and literals for the cost of a model.
  bool addSoftClause(Clause& clause, Weight weight = 1);
  // A unit soft clause kept as its literal alone: a record without a
  // trigger (0), and nothing added to the engines.
  bool addSoftLiteral(Literal literal, Weight weight);
  const Model& model() const;
  // After solve answered 20 under assumptions: the winner's refuted subset of
  // them (empty when the clauses alone are unsatisfiable).
  const std::vector<Literal>& failedAssumptions() const;
  uint32_t countSatisfiedSoftClauses(const Model& model) const;
  // The total weight of the soft clauses `model` violates.
  Cost violatedWeight(const Model& model) const;
  // Propagation alone in the first engine: true when the literals, each
  // assumed on a level of its own, neither conflict nor contradict the
  // root level. The first engine's model then holds the literals they fix
  // (0 elsewhere); the engine is left on level 0 and `winner` is 0.
  bool probeAssumptions(const std::vector<Literal>& literals);

  // --- configuration trial (configuration_trial.cpp), first engine only ---
  // Tries ten configurations briefly from one saved state and searches to
  // the end with the one whose predicted work is least: 10, 20, or 0 when
  // that search was stopped. A trial that decides the problem returns its
  // answer at once. With `verbose`, prints every prediction and the choice.
  uint32_t chooseConfiguration(bool verbose);
  // Prints, for every configuration, the counters of its trial and the
  // exchange points a longer search from the same state took, when that
  // search decided the problem. The engine ends in the saved state.
  void collectConfigurationStatistics();

  // --- the sorting network's building blocks (maxsat/sorting_network.cpp) ---
  void addComparator(std::vector<uint32_t>& lines, uint32_t i, uint32_t j, bool descending);
  void bitonicMerge(std::vector<uint32_t>& lines, uint32_t lo, uint32_t n, bool descending);
  void bitonicSort(std::vector<uint32_t>& lines, uint32_t lo, uint32_t n, bool descending);

  uint32_t threadCount;
  SharedControl* control;
  std::vector<SearchEngine*> engines;
  std::vector<Simplifier*> simplifiers;
  std::vector<SoftClauseRecord> softClauses;
  uint32_t winner = 0;
  std::vector<uint32_t> threadResults;

 private:
  Settings configured;
  template <typename Operation>
  void runOnAllThreads(Operation operation);
};

}  // namespace pelun
