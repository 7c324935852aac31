// Weighted local search: flips variables of a complete assignment to lower
// the weight of the violated soft clauses while the hard clauses hold.
//
// It proves nothing, but on formulas whose cores are large and hard to
// find (random weighted MaxSAT is the usual example) it finds far better
// models in a second than the core and linear phases do in a minute, and
// those models then guide the complete search's decisions.
//
// The scheme is the clause-weighting search of the SATLike family: every
// clause has a dynamic weight, a variable's score is the dynamic weight it
// would satisfy minus the weight it would break, and the search flips the
// best of a few sampled variables with a positive score; at a local optimum
// it raises the weights of the violated clauses (hard ones by more, soft
// ones in proportion to their weight and only up to a limit) and flips the
// best variable of a random violated clause. The best assignment that
// satisfies every hard clause is kept, by its true cost.
//
// local_search.cpp also holds CoreBoostedSearch::improveByLocalSearch,
// which hands it the formula and takes its model back.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "engine/cost.hpp"
#include "engine/types.hpp"

namespace pelun {

class LocalSearch {
 public:
  explicit LocalSearch(uint32_t variables);

  // Clauses over variables 1..variables, literals as the engine writes them.
  void addHard(const Literal* literals, size_t size);
  void addSoft(const Literal* literals, size_t size, Weight weight);

  // Searches from `start` (indexed by variable, positive(v) or negative(v);
  // variables without a value start false) for at most `flips` flips,
  // stopping early after `patience` flips or `quietWork` work without a
  // better assignment, or once it has done `maxWork` work in all (work:
  // literals and violated clauses visited; a flip visits the clauses of
  // the flipped variable, a local optimum every violated clause).
  // True when it found an assignment satisfying every hard clause whose
  // cost is below `bound`: the best one is then in `best` (every variable
  // 1..variables set) and its cost in `bestCost`.
  bool run(const Model& start, uint64_t flips, uint64_t patience, uint64_t quietWork, uint64_t maxWork, Cost bound,
           Model& best, Cost& bestCost);

  // The budget of a run from the settings of the search that starts it
  // (CoreBoostedSettings' localSearch* fields say why these): a small
  // formula gives up sooner, since it reaches its good assignments in fewer
  // flips and a run of tiny instances should not wait on it, and the search
  // goes on only while it gains, for work in proportion to the formula's
  // size without a better model. Call after the clauses are added.
  struct Budget {
    uint64_t flips, patience, quietWork, maxWork;
  };
  Budget budget(uint64_t flips, uint64_t work, uint64_t patience, uint64_t quietWorkPerLiteral,
                uint64_t quietWorkFloor) const;

  size_t clauseCount() const { return clauses.size(); }
  size_t literalCount() const { return literals.size(); }

  uint64_t flipsDone = 0;
  uint64_t work = 0;

 private:
  struct ClauseInfo {
    uint32_t begin = 0, size = 0;
    uint32_t satisfied = 0;  // true literals
    uint32_t critical = 0;   // with one true literal: its variable
    int64_t weight = 0;      // dynamic
    int64_t base = 0;        // soft: the step its dynamic weight grows by
    Weight cost = 0;         // soft: its true weight; 0 for a hard clause
    bool hard = true;
  };

  void add(const Literal* literals, size_t size, bool hard, Weight weight);
  void build();
  void initialise(const Model& start);
  void flip(uint32_t v);
  void makeUnsatisfied(uint32_t c);
  void makeSatisfied(uint32_t c);
  void updateGood(uint32_t v);
  void raiseWeights();
  uint32_t pickFromClause(uint32_t c);

  uint32_t variables;
  std::vector<Literal> literals;
  std::vector<ClauseInfo> clauses;
  Cost constantCost = 0;  // soft clauses without literals, violated in every assignment
  bool built = false;

  // Occurrences per literal, compressed: occurrences[occurrenceStart[l] ..
  // occurrenceStart[l + 1]) are the clauses holding l.
  std::vector<uint32_t> occurrenceStart;
  std::vector<uint32_t> occurrences;

  std::vector<uint8_t> value;  // per variable: 1 true
  std::vector<int64_t> score;
  std::vector<uint64_t> lastFlip;
  std::vector<uint32_t> goodIndex;  // position in `good` + 1, 0 when absent
  std::vector<uint32_t> good;       // variables with a positive score
  std::vector<uint32_t> unsatIndex;  // per clause: position in `unsatisfied` + 1
  std::vector<uint32_t> unsatisfied;
  uint32_t hardUnsatisfied = 0;
  Cost softCost = 0;
  uint64_t step = 0;
  std::mt19937_64 random{20261216};
};

}  // namespace pelun
