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

#include "engine/clause_sink.hpp"
#include "engine/cost.hpp"
#include "engine/engine.hpp"
#include "engine/shared_control.hpp"
#include "front/soft_clauses.hpp"
#include "simplifier/simplifier.hpp"

namespace pelun {

// What a pre- or inprocessing call found out: nothing that ends the search
// (also when the Simplifiers are switched off), or that the clauses are
// unsatisfiable.
enum class Simplification { Open, Unsatisfiable };

class PortfolioSolver : public ClauseSink {
 public:
  explicit PortfolioSolver(uint32_t threadCount);
  ~PortfolioSolver() override;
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
  Simplification preprocess();
  Simplification inprocess(bool full);
  bool distributeClause(const Clause& clause);
  // The first engine's solve alone, on the calling thread and without a
  // parallel region, under an exchange limit (0 = none); the other engines
  // stay idle. Clears the stop flag first; `winner` becomes 0.
  uint32_t solveFirstEngine(const std::vector<Literal>& assumptions, uint32_t exchangeLimit);
  // Sets `winner` to the lowest thread whose result slot is non-zero (0 when
  // none is).
  void selectWinner();

  // --- variables, clauses, model (entry_points.cpp) ---
  // The clause sink: every engine gets the variables and clauses, every
  // Simplifier the don't-touch marks.
  void setMaxVariable(uint32_t v) override;
  uint32_t maxVariable() const override;
  uint32_t newVariable() override;
  void setDontTouch(uint32_t variable, bool flag) override;
  bool addClause(Clause& clause) override;
  // `clause` starts with the soft clause's trigger; the record keeps its
  // weight and literals for the cost of a model.
  bool addSoftClause(Clause& clause, Weight weight = 1) override;
  void expectLiteral(Literal literal) override;
  // A unit soft clause kept as its literal alone: a record without a
  // trigger (0), and nothing added to the engines.
  bool addSoftLiteral(Literal literal, Weight weight) override;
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

  uint32_t threadCount;
  SharedControl* control;
  std::vector<SearchEngine*> engines;
  std::vector<Simplifier*> simplifiers;
  SoftClauses softClauses;
  // When set, addClause (and so addSoftClause) first copies every clause
  // here as given: the library keeps the formula it reads from a file, to
  // build a fresh solver from it later.
  std::vector<Clause>* clauseLog = nullptr;
  uint32_t winner = 0;
  std::vector<uint32_t> threadResults;

 private:
  Settings configured;
  template <typename Operation>
  void runOnAllThreads(Operation operation);
};

}  // namespace pelun
