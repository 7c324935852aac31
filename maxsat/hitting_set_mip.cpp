#include "maxsat/hitting_set_mip.hpp"

#include <coin/CbcEventHandler.hpp>
#include <coin/CbcModel.hpp>
#include <coin/CbcSolver.hpp>
#include <coin/CoinPackedVector.hpp>
#include <coin/OsiClpSolverInterface.hpp>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace pelun {

namespace {

// Asks the caller's function at every event of the search and stops it
// when that answers true; the model keeps a clone of the handler, which
// shares the function.
class StopHandler : public CbcEventHandler {
 public:
  explicit StopHandler(const std::function<bool()>* stop) : stop(stop) {}
  CbcAction event(CbcEvent) override { return stop != nullptr && *stop && (*stop)() ? CbcAction::stop : noAction; }
  CbcEventHandler* clone() const override { return new StopHandler(*this); }

 private:
  const std::function<bool()>* stop;
};

void silence(OsiClpSolverInterface& lp) {
  lp.messageHandler()->setLogLevel(0);
  lp.getModelPtr()->messageHandler()->setLogLevel(0);
  lp.setHintParam(OsiDoReducePrint, true, OsiHintTry);
}

// Every row and bound of `program`, checked on the rounded solution: the
// search relies on each hitting set meeting every core.
bool feasible(const OsiClpSolverInterface& program, const std::vector<uint8_t>& solution) {
  const CoinPackedMatrix* rows = program.getMatrixByRow();
  const double* lower = program.getRowLower();
  for (int i = 0; i < program.getNumRows(); ++i) {
    const CoinShallowPackedVector row = rows->getVector(i);
    double activity = 0;
    for (int k = 0; k < row.getNumElements(); ++k)
      activity += row.getElements()[k] * solution[size_t(row.getIndices()[k])];
    if (activity < lower[i] - 1e-9) return false;
  }
  for (int j = 0; j < program.getNumCols(); ++j) {
    const double x = solution[size_t(j)];
    if (x < program.getColLower()[j] - 1e-9 || x > program.getColUpper()[j] + 1e-9) return false;
  }
  return true;
}

// Programs of more rows are solved without CBC's preprocessing. The
// packing programs it pays on have up to about 2,000 rows (independent
// sets); at 4,800 rows of a refactoring formula it held a turn 3 s past
// its half second, while on colouring programs of that size it gained
// nothing (13.0 s with it, 6.5 s without).
constexpr int kPreprocessRows = 2000;

// Cbc's whole branch-and-cut on `program` (a copy: Cbc changes it).
HittingSetMip::Result branchAndCut(const OsiClpSolverInterface& program, double cutoff, double seconds,
                                   const std::function<bool()>& stop) {
  using Status = HittingSetMip::Status;
  HittingSetMip::Result result;
  const int n = program.getNumCols();
  OsiClpSolverInterface copy(program);
  silence(copy);
  CbcModel model(copy);
  StopHandler handler(&stop);
  model.passInEventHandler(&handler);
  CbcSolverUsefulData data;
  data.noPrinting_ = true;
  data.useSignalHandler_ = false;
  CbcMain0(model, data);
  model.setLogLevel(0);
  model.messageHandler()->setLogLevel(0);
  const std::string cutoffText = std::to_string(cutoff);
  const std::string secondsText = std::to_string(seconds);
  std::vector<const char*> arguments = {"pelun", "-log", "0", "-slog", "0", "-cutoff", cutoffText.c_str()};
  if (seconds > 0) {
    arguments.push_back("-sec");
    arguments.push_back(secondsText.c_str());
  }
  // No cut generation: on the hitting-set programs of covering, packing,
  // cut and colouring problems it took half of CBC's time or more for little
  // (vertex cover 3.8 s -> 0.9 s, max-cut 6.2 s -> 1.6 s, weighted
  // colouring solved in 22 s instead of not in 60 s), while the search's
  // cutoff at the best model's cost already prunes the tree.
  arguments.push_back("-cuts");
  arguments.push_back("off");
  // No primal heuristics either: the search hands CBC the best model's
  // cost as the cutoff, so they rarely find anything that counts, and
  // they run at the root, where no event of the search comes by for a
  // paused solve to give its time back. (Preprocessing stays: its clique
  // merging is what solves packing programs, independent sets in 3 s
  // instead of 27 s.)
  arguments.push_back("-heuristicsOnOff");
  arguments.push_back("off");
  // Preprocessing reaches no event either, and on large programs it runs
  // long: on 14,000 rows of a satellite-scheduling formula it held the
  // solve 10 s past its share while the core-boosted search, which proves
  // the optimum in 2 s, waited. The packing programs it pays on are far
  // smaller.
  if (program.getNumRows() > kPreprocessRows) {
    arguments.push_back("-preprocess");
    arguments.push_back("off");
  }
  arguments.push_back("-solve");
  arguments.push_back("-quit");
  CbcMain1(int(arguments.size()), arguments.data(), model, [](CbcModel*, int) { return 0; }, data);

  // (When preprocessing alone solves the program, Cbc counts no solution
  // but keeps one.)
  const double* best = model.bestSolution();
  if (best != nullptr) {
    result.solution.resize(size_t(n));
    for (int j = 0; j < n; ++j) result.solution[size_t(j)] = best[j] > 0.5 ? 1 : 0;
    if (!feasible(program, result.solution)) result.solution.clear();
  }
  if (model.isProvenInfeasible() && result.solution.empty()) {
    result.status = Status::NoneBelowCutoff;
    result.bound = cutoff;
  } else if (model.isProvenOptimal() && !result.solution.empty()) {
    result.status = Status::Optimal;
    result.bound = model.getBestPossibleObjValue();
  } else {
    // Stopped, or (never seen) finished without a solution it can show:
    // the search then goes on without this answer. A stopped search's
    // bound at or past the cutoff would have ended it as infeasible; such
    // a bound is not trusted.
    result.status = Status::Stopped;
    const double bound = model.getBestPossibleObjValue();
    result.bound = std::isfinite(bound) && bound < cutoff ? std::max(bound, 0.0) : 0.0;
  }
  return result;
}

}  // namespace

struct HittingSetMip::State {
  OsiClpSolverInterface lp;
  bool relaxationSolved = false;  // the basis of the last relaxation is in `lp`
  uint32_t rows = 0;
};

HittingSetMip::HittingSetMip() : state(std::make_unique<State>()) {
  silence(state->lp);
  state->lp.setObjSense(1.0);
}

HittingSetMip::~HittingSetMip() = default;

uint32_t HittingSetMip::addColumn(double cost) { return addColumns({cost}); }

namespace {

// A row "sum of the terms >= 1" as the solver takes it: sum of x over plain
// terms + sum of (1 - x) over complemented ones >= 1, that is: plain -
// complemented >= 1 - (number of complemented). False when it always holds
// (a column and its complement).
bool packRow(const std::vector<MipTerm>& terms, CoinPackedVector& row, double& lower) {
  std::vector<MipTerm> sorted = terms;
  std::sort(sorted.begin(), sorted.end(), [](const MipTerm& a, const MipTerm& b) {
    return a.column != b.column ? a.column < b.column : a.complemented < b.complemented;
  });
  row.clear();
  double complemented = 0;
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (i > 0 && sorted[i].column == sorted[i - 1].column) {
      if (sorted[i].complemented != sorted[i - 1].complemented) return false;  // x + (1 - x) >= 1 always holds
      continue;
    }
    row.insert(int(sorted[i].column), sorted[i].complemented ? -1.0 : 1.0);
    if (sorted[i].complemented) complemented += 1;
  }
  lower = 1.0 - complemented;
  return true;
}

}  // namespace

void HittingSetMip::addRow(const std::vector<MipTerm>& terms) { addRows({terms}); }

uint32_t HittingSetMip::addColumns(const std::vector<double>& costs) {
  const int first = state->lp.getNumCols();
  if (costs.empty()) return uint32_t(first);
  const int n = int(costs.size());
  std::vector<CoinPackedVector> empty(costs.size());
  std::vector<const CoinPackedVectorBase*> columns;
  for (const CoinPackedVector& c : empty) columns.push_back(&c);
  const std::vector<double> lower(costs.size(), 0.0), upper(costs.size(), 1.0);
  state->lp.addCols(n, columns.data(), lower.data(), upper.data(), costs.data());
  std::vector<int> indices(costs.size());
  for (int j = 0; j < n; ++j) indices[size_t(j)] = first + j;
  state->lp.setInteger(indices.data(), n);
  return uint32_t(first);
}

void HittingSetMip::addRows(const std::vector<std::vector<MipTerm>>& terms) {
  std::vector<CoinPackedVector> packed;
  std::vector<double> lower;
  packed.reserve(terms.size());
  lower.reserve(terms.size());
  for (const std::vector<MipTerm>& t : terms) {
    packed.emplace_back();
    double bound = 0;
    if (packRow(t, packed.back(), bound)) {
      lower.push_back(bound);
    } else {
      packed.pop_back();
    }
  }
  if (packed.empty()) return;
  std::vector<const CoinPackedVectorBase*> rows;
  for (const CoinPackedVector& r : packed) rows.push_back(&r);
  const std::vector<double> upper(packed.size(), state->lp.getInfinity());
  state->lp.addRows(int(packed.size()), rows.data(), lower.data(), upper.data());
  state->rows += uint32_t(packed.size());
}

void HittingSetMip::fixColumn(uint32_t column, bool value) {
  state->lp.setColLower(int(column), value ? 1.0 : 0.0);
  state->lp.setColUpper(int(column), value ? 1.0 : 0.0);
}

uint32_t HittingSetMip::columnCount() const { return uint32_t(state->lp.getNumCols()); }

uint32_t HittingSetMip::rowCount() const { return state->rows; }

bool HittingSetMip::solveRelaxation(Relaxation& relaxation) {
  OsiClpSolverInterface& lp = state->lp;
  if (state->relaxationSolved)
    lp.resolve();
  else
    lp.initialSolve();
  state->relaxationSolved = lp.isProvenOptimal();
  if (!lp.isProvenOptimal()) return false;
  const int n = lp.getNumCols();
  relaxation.value = lp.getObjValue();
  relaxation.reducedCosts.assign(lp.getReducedCost(), lp.getReducedCost() + n);
  relaxation.values.assign(lp.getColSolution(), lp.getColSolution() + n);
  return true;
}

HittingSetMip::Result HittingSetMip::solve(double cutoff, double seconds, const std::function<bool()>& stop) {
  return branchAndCut(state->lp, cutoff, seconds, stop);
}

// The turns: `solverTurn` says who runs; the other one waits on `wake`.
struct HittingSetMip::Solve::Turns {
  OsiClpSolverInterface program;
  double cutoff = 0;
  std::mutex mutex;
  std::condition_variable wake;
  bool solverTurn = false;
  bool finished = false;
  bool stopRequested = false;
  const std::function<bool()>* pause = nullptr;
  Result result;
  std::thread thread;

  // On the solve's thread, at every node.
  bool stopOrPause() {
    std::unique_lock<std::mutex> lock(mutex);
    if (stopRequested) return true;
    if (pause == nullptr || !*pause || !(*pause)()) return false;
    solverTurn = false;
    wake.notify_all();
    wake.wait(lock, [this] { return solverTurn || stopRequested; });
    return stopRequested;
  }

  void body() {
    {
      std::unique_lock<std::mutex> lock(mutex);
      wake.wait(lock, [this] { return solverTurn || stopRequested; });
    }
    const std::function<bool()> stop = [this] { return stopOrPause(); };
    Result answer;
    if (!stopRequested) answer = branchAndCut(program, cutoff, 0, stop);
    std::lock_guard<std::mutex> lock(mutex);
    result = std::move(answer);
    finished = true;
    solverTurn = false;
    wake.notify_all();
  }
};

HittingSetMip::Solve::Solve(const HittingSetMip& program, double cutoff) : turns(std::make_unique<Turns>()) {
  turns->program = program.state->lp;
  turns->cutoff = cutoff;
  // Blocked here, the signals stay blocked on the new thread.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  turns->thread = std::thread([t = turns.get()] { t->body(); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

HittingSetMip::Solve::~Solve() {
  {
    std::lock_guard<std::mutex> lock(turns->mutex);
    turns->stopRequested = true;
    turns->solverTurn = true;
  }
  turns->wake.notify_all();
  turns->thread.join();
}

bool HittingSetMip::Solve::run(const std::function<bool()>& pause) {
  std::unique_lock<std::mutex> lock(turns->mutex);
  if (turns->finished) return true;
  turns->pause = &pause;
  turns->solverTurn = true;
  turns->wake.notify_all();
  turns->wake.wait(lock, [this] { return !turns->solverTurn; });
  turns->pause = nullptr;
  return turns->finished;
}

const HittingSetMip::Result& HittingSetMip::Solve::result() const { return turns->result; }

std::unique_ptr<HittingSetMip::Solve> HittingSetMip::startSolve(double cutoff) const {
  return std::unique_ptr<Solve>(new Solve(*this, cutoff));
}

}  // namespace pelun
