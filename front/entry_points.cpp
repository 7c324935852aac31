// Entry points that keep every engine and Simplifier of the portfolio in
// step: the same variables everywhere, every clause in every engine, every
// don't-touch mark in every Simplifier.
#include "front/portfolio_solver.hpp"

namespace pelun {

void PortfolioSolver::setMaxVariable(uint32_t v) {
  for (SearchEngine* e : engines) e->setMaxVariable(v);
}

uint32_t PortfolioSolver::maxVariable() const { return engines[0]->maxVariable; }

uint32_t PortfolioSolver::newVariable() {
  // Engine 0 speaks for all, since they hold the same variables; from maxVariable 0 the first new
  // one is 1.
  const uint32_t v = engines[0]->maxVariable + 1;
  for (SearchEngine* e : engines) e->setMaxVariable(v);
  return v;
}

void PortfolioSolver::setDontTouch(uint32_t variable, bool flag) {
  for (Simplifier* s : simplifiers) {
    // Indexed by variable number, so maxVariable + 1 entries are needed: with 5 variables a size
    // of 5 lacks index 5.
    if (s->dontTouch.size() <= s->engine.maxVariable) s->resizeVariableArrays();
    s->dontTouch[variable] = flag ? 1 : 0;
  }
}

bool PortfolioSolver::addClause(Clause& clause) {
  // Copied before engine 0 normalises the clause in place; a clause it then rejects stays in the
  // log.
  if (clauseLog != nullptr) clauseLog->push_back(clause);
  if (!engines[0]->addClause(clause)) return false;
  if (clause.empty()) return true;
  return distributeClause(clause);
}

void PortfolioSolver::expectLiteral(Literal literal) { engines[0]->prefetchClauseEntry(&literal, 1); }

bool PortfolioSolver::addSoftClause(Clause& clause, Weight weight) {
  // Recorded before addClause, which may rewrite the clause, while the trigger still stands first.
  softClauses.addWithTrigger(clause, weight);
  return addClause(clause);
}

bool PortfolioSolver::addSoftLiteral(Literal literal, Weight weight) {
  softClauses.addLiteral(literal, weight);
  return true;
}

const Model& PortfolioSolver::model() const { return engines[winner]->model; }

const std::vector<Literal>& PortfolioSolver::failedAssumptions() const { return engines[winner]->failedAssumptions; }

uint32_t PortfolioSolver::countSatisfiedSoftClauses(const Model& m) const { return softClauses.countSatisfied(m); }

Cost PortfolioSolver::violatedWeight(const Model& m) const { return softClauses.violatedWeight(m); }

bool PortfolioSolver::probeAssumptions(const std::vector<Literal>& literals) {
  winner = 0;
  SearchEngine& e = *engines[0];
  // Cleared ahead of the early returns, so a failed probe leaves 0 everywhere instead of an
  // earlier model.
  for (uint32_t v = 1; v <= e.maxVariable; ++v) e.model[v] = 0;
  if (e.unsatisfiable) return false;
  if (e.maxVariable == 0) return true;
  if (!e.assume(literals)) return false;
  // Trail entries start at index 1. They are read before the backtrack takes the assumed literals
  // off again.
  for (uint32_t i = 1; i < e.trailSize; ++i) e.model[var(e.trail[i])] = e.trail[i];
  if (e.decisionLevel > 0) e.backtrack(0);
  return true;
}

}  // namespace pelun
