// The library's solver object: the caller's formula in one search engine
// that lives as long as the object, and pelun's core-boosted search run on
// it at every call.
//
// Variables. The caller's variables are mapped to the engine's as they first
// appear; the searches create variables of their own (counters, groups,
// relaxations of soft clauses) among them, so a caller's new variable never
// lands on one of those.
//
// Why keeping the engine is sound. Between calls the engine holds:
// - the hard clauses, and the clauses that relax soft clauses (C or r, r a
//   variable of its own): a model of the caller's hard clauses extends to
//   them whatever r is;
// - learnt clauses, implied by the above;
// - what earlier searches added: the clauses of counters and of
//   at-most-one groups, which only define new variables in terms of old
//   ones (any model extends to them), and units "not s" for a soft literal
//   s that the hard clauses alone refuted, which stay implied when hard
//   clauses are added.
// None of these depends on the weights, on the assumptions of a call or on
// the best cost found, so every later call searches a formula with exactly
// the models (restricted to the caller's variables) of the caller's hard
// clauses. What would depend on them is kept out: the search runs without
// its linear phase (whose bounds on the objective hold only below one
// call's best cost) and without hardening (which makes soft literals hard
// from one call's bounds); the core phase alone is complete. Simplification
// stays off, since eliminating a variable would forbid later clauses on it.
// Cores carry over too: each search records its cores and groups (in
// terms of soft literals and of the counters and groups it made,
// maxsat/core_record.hpp), and the next search takes again, before its
// first core search, those whose members are all soft literals of its own
// objective (maxsat/core_replay.cpp): a core is a fact about the hard
// clauses alone, which added hard clauses keep and no weight enters. An
// assumption of an earlier call was a soft literal of that call only, so
// its cores map only where the literal is soft again. On the same engine
// the counters are reused, with their variables and clauses; a rebuild
// renumbers the record's soft literals and drops its counters, which the
// next search builds anew. The price that remains: the counters of earlier
// calls that the record no longer uses stay, so that every later search
// also assigns their variables. Where learnt clauses carry over (random 3-SAT) later
// calls are much faster than fresh ones; where every call builds large
// counters (max-cut) the kept engine grew without end and later calls got
// up to a hundred times slower than fresh ones
// (bench/results/library-2026-12-16).
//
// Building afresh. So the State also keeps the caller's formula: every hard
// clause as it was given (those read from a file too, through the solver's
// clause log), and which internal variables are the caller's or relax its
// soft clauses ("owned"). A rebuild makes a new engine from that formula,
// the owned variables renumbered 1, 2, ... in their order, and gives it, as
// unit clauses, what the old engine had fixed at its root on owned
// variables. Those units are sound: every clause of the old engine is
// implied by the hard clauses together with definitions of variables of
// its own (above), and any model of the hard clauses extends to those
// definitions; so a clause over owned variables that the old engine
// implies, a root unit among them, is implied by the hard clauses alone.
// Learnt clauses longer than one literal are not carried over.
//
// When to rebuild. Neither the old counters' size nor the learnt clauses'
// worth can be read off the engine: on random 3-SAT, counters as large as
// the formula stay cheap and the learnt clauses make later calls ten times
// faster than fresh ones; on max-cut, the first call's counters alone make
// the next call three to seven times as expensive as a fresh one. So the
// choice is made by measurement, in the engine's propagations (which do
// not depend on the machine's load). The first call on an engine is what a
// fresh solve costs; their mean over the object's life is the yardstick.
// Once the searches' variables outnumber the owned ones (below that, old
// counters cannot cost much), the later calls on a kept engine may spend on
// average up to the rebuild factor times the yardstick; a call that passes
// it is stopped (at the search's next check between engine calls) and
// finished on an engine built afresh, within what is left of its limits.
// A kept engine that lost is tried again only after 1, 2, 4, ... up to 64
// calls on fresh engines, so on formulas where keeping never pays, few
// calls pay for the trial. Answers do not depend on any of this (the tests
// run every call with engines built afresh, and with every kept engine cut
// at once, against fresh solves); only time does. Retiring single counters
// instead would need the engine to delete variables.
//
// Assumptions. The search has no notion of assumptions beyond its own soft
// literals, and a unit clause would outlive the call. So a call first checks
// the hard clauses under the assumptions with the engine's own assumption
// mechanism (which learns only implied clauses); if they hold together,
// each assumption becomes a soft literal heavier than all soft weights
// together, W: an optimum then violates no assumption, and its cost is the
// optimum under them. This needs the soft weights to add up to less than
// 2^63, so that every weight, W included, fits in 64 bits.
//
// The objective. Per variable the weights paid when it is true and when it
// is false; the smaller of the two is paid by every model and becomes a
// constant, the rest one soft literal. Soft clauses longer than one literal
// are relaxed once, when they are added, and their relaxation variable is
// their soft literal. The searches then work on weights divided by their
// greatest common divisor, as the program does.
#include "library/pelun.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "engine/cost.hpp"
#include "front/portfolio_solver.hpp"
#include "input/wcnf_reader.hpp"
#include "maxsat/core_boosted.hpp"

namespace pelun {

namespace {

constexpr Cost kWeightLimit = Cost(std::numeric_limits<Weight>::max());
// The soft weights' sum below which assumptions can be weighed (see above).
constexpr Cost kAssumableTotal = Cost(1) << 63;
// The engine is built again when the variables the searches added outnumber
// the caller's this many times (see above).
constexpr double kDefaultRebuildFactor = 2.0;
constexpr uint32_t kStaleVariableShare = 1;
constexpr uint64_t kFreshWorkFloor = 100000;
constexpr uint32_t kMaxFreshStreak = 64;

// pelun's engine for the core-boosted search (profile modern), on one
// thread and without simplification.
void applyLibrarySettings(PortfolioSolver& solver) {
  solver.configure(profileSettings(Profile::Modern));
}

uint32_t checkedVariable(int32_t literal) {
  if (literal == 0) throw std::invalid_argument("pelun: 0 is not a literal");
  if (literal == std::numeric_limits<int32_t>::min() || uint32_t(std::abs(literal)) > kMaxVariableIndex)
    throw std::invalid_argument("pelun: literal " + std::to_string(literal) + " is out of range (variables up to " +
                                std::to_string(kMaxVariableIndex) + ")");
  return uint32_t(std::abs(literal));
}

// Ends the search of one call when a limit is reached: a thread beside it
// polls the limits and raises the engine's stop flag, again and again, since
// every search call of the engine clears it when it starts.
class LimitWatch {
 public:
  LimitWatch(const MaxSat::Limits& limits, SharedControl& control, std::atomic<bool>& stop)
      : limits(limits), control(control), stop(stop) {
    if (limits.seconds <= 0 && limits.conflicts == 0 && !limits.terminate) return;
    start = std::chrono::steady_clock::now();
    conflictsAtStart = control.conflictCount.load(std::memory_order_relaxed);
    thread = std::thread([this] { run(); });
  }
  ~LimitWatch() {
    if (!thread.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
    }
    wake.notify_all();
    thread.join();
  }
  LimitWatch(const LimitWatch&) = delete;
  LimitWatch& operator=(const LimitWatch&) = delete;

 private:
  bool limitReached() {
    if (limits.seconds > 0 &&
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= limits.seconds)
      return true;
    if (limits.conflicts > 0 &&
        control.conflictCount.load(std::memory_order_relaxed) - conflictsAtStart >= limits.conflicts)
      return true;
    return limits.terminate && limits.terminate();
  }
  void run() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!done) {
      if (stop.load() || limitReached()) {
        stop.store(true);
        control.requestStop();
      }
      wake.wait_for(lock, std::chrono::milliseconds(5));
    }
  }

  const MaxSat::Limits& limits;
  SharedControl& control;
  std::atomic<bool>& stop;
  std::chrono::steady_clock::time_point start;
  uint64_t conflictsAtStart = 0;
  std::mutex mutex;
  std::condition_variable wake;
  bool done = false;
  std::thread thread;
};

}  // namespace

struct MaxSat::State {
  State() : solver(std::make_unique<PortfolioSolver>(1)) { applyLibrarySettings(*solver); }

  std::unique_ptr<PortfolioSolver> solver;
  // The caller's formula, from which the engine is built again when what
  // the searches left in it has grown too large (see above): every hard
  // clause, those relaxing soft clauses included, and the variables that are
  // the caller's or relax its soft clauses (`owned`), all as internal
  // variables.
  std::vector<Clause> hardClauses;
  std::vector<uint8_t> owned{0};
  uint32_t ownedCount = 0;
  double rebuildFactor = kDefaultRebuildFactor;
  uint64_t rebuildCount = 0;
  // The engine's propagations: in all calls that were the first on their
  // engine (what fresh solves cost), and in the later calls on the current
  // engine; the calls on the current engine; the fresh engines still to
  // build before a kept one is tried again, and how many the next losing
  // trial adds.
  uint64_t freshWork = 0, freshCalls = 0, keptWork = 0;
  uint32_t callsOnEngine = 0;
  uint32_t freshCallsOwed = 0;
  uint32_t freshStreak = 1;
  bool unsatisfiable = false;  // the hard clauses alone are refuted: they stay so
  bool spent = false;          // a final call has run: the engine holds one objective's bounds

  // The caller's variables: internal variable of each (0: not yet made).
  std::vector<uint32_t> internalOf{0};
  uint32_t maxUserVariable = 0;

  // The objective: per internal variable, what is paid when it is true and
  // when it is false, by unit soft clauses (their weights add up) and by soft
  // literals (setSoftLiteral, whose weight replaces the literal's earlier one)
  // ...
  std::vector<Weight> costIfTrue{0}, costIfFalse{0};
  std::vector<Weight> literalIfTrue{0}, literalIfFalse{0};
  std::vector<uint32_t> weighedVariables;  // variables with a weight ever set, once each
  std::vector<uint8_t> weighed{0};
  // ... soft clauses of more than one literal, by their relaxation variable
  // (true when the clause may be violated) ...
  struct SoftClause {
    uint32_t relaxation;
    std::vector<Literal> literals;
    Weight weight;
  };
  std::vector<SoftClause> softClauses;
  // ... and empty soft clauses, paid by every model.
  Cost constantCost = 0;

  std::vector<int32_t> pendingAssumptions;

  // The cores and groups of the last search that got as far as taking
  // them, for the next one to take again (see above): its soft literals in
  // the current engine's numbering, its counters and groups in the current
  // engine (dropped by a rebuild).
  CoreRecord cores;

  // The last call's answer, in the caller's terms.
  Status status = Status::Interrupted;
  Cost cost = 0;
  Cost lowerBound = 0;
  Cost startingLowerBound = 0;  // after the earlier cores were taken again
  std::vector<int32_t> model;  // per caller variable 1..maxUserVariable at the call, index v - 1

  // During a call: the best model the search has reported and its cost in
  // the search's units.
  Model best;
  Cost bestCost = 0;
  bool haveBest = false;
  Cost searchLowerBound = 0;

  void checkUsable() const {
    if (spent) throw std::logic_error("pelun: this solver has made its final call");
  }
  uint32_t internal(int32_t literal) {
    const uint32_t v = checkedVariable(literal);
    if (v >= internalOf.size()) internalOf.resize(size_t(v) + 1, 0);
    if (internalOf[v] == 0) internalOf[v] = newOwnedVariable();
    maxUserVariable = std::max(maxUserVariable, v);
    return internalOf[v];
  }
  Literal internalLiteral(int32_t literal) {
    const uint32_t v = internal(literal);
    return literal > 0 ? positive(v) : negative(v);
  }
  void weigh(uint32_t v) {
    if (v >= weighed.size()) {
      weighed.resize(size_t(v) + 1, 0);
      costIfTrue.resize(size_t(v) + 1, 0);
      costIfFalse.resize(size_t(v) + 1, 0);
      literalIfTrue.resize(size_t(v) + 1, 0);
      literalIfFalse.resize(size_t(v) + 1, 0);
    }
    if (!weighed[v]) {
      weighed[v] = 1;
      weighedVariables.push_back(v);
    }
  }
  Cost totalWeight = 0;  // of everything above
  uint32_t newOwnedVariable() {
    const uint32_t v = solver->newVariable();
    if (v >= owned.size()) owned.resize(size_t(v) + 1, 0);
    owned[v] = 1;
    ++ownedCount;
    return v;
  }
  void addHardInternal(Clause& clause) {
    if (unsatisfiable) return;
    hardClauses.push_back(clause);
    if (!solver->addClause(clause)) unsatisfiable = true;
  }
  // The searches' variables outnumber the owned ones.
  bool stale() const {
    const uint32_t engineVariables = solver->engines[0]->maxVariable;
    return engineVariables > ownedCount && engineVariables - ownedCount > ownedCount * kStaleVariableShare;
  }
  double freshMean() const {
    return double(std::max(freshWork / std::max<uint64_t>(freshCalls, 1), kFreshWorkFloor));
  }
  // Whether this call builds the engine afresh (see above).
  bool rebuildDue() {
    if (solver->engines[0]->maxVariable <= ownedCount) return false;
    if (rebuildFactor == 0) return true;
    if (!stale()) return false;
    if (callsOnEngine <= 1) {
      // The last call was the first on this engine: keep it, unless a
      // kept engine lost lately.
      if (freshCallsOwed == 0) return false;
      --freshCallsOwed;
      return true;
    }
    if (double(keptWork) <= rebuildFactor * freshMean() * double(callsOnEngine - 1)) {
      freshStreak = 1;
      return false;
    }
    keptEngineLost();
    return true;
  }
  void keptEngineLost() {
    freshCallsOwed = freshStreak;
    freshStreak = std::min(2 * freshStreak, kMaxFreshStreak);
  }
  // The propagations this call may spend on a kept engine before it is
  // given up (0: no limit).
  uint64_t trialBudget(const Limits& limits) const {
    if (limits.final || rebuildFactor == 0 || callsOnEngine == 0 || !stale()) return 0;
    const double allowed = rebuildFactor * freshMean() * double(callsOnEngine) - double(keptWork);
    return allowed < 1 ? 1 : uint64_t(allowed);
  }
  uint64_t work() const { return solver->engines[0]->propagations; }
  void recordWork(uint64_t before) {
    const uint64_t spent = work() - before;
    if (callsOnEngine == 0) {
      freshWork += spent;
      ++freshCalls;
    } else {
      keptWork += spent;
    }
    ++callsOnEngine;
  }
  void rebuild();

  Status solve(const std::vector<int32_t>& callAssumptions, const Limits& limits);
  // One search of the call on the current engine; `cut` tells that it
  // stopped at the budget (trialBudget).
  Status attempt(const std::vector<int32_t>& userAssumptions, Cost total, const Limits& limits, uint64_t budget,
                 bool& cut);
  void finishWithModel(const Model& internalModel, Status answer);
};

namespace {

// The search reports models through a plain function: the object whose
// call runs on this thread takes them.
thread_local MaxSat::State* activeCall = nullptr;

}  // namespace

void MaxSat::State::rebuild() {
  const SearchEngine& engine = *solver->engines[0];
  // The owned variables keep their order, numbered 1, 2, ... without gaps.
  std::vector<uint32_t> renumbered(size_t(engine.maxVariable) + 1, 0);
  uint32_t count = 0;
  for (uint32_t v = 1; v < owned.size(); ++v)
    if (owned[v]) renumbered[v] = ++count;
  auto map = [&renumbered](Literal l) {
    return isNegative(l) ? negative(renumbered[var(l)]) : positive(renumbered[var(l)]);
  };
  // What the old engine fixed at its root on the caller's variables is
  // implied by the hard clauses alone, and cheap to keep.
  Clause units;
  for (uint32_t i = 1; i < engine.rootLevelSize(); ++i)
    if (var(engine.trail[i]) < owned.size() && owned[var(engine.trail[i])]) units.push_back(map(engine.trail[i]));

  auto fresh = std::make_unique<PortfolioSolver>(1);
  applyLibrarySettings(*fresh);
  for (uint32_t v = 1; v <= count; ++v) fresh->newVariable();
  solver = std::move(fresh);
  ++rebuildCount;
  callsOnEngine = 0;
  keptWork = 0;
  for (Clause& c : hardClauses) {
    for (Literal& l : c) l = map(l);
    Clause copy = c;
    if (!solver->addClause(copy)) unsatisfiable = true;
  }
  for (Literal u : units) {
    Clause unit{u};
    if (!solver->addClause(unit)) unsatisfiable = true;
  }

  cores.moveToAnotherEngine(map);
  for (uint32_t& i : internalOf) i = renumbered[i];
  for (SoftClause& c : softClauses) {
    c.relaxation = renumbered[c.relaxation];
    for (Literal& l : c.literals) l = map(l);
  }
  auto move = [&](std::vector<Weight>& perVariable) {
    std::vector<Weight> moved(size_t(count) + 1, 0);
    for (uint32_t v = 1; v < perVariable.size(); ++v)
      if (perVariable[v] != 0) moved[renumbered[v]] = perVariable[v];
    perVariable = std::move(moved);
  };
  move(costIfTrue);
  move(costIfFalse);
  move(literalIfTrue);
  move(literalIfFalse);
  weighed.assign(size_t(count) + 1, 0);
  for (uint32_t& v : weighedVariables) {
    v = renumbered[v];
    weighed[v] = 1;
  }
  owned.assign(size_t(count) + 1, 1);
  owned[0] = 0;
  ownedCount = count;
}

void MaxSat::State::finishWithModel(const Model& internalModel, Status answer) {
  status = answer;
  model.assign(maxUserVariable, 0);
  for (uint32_t v = 1; v <= maxUserVariable; ++v) {
    const uint32_t i = v < internalOf.size() ? internalOf[v] : 0;
    const bool isTrue = i != 0 && i < internalModel.size() && internalModel[i] == positive(i);
    model[v - 1] = isTrue ? int32_t(v) : -int32_t(v);
  }
}

MaxSat::Status MaxSat::State::solve(const std::vector<int32_t>& callAssumptions, const Limits& limits) {
  checkUsable();
  for (int32_t a : callAssumptions) checkedVariable(a);
  const Cost total = totalWeight;
  if ((!pendingAssumptions.empty() || !callAssumptions.empty()) && total >= kAssumableTotal)
    throw std::overflow_error("pelun: with assumptions, the soft weights must add up to less than 2^63");
  // A final call spends the object whatever it answers.
  if (limits.final) spent = true;
  std::vector<int32_t> userAssumptions = std::move(pendingAssumptions);
  pendingAssumptions.clear();
  userAssumptions.insert(userAssumptions.end(), callAssumptions.begin(), callAssumptions.end());
  status = Status::Interrupted;
  cost = lowerBound = 0;
  model.clear();
  if (unsatisfiable) return status = Status::Unsatisfiable;
  if (rebuildDue()) {
    rebuild();
    if (unsatisfiable) return status = Status::Unsatisfiable;
  }
  const auto started = std::chrono::steady_clock::now();
  const uint64_t conflictsBefore = solver->control->conflictCount.load(std::memory_order_relaxed);
  bool cut = false;
  const Status answer = attempt(userAssumptions, total, limits, trialBudget(limits), cut);
  if (!cut) return answer;
  // The kept engine has cost more than fresh ones do: the call goes on in
  // one built afresh, within what is left of its limits.
  keptEngineLost();
  Limits rest = limits;
  if (limits.seconds > 0) {
    rest.seconds -= std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (rest.seconds <= 0) return answer;
  }
  if (limits.conflicts > 0) {
    const uint64_t used = solver->control->conflictCount.load(std::memory_order_relaxed) - conflictsBefore;
    if (used >= limits.conflicts) return answer;
    rest.conflicts -= used;
  }
  rebuild();
  if (unsatisfiable) return status = Status::Unsatisfiable;
  return attempt(userAssumptions, total, rest, 0, cut);
}

MaxSat::Status MaxSat::State::attempt(const std::vector<int32_t>& userAssumptions, Cost total, const Limits& limits,
                                      uint64_t budget, bool& cut) {
  status = Status::Interrupted;
  cost = lowerBound = startingLowerBound = 0;
  model.clear();
  std::vector<Literal> assumptions;
  for (int32_t a : userAssumptions) assumptions.push_back(internalLiteral(a));
  const Weight heavy = Weight(total + 1);

  // The call's work, however it ends, decides whether the next call builds
  // the engine afresh.
  struct WorkRecord {
    State& state;
    uint64_t before;
    ~WorkRecord() { state.recordWork(before); }
  } workRecord{*this, work()};
  std::atomic<bool> stop{false};
  LimitWatch watch(limits, *solver->control, stop);

  if (!assumptions.empty()) {
    const uint32_t answer = solver->solve(assumptions);
    if (answer == kUnsatisfiable) {
      // Refuted without assumptions, the hard clauses stay refuted.
      if (solver->failedAssumptions().empty()) unsatisfiable = true;
      return status = Status::Unsatisfiable;
    }
    if (answer != kSatisfiable) return status = Status::Interrupted;
  }

  // The soft literals of this call (true: nothing paid), their weights, and
  // the records through which the search prices a model.
  std::unordered_map<uint32_t, std::pair<Cost, Cost>> assumed;  // extra when true, when false
  std::vector<uint32_t> assumedOrder;
  for (Literal a : assumptions) {
    if (!assumed.count(var(a))) assumedOrder.push_back(var(a));
    auto& extra = assumed[var(a)];
    (isNegative(a) ? extra.first : extra.second) += heavy;
  }
  struct Term {
    Literal satisfied;
    Weight weight;
    const SoftClause* clause;
  };
  std::vector<Term> terms;
  Cost offset = constantCost;
  auto weighVariable = [&](uint32_t v, Cost ifTrue, Cost ifFalse) {
    const Cost least = std::min(ifTrue, ifFalse);
    if (std::max(ifTrue, ifFalse) - least > kWeightLimit)
      throw std::overflow_error("pelun: the weights on one variable differ by more than 2^64 - 1");
    offset += least;
    if (ifTrue > least) terms.push_back({negative(v), Weight(ifTrue - least), nullptr});
    if (ifFalse > least) terms.push_back({positive(v), Weight(ifFalse - least), nullptr});
  };
  for (uint32_t v : weighedVariables) {
    Cost ifTrue = Cost(costIfTrue[v]) + literalIfTrue[v], ifFalse = Cost(costIfFalse[v]) + literalIfFalse[v];
    auto extra = assumed.find(v);
    if (extra != assumed.end()) {
      ifTrue += extra->second.first;
      ifFalse += extra->second.second;
      assumed.erase(extra);
    }
    weighVariable(v, ifTrue, ifFalse);
  }
  for (uint32_t v : assumedOrder) {
    auto extra = assumed.find(v);
    if (extra != assumed.end()) weighVariable(v, extra->second.first, extra->second.second);
  }
  for (const SoftClause& c : softClauses) terms.push_back({negative(c.relaxation), c.weight, &c});

  Weight unit = 0;
  bool weighted = false;
  for (const Term& t : terms) {
    unit = std::gcd(unit, t.weight);
    weighted = weighted || t.weight != terms[0].weight;
  }
  solver->softClauses.clear();
  SoftLiterals soft;
  std::vector<Weight> weights;
  for (const Term& t : terms) {
    SoftClauseRecord record;
    record.weight = t.weight / unit;
    if (t.clause == nullptr) {
      record.literals = {t.satisfied};
    } else {
      record.trigger = t.clause->relaxation;
      record.literals = t.clause->literals;
    }
    solver->softClauses.add(record);
    soft.literals.push_back(t.satisfied);
    weights.push_back(record.weight);
  }
  if (unit == 0) unit = 1;

  CoreBoostedSettings settings;
  if (!limits.final) {
    settings.linearPhase = false;
    settings.harden = false;
    settings.coreBudget = 0;
    // Without the linear phase and hardening, a better first model serves
    // only a call that a limit stops, and the local search that finds it
    // costs up to a second in every call.
    settings.localSearch = false;
  } else {
    // The last call may add what holds for this objective only, so it takes
    // turns with the hitting-set search where the program does: its
    // reduced-cost fixing hardens soft literals for good.
    settings.hittingSets = CoreBoostedSettings::HittingSets::Auto;
    settings.wholeProgramLiterals = CoreBoostedSettings::kChooseWholeProgram;
  }
  const uint64_t workBefore = work();
  settings.interrupted = [&] {
    if (stop.load()) return true;
    cut = budget != 0 && work() - workBefore > budget;
    return cut;
  };
  CoreRecord record;
  settings.replay = &cores;
  settings.record = &record;
  // However the search ends, what it recorded holds (and includes what it
  // took over); one that never got to taking the old cores leaves them.
  struct KeepRecord {
    State& state;
    CoreRecord& record;
    ~KeepRecord() {
      if (record.complete) state.cores = std::move(record);
    }
  } keepRecord{*this, record};
  CoreBoostedHooks hooks;
  hooks.onLowerBound = [this](Cost bound) { searchLowerBound = bound; };
  ModelObserver observer = [](const PortfolioSolver& s, Cost c, bool) {
    activeCall->best = s.model();
    activeCall->bestCost = c;
    activeCall->haveBest = true;
  };
  best.clear();
  haveBest = false;
  bestCost = searchLowerBound = 0;
  Cost optimum = 0;
  uint32_t answer;
  MaxSat::State* outer = activeCall;
  activeCall = this;
  try {
    answer = coreBoostedSearch(*solver, soft, weighted ? &weights : nullptr, optimum, 0, observer, settings, hooks);
  } catch (const SearchInterrupted&) {
    answer = kNoAnswer;
  } catch (...) {
    activeCall = outer;
    throw;
  }
  activeCall = outer;
  // A search that never got to the cores found a first model that costs
  // nothing beyond what every model pays.
  if (record.complete || answer == kSatisfiable) startingLowerBound = record.replayedLowerBound * unit + offset;

  if (answer == kUnsatisfiable) {
    unsatisfiable = true;
    return status = Status::Unsatisfiable;
  }
  if (answer == kSatisfiable) {
    cost = lowerBound = optimum * unit + offset;
    // The check above found a model with every assumption, cheaper than W.
    if (!assumptions.empty() && cost >= heavy) return status = Status::Unsatisfiable;
    finishWithModel(solver->model(), Status::Optimum);
    return status;
  }
  if (!haveBest) return status = Status::Interrupted;
  cost = bestCost * unit + offset;
  lowerBound = std::min(searchLowerBound * unit + offset, cost);
  finishWithModel(best, Status::Satisfiable);
  // A best model that breaks an assumption is no answer under them (the
  // search had not reached it yet).
  for (int32_t a : userAssumptions)
    if (model[size_t(std::abs(a)) - 1] != a) {
      model.clear();
      cost = lowerBound = 0;
      return status = Status::Interrupted;
    }
  return status;
}

MaxSat::MaxSat() : state(std::make_unique<State>()) {}
MaxSat::MaxSat(std::unique_ptr<State> s) : state(std::move(s)) {}
MaxSat::~MaxSat() = default;
MaxSat::MaxSat(MaxSat&&) noexcept = default;
MaxSat& MaxSat::operator=(MaxSat&&) noexcept = default;

MaxSat MaxSat::fromFile(const std::string& path) {
  auto s = std::make_unique<State>();
  uint32_t variableCount = 0;
  std::vector<Literal> softLiterals;
  std::vector<Weight> weights;
  ReadDiagnostics diagnostics;
  s->solver->clauseLog = &s->hardClauses;
  const bool read = readWeightedSoftLiterals(path, variableCount, softLiterals, weights, *s->solver, diagnostics,
                                             kSoftLiteralReading);
  if (!read && diagnostics.status == ReadDiagnostics::CannotOpen)
    throw std::runtime_error("pelun: " + path + ": cannot open: " + diagnostics.message);
  if (!read && diagnostics.status == ReadDiagnostics::Malformed)
    throw std::runtime_error("pelun: " + (diagnostics.line == 0 ? path : path + ":" + std::to_string(diagnostics.line)) +
                             ": " + diagnostics.message);
  s->solver->clauseLog = nullptr;
  s->unsatisfiable = !read;
  // Every variable the reading made is the file's or relaxes a soft clause.
  s->ownedCount = s->solver->engines[0]->maxVariable;
  s->owned.assign(size_t(s->ownedCount) + 1, 1);
  s->owned[0] = 0;
  // The file's variables keep their numbers (the reader puts its relaxation
  // variables above them); those beyond the clauses' are made when used.
  s->internalOf.resize(size_t(diagnostics.usedVariables) + 1);
  for (uint32_t v = 1; v <= diagnostics.usedVariables; ++v) s->internalOf[v] = v;
  s->maxUserVariable = std::max(diagnostics.usedVariables, diagnostics.largestVariable);
  // A unit soft clause is its satisfied literal; a longer one its trigger
  // and its literals. The records are made anew at every call.
  for (const SoftClauseRecord& r : s->solver->softClauses) {
    if (r.trigger == 0) {
      const Literal l = r.literals[0];
      s->weigh(var(l));
      (isNegative(l) ? s->costIfTrue : s->costIfFalse)[var(l)] += r.weight;
      s->totalWeight += r.weight;
    } else {
      s->softClauses.push_back({r.trigger, r.literals, r.weight});
      s->totalWeight += r.weight;
    }
  }
  return MaxSat(std::move(s));
}

void MaxSat::addHard(const std::vector<int32_t>& clause) {
  state->checkUsable();
  for (int32_t l : clause) checkedVariable(l);
  Clause internal;
  for (int32_t l : clause) internal.push_back(state->internalLiteral(l));
  state->addHardInternal(internal);
}

void MaxSat::addSoft(const std::vector<int32_t>& clause, uint64_t weight) {
  state->checkUsable();
  if (weight == 0) throw std::invalid_argument("pelun: the weight of a soft clause must be positive");
  for (int32_t l : clause) checkedVariable(l);
  if (state->totalWeight + weight > std::numeric_limits<Cost>::max() / 2)
    throw std::overflow_error("pelun: the soft weights add up to too much");
  if (clause.empty()) {
    state->constantCost += weight;
    state->totalWeight += weight;
    return;
  }
  if (clause.size() == 1) {
    const Literal l = state->internalLiteral(clause[0]);
    state->weigh(var(l));
    Weight& slot = (isNegative(l) ? state->costIfTrue : state->costIfFalse)[var(l)];
    if (Cost(slot) + weight > kWeightLimit)
      throw std::overflow_error("pelun: the weight of soft literal " + std::to_string(clause[0]) +
                                " passes 2^64 - 1");
    slot += weight;
    state->totalWeight += weight;
    return;
  }
  Clause internal;
  for (int32_t l : clause) internal.push_back(state->internalLiteral(l));
  State::SoftClause soft{state->newOwnedVariable(), internal, weight};
  internal.push_back(positive(soft.relaxation));
  state->addHardInternal(internal);
  state->softClauses.push_back(std::move(soft));
  state->totalWeight += weight;
}

void MaxSat::setSoftLiteral(int32_t literal, uint64_t weight) {
  state->checkUsable();
  const Literal l = state->internalLiteral(literal);
  state->weigh(var(l));
  Weight& slot = (isNegative(l) ? state->literalIfFalse : state->literalIfTrue)[var(l)];
  state->totalWeight = state->totalWeight - slot + weight;
  slot = weight;
}

void MaxSat::assume(int32_t literal) {
  state->checkUsable();
  checkedVariable(literal);
  state->pendingAssumptions.push_back(literal);
}

MaxSat::Status MaxSat::solve(const Limits& limits) { return state->solve({}, limits); }

MaxSat::Status MaxSat::solve(const std::vector<int32_t>& assumptions, const Limits& limits) {
  return state->solve(assumptions, limits);
}

void MaxSat::setRebuildFactor(double factor) {
  if (!(factor >= 0)) throw std::invalid_argument("pelun: the rebuild factor must be 0 or more");
  state->rebuildFactor = factor;
}
uint64_t MaxSat::rebuilds() const { return state->rebuildCount; }

Cost MaxSat::cost() const { return state->cost; }
Cost MaxSat::lowerBound() const { return state->lowerBound; }
Cost MaxSat::startingLowerBound() const { return state->startingLowerBound; }
MaxSat::Status MaxSat::status() const { return state->status; }
int32_t MaxSat::maxVariable() const { return int32_t(state->maxUserVariable); }
std::vector<int32_t> MaxSat::model() const { return state->model; }

int32_t MaxSat::value(int32_t literal) const {
  const uint32_t v = checkedVariable(literal);
  if (v > state->model.size() || v >= state->internalOf.size() || state->internalOf[v] == 0) return 0;
  return state->model[v - 1] > 0 ? literal : -literal;
}

std::string toString(Cost cost) { return costString(cost); }

}  // namespace pelun
