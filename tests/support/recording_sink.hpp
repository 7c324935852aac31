// A clause sink that only records what it is handed: the reader's tests look
// at exactly what the reader produces, with no solver behind it (which would
// sort, merge and drop clauses on its own).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/clause_sink.hpp"
#include "tests/support/test_support.hpp"

namespace pelun::test {

class RecordingSink : public ClauseSink {
 public:
  struct SoftRecord {
    uint32_t trigger = 0;  // 0: a soft literal
    DimacsClause literals;
    Weight weight = 0;
  };

  void setMaxVariable(uint32_t v) override { maxVariable_ = std::max(maxVariable_, v); }
  uint32_t maxVariable() const override { return maxVariable_; }
  uint32_t newVariable() override { return ++maxVariable_; }
  void setDontTouch(uint32_t variable, bool flag) override {
    if (dontTouch_.size() <= variable) dontTouch_.resize(variable + 1, 0);
    dontTouch_[variable] = flag ? 1 : 0;
  }

  // A solver refuses an empty clause; the recorder also refuses a unit
  // clause whose negation it was given as a unit, the plainest
  // contradiction, so that a test can see reading stop there.
  bool addClause(Clause& clause) override {
    clauses_.push_back(dimacsOf(clause));
    if (clause.empty()) return false;
    if (clause.size() == 1) {
      if (std::find(units_.begin(), units_.end(), clause[0] ^ 1u) != units_.end()) return false;
      units_.push_back(clause[0]);
    }
    return true;
  }
  bool addSoftClause(Clause& clause, Weight weight) override {
    SoftRecord record{var(clause[0]), dimacsOf(clause), weight};
    record.literals.erase(record.literals.begin());
    soft_.push_back(record);
    return addClause(clause);
  }
  bool addSoftLiteral(Literal literal, Weight weight) override {
    soft_.push_back({0, {int(dimacs(literal))}, weight});
    return true;
  }

  // Every clause handed over, as given (a soft clause with its trigger),
  // each sorted, and the list sorted.
  std::vector<DimacsClause> sortedClauses() const {
    std::vector<DimacsClause> sorted = clauses_;
    for (DimacsClause& c : sorted) std::sort(c.begin(), c.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }
  const std::vector<SoftRecord>& soft() const { return soft_; }
  // The variables marked don't-touch, ascending.
  std::vector<uint32_t> dontTouch() const {
    std::vector<uint32_t> marked;
    for (uint32_t v = 0; v < dontTouch_.size(); ++v)
      if (dontTouch_[v]) marked.push_back(v);
    return marked;
  }

 private:
  static DimacsClause dimacsOf(const Clause& clause) {
    DimacsClause d;
    for (Literal l : clause) d.push_back(int(dimacs(l)));
    return d;
  }

  uint32_t maxVariable_ = 0;
  std::vector<DimacsClause> clauses_;
  std::vector<Literal> units_;
  std::vector<SoftRecord> soft_;
  std::vector<uint8_t> dontTouch_;
};

}  // namespace pelun::test
