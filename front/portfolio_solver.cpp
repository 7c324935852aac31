// Ownership and the broadcast settings of the portfolio.
#include "front/portfolio_solver.hpp"

#include <omp.h>

namespace pelun {

PortfolioSolver::PortfolioSolver(uint32_t threads)
    : threadCount(threads), engines(threads, nullptr), simplifiers(threads, nullptr), threadResults(threads, 0) {
  omp_set_num_threads(int(threads));
  control = new SharedControl(threads);
  for (uint32_t i = 0; i < threads; ++i) {
    engines[i] = new SearchEngine(i, control);
    simplifiers[i] = new Simplifier(*engines[i]);
    engines[i]->simplifier = simplifiers[i];
  }
}

PortfolioSolver::~PortfolioSolver() {
  for (uint32_t i = 0; i < threadCount; ++i) {
    delete engines[i];
    delete simplifiers[i];
  }
  delete control;
}

void PortfolioSolver::setProfile(EngineProfile profile) {
  for (SearchEngine* e : engines) e->applyProfile(profile);
}
void PortfolioSolver::setLearnDecisionBinaries(bool value) {
  for (SearchEngine* e : engines) e->learnDecisionBinaries = value;
}
void PortfolioSolver::setRestartUnitExponent(uint32_t value) {
  for (SearchEngine* e : engines) e->restartUnitExponent = value;
}
void PortfolioSolver::setHeapPolarityMode(uint32_t mode, uint32_t heap) {
  for (SearchEngine* e : engines) e->heapPolarityMode[heap] = int32_t(mode);
}
void PortfolioSolver::setVariablePolarityMode(int32_t mode, uint32_t variable) {
  for (SearchEngine* e : engines) e->variablePolarityMode[variable] = mode;
}
void PortfolioSolver::setRestartMode(uint32_t value) {
  for (SearchEngine* e : engines) e->restartMode = value;
}
void PortfolioSolver::setActivityGrowth(double value) {
  for (SearchEngine* e : engines) e->activityGrowth = value;
}
void PortfolioSolver::setHeapOf(uint32_t variable, uint32_t heap) {
  for (SearchEngine* e : engines) e->heapOf[variable] = heap;
}

void PortfolioSolver::moveToHeap(uint32_t variable, uint32_t heap) {
  for (SearchEngine* e : engines) e->moveToHeap(variable, heap);
}
void PortfolioSolver::setUseUpla(bool value) {
  for (Simplifier* s : simplifiers) s->useUpla = value;
}
void PortfolioSolver::setUseLhbr(bool value) {
  for (Simplifier* s : simplifiers) s->useLhbr = value;
}
void PortfolioSolver::setUseSubsumption(bool value) {
  for (Simplifier* s : simplifiers) s->useSubsumption = value;
}
void PortfolioSolver::setUseVariableElimination(bool value) {
  for (Simplifier* s : simplifiers) s->useVariableElimination = value;
}
void PortfolioSolver::setMaxRounds(uint32_t value) {
  for (Simplifier* s : simplifiers) s->maxRounds = value;
}
void PortfolioSolver::setUsePreprocessing(bool value) {
  for (Simplifier* s : simplifiers) s->usePreprocessing = value;
}
void PortfolioSolver::setUseInprocessing(bool value) {
  for (Simplifier* s : simplifiers) s->useInprocessing = value;
}
void PortfolioSolver::setVerbosity(uint32_t value) {
  for (Simplifier* s : simplifiers) s->verbosity = value;
}

}  // namespace pelun
