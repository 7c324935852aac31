// Running work on every thread: one OpenMP region per call.
//
// In a one-per-thread call, region thread t works only on engine t and
// Simplifier t and writes only result slot t; the lowest thread with a
// non-zero result wins, whatever the codes are. During a search the engines
// meet only at the barriers of their exchange points (search.cpp).
#include <omp.h>

#include "front/portfolio_solver.hpp"

namespace pelun {

template <typename Operation>
void PortfolioSolver::runOnAllThreads(Operation operation) {
  for (uint32_t& slot : threadResults) slot = 0;
  winner = 0;
  control->clearStop();
#pragma omp parallel num_threads(int(threadCount))
  {
    const uint32_t t = uint32_t(omp_get_thread_num());
    if (t < threadCount) threadResults[t] = operation(t);
  }
  selectWinner();
}

void PortfolioSolver::selectWinner() {
  winner = 0;
  for (uint32_t t = 0; t < threadCount; ++t) {
    if (threadResults[t] != 0) {
      winner = t;
      return;
    }
  }
}

uint32_t PortfolioSolver::solve(const std::vector<Literal>& assumptions, uint64_t conflictBudget) {
  runOnAllThreads([&](uint32_t t) { return engines[t]->solve(assumptions, 0, conflictBudget); });
  return threadResults[winner];
}

// The idle engines' export records are emptied: they may still describe a
// trail array their owner has since replaced, and the first engine reads
// them at every exchange point, barriers or not.
uint32_t PortfolioSolver::solveFirstEngine(const std::vector<Literal>& assumptions, uint32_t exchangeLimit) {
  for (uint32_t& slot : threadResults) slot = 0;
  for (uint32_t t = 1; t < threadCount; ++t) *control->unitExports[t] = UnitExport{};
  winner = 0;
  control->clearStop();
  threadResults[0] = engines[0]->solve(assumptions, exchangeLimit);
  return threadResults[0];
}

// The Simplifiers answer with result codes: 0 when done, kUnsatisfiable.
Simplification PortfolioSolver::preprocess() {
  runOnAllThreads([&](uint32_t t) { return simplifiers[t]->preprocess(); });
  return threadResults[winner] != 0 ? Simplification::Unsatisfiable : Simplification::Open;
}

Simplification PortfolioSolver::inprocess(bool full) {
  runOnAllThreads([&](uint32_t t) { return simplifiers[t]->inprocess(full); });
  return threadResults[winner] != 0 ? Simplification::Unsatisfiable : Simplification::Open;
}

// Adds a clause that engine 0 has already accepted and normalised to every
// other engine, dividing the engines evenly among the region's threads.
bool PortfolioSolver::distributeClause(const Clause& clause) {
  // With one engine there is nobody to serve: no region is started.
  if (clause.empty() || threadCount == 1) return true;
  const uint32_t m = threadCount - 1;
#pragma omp parallel num_threads(int(threadCount))
  {
    const uint32_t regionThreads = uint32_t(omp_get_num_threads());
    const uint32_t t = uint32_t(omp_get_thread_num());
    const uint32_t chunk = (m + regionThreads - 1) / regionThreads;
    const uint32_t first = t * chunk + 1;
    const uint32_t last = std::min(t * chunk + chunk, m);
    for (uint32_t i = first; i <= last; ++i)
      threadResults[i] = engines[i]->addClause(clause.data(), uint32_t(clause.size())) ? 1 : 0;
  }
  if (threadCount <= 1) return true;
  for (uint32_t i = 1; i < threadCount; ++i)
    if (threadResults[i] == 0) return false;
  return true;
}

}  // namespace pelun
