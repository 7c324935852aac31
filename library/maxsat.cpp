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
// The price: a call does not reuse an earlier call's cores as cores (its
// lower bound starts from 0), only the engine's learnt clauses; and the
// counters of earlier calls stay, so that every later search also assigns
// their variables. Where learnt clauses carry over (random 3-SAT) later
// calls are much faster than fresh ones; where every call builds large
// counters (max-cut) the kept engine grows and later calls get slower than
// fresh ones (bench/results/library-2026-12-16). Retiring a call's
// counters would need the engine to delete variables.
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

  // The last call's answer, in the caller's terms.
  Status status = Status::Interrupted;
  Cost cost = 0;
  Cost lowerBound = 0;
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
    if (internalOf[v] == 0) internalOf[v] = solver->newVariable();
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
  void addHardInternal(Clause& clause) {
    if (!unsatisfiable && !solver->addClause(clause)) unsatisfiable = true;
  }

  Status solve(const std::vector<int32_t>& callAssumptions, const Limits& limits);
  void finishWithModel(const Model& internalModel, Status answer);
};

namespace {

// The search reports models through a plain function: the object whose
// call runs on this thread takes them.
thread_local MaxSat::State* activeCall = nullptr;

}  // namespace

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

  std::vector<Literal> assumptions;
  for (int32_t a : userAssumptions) assumptions.push_back(internalLiteral(a));
  const Weight heavy = Weight(total + 1);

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
  for (SoftClauseRecord& r : solver->softClauses) delete[] r.literals;
  solver->softClauses.clear();
  SoftLiterals soft;
  std::vector<Weight> weights;
  for (const Term& t : terms) {
    SoftClauseRecord record;
    record.weight = t.weight / unit;
    if (t.clause == nullptr) {
      record.literals = new Literal[2]{t.satisfied, 0};
    } else {
      record.trigger = t.clause->relaxation;
      record.literals = new Literal[t.clause->literals.size() + 1];
      std::copy(t.clause->literals.begin(), t.clause->literals.end(), record.literals);
      record.literals[t.clause->literals.size()] = 0;
    }
    solver->softClauses.push_back(record);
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
  }
  settings.interrupted = [&stop] { return stop.load(); };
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
  const bool read = readWeightedSoftLiterals(path, variableCount, softLiterals, weights, *s->solver, diagnostics,
                                             kSoftLiteralReading);
  if (!read && diagnostics.status == ReadDiagnostics::CannotOpen)
    throw std::runtime_error("pelun: " + path + ": cannot open: " + diagnostics.message);
  if (!read && diagnostics.status == ReadDiagnostics::Malformed)
    throw std::runtime_error("pelun: " + (diagnostics.line == 0 ? path : path + ":" + std::to_string(diagnostics.line)) +
                             ": " + diagnostics.message);
  s->unsatisfiable = !read;
  // The file's variables keep their numbers (the reader puts its relaxation
  // variables above them); those beyond the clauses' are made when used.
  s->internalOf.resize(size_t(diagnostics.usedVariables) + 1);
  for (uint32_t v = 1; v <= diagnostics.usedVariables; ++v) s->internalOf[v] = v;
  s->maxUserVariable = std::max(diagnostics.usedVariables, diagnostics.largestVariable);
  // A unit soft clause is its satisfied literal; a longer one its trigger
  // and its literals. The records are made anew at every call.
  for (SoftClauseRecord& r : s->solver->softClauses) {
    if (r.trigger == 0) {
      const Literal l = r.literals[0];
      s->weigh(var(l));
      (isNegative(l) ? s->costIfTrue : s->costIfFalse)[var(l)] += r.weight;
      s->totalWeight += r.weight;
    } else {
      std::vector<Literal> literals;
      for (const Literal* l = r.literals; *l != 0; ++l) literals.push_back(*l);
      s->softClauses.push_back({r.trigger, std::move(literals), r.weight});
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
  State::SoftClause soft{state->solver->newVariable(), internal, weight};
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

Cost MaxSat::cost() const { return state->cost; }
Cost MaxSat::lowerBound() const { return state->lowerBound; }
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
