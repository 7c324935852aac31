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
  const uint32_t v = engines[0]->maxVariable + 1;
  for (SearchEngine* e : engines) e->setMaxVariable(v);
  return v;
}

void PortfolioSolver::setDontTouch(uint32_t variable, bool flag) {
  for (Simplifier* s : simplifiers) {
    if (s->dontTouch.size() <= s->engine.maxVariable) s->resizeVariableArrays();
    s->dontTouch[variable] = flag ? 1 : 0;
  }
}

bool PortfolioSolver::addClause(Clause& clause) {
  if (!engines[0]->addClause(clause)) return false;
  if (clause.empty()) return true;
  return distributeClause(clause);
}

bool PortfolioSolver::addSoftClause(Clause& clause, Weight weight) {
  SoftClauseRecord record;
  record.trigger = var(clause[0]);
  record.weight = weight;
  record.literals = new Literal[clause.size()];
  for (size_t i = 1; i < clause.size(); ++i) record.literals[i - 1] = clause[i];
  record.literals[clause.size() - 1] = 0;
  softClauses.push_back(record);
  return addClause(clause);
}

bool PortfolioSolver::addSoftLiteral(Literal literal, Weight weight) {
  SoftClauseRecord record;
  record.weight = weight;
  record.literals = new Literal[2]{literal, 0};
  softClauses.push_back(record);
  return true;
}

const Model& PortfolioSolver::model() const { return engines[winner]->model; }

const std::vector<Literal>& PortfolioSolver::failedAssumptions() const { return engines[winner]->failedAssumptions; }

namespace {

// A soft clause holds when its trigger is false (the clause itself is then
// enforced) or one of its own literals is true.
bool holds(const SoftClauseRecord& r, const Model& m) {
  if (r.trigger != 0 && m[r.trigger] != positive(r.trigger)) return true;
  for (const Literal* l = r.literals; *l != 0; ++l)
    if (var(*l) < m.size() && m[var(*l)] == *l) return true;
  return false;
}

}  // namespace

uint32_t PortfolioSolver::countSatisfiedSoftClauses(const Model& m) const {
  uint32_t count = 0;
  for (const SoftClauseRecord& r : softClauses)
    if (holds(r, m)) ++count;
  return count;
}

Cost PortfolioSolver::violatedWeight(const Model& m) const {
  Cost cost = 0;
  for (const SoftClauseRecord& r : softClauses)
    if (!holds(r, m)) cost += r.weight;
  return cost;
}

bool PortfolioSolver::probeAssumptions(const std::vector<Literal>& literals) {
  winner = 0;
  SearchEngine& e = *engines[0];
  for (uint32_t v = 1; v <= e.maxVariable; ++v) e.model[v] = 0;
  if (e.unsatisfiable) return false;
  if (e.maxVariable == 0) return true;
  if (!e.assume(literals)) return false;
  for (uint32_t i = 1; i < e.trailSize; ++i) e.model[var(e.trail[i])] = e.trail[i];
  if (e.decisionLevel > 0) e.backtrack(0);
  return true;
}

}  // namespace pelun
