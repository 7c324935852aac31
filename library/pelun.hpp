// pelun as a library: an incremental weighted MaxSAT solver for programs that
// build their formula themselves and solve it again and again.
//
// A MaxSat object holds hard clauses and a weighted objective over literals
// in DIMACS numbering (variable v is the literal v, its negation -v; 0 is no
// literal). solve() finds a model of the hard clauses (and of the literals
// assumed for that call) of least cost. Between calls, hard clauses and soft
// clauses may be added and soft weights changed; every call answers as a
// fresh solve of what has been added so far would.
//
// What a later call keeps: the search engine itself, with the hard clauses,
// the clauses it learnt, the counters earlier searches built over cores and
// the groups of exclusive soft literals. All of them are implied by the
// hard clauses or define variables of their own, so they stay true when
// clauses are added or weights change (see library/maxsat.cpp). And the
// last search's cores and groups themselves: before its first search for a
// core, a call takes again every one whose literals are all still soft
// (with the call's weights, reusing the counters built for them), so its
// lower bound starts where the last search left it without search
// (startingLowerBound). Cores over a literal that is no longer soft (weight
// set to 0, or an assumption of the earlier call) are dropped, and so are
// those built on them. What a search learns about one objective (its
// bounds, which soft literals could be made hard) is dropped at the end of
// the call. When earlier searches' counters have grown large against the
// formula, a call first builds the engine afresh from the formula
// (setRebuildFactor), and the cores are taken again there with counters
// built anew.
//
// Errors of the caller (literal 0, a weight of 0 given to addSoft, a weight
// sum that overflows, an unreadable file) throw std::invalid_argument or
// std::runtime_error and leave the object as it was.
//
// Not thread-safe: one thread at a time may use an object; distinct objects
// may be used from distinct threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pelun {

// Costs are sums of 64-bit weights and may pass 2^64.
__extension__ typedef unsigned __int128 Cost;

// Limits of one solve call; a call with none runs until it has an answer.
struct SolveLimits {
  // Not an aggregate: solve({literals}) must mean assumptions.
  SolveLimits() {}
  double seconds = 0;      // wall-clock seconds of the call; 0: none
  uint64_t conflicts = 0;  // conflicts of the search engine in the call; 0: none
  // Polled every few milliseconds from a thread of the library while the
  // call runs; true stops the search. Null: never.
  std::function<bool()> terminate;
  // The last call of this object: the search may then also bound the
  // objective from above, make soft literals hard and take turns with the
  // hitting-set search over a 0-1 program solver (pelun's whole search, as
  // the program runs it), which is faster on many formulas, on covering
  // problems by far, but leaves the engine fit for this objective only. Afterwards
  // every change and every solve throws std::logic_error.
  bool final = false;
};

class MaxSat {
 public:
  enum class Status {
    Interrupted = 0,     // stopped by a limit before any model of the hard clauses was found
    Satisfiable = 10,    // stopped by a limit: model() is the best model found, not proven optimal
    Unsatisfiable = 20,  // no model of the hard clauses and the call's assumptions
    Optimum = 30,        // model() is optimal; cost() == lowerBound()
  };

  using Limits = SolveLimits;

  MaxSat();
  ~MaxSat();
  MaxSat(MaxSat&&) noexcept;
  MaxSat& operator=(MaxSat&&) noexcept;
  MaxSat(const MaxSat&) = delete;
  MaxSat& operator=(const MaxSat&) = delete;

  // Reads a WCNF file (either dialect, possibly compressed) as its hard
  // and soft clauses, with the variables of the file.
  static MaxSat fromFile(const std::string& path);

  // --- the formula ---
  void addHard(const std::vector<int32_t>& clause);
  // A soft clause: cost `weight` (> 0) when no literal of it is true. A unit
  // soft clause on a literal that is already soft adds to its weight.
  void addSoft(const std::vector<int32_t>& clause, uint64_t weight = 1);
  // The objective pays `weight` when `literal` is TRUE (the evaluations'
  // incremental interface counts it this way). Sets the weight, replacing an
  // earlier one of the same literal; 0 takes the literal out of the objective.
  void setSoftLiteral(int32_t literal, uint64_t weight);
  // Assumed true in the next solve() only.
  void assume(int32_t literal);

  // --- solving ---
  Status solve(const Limits& limits = Limits());
  Status solve(const std::vector<int32_t>& assumptions, const Limits& limits = Limits());

  // --- the kept engine ---
  // Every search leaves its counters (and their variables) in the kept
  // engine, and every later search must assign them again; on some formulas
  // that costs more than the kept learnt clauses save. Once those variables
  // outnumber the caller's own (its variables and one per soft clause longer
  // than one literal), calls on a kept engine may spend on average `factor`
  // times the work of a call on a fresh engine (default 2); a call that
  // spends more is finished on an engine built afresh from the formula,
  // keeping only what the old one had fixed on the caller's variables, and
  // the next calls run on fresh engines before keeping one is tried again.
  // 0: afresh before every call that follows a search which added
  // variables. Answers do not depend on it, only the time calls take.
  void setRebuildFactor(double factor);
  // How often the engine has been built afresh so far.
  uint64_t rebuilds() const;

  // --- after a call answered Satisfiable or Optimum ---
  Cost cost() const;        // of model()
  Cost lowerBound() const;  // proven for the last call; equals cost() at Optimum
  // The lower bound the last call had before its first search for a core:
  // what the cores of earlier calls gave it, taken over without search, plus
  // what every model pays (0 when the call ended before it got there).
  Cost startingLowerBound() const;
  // The literal's value in the model: the literal itself if true, its
  // negation if false, 0 for a variable the formula never mentioned.
  int32_t value(int32_t literal) const;
  // Per variable 1..maxVariable(), v or -v (false for variables never mentioned).
  std::vector<int32_t> model() const;
  Status status() const;

  // The largest variable mentioned so far.
  int32_t maxVariable() const;

  struct State;

 private:
  explicit MaxSat(std::unique_ptr<State> state);
  std::unique_ptr<State> state;
};

// Decimal digits of a cost.
std::string toString(Cost cost);

}  // namespace pelun
