// Ownership and the settings of the portfolio.
#include "front/portfolio_solver.hpp"

#include <omp.h>

namespace pelun {

PortfolioSolver::PortfolioSolver(uint32_t threads)
    : threadCount(threads), engines(threads, nullptr), simplifiers(threads, nullptr), threadResults(threads, 0) {
  omp_set_num_threads(int(threads));
  // Created before the engines, since each constructor is handed this pointer.
  control = new SharedControl(threads);
  for (uint32_t i = 0; i < threads; ++i) {
    engines[i] = new SearchEngine(i, control);
    simplifiers[i] = new Simplifier(*engines[i]);
    // Each refers to the other: the Simplifier works on engine i, the engine keeps this pointer.
    engines[i]->simplifier = simplifiers[i];
  }
}

PortfolioSolver::~PortfolioSolver() {
  for (uint32_t i = 0; i < threadCount; ++i) {
    delete engines[i];
    delete simplifiers[i];
  }
  // Last, as the engines were built with this pointer.
  delete control;
}

void PortfolioSolver::configure(const Settings& settings) {
  configured = settings;
  for (uint32_t i = 0; i < threadCount; ++i) {
    // The whole assignment wipes changes of an earlier configure; the diversification must follow
    // it, or it would be overwritten.
    engines[i]->settings = settings.engine;
    if (settings.engine.diversifyEngines) applyChanges(engines[i]->settings, diversificationChanges(i));
    simplifiers[i]->settings = settings.simplifier;
  }
}
void PortfolioSolver::setVariablePolarityMode(Polarity mode, uint32_t variable) {
  // The array is indexed as it is, not grown, so the variable must already exist in every engine.
  for (SearchEngine* e : engines) e->variablePolarityMode[variable] = mode;
}
void PortfolioSolver::setHeapOf(uint32_t variable, uint32_t heap) {
  for (SearchEngine* e : engines) e->heapOf[variable] = heap;
}
void PortfolioSolver::moveToHeap(uint32_t variable, uint32_t heap) {
  for (SearchEngine* e : engines) e->moveToHeap(variable, heap);
}

}  // namespace pelun
