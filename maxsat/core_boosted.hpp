// Core-boosted search: lower bounds from unsatisfiable cores first, then a
// model-improving linear search over what the cores leave of the objective.
// It minimises the number of violated soft clauses, or with weights their
// total weight.
//
// The search state is shared by its two phases, which live in their own
// files: core_guided.cpp (cores, their minimisation and relaxation by
// totalizers, with at_most_one.cpp for groups of exclusive soft literals)
// and objective_search.cpp (the bounded linear search); with weights also
// stratification.cpp (heavy soft clauses first, hardening) and
// weighted_objective_search.cpp (the linear search over weights);
// core_boosted.cpp schedules them and holds the bounds.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/cost.hpp"
#include "front/portfolio_solver.hpp"
#include "maxsat/core_record.hpp"
#include "maxsat/model_observer.hpp"
#include "maxsat/search_bounds.hpp"
#include "maxsat/totalizer.hpp"

namespace pelun {

// Every budget counts conflicts of one search call (0 = no limit).
struct CoreBoostedSettings {
  // The first search decides the triggers first (soft clauses satisfied where
  // possible) for at most this long, then looks for any model.
  uint64_t firstModelBudget = 10000;
  // A core search that needs more conflicts than this counts as a stall of
  // the core phase, which hands over to the linear search.
  uint64_t coreBudget = 100000;
  // Per search of the linear phase before it hands back to the core phase.
  uint64_t linearBudget = 100000;
  // Both budgets grow by this factor after every round of the two phases,
  // so that in the end one of them runs to completion.
  double budgetGrowth = 2.0;
  // Before the first core search, and again when the root level has grown,
  // replace groups of soft literals of which at most one can hold (found by
  // propagating each soft literal, within this many propagated literals in
  // all passes together).
  // One pass propagates at most `atMostOneWorkPerVariable` literals per
  // variable of the formula (at least `atMostOneWorkFloor`), and beyond
  // that `atMostOneWorkPerExclusion` for every exclusion it has found: the
  // work follows the formula's size and what it gains, not the product of
  // soft literals and what each propagates (on the 64,000 soft literals of
  // a whole Debian archive, 1.4 s for groups that the first propagation
  // sweep then found in 13 ms).
  bool atMostOne = true;
  uint64_t atMostOneWork = 20000000;
  uint64_t atMostOneWorkPerVariable = 16;
  uint64_t atMostOneWorkFloor = 1000000;
  uint64_t atMostOneWorkPerExclusion = 1000;
  // Pairs that propagation leaves open are then settled by short searches
  // under the two literals (each within `atMostOneConfirmBudget`
  // conflicts; all of them, in all passes, within this many propagated
  // literals), on at most `atMostOneConfirmLimit` soft literals: the pairs
  // grow with the square of their number. The searches of all passes
  // together propagate at most `atMostOneConfirmWorkPerVariable` literals
  // per variable (at least `atMostOneConfirmWorkFloor`), and
  // `atMostOneConfirmWorkPerExclusion` more for every pair they prove
  // exclusive: most searches end in a model,
  // which costs a whole assignment, and on formulas whose exclusions
  // propagation already finds they proved 0 to 3 pairs in 5 million
  // propagated literals, four times the work of the rest of the search
  // (satellite scheduling 1.7 s -> 0.6 s).
  uint64_t atMostOneConfirmWork = 5000000;
  uint64_t atMostOneConfirmWorkPerVariable = 32;
  uint64_t atMostOneConfirmWorkFloor = 50000;
  uint64_t atMostOneConfirmWorkPerExclusion = 1000;
  uint64_t atMostOneConfirmBudget = 50;
  uint32_t atMostOneConfirmLimit = 1000;
  // Branch-and-bound nodes of the clique search that forms the groups.
  uint64_t atMostOneCliqueNodes = 20000000;
  // Before each round of core searches, collect the cores that unit
  // propagation over the assumptions exposes without search.
  bool propagationSweep = true;
  // A sweep takes the trail back to a core's earliest assumption only
  // while it has taken back at most `sweepWorkPerVariable` literals per
  // variable of the formula (within `sweepWorkFloor` and
  // `sweepWorkCeiling`), and stops at twice that much propagation: going
  // back for every core, its work would grow with the product of soft
  // literals and cores (see propagationSweep in core_guided.cpp).
  uint64_t sweepWorkPerVariable = 64;
  uint64_t sweepWorkFloor = 1000000;
  uint64_t sweepWorkCeiling = 20000000;
  // Find cores, set their literals aside and relax them together only when
  // the remaining assumptions are satisfiable (disjoint cores first).
  bool disjointCores = true;
  // Re-solve a core on its own while that makes it smaller, at most so often.
  uint32_t trimRounds = 3;
  // Try to drop each literal of a core, with this budget per trial and this
  // many conflicts in all per core (cores above the size limit are not
  // minimised literal by literal) ...
  uint64_t minimisationBudget = 1000;
  uint64_t minimisationTotal = 50000;
  // ... and stop once they have propagated more literals than finding the
  // core did, or than this floor. Cores that the searches find at once
  // (within a few hundred propagated literals) get the floor: with 10^6
  // on satellite02ac (2,000 variables, 31,000 clauses) minimising them
  // took the core phase past its first time slice, and with the hitting
  // sets' turns it then let in the search took 2.9 s (6,600 searches);
  // with 10^5 the cores prove the optimum in 0.48 s (400 searches), within
  // the first slice. Random max-2-SAT and max-3-SAT of the development
  // families, whose cores come the same way, took as long with either
  // floor (21.1 s against 20.6 s over 14 files, 13.1 s against 13.9 s
  // over 6).
  uint64_t minimisationWorkFloor = 100000;
  uint32_t minimisationSizeLimit = 4000;
  // The last `minimisationModels` models of the searches are kept while
  // the clauses only grow by definitions of new variables (counters,
  // groups), which every such model extends to: a core literal that one of
  // them makes the only one not true cannot be dropped, since the core
  // without it holds there, and its trial needs no search. Most trials end
  // in such a model, which costs a whole assignment: on mpe
  // random-net-180-1 (1,423 soft clauses) 11,800 trials were settled so,
  // 13,600 searches -> 5,400 and 1.01 s -> 0.50 s CPU (its core phase then
  // ends within its first time slice, where it took 2.8 s with the
  // hitting sets' turns); spot5 414 0.092 s -> 0.057 s.
  uint32_t minimisationModels = 64;
  // After a core search's core is minimised, search the same assumptions
  // again, shuffled, up to this many times (each within
  // `reextractionBudget` conflicts), and keep the smallest core; all of
  // them together within `reextractionShare` times the propagation work of
  // the search that found the first core, or of `reextractionWorkFloor`
  // where that was less. Twenty, not three: on random
  // max-2-SAT the last cores before the optimum are found only when the
  // earlier ones were small, and with three tries max2sat-03..06 of the
  // development families took 13 s to over 30 s against 3 to 12 s; more
  // than twenty, or going on while tries keep finding smaller cores, was
  // no better there.
  // The tries must keep paying, though: while fewer than
  // `reextractionYield` of all tries so far found a smaller core, a core
  // gets that many fewer in proportion (at least one). Random max-2-SAT
  // gains on about one try in eight; on satellite scheduling one in ninety,
  // where the tries took three quarters of the search's time.
  // The floor lets cores that the search found at once try too, and it is
  // what most tries run on; random max-2-SAT needs it (with a floor of
  // 10,000, max2sat-03 of the development families took 5.3 s against
  // 1.3 s). Its cores have six literals or more; a core of three can lose
  // one at most, and on small satellite scheduling formulas (spot5 414,
  // 860 variables) most cores have three or four literals, of which one
  // in six ever shrank, while the tries took about two thirds of the
  // search's time. So the floor is in full only for cores of at least
  // `reextractionFullFloorSize` literals, and below that in proportion to
  // the square of what a core can lose (the literals above two), as both
  // the chance of a smaller core and what it saves shrink with it: a
  // sixteenth for three literals, a quarter for four. spot5 414 0.18 s ->
  // 0.10 s; cores of six or more are re-extracted exactly as before.
  uint32_t coreReextractions = 20;
  double reextractionYield = 0.03;
  uint64_t reextractionBudget = 1000;
  double reextractionShare = 0.5;
  uint64_t reextractionWorkFloor = 100000;
  uint32_t reextractionFullFloorSize = 6;
  // Each re-extracted core is minimised by propagation before it is
  // compared; one then below `reextractionMinimisationRange` times the
  // size of the core it competes with is also minimised literal by literal
  // with this many conflicts per trial (0: never), within the same share of
  // work. Over the seven hardest development families and hamming6-4 of
  // the real set, minimising every candidate this way made some searches
  // four times slower; only those near the core's size, none.
  uint64_t reextractionMinimisationBudget = 10;
  double reextractionMinimisationRange = 1.2;
  // After relaxing a core, raise its counter's bound while the hard clauses
  // alone refute it. An attempt that fails is a whole satisfiable search,
  // which on a large formula costs a full assignment: after
  // `exhaustionTrial` attempts, exhaustion goes on only while at least one
  // in `exhaustionYield` of them has raised a bound.
  bool exhaustCores = true;
  uint64_t exhaustionBudget = 1000;
  uint32_t exhaustionTrial = 16;
  uint32_t exhaustionYield = 8;
  // The linear phase is skipped while its counter would need more clauses.
  // With weights, the counter counts the weights divided by the smallest
  // power of two that keeps it within this size (see
  // weighted_objective_search.cpp).
  uint64_t maxObjectiveClauses = 30000000;
  // With weights, the linear phase starts at the coarsest resolution whose
  // count stays above this (weighted_objective_search.cpp).
  uint64_t linearCoarseCut = 64;
  // After the first model, a local search from it (maxsat/local_search.hpp)
  // for at most this many flips and this much work (literals and clauses
  // visited, about a second), ending after `localSearchPatience` flips
  // (fewer on small formulas: 200 per clause, at least 10000) without a
  // better model. Weighted or not: on random max-2-SAT and max-3-SAT it
  // reaches in a fraction of a second costs that the linear phase does not
  // reach in 30 s, and the cores then have a tight upper bound to meet.
  // Without weights only up to `localSearchUnweightedClauses` stored
  // clauses: on a random formula of 2·10^6 clauses its copy of the formula
  // took 4.5 s and 230 MB beside the search's 9 s and 450 MB, and found
  // nothing better (the weighted searches, whose first models are far
  // worse, keep it at every size).
  // It also ends once it has done `localSearchQuietWorkPerLiteral` work per
  // literal of its formula (at least `localSearchQuietWorkFloor`) since its
  // last better model: it pays only while it gains. On package-installation
  // formulas its first better model comes at once and no other after it,
  // and a fixed second of search put the first core of a 3,000-variable
  // formula a second late.
  bool localSearch = true;
  uint64_t localSearchUnweightedClauses = 500000;
  uint64_t localSearchFlips = 10000000;
  uint64_t localSearchWork = 300000000;
  uint64_t localSearchPatience = 1000000;
  uint64_t localSearchQuietWorkPerLiteral = 50;
  uint64_t localSearchQuietWorkFloor = 2000000;
  // With weights: search the heaviest soft literals first, admitting lighter
  // ones stratum by stratum (each stratum spans weights within a factor of
  // `stratumSpread` of its heaviest), and harden what the gap between the
  // bounds rules out.
  bool stratify = true;
  double stratumSpread = 2.0;
  bool harden = true;
  // Search decisions follow the best model in the linear phase.
  bool solutionGuidedPhases = true;
  // Every counter's outputs are only assumed or made false, so its clauses
  // need only force outputs up from the inputs (totalizer.hpp).
  bool upwardCounters = true;
  // The linear phase bounds the objective with clauses that hold only below
  // the best model's cost, and hardening makes soft literals hard for the
  // same reason. A caller that keeps the solver for later searches with
  // other hard clauses or weights switches both off: the core phase alone
  // adds only clauses that the hard clauses imply or that define new
  // variables (counters, at-most-one groups), which stay true whatever is
  // added later. It then runs to the end (set coreBudget to 0).
  bool linearPhase = true;
  // Hitting sets (hitting_set.cpp): cores over the soft clauses as read,
  // and the cheapest sets of soft clauses that meet every core so far, from
  // a 0-1 program solver; their cost is a lower bound. `Off`: never;
  // `Only`: the hitting-set search alone, after the first model and the
  // local search. Weights must sum below 2^40 (exact in the solver's
  // doubles); otherwise the search runs without hitting sets.
  // `Alternate`: the core and linear phases and the hitting-set phase take
  // turns in time slices (the first `firstSlice` seconds long, each round
  // twice as long as the one before), the hitting-set phase taking
  // `hittingSetShare` of each and going first if `hittingSetsFirst`, except
  // in the first slice, which the core phases always open: where cores
  // prove the optimum within their first share (application formulas:
  // satellite scheduling, refactoring, planning) the 0-1 program, whose
  // building and first relaxation cannot be paused, then never holds them
  // up (spot5 1.1 s -> 0.4 s), and from the second slice on both
  // searches have had the same time as if the hitting sets had opened.
  // `Auto`: chosen per instance (hitting_set_choice.cpp).
  enum class HittingSets { Off, Only, Alternate, Auto };
  HittingSets hittingSets = HittingSets::Off;
  double hittingSetShare = 0.5;
  bool hittingSetsFirst = true;
  double firstSlice = 1.0;
  // Where the formula has at most this many literals in all, every clause
  // goes into the 0-1 program, with a column of cost 0 for each variable
  // that carries no soft literal: the program is then the whole problem.
  // kChooseWholeProgram: chosen per instance (hitting_set_choice.cpp).
  static constexpr uint64_t kChooseWholeProgram = UINT64_MAX;
  uint64_t wholeProgramLiterals = 0;
  // The choice (Auto, and kChooseWholeProgram): hitting sets only on
  // formulas of at most `autoSoftLimit` soft clauses and
  // `autoProgramLiterals` literals, the whole program up to
  // `autoWholeProgramLiterals` literals. Past these the program's first
  // relaxation alone takes Clp longer than the core-boosted search needs
  // for its first bounds (a planted formula of 10^5 soft units, whose hard
  // clauses all go into the program, held it for over 20 s).
  uint64_t autoSoftLimit = 20000;
  uint64_t autoProgramLiterals = 500000;
  uint64_t autoWholeProgramLiterals = 200000;
  // Where the program is the whole problem over the soft clauses' variables
  // (hittingSetProgramIsPure) and the soft clauses carry at least
  // `autoDiverseWeights` distinct weights, the hitting-set search takes
  // `autoPureShare` of each slice: there the cores split by weight into
  // thousands, each proving little, and the 0-1 solver alone was the
  // faster on every such file measured (71 of them: weighted vertex cover,
  // independent set, dominating set, set cover, hitting set, facility
  // location and colouring with many distinct weights, cores alone solving
  // 12, the 0-1 solver alone 57), while with few distinct weights (seven
  // priority levels, or none) the cores were sometimes far ahead (colouring
  // 0.5 s against 5.4 s; unweighted independent sets 6 s against none).
  uint32_t autoDiverseWeights = 16;
  double autoPureShare = 0.8;
  // Where the program's relaxation proves nothing and the soft clauses all
  // weigh the same, the turns go on only if the first solve's root (its
  // preprocessing and probing) proves more, within this many turns of the
  // hitting-set search (hitting_set_choice.cpp).
  uint32_t probationTurns = 3;
  // With equal weights, a relaxation no stronger than the cores' bound at
  // the first turn also puts the turns on trial; a root that then proves no
  // more than that bound leaves the turns `laggingShare` of each slice.
  // Unweighted max-clique, a real max-cut spin glass and dense vertex
  // cover: there the cores are the bound, and the turns halved their time.
  bool probationAboveCores = true;
  double laggingShare = 0.1;
  // Hard clauses over soft clauses' literals alone go into the 0-1 program
  // from the start, so that the first hitting sets already respect them.
  bool hittingSetSeeding = true;
  // Between two optimal hitting sets, this many cheap ones: the last one
  // plus the lightest literal of every core it misses.
  uint32_t hittingSetGreedyRounds = 20;
  // After new cores, the relaxation's bound and reduced costs fix what no
  // model cheaper than the best one can change (hardening by reduced cost).
  bool reducedCostFixing = true;
  // Cores and groups of earlier searches on the same hard clauses (or
  // fewer), taken again after the first model and before any core search
  // (core_replay.cpp); null: none. And where this search writes its own
  // (those it took again included, renumbered), for a later search; null:
  // nowhere. Both may not be the same object.
  const CoreRecord* replay = nullptr;
  CoreRecord* record = nullptr;
  // Asked before and after every search call; once it answers true the
  // search ends by throwing SearchInterrupted, outside every parallel
  // region. The best model so far is what the observer last saw. Something
  // that makes a long search call return early must also raise the solver's
  // stop flag (SharedControl::requestStop).
  std::function<bool()> interrupted;
};

// Thrown by a search whose settings' `interrupted` answered true.
struct SearchInterrupted {};

// Observation points for tests: every core (as the assumptions it refutes)
// and every raised lower bound.
struct CoreBoostedHooks {
  std::function<void(const PortfolioSolver& solver, const std::vector<Literal>& core)> onCore;
  std::function<void(Cost lowerBound)> onLowerBound;
  // A soft literal made hard because its weight exceeds the gap between the
  // bounds (with weights only).
  std::function<void(const PortfolioSolver& solver, Literal softLiteral)> onHarden;
  // A group of soft literals of which at most one can hold.
  std::function<void(const PortfolioSolver& solver, const std::vector<Literal>& group)> onAtMostOne;
  // A hitting set: the soft literals it makes false; `fromProgram`: it came
  // from the 0-1 program (else it is a cheap one, see hitting_set.cpp).
  std::function<void(const std::vector<Literal>& violated, bool fromProgram)> onHittingSet;
  // A recorded core (group false) or group taken again from
  // CoreBoostedSettings::replay, in this search's literals.
  std::function<void(const PortfolioSolver& solver, const std::vector<Literal>& literals, bool group)> onReplayed;
};

// The soft clauses as the search assumes them: per soft clause, the literal
// that is true when it is satisfied (a negated trigger, or a unit soft
// clause's own literal), each on a variable of its own; the solver's
// records give every model's cost.
struct SoftLiterals {
  std::vector<Literal> literals;
};

// Minimises the number of true triggers. Returns 10 with the optimum (and
// the best model as the solver's model) or 20 when the hard clauses are
// unsatisfiable. The bounds, if given, follow the search's own.
uint32_t coreBoostedSearch(PortfolioSolver& solver, const std::vector<uint32_t>& triggers, uint32_t& optimum,
                           uint32_t verbosity, ModelObserver observer, const CoreBoostedSettings& settings = {},
                           const CoreBoostedHooks& hooks = {}, SearchBounds* bounds = nullptr);

// Minimises the total weight of the violated soft clauses: `weights` has one
// positive weight per trigger, in the same order.
// Both as above, over soft literals; `weights` null: every weight is 1.
uint32_t coreBoostedSearch(PortfolioSolver& solver, const SoftLiterals& soft, const std::vector<Weight>* weights,
                           Cost& optimum, uint32_t verbosity, ModelObserver observer,
                           const CoreBoostedSettings& settings = {}, const CoreBoostedHooks& hooks = {},
                           SearchBounds* bounds = nullptr);

uint32_t weightedCoreBoostedSearch(PortfolioSolver& solver, const std::vector<uint32_t>& triggers,
                                   const std::vector<Weight>& weights, Cost& optimum, uint32_t verbosity,
                                   ModelObserver observer, const CoreBoostedSettings& settings = {},
                                   const CoreBoostedHooks& hooks = {}, SearchBounds* bounds = nullptr);

class CoreBoostedSearch {
 public:
  CoreBoostedSearch(PortfolioSolver& solver, const std::vector<uint32_t>& triggers, uint32_t verbosity,
                    ModelObserver observer, const CoreBoostedSettings& settings, const CoreBoostedHooks& hooks,
                    SearchBounds* bounds = nullptr, const std::vector<Weight>* weights = nullptr);
  CoreBoostedSearch(PortfolioSolver& solver, SoftLiterals soft, uint32_t verbosity, ModelObserver observer,
                    const CoreBoostedSettings& settings, const CoreBoostedHooks& hooks, SearchBounds* bounds,
                    const std::vector<Weight>* weights);
  uint32_t run(Cost& optimum);
  uint32_t run(uint32_t& optimum);

  enum class Outcome { Optimal, Stalled, Unsatisfiable };
  // The core phase and the linear phase in turn (core_boosted.cpp), each
  // within a conflict budget that grows after every round, until one of
  // them ends the search or the time slice ends (Stalled; the next call
  // goes on where this one stopped).
  Outcome coreBoostedRounds();
  // The core-boosted rounds and the hitting-set phase in time slices.
  void alternateRounds();

  // --- time slices ---
  std::chrono::steady_clock::time_point sliceEnd = std::chrono::steady_clock::time_point::max();
  bool sliceOver() const {
    return sliceEnd != std::chrono::steady_clock::time_point::max() && std::chrono::steady_clock::now() >= sliceEnd;
  }
  // Seconds to the end of the slice; 0 when there is no slice.
  double sliceSecondsLeft() const;

  // --- bounds and models (core_boosted.cpp) ---
  // Reads the solver's model after a satisfiable answer; keeps it if better.
  void considerModel();
  void raiseLowerBound(Cost by);
  void publishBounds();
  // The best lower bound: the cores' (the objective's rewriting), or the
  // hitting sets' where they prove more.
  Cost provenBound() const { return std::max(lowerBound, hittingSetBound); }
  bool closed() const { return haveModel && provenBound() >= upperBound; }
  uint32_t search(const std::vector<Literal>& assumptions, uint64_t budget);
  bool interrupted() const { return settings.interrupted && settings.interrupted(); }
  void progress(const char* event);
  Totalizer::Direction counterDirection() const {
    return settings.upwardCounters ? Totalizer::Direction::Upward : Totalizer::Direction::Both;
  }

  // --- at-most-one groups (at_most_one.cpp) ---
  void findAtMostOneGroups();
  // Takes a group of soft literals of which at most one can hold: each pays
  // the group's least weight, the bound rises by that for all members but
  // one, and one new soft literal ("some member holds", on `groupVariable`
  // if given with its clause already in the engine, else on a new one)
  // carries that weight. Returns that soft literal.
  Literal takeGroup(const std::vector<Literal>& group, uint32_t groupVariable = 0);
  // Adds to `exclusive` (adjacency lists over `softs`, both directions)
  // the pairs that short searches refute.
  void confirmExclusions(const std::vector<Literal>& softs, std::vector<std::vector<uint32_t>>& exclusive);

  // --- the core phase (core_guided.cpp) ---
  // A core found and paid for, set aside until its round ends.
  struct PendingCore {
    std::vector<Literal> core;
    Weight weight;  // its least weight, what the lower bound rose by
    uint32_t step;  // its step in the record (with one)
  };
  Outcome coreGuidedPhase(uint64_t budget);
  bool propagationSweep(std::vector<PendingCore>& pending);
  void minimiseCore(std::vector<Literal>& core, uint64_t findingWork);
  void minimiseByPropagation(std::vector<Literal>& core);
  void reextractCore(std::vector<Literal>& core, uint64_t findingWork);
  void dropLiterals(std::vector<Literal>& core, uint64_t budget, const std::function<bool()>& exhausted);
  // Keeps a model of a satisfiable search (see minimisationModels). The
  // clauses that are not definitions (hardening, the linear phase's bounds,
  // reduced-cost fixing) are all units: each drops the kept models in which
  // its literal is not true (or has no value yet), which are no longer
  // models.
  void rememberModel(const Model& model);
  void keepModelsWith(Literal unit);
  // `step`: the core's step in the record (with one). `counter`: one
  // already built over the core's negated literals, in this engine (a
  // recorded core taken again); null: build one.
  void relaxCore(const std::vector<Literal>& core, Weight weight, uint32_t step,
                 std::shared_ptr<Totalizer> counter = nullptr);
  Outcome exhaust(uint32_t relaxation);
  void setActive(Literal softLiteral, bool active);
  void compactAssumptions();
  // The assumptions of the next core search: the active soft literals of the
  // current stratum (all of them without weights).
  const std::vector<Literal>& currentAssumptions();
  // Takes a found core into the bounds: the lower bound rises by the core's
  // least weight, which every member pays, and the core is set aside.
  // Returns that weight. With a record, the core is its last step.
  Weight takeCore(const std::vector<Literal>& core);
  uint32_t lastStep() const { return settings.record != nullptr ? uint32_t(settings.record->steps.size() - 1) : 0; }
  // A soft literal whose weight is used up leaves the assumptions; a counter
  // output's next output takes its place.
  void retire(Literal softLiteral);

  // --- cores of earlier searches (core_replay.cpp) ---
  void replayRecord();
  // The record's form of one of this search's objective literals.
  CoreRecord::Member recordMember(Literal objectiveLiteral) const;
  void recordExhaustion(uint32_t relaxation);

  // With weights: improves the best model by local search over the hard
  // clauses and the soft clauses as read (nothing relaxed yet).
  void improveByLocalSearch();

  // --- strata and hardening, with weights (stratification.cpp) ---
  void initialStratum();
  // Admits the next stratum; false when every active literal is in already.
  bool lowerStratum();
  void harden();

  // --- hitting sets (hitting_set.cpp) ---
  struct HittingSetState;
  // False where the weights are too large for the 0-1 program.
  bool hittingSetsApply() const;
  // The settings' choice, or with Auto this instance's (hitting_set_choice.cpp).
  CoreBoostedSettings::HittingSets chooseHittingSets();
  // With Auto, at the first hitting-set turn: builds the program and says
  // whether its relaxation makes the turns worth having.
  bool hittingSetsPay();
  bool hittingSetsOnTrial = false;  // chosen Auto, the program not built yet
  // The program's relaxation proved nothing: the turns go on only if the
  // first solve's root proves more (hitting_set_choice.cpp), and the root
  // has so many turns to come by.
  bool hittingSetsOnProbation = false;
  uint32_t probationTurns = 0;
  Cost probationBar = 0;  // what the root on trial must prove more than
  // Variables of the formula as given; counters and groups come after them.
  uint32_t formulaVariables = 0;
  Outcome hittingSetPhase(uint64_t budget);
  void startHittingSets();
  void seedHittingSets();
  // Cores under the assumption that exactly the soft literals outside
  // `hitting` (per column) hold, set aside one by one until the rest is
  // satisfiable; then `hitting` grows by the lightest column of every new
  // core and the search goes on, `hittingSetGreedyRounds` times or until no
  // core comes. True when the phase ends, with `end`: Optimal, or Stalled
  // when a search ran out of budget.
  bool coresAgainst(std::vector<uint8_t>& hitting, bool fromProgram, uint64_t budget, Outcome& end);
  void addHittingSetCore(const std::vector<Literal>& core);
  void raiseHittingSetBound(Cost bound);
  std::string hittingSetStatistics() const;
  // What the choice sees: the program's size and its relaxation's bound
  // against the best model's cost (solving the relaxation).
  std::string hittingSetFeatures();
  // Every clause of the formula is over soft clauses' variables alone: the
  // 0-1 program over the soft columns is the whole problem (covering,
  // packing, colouring, facility location).
  bool hittingSetProgramIsPure() const;
  // The relaxation's bound; reduced-cost fixing.
  void fixByReducedCosts();

  // --- the linear phase (objective_search.cpp, weighted_objective_search.cpp) ---
  Outcome linearPhase(uint64_t budget);
  Outcome weightedLinearPhase(uint64_t budget);

  PortfolioSolver& solver;
  std::vector<Literal> softLiterals;  // per soft clause, as read
  uint32_t verbosity;
  ModelObserver observer;
  CoreBoostedSettings settings;
  CoreBoostedHooks hooks;
  SearchBounds* publishedBounds;

  uint32_t softCount;
  const std::vector<Weight>* weights;  // per trigger; null: every weight is 1
  Cost lowerBound = 0;
  Cost upperBound = 0;
  Cost hittingSetBound = 0;  // what the hitting sets prove (hitting_set.cpp)
  // Where coreBoostedRounds goes on.
  bool coreBoostedPrepared = false;
  bool linearNext = false;
  uint64_t coreBudgetNow = 0;
  uint64_t linearBudgetNow = 0;
  // A core phase cut short by a time slice's end, and the engine's
  // conflicts when it began (core_guided.cpp).
  bool corePhaseOpen = false;
  uint64_t corePhaseConflicts = 0;
  std::shared_ptr<HittingSetState> hittingSetState;  // shared: the type is complete only in hitting_set.cpp
  bool haveModel = false;
  Model bestModel;
  bool bestModelChanged = false;

  // The objective as the cores have rewritten it: the cost is lowerBound
  // plus, for every false literal of `assumptions` (the soft literals: a
  // negated trigger, or "at most bound" of a relaxation's counter), its
  // weight in `weightOf`, and for every counter its weight for each count
  // above bound + 1 (the count bound + 1 costs its output's weightOf).
  // Without weights every weight is 1.
  struct Relaxation {
    std::shared_ptr<Totalizer> counter;
    uint32_t bound = 1;  // violations of the core that the lower bound has paid for
    Weight weight = 1;   // what each further violation costs: the core's least weight
    bool hardened = false;  // "at most bound" was made hard: no count above it remains
  };
  std::vector<Relaxation> relaxations;
  std::vector<Literal> assumptions;
  std::vector<int32_t> relaxationOf;  // per variable: counter whose output it is, or -1
  std::vector<uint8_t> active;        // per variable: its soft literal is in `assumptions`
  std::vector<uint8_t> listed;        // per variable: its soft literal is in the list, active or set aside
  std::vector<uint8_t> sweepSkip;     // per variable, during a propagation sweep
  std::vector<Weight> weightOf;       // per variable: what its soft literal's falsity costs
  // With a record: per relaxation, its step in it; per variable of a
  // group's literal, its step plus one (0: none).
  std::vector<uint32_t> stepOfRelaxation;
  std::vector<uint32_t> groupStepOf;
  bool replaying = false;  // no exhaustion while recorded steps are taken again
  // With weights: soft literals lighter than this wait for a later stratum
  // (0: every literal is in).
  Weight stratum = 0;
  std::vector<Literal> inStratum;
  std::mt19937_64 shuffler{20261216};  // assumption orders of the re-extractions
  // Models of the current clauses, as bit rows (bit v: variable v true),
  // the oldest replaced first; per variable, a mark of dropLiterals.
  std::vector<std::vector<uint64_t>> knownModels;
  size_t nextKnownModel = 0;
  std::vector<uint8_t> keptByModel;
  bool hardenedOnce = false;
  Cost hardenedAtGap = 0;  // the gap of the last hardening pass

  // Statistics.
  uint32_t cores = 0;
  uint32_t searches = 0;
  uint64_t coreLiterals = 0;
  uint64_t minimisedLiterals = 0;
  uint32_t atMostOneGroups = 0;
  uint64_t atMostOneLiterals = 0;
  uint64_t atMostOneWorkUsed = 0;
  uint32_t atMostOnePassesCut = 0;  // passes stopped by their work limit
  uint64_t atMostOneConfirmUsed = 0;  // propagated literals of the confirming searches
  uint32_t atMostOneConfirmed = 0;    // pairs that a search, not propagation, proved exclusive
  uint32_t atMostOneRootSize = 0;  // root-level literals at the last pass
  uint64_t localSearchWorkDone = 0;  // work of the local search (local_search.hpp)
  uint32_t sweepsCut = 0;           // propagation sweeps that reached their work budget
  uint64_t sweepWorkMax = 0;        // the most literals one sweep propagated
  uint32_t reextractions = 0;       // cores found again under shuffled assumptions
  uint32_t reextractionGains = 0;   // of them, those smaller than the core they replaced
  uint64_t reextractionWork = 0;    // literals they propagated, their minimisation included
  uint32_t trialsSettled = 0;       // minimisation trials a kept model answered without a search
  uint32_t exhaustionAttempts = 0;  // searches of exhaust()
  uint32_t exhaustionRaises = 0;    // of them, those that raised a bound
  uint32_t strata = 0;
  uint64_t hardened = 0;
  uint32_t replayedSteps = 0;  // cores and groups taken again from the record
  uint32_t skippedSteps = 0;   // of the record's, those whose members did not all map
};

}  // namespace pelun
