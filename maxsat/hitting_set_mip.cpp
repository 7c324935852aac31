#include "maxsat/hitting_set_mip.hpp"

#include <coin/CbcEventHandler.hpp>
#include <coin/CbcModel.hpp>
#include <coin/CbcSolver.hpp>
#include <coin/CoinPackedVector.hpp>
#include <coin/OsiClpSolverInterface.hpp>

#include <algorithm>
#include <cmath>
#include <string>

namespace pelun {

namespace {

// Asks the caller's stop function at every event of the search; the model
// keeps a clone of the handler, which shares the function.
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

uint32_t HittingSetMip::addColumn(double cost) {
  const uint32_t column = uint32_t(state->lp.getNumCols());
  CoinPackedVector empty;
  state->lp.addCol(empty, 0.0, 1.0, cost);
  state->lp.setInteger(int(column));
  return column;
}

void HittingSetMip::addRow(const std::vector<MipTerm>& terms) {
  // sum of x over plain terms + sum of (1 - x) over complemented ones >= 1,
  // that is: plain - complemented >= 1 - (number of complemented).
  std::vector<MipTerm> sorted = terms;
  std::sort(sorted.begin(), sorted.end(), [](const MipTerm& a, const MipTerm& b) {
    return a.column != b.column ? a.column < b.column : a.complemented < b.complemented;
  });
  CoinPackedVector row;
  double complemented = 0;
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (i > 0 && sorted[i].column == sorted[i - 1].column) {
      if (sorted[i].complemented != sorted[i - 1].complemented) return;  // x + (1 - x) >= 1 always holds
      continue;
    }
    row.insert(int(sorted[i].column), sorted[i].complemented ? -1.0 : 1.0);
    if (sorted[i].complemented) complemented += 1;
  }
  state->lp.addRow(row, 1.0 - complemented, state->lp.getInfinity());
  ++state->rows;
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

// Every row and bound, checked on the rounded solution: the search relies
// on each hitting set meeting every core.
bool HittingSetMip::feasible(const std::vector<uint8_t>& solution) const {
  const OsiClpSolverInterface& lp = state->lp;
  const CoinPackedMatrix* rows = lp.getMatrixByRow();
  const double* lower = lp.getRowLower();
  for (int i = 0; i < lp.getNumRows(); ++i) {
    const CoinShallowPackedVector row = rows->getVector(i);
    double activity = 0;
    for (int k = 0; k < row.getNumElements(); ++k) activity += row.getElements()[k] * solution[size_t(row.getIndices()[k])];
    if (activity < lower[i] - 1e-9) return false;
  }
  for (int j = 0; j < lp.getNumCols(); ++j)
    if (double(solution[size_t(j)]) < lp.getColLower()[j] - 1e-9 || double(solution[size_t(j)]) > lp.getColUpper()[j] + 1e-9)
      return false;
  return true;
}

HittingSetMip::Result HittingSetMip::solve(double cutoff, double seconds, const std::function<bool()>& stop) {
  Result result;
  const int n = state->lp.getNumCols();
  OsiClpSolverInterface copy(state->lp);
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
  arguments.push_back("-solve");
  arguments.push_back("-quit");
  CbcMain1(int(arguments.size()), arguments.data(), model, [](CbcModel*, int) { return 0; }, data);

  // (When preprocessing alone solves the program, Cbc counts no solution
  // but keeps one.)
  const double* best = model.bestSolution();
  if (best != nullptr) {
    result.solution.resize(size_t(n));
    for (int j = 0; j < n; ++j) result.solution[size_t(j)] = best[j] > 0.5 ? 1 : 0;
    if (!feasible(result.solution)) result.solution.clear();
  }
  if (model.isProvenInfeasible() && result.solution.empty()) {
    result.status = Status::NoneBelowCutoff;
    result.bound = cutoff;
  } else if (model.isProvenOptimal() && !result.solution.empty()) {
    result.status = Status::Optimal;
    result.bound = model.getBestPossibleObjValue();
  } else {
    // Stopped, or (never seen) finished without a solution it can show:
    // the search then goes on without this answer.
    // A stopped search's bound at or past the cutoff would have ended it
    // as infeasible; such a bound is not trusted.
    result.status = Status::Stopped;
    const double bound = model.getBestPossibleObjValue();
    result.bound = std::isfinite(bound) && bound < cutoff ? std::max(bound, 0.0) : 0.0;
  }
  return result;
}

}  // namespace pelun
