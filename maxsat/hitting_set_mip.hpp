// The hitting-set search's optimisation back end: a 0-1 program over one
// column per soft clause (1: the clause is violated) and, where the
// formula's own clauses are copied in, a column per other variable, with
// rows that each ask for at least one of their terms. Costs are the soft
// clauses' weights, exact in a double (the search gives weights summing
// below 2^40 only).
//
// Two answers are asked of it: the linear relaxation (a lower bound, and
// reduced costs that show which columns any cheap solution leaves at 0 or
// 1), and an optimal integer solution below a cutoff, the minimum-cost
// hitting set. Both come from COIN-OR: Clp keeps the rows and re-solves the
// relaxation from the last basis as rows arrive; each integer solve hands a
// copy to Cbc's branch-and-bound with its preprocessing, as its
// command-line program runs them (without cuts and primal heuristics, see
// hitting_set_mip.cpp), silenced, single-threaded and without a signal
// handler of its own, so that SIGTERM and SIGINT stay the program's.
//
// This file is the only place that sees COIN-OR's headers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelun {

// One term of a row: a column's value, or one minus it.
struct MipTerm {
  uint32_t column;
  bool complemented;
};

class HittingSetMip {
 public:
  HittingSetMip();
  ~HittingSetMip();
  HittingSetMip(const HittingSetMip&) = delete;
  HittingSetMip& operator=(const HittingSetMip&) = delete;

  // A 0-1 column of this cost; returns its index (0, 1, ... in order).
  uint32_t addColumn(double cost);
  // The sum of the terms is at least 1. Repeated columns are merged; a row
  // with a column and its complement always holds and is left out.
  void addRow(const std::vector<MipTerm>& terms);
  // The same for many at once: the solver resizes its arrays on every
  // addition, so one at a time, a program of n columns or rows takes time
  // in n^2 to build (minutes at 64,000 columns and 280,000 rows). Returns
  // the first new column's index.
  uint32_t addColumns(const std::vector<double>& costs);
  void addRows(const std::vector<std::vector<MipTerm>>& rows);
  // Every later solution has this value in the column.
  void fixColumn(uint32_t column, bool value);
  uint32_t columnCount() const;
  uint32_t rowCount() const;

  struct Relaxation {
    double value = 0;                  // the optimum of the relaxation
    std::vector<double> reducedCosts;  // per column
    std::vector<double> values;        // per column
  };
  // False when the relaxation is infeasible (no 0-1 solution either) or
  // could not be solved.
  bool solveRelaxation(Relaxation& relaxation);

  enum class Status {
    Optimal,          // `solution` is a cheapest solution below the cutoff
    NoneBelowCutoff,  // every solution costs at least the cutoff
    Stopped,          // the time or `stop` ended it; `solution` may be empty
  };
  struct Result {
    Status status = Status::Stopped;
    std::vector<uint8_t> solution;  // per column, 0 or 1; empty when none was found
    double bound = 0;               // no solution below the cutoff costs less
  };
  // A cheapest solution of cost below `cutoff`, within `seconds` (0: no
  // limit); `stop` is asked at every node of the branch-and-bound tree and
  // ends the solve when it answers true. A solution that breaks a row or a
  // fixing (which Cbc's tolerances could let through) is not returned.
  Result solve(double cutoff, double seconds, const std::function<bool()>& stop);

  // The same solve of the program as it is now (rows added later do not
  // count), taken in turns with the caller: it runs in a child process
  // while the caller waits, and is stopped wherever it is when asked, to go
  // on from there at the next run(). Only one of the two ever runs, so the
  // solve costs no more than one core. The child never prints and ignores
  // SIGTERM and SIGINT, which stay the caller's; it ends with the solve,
  // with this object, or with the thread that started it. (Where no
  // process can be started, the solve runs on the caller's thread and a
  // pause, seen at a node of its tree, ends it without an answer.)
  class Solve {
   public:
    ~Solve();  // ends a solve that has not finished
    Solve(const Solve&) = delete;
    Solve& operator=(const Solve&) = delete;
    // Runs the solve until it finishes (true) or `pause`, asked every few
    // milliseconds, answers true (false; the solve waits for the next run).
    bool run(const std::function<bool()>& pause);
    const Result& result() const;
    // The bound the solve's root proved (preprocessing and its probing
    // included), once the solve has gone past its root; an estimate for
    // the choice between the searches, not a proven bound: the root's
    // program is the preprocessed one.
    std::optional<double> rootBound() const;

   private:
    friend class HittingSetMip;
    struct Child;
    Solve(const HittingSetMip& program, double cutoff);
    std::unique_ptr<Child> child;
  };
  std::unique_ptr<Solve> startSolve(double cutoff) const;

 private:
  struct State;
  std::unique_ptr<State> state;
};

}  // namespace pelun
