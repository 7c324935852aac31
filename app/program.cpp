// The entry point's work: banner, settings, reading, optimisation and the
// result lines. Exit status (classic format, see output_format.hpp) 10 =
// optimum found, 20 = hard clauses unsatisfiable, 0 = usage error of the
// fixed programs, unreadable or malformed input, failed self-check,
// interruption or crash.
#include "app/program.hpp"

#include <unistd.h>

#include <atomic>
#include <iomanip>
#include <iostream>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "app/answer_lines.hpp"
#include "app/certified_run.hpp"
#include "app/command_line.hpp"
#include "app/interrupt.hpp"
#include "app/run_monitor.hpp"
#include "app/self_check.hpp"
#include "engine/output.hpp"
#include "front/portfolio_solver.hpp"
#include "input/wcnf_reader.hpp"
#include "maxsat/maxsat_driver.hpp"

namespace pelun {

namespace {

// One run of one instance: the options, the solver, and what the output
// lines need while the searches report models.
class Run {
 public:
  explicit Run(const RunOptions& options) : options(options) {}
  int solve(const ProgramHooks& hooks);

 private:
  void startThreads();
  std::string costLine(Cost cost) const { return "o " + costString(cost * costUnit) + "\n"; }
  std::string modelLine(const Model& model) const;
  void onModel(const PortfolioSolver& solver, Cost cost, bool printCost);
  int finish(const std::string& lines, Verdict verdict, int usageStatus = -1);
  int finishWithModel(const std::string& lines, Verdict verdict);
  int end(int status);

  const RunOptions& options;
  // Variables 1..modelVariables appear on the "v " line with the model's
  // values; triggers and network variables lie above and never do.
  // Variables that only the header announces, up to its count, follow as
  // the tail (see setModelTail).
  uint32_t modelVariables = 0;
  // Costs as the searches count them times this: the soft clauses' common
  // weight, or with weights their greatest common divisor (the searches
  // count the weights divided by it).
  Cost costUnit = 1;
  Cost lastPrintedCost = ~Cost(0);
  std::unique_ptr<PortfolioSolver> solver;
  // Declared after the solver, whose conflict count it reads: it ends first.
  std::optional<RunMonitor> monitor;
};

std::string Run::modelLine(const Model& model) const {
  return pelun::modelLine(model, modelVariables, options.output);
}

// With costLineForEveryModel, the searches' own choice (printCost, which
// follows the driver's verbosity) is overruled for every better model, so
// that the last "o " line always gives the cost of the model an interruption
// prints.
void Run::onModel(const PortfolioSolver& s, Cost cost, bool printCost) {
  const bool print = printCost || (options.costLineForEveryModel && cost < lastPrintedCost);
  if (print) lastPrintedCost = cost;
  publishBestModel(modelLine(s.model()), print ? costLine(cost) : std::string());
}

int Run::end(int status) {
  // Freeing millions of clauses one by one can take seconds after the answer
  // is out; the operating system reclaims the memory at once.
  if (options.endWithoutTeardown) _exit(status);
  monitor.reset();
  solver.reset();
  return status;
}

int Run::finish(const std::string& lines, Verdict verdict, int usageStatus) {
  blockInterruptions();
  if (monitor) monitor->stop();
  writeLine(lines);
  return end(usageStatus >= 0 ? usageStatus : exitStatus(options.output, verdict));
}

// As finish, for output that ends with the model line (`lines` ends with it,
// newline included), whose tail is written in pieces.
int Run::finishWithModel(const std::string& lines, Verdict verdict) {
  blockInterruptions();
  if (monitor) monitor->stop();
  writeLine(std::string_view(lines).substr(0, lines.size() - 1));
  writeModelTail();
  writeLine("\n");
  return end(exitStatus(options.output, verdict));
}

void Run::startThreads() {
  if (options.threads <= 1 && !options.progressLines && options.timeLimit <= 0) return;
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
      monitor.emplace(options.timeLimit, options.progressLines);
      monitor->start();
    }
  });
}

}  // namespace

void printBanner() {
  const std::string rule = "c " + std::string(65, '=') + "\n";
  writeLine(rule + "c pelun, Pelun Maintainers, Pelun Contributors, the pelun project, 2013\n" + rule);
}

int runProgram(int argc, char** argv, const char* name, Profile profile, const ProgramHooks& hooks) {
  installSignalHandlers();
  std::cout.setf(std::ios::fixed | std::ios::unitbuf);
  std::cout << std::setprecision(2);

  printBanner();
  if (argc != 2) {
    writeLine(std::string("c usage: ./") + name + " <wcnf>\n");
    return 0;
  }
  RunOptions options;
  options.path = argv[1];
  options.mode = SearchMode::SatBased;
  options.settings = profileSettings(profile);
  return solveInstance(options, hooks);
}

int Run::solve(const ProgramHooks& hooks) {
  const std::string& path = options.path;
  setInterruptionFormat(options.output);
  startThreads();

  solver = std::make_unique<PortfolioSolver>(options.threads);
  solver->configure(options.settings);

  uint32_t variableCount = 0;
  std::vector<uint32_t> triggers;
  std::vector<Weight> weights;
  ReadDiagnostics diagnostics;
  // pelun's core-boosted search assumes soft literals: a unit soft clause's
  // own literal, and only those literals are kept from simplification. The
  // searches over a sorting network count triggers, one per soft clause.
  const bool softLiteralSearch = options.weighted && assumesSoftLiterals(options.mode);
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
        if (options.weighted) return finish(readErrorLines(path, diagnostics), Verdict::Unknown);
        return finish("c Unable to open file\ns UNKNOWN\n", Verdict::Unknown);
      case ReadDiagnostics::Malformed:
        return finish(readErrorLines(path, diagnostics), Verdict::Unknown);
      default:
        return finish("s UNSATISFIABLE\n", Verdict::Unsatisfiable);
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
  if (!options.settings.simplifier.usePreprocessing || options.output == OutputFormat::Mse)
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
    if (weighted && !assumesSoftLiterals(options.mode))
      return finish("c error: --mode " + std::string(modeName(options.mode)) +
                        " counts violated soft clauses and cannot weigh them, and " + path +
                        " has soft clauses of different weights (the default search, core-boosted, weighs them)\n",
                    Verdict::Unknown, 1);
  }

  SearchBounds bounds;
  DriverSettings settings;
  settings.coreBoosted = options.coreBoosted;
  if (monitor) {
    settings.bounds = &bounds;
    monitor->watch(&bounds, &solver->control->conflictCount, costUnit);
  }
  Cost optimum = 0;
  uint32_t result;
  auto observer = [this](const PortfolioSolver& s, Cost cost, bool printCost) { onModel(s, cost, printCost); };
  if (softLiteralSearch) {
    result = coreBoostedSearch(*solver, soft, weighted ? &weights : nullptr, optimum, options.verbosity, observer,
                               settings.coreBoosted, {}, settings.bounds);
  } else {
    uint32_t count = 0;
    result = MaxSatDriver(*solver, triggers, count, options.mode, options.verbosity, observer, settings);
    optimum = count;
  }
  if (result != kSatisfiable) return finish("s UNSATISFIABLE\n", Verdict::Unsatisfiable);

  Model model = solver->model();
  if (hooks.alterModel != nullptr) hooks.alterModel(model);
  const SelfCheckResult check = checkModel(path, model, modelVariables, optimum * costUnit,
                                           options.weighted ? WeightReading::Weighted : WeightReading::FixedPrograms);
  std::string verdict;
  if (check.status == SelfCheckResult::Failed)
    return finish("c error: internal check failed: " + check.message + "\ns UNKNOWN\n", Verdict::Unknown);
  if (check.status == SelfCheckResult::Verified)
    verdict = "c verified: hard clauses satisfied, cost " + costString(check.cost) + "\n";
  else
    verdict = "c verification skipped: " + check.message + "\n";
  return finishWithModel(verdict + costLine(optimum) + "s OPTIMUM FOUND\n" + modelLine(model), Verdict::Optimum);
}

int solveInstance(const RunOptions& options, const ProgramHooks& hooks) {
  for (const std::string& warning : options.warnings) writeLine("c warning: " + warning + "\n");
  if (!options.proofPath.empty()) return solveCertified(options);
  Run run(options);
  return run.solve(hooks);
}

}  // namespace pelun
