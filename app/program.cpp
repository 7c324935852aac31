// The entry point's work: banner, settings, reading, optimisation and the
// result lines. Exit status 10 = optimum found, 20 = hard clauses
// unsatisfiable, 0 = usage error, unreadable or malformed input, failed
// self-check, interruption or crash.
#include "app/program.hpp"

#include <unistd.h>

#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

#include "app/interrupt.hpp"
#include "app/self_check.hpp"
#include "app/variant.hpp"
#include "front/output.hpp"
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

// Costs are counts of violated soft clauses times their common weight.
uint64_t softWeight = 1;

std::string costLine(uint32_t violated) {
  return "o " + std::to_string(uint64_t(violated) * softWeight) + "\n";
}

std::string modelLine(const Model& model) {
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

void onModel(const PortfolioSolver& solver, uint32_t cost, bool printCost) {
  publishBestModel(modelLine(solver.model()), printCost ? costLine(cost) : std::string());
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
    // Decisions keep each variable's last value instead of always trying
    // false first, and incremental searches skip the cleaning pass when
    // nothing changed at the root.
    solver.setHeapPolarityMode(0, 1);
    for (SearchEngine* e : solver.engines) {
      e->flipPhasesOnRestart = 0;
      e->reduceAtEverySolve = 0;
    }
  }
}

// Set by solveInstance for the run in progress.
bool endWithoutTeardown = false;

int finish(PortfolioSolver* solver, const std::string& lines, int status) {
  blockInterruptions();
  writeLine(lines);
  // Freeing millions of clauses one by one can take seconds after the answer
  // is out; the operating system reclaims the memory at once.
  if (endWithoutTeardown) _exit(status);
  delete solver;
  return status;
}

// As finish, for output that ends with the model line (`lines` ends with it,
// newline included), whose tail is written in pieces.
int finishWithModel(PortfolioSolver* solver, const std::string& lines, int status) {
  blockInterruptions();
  writeLine(std::string_view(lines).substr(0, lines.size() - 1));
  writeModelTail();
  writeLine("\n");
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
  options.useVariableElimination = kProgramVariant.useVariableElimination;
  options.usePreprocessing = kProgramVariant.usePreprocessing;
  options.useInprocessing = kProgramVariant.useInprocessing;
  return solveInstance(options, hooks);
}

int solveInstance(const RunOptions& options, const ProgramHooks& hooks) {
  const std::string& path = options.path;
  endWithoutTeardown = options.endWithoutTeardown;
  PortfolioSolver* solver = new PortfolioSolver(options.threads);
  applySettings(*solver, options);

  uint32_t variableCount = 0;
  std::vector<uint32_t> triggers;
  ReadDiagnostics diagnostics;
  const bool read = readWcnf(path, variableCount, triggers, *solver, Wcnf, diagnostics);
  for (const std::string& warning : diagnostics.warnings) writeLine("c warning: " + warning + "\n");
  if (!read) {
    switch (diagnostics.status) {
      case ReadDiagnostics::CannotOpen:
        return finish(solver, "c Unable to open file\ns UNKNOWN\n", 0);
      case ReadDiagnostics::Malformed: {
        const std::string where = diagnostics.line == 0 ? path : path + ":" + std::to_string(diagnostics.line);
        return finish(solver, "c error: " + where + ": " + diagnostics.message + "\ns UNKNOWN\n", 0);
      }
      default:
        return finish(solver, "s UNSATISFIABLE\n", 20);
    }
  }
  // The "v " line covers the header's count, or more when clauses use
  // variables above it (the reader keeps all of them below every trigger).
  // Variables above those the clauses use have no state in the solver. A run
  // that searches the formula as read gives every variable a value (false
  // is as good as any for a variable in no clause); one that simplifies
  // removes such variables and leaves them out of the line.
  modelVariables = diagnostics.usedVariables;
  if (!options.usePreprocessing) setModelTail(diagnostics.usedVariables + 1, diagnostics.largestVariable);
  softWeight = diagnostics.softWeight;

  uint32_t optimum = 0;
  const uint32_t result = MaxSatDriver(*solver, triggers, optimum, options.mode, options.verbosity, onModel);
  if (result != kSatisfiable) return finish(solver, "s UNSATISFIABLE\n", 20);

  Model model = solver->model();
  if (hooks.alterModel != nullptr) hooks.alterModel(model);
  const SelfCheckResult check = checkModel(path, model, modelVariables, uint64_t(optimum) * softWeight);
  std::string verdict;
  if (check.status == SelfCheckResult::Failed)
    return finish(solver, "c error: internal check failed: " + check.message + "\ns UNKNOWN\n", 0);
  if (check.status == SelfCheckResult::Verified)
    verdict = "c verified: hard clauses satisfied, cost " + std::to_string(check.cost) + "\n";
  else
    verdict = "c verification skipped: " + check.message + "\n";
  return finishWithModel(solver, verdict + costLine(optimum) + "s OPTIMUM FOUND\n" + modelLine(model), 10);
}

}  // namespace pelun
