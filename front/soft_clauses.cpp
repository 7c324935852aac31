// The soft clauses' records and the cost of a model.
#include "front/soft_clauses.hpp"

#include <cassert>

namespace pelun {

bool SoftClauseRecord::holds(const Model& m) const {
  // A record with trigger 0 skips this test and rests on its literals alone.
  if (trigger != 0 && m[trigger] != positive(trigger)) return true;
  // A literal whose variable lies beyond the model's end counts as not true.
  for (const Literal l : literals)
    if (var(l) < m.size() && m[var(l)] == l) return true;
  return false;
}

// For a positive t, the clause {t, a, b} becomes trigger var(t) with the literals a and b; {t}
// alone leaves no literals, and that record holds only in models where t is not true.
void SoftClauses::addWithTrigger(const Clause& clause, Weight weight) {
  assert(!clause.empty() && clause[0] != 0);
  SoftClauseRecord record;
  record.trigger = var(clause[0]);
  record.weight = weight;
  record.literals.assign(clause.begin() + 1, clause.end());
  records_.push_back(std::move(record));
}

void SoftClauses::addLiteral(Literal literal, Weight weight) {
  assert(literal != 0);
  SoftClauseRecord record;
  record.weight = weight;
  record.literals.push_back(literal);
  records_.push_back(std::move(record));
}

uint32_t SoftClauses::countSatisfied(const Model& m) const {
  uint32_t count = 0;
  for (const SoftClauseRecord& r : records_)
    if (r.holds(m)) ++count;
  return count;
}

Cost SoftClauses::violatedWeight(const Model& m) const {
  Cost cost = 0;
  for (const SoftClauseRecord& r : records_)
    if (!r.holds(m)) cost += r.weight;
  return cost;
}

}  // namespace pelun
