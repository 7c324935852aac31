// ClauseSink: what a producer of clauses (the WCNF reader, the sorting
// network) needs of whatever takes them in.
//
// The portfolio (front/portfolio_solver.hpp) is the sink of the programs;
// a test can record the calls instead and look at them without building a
// solver. The interface lives with the engine's vocabulary so that every
// layer can both produce into it and implement it.
#pragma once

#include <cstdint>

#include "engine/cost.hpp"
#include "engine/types.hpp"

namespace pelun {

class ClauseSink {
 public:
  virtual ~ClauseSink() = default;

  // Variables 1..v exist from now on; v is never below maxVariable().
  virtual void setMaxVariable(uint32_t v) = 0;
  // The largest variable that exists.
  virtual uint32_t maxVariable() const = 0;
  // A fresh variable, one above the largest; it exists from now on.
  virtual uint32_t newVariable() = 0;
  // Protects the variable from simplification (or lifts the protection).
  virtual void setDontTouch(uint32_t variable, bool flag) = 0;
  // A hard clause. False when the formula became unsatisfiable with it (an
  // empty clause always does); the sink may rewrite `clause`.
  virtual bool addClause(Clause& clause) = 0;
  // A soft clause: `clause` starts with its trigger, then its own literals.
  // It is added as a hard clause, and its weight and literals are kept for
  // the cost of a model. False as for addClause.
  virtual bool addSoftClause(Clause& clause, Weight weight) = 0;
  // A unit soft clause kept as its literal alone: no trigger, no clause.
  virtual bool addSoftLiteral(Literal literal, Weight weight) = 0;
  // A hint while a clause is being read: `literal` will be in it. A sink
  // may start fetching what the clause will touch; nothing changes.
  virtual void expectLiteral(Literal) {}
};

}  // namespace pelun
