// The entry point's work: banner, settings, reading, optimisation and the
// result lines. Exit status (classic format, see output_format.hpp) 10 =
// optimum found, 20 = hard clauses unsatisfiable, 0 = usage error of the
// fixed programs, unreadable or malformed input, failed self-check,
// interruption or crash.
#include "app/program.hpp"

#include <unistd.h>

#include <atomic>
#include <iomanip>
#include <numeric>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.hpp"
#include "app/interrupt.hpp"
#include "app/run_monitor.hpp"
#include "app/self_check.hpp"
#include "app/variant.hpp"
#include "engine/output.hpp"
#include "front/portfolio_solver.hpp"
#include "input/wcnf_reader.hpp"
#include "maxsat/maxsat_driver.hpp"

namespace pelun {

namespace {

// Variables 1..modelVariables appear on the "v " line with the model's
// values; triggers and network variables lie above and never do. Variables
// that only the header announces, up to its count, follow as the tail (see
// setModelTail).
uint32_t modelVariables = 0;

// Costs as the searches count them times this: the soft clauses' common
// weight, or with weights their greatest common divisor (the searches count
// the weights divided by it).
Cost costUnit = 1;

// Set by solveInstance for the run in progress.
OutputFormat outputFormat = OutputFormat::Classic;
bool costLineForEveryModel = false;
Cost lastPrintedCost = ~Cost(0);
bool endWithoutTeardown = false;
RunMonitor* monitor = nullptr;

std::string costLine(Cost cost) {
  return "o " + costString(cost * costUnit) + "\n";
}

std::string modelLine(const Model& model) {
  if (outputFormat == OutputFormat::Mse) {
    std::string line = "v ";
    line.reserve(3 + size_t(modelVariables));
    for (uint32_t i = 1; i <= modelVariables; ++i) line += i < model.size() && model[i] == positive(i) ? '1' : '0';
    line += '\n';
    return line;
  }
  std::string line = "v ";
  line.reserve(2 + size_t(modelVariables) * 8);
  for (uint32_t i = 1; i <= modelVariables && i < model.size(); ++i) {
    const uint32_t entry = model[i];
    if (entry == 0) continue;
    if (entry & 1u) line += '-';
    line += std::to_string(entry >> 1);
    line += ' ';
  }
  line += '\n';
  return line;
}

// With costLineForEveryModel, the searches' own choice (printCost, which
// follows the driver's verbosity) is overruled for every better model, so
// that the last "o " line always gives the cost of the model an interruption
// prints.
void onModel(const PortfolioSolver& solver, Cost cost, bool printCost) {
  const bool print = printCost || (costLineForEveryModel && cost < lastPrintedCost);
  if (print) lastPrintedCost = cost;
  publishBestModel(modelLine(solver.model()), print ? costLine(cost) : std::string());
}

void applySettings(PortfolioSolver& solver, const RunOptions& options) {
  solver.setLearnDecisionBinaries(true);
  solver.setRestartMode(0);
  solver.setHeapPolarityMode(2, 1);
  solver.setRestartUnitExponent(8);
  solver.setActivityGrowth(1.05);
  solver.setUseUpla(true);
  solver.setUseLhbr(false);
  solver.setUseSubsumption(true);
  solver.setUseVariableElimination(options.useVariableElimination);
  solver.setMaxRounds(1000000);
  solver.setUsePreprocessing(options.usePreprocessing);
  solver.setUseInprocessing(options.useInprocessing);
  solver.setVerbosity(1);
  if (options.pelunEngineSettings) {
    // The modern profile is made for the many incremental calls of the
    // MaxSAT searches. Either way, decisions keep each variable's last value
    // instead of always trying false first, and incremental searches skip
    // the cleaning pass when nothing changed at the root.
    if (options.pelunProfile == EngineProfile::Modern) {
      solver.setProfile(EngineProfile::Modern);
      for (uint32_t i = 1; i < solver.engines.size(); ++i) diversify(solver.engines[i]->settings, i);
    }
    solver.setHeapPolarityMode(0, 1);
    for (SearchEngine* e : solver.engines) {
      e->flipPhasesOnRestart = 0;
      e->reduceAtEverySolve = 0;
    }
  }
}

// The monitor reads the solver's conflict count: it ends first.
void stopMonitor() {
  if (monitor != nullptr) monitor->stop();
  monitor = nullptr;
}

int finish(PortfolioSolver* solver, const std::string& lines, Verdict verdict, int usageStatus = -1) {
  blockInterruptions();
  stopMonitor();
  writeLine(lines);
  const int status = usageStatus >= 0 ? usageStatus : exitStatus(outputFormat, verdict);
  // Freeing millions of clauses one by one can take seconds after the answer
  // is out; the operating system reclaims the memory at once.
  if (endWithoutTeardown) _exit(status);
  delete solver;
  return status;
}

// As finish, for output that ends with the model line (`lines` ends with it,
// newline included), whose tail is written in pieces.
int finishWithModel(PortfolioSolver* solver, const std::string& lines, Verdict verdict) {
  blockInterruptions();
  stopMonitor();
  writeLine(std::string_view(lines).substr(0, lines.size() - 1));
  writeModelTail();
  writeLine("\n");
  const int status = exitStatus(outputFormat, verdict);
  if (endWithoutTeardown) _exit(status);
  delete solver;
  return status;
}

}  // namespace

void printBanner() {
  const std::string rule = "c " + std::string(65, '=') + "\n";
  writeLine(rule + "c pelun, Pelun Maintainers, Pelun Contributors, the pelun project, 2013\n" + rule);
}

int runProgram(int argc, char** argv, const ProgramHooks& hooks) {
  installSignalHandlers();
  std::cout.setf(std::ios::fixed | std::ios::unitbuf);
  std::cout << std::setprecision(2);

  printBanner();
  if (argc != 2) {
    writeLine(std::string("c usage: ./") + kProgramVariant.name + " <wcnf>\n");
    return 0;
  }
  RunOptions options;
  options.path = argv[1];
  options.mode = SatBased;
  options.setSimplifier(kProgramVariant.simplifier);
  return solveInstance(options, hooks);
}

int solveInstance(const RunOptions& options, const ProgramHooks& hooks) {
  const std::string& path = options.path;
  endWithoutTeardown = options.endWithoutTeardown;
  outputFormat = options.output;
  costLineForEveryModel = options.costLineForEveryModel;
  setInterruptionFormat(options.output);

  std::optional<RunMonitor> runMonitor;
  if (options.threads > 1 || options.progressLines || options.timeLimit > 0) {
    startThreadsWithoutInterruptions([&] {
      // The OpenMP runtime creates its threads at the first region and keeps
      // them for every later region of the same size: creating them here
      // gives them the blocked signals.
      if (options.threads > 1) {
        // (A region with an empty body may be left out by the compiler.)
        std::atomic<uint32_t> started{0};
#pragma omp parallel num_threads(int(options.threads))
        started.fetch_add(1, std::memory_order_relaxed);
      }
      if (options.progressLines || options.timeLimit > 0) {
        runMonitor.emplace(options.timeLimit, options.progressLines);
        runMonitor->start();
        monitor = &*runMonitor;
      }
    });
  }

  PortfolioSolver* solver = new PortfolioSolver(options.threads);
  applySettings(*solver, options);

  uint32_t variableCount = 0;
  std::vector<uint32_t> triggers;
  std::vector<Weight> weights;
  ReadDiagnostics diagnostics;
  // pelun's core-boosted search assumes soft literals: a unit soft clause's
  // own literal, and only those literals are kept from simplification. The
  // searches over a sorting network count triggers, one per soft clause.
  const bool softLiteralSearch = options.weighted && options.mode == CoreBoosted;
  SoftLiterals soft;
  bool read;
  if (softLiteralSearch) {
    read = readWeightedSoftLiterals(path, variableCount, soft.literals, weights, *solver, diagnostics,
                                    kSoftLiteralReading);
  } else if (options.weighted) {
    read = readWeightedWcnf(path, variableCount, triggers, weights, *solver, diagnostics);
  } else {
    read = readWcnf(path, variableCount, triggers, *solver, Wcnf, diagnostics);
  }
  for (const std::string& warning : diagnostics.warnings) writeLine("c warning: " + warning + "\n");
  if (!read) {
    switch (diagnostics.status) {
      case ReadDiagnostics::CannotOpen:
        if (options.weighted)
          return finish(solver, "c error: " + path + ": cannot open: " + diagnostics.message + "\ns UNKNOWN\n",
                        Verdict::Unknown);
        return finish(solver, "c Unable to open file\ns UNKNOWN\n", Verdict::Unknown);
      case ReadDiagnostics::Malformed: {
        const std::string where = diagnostics.line == 0 ? path : path + ":" + std::to_string(diagnostics.line);
        return finish(solver, "c error: " + where + ": " + diagnostics.message + "\ns UNKNOWN\n", Verdict::Unknown);
      }
      default:
        return finish(solver, "s UNSATISFIABLE\n", Verdict::Unsatisfiable);
    }
  }
  // The "v " line covers the header's count, or more when clauses use
  // variables above it (the reader keeps all of them below every trigger).
  // Variables above those the clauses use have no state in the solver. A run
  // that searches the formula as read gives every variable a value (false
  // is as good as any for a variable in no clause); one that simplifies
  // removes such variables and leaves them out of the line. The mse format
  // has a character for every variable, '0' for one without a value.
  modelVariables = diagnostics.usedVariables;
  if (!options.usePreprocessing || options.output == OutputFormat::Mse)
    setModelTail(diagnostics.usedVariables + 1, diagnostics.largestVariable);
  costUnit = diagnostics.softWeight;
  // Weights with a common divisor g are searched divided by it; when they
  // are all equal, the problem is unweighted.
  bool weighted = false;
  if (!weights.empty()) {
    Weight g = 0;
    for (Weight w : weights) {
      g = std::gcd(g, w);
      weighted = weighted || w != weights[0];
    }
    // The searches read a model's cost from the soft clauses' records.
    for (Weight& w : weights) w /= g;
    for (SoftClauseRecord& r : solver->softClauses) r.weight /= g;
    costUnit = g;
    if (weighted && options.mode != CoreBoosted)
      return finish(solver,
                    "c error: --mode " + std::string(modeName(options.mode)) +
                        " counts violated soft clauses and cannot weigh them, and " + path +
                        " has soft clauses of different weights (the default search, core-boosted, weighs them)\n",
                    Verdict::Unknown, 1);
  }

  SearchBounds bounds;
  DriverSettings settings;
  settings.coreBoosted = options.coreBoosted;
  if (monitor != nullptr) {
    settings.bounds = &bounds;
    monitor->watch(&bounds, &solver->control->conflictCount, costUnit);
  }
  Cost optimum = 0;
  uint32_t result;
  if (softLiteralSearch) {
    result = coreBoostedSearch(*solver, soft, weighted ? &weights : nullptr, optimum, options.verbosity, onModel,
                               settings.coreBoosted, {}, settings.bounds);
  } else {
    uint32_t count = 0;
    result = MaxSatDriver(*solver, triggers, count, options.mode, options.verbosity, onModel, settings);
    optimum = count;
  }
  if (result != kSatisfiable) return finish(solver, "s UNSATISFIABLE\n", Verdict::Unsatisfiable);

  Model model = solver->model();
  if (hooks.alterModel != nullptr) hooks.alterModel(model);
  const SelfCheckResult check =
      checkModel(path, model, modelVariables, optimum * costUnit,
                 options.weighted ? WeightReading::Weighted : WeightReading::FixedPrograms);
  std::string verdict;
  if (check.status == SelfCheckResult::Failed)
    return finish(solver, "c error: internal check failed: " + check.message + "\ns UNKNOWN\n", Verdict::Unknown);
  if (check.status == SelfCheckResult::Verified)
    verdict = "c verified: hard clauses satisfied, cost " + costString(check.cost) + "\n";
  else
    verdict = "c verification skipped: " + check.message + "\n";
  return finishWithModel(solver, verdict + costLine(optimum) + "s OPTIMUM FOUND\n" + modelLine(model),
                         Verdict::Optimum);
}

}  // namespace pelun
