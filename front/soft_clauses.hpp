// The soft clauses' records: what the cost of a model is read from.
//
// Every soft clause has one record, in the order the clauses were added: its
// trigger (0 for a unit soft clause searched through its own literal), its
// own literals and its weight. A clause holds in a model when its trigger is
// false there (the clause itself is then enforced) or one of its literals is
// true.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/cost.hpp"
#include "engine/types.hpp"

namespace pelun {

struct SoftClauseRecord {
  uint32_t trigger = 0;
  std::vector<Literal> literals;
  Weight weight = 1;

  bool holds(const Model& model) const;
};

class SoftClauses {
 public:
  // A soft clause given as its trigger followed by its own literals.
  void addWithTrigger(const Clause& clause, Weight weight);
  // A unit soft clause without trigger.
  void addLiteral(Literal literal, Weight weight);
  void add(SoftClauseRecord record) { records_.push_back(std::move(record)); }
  void clear() { records_.clear(); }

  size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  const SoftClauseRecord& operator[](size_t i) const { return records_[i]; }
  // Iteration gives the records in order; a weight may be rewritten (the
  // programs divide all weights by their common divisor), nothing else.
  std::vector<SoftClauseRecord>::iterator begin() { return records_.begin(); }
  std::vector<SoftClauseRecord>::iterator end() { return records_.end(); }
  std::vector<SoftClauseRecord>::const_iterator begin() const { return records_.begin(); }
  std::vector<SoftClauseRecord>::const_iterator end() const { return records_.end(); }

  uint32_t countSatisfied(const Model& model) const;
  // The total weight of the soft clauses `model` violates.
  Cost violatedWeight(const Model& model) const;

 private:
  std::vector<SoftClauseRecord> records_;
};

}  // namespace pelun
