#include "app/certified_run.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/answer_lines.hpp"
#include "app/interrupt.hpp"
#include "app/run_monitor.hpp"
#include "app/self_check.hpp"
#include "engine/output.hpp"
#include "engine/proof_log.hpp"
#include "engine/shared_control.hpp"
#include "input/wcnf_reader.hpp"
#include "maxsat/certified_core_search.hpp"

namespace pelun {

namespace {

// Keeps every clause as the file gives it, hard and soft apart, in file
// order: the proof numbers them as the checker reads the file.
class RecordingSink : public ClauseSink {
 public:
  explicit RecordingSink(CertifiedInstance& instance) : instance(instance) {}
  void setMaxVariable(uint32_t v) override { largest = std::max(largest, v); }
  uint32_t maxVariable() const override { return largest; }
  uint32_t newVariable() override { return ++largest; }
  void setDontTouch(uint32_t, bool) override {}
  bool addClause(Clause& clause) override {
    instance.hard.push_back(clause);
    return true;
  }
  // The reader's trigger comes first; the certified search relaxes the
  // clause with the checker's literal instead.
  bool addSoftClause(Clause& clause, Weight weight) override {
    instance.soft.emplace_back(clause.begin() + 1, clause.end());
    instance.weights.push_back(weight);
    return true;
  }
  bool addSoftLiteral(Literal literal, Weight weight) override {
    instance.soft.push_back(Clause{literal});
    instance.weights.push_back(weight);
    return true;
  }

 private:
  CertifiedInstance& instance;
  uint32_t largest = 0;
};

// The instance in the classic dialect, as the proof numbers it: hard
// clauses first, then the soft clauses in file order (only soft clauses
// are counted for the relaxation literals, and the proof names no original
// constraint by its number). The top weight is the total soft weight plus
// one, which may pass 2^64.
bool writeClassicCopy(const std::string& path, const CertifiedInstance& instance, std::string& error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    error = std::strerror(errno);
    return false;
  }
  Cost top = 1;
  for (Weight w : instance.weights) top += w;
  const std::string hard = costString(top);
  out << "c the classic copy that pelun's proof refers to\n";
  out << "p wcnf " << instance.variables << ' ' << instance.hard.size() + instance.soft.size() << ' ' << hard << '\n';
  auto clause = [&](const Clause& c) {
    for (Literal l : c) out << dimacs(l) << ' ';
    out << "0\n";
  };
  for (const Clause& c : instance.hard) {
    out << hard << ' ';
    clause(c);
  }
  for (size_t k = 0; k < instance.soft.size(); ++k) {
    out << instance.weights[k] << ' ';
    clause(instance.soft[k]);
  }
  out.flush();
  if (!out) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

// `usageStatus` >= 0 replaces the verdict's exit status (an error in how
// pelun was asked, as for other usage errors).
int finish(const std::string& lines, Verdict verdict, OutputFormat format, std::optional<RunMonitor>& monitor,
           int usageStatus = -1) {
  blockInterruptions();
  if (monitor) monitor->stop();
  writeLine(lines);
  return usageStatus >= 0 ? usageStatus : exitStatus(format, verdict);
}

}  // namespace

int solveCertified(const RunOptions& options) {
  setInterruptionFormat(options.output);
  std::optional<RunMonitor> monitor;
  if (options.timeLimit > 0)
    startThreadsWithoutInterruptions([&] {
      monitor.emplace(options.timeLimit, false);
      monitor->start();
    });

  CertifiedInstance instance;
  RecordingSink sink(instance);
  uint32_t headerVariables = 0;
  std::vector<uint32_t> triggers;
  std::vector<Weight> weights;
  ReadDiagnostics diagnostics;
  const bool read = readWeightedWcnf(options.path, headerVariables, triggers, weights, sink, diagnostics);
  for (const std::string& warning : diagnostics.warnings) writeLine("c warning: " + warning + "\n");
  if (!read) return finish(readErrorLines(options.path, diagnostics), Verdict::Unknown, options.output, monitor);
  // The checker reads the classic dialect only, with a top weight (it
  // misreads a header without one), and names soft clause k's relaxation
  // literal after the header's variable count. Any other input gets a
  // classic copy beside the proof, which the proof refers to.
  std::string classicCopy;
  if (diagnostics.dialect == ReadDiagnostics::Classic && diagnostics.hasHeader && diagnostics.hasTopWeight &&
      diagnostics.usedVariables <= diagnostics.headerVariables) {
    instance.variables = diagnostics.headerVariables;
  } else {
    instance.variables = std::max(diagnostics.largestVariable, diagnostics.usedVariables);
    classicCopy = options.proofPath + ".wcnf";
    std::string error;
    if (!writeClassicCopy(classicCopy, instance, error))
      return finish("c error: " + classicCopy + ": cannot write the classic copy: " + error + "\ns UNKNOWN\n",
                    Verdict::Unknown, options.output, monitor, 1);
    writeLine("c the proof refers to the classic copy " + classicCopy + "\n");
  }

  ProofLog proof;
  std::string error;
  if (!proof.open(options.proofPath, instance.hard.size() + instance.soft.size(), error))
    return finish("c error: " + options.proofPath + ": cannot write the proof: " + error + "\ns UNKNOWN\n",
                  Verdict::Unknown, options.output, monitor, 1);
  setInterruptionProof(&proof);

  SharedControl control(1);
  const uint32_t shown = instance.variables;
  const OutputFormat format = options.output;
  auto observer = [&](const Model& model, Cost cost) {
    publishBestModel(modelLine(model, shown, format), "o " + costString(cost) + "\n");
  };
  const CertifiedResult result = certifiedCoreSearch(instance, options.settings.engine, options.coreBoosted, proof,
                                                     control, observer, options.verbosity);
  blockInterruptions();
  setInterruptionProof(nullptr);
  if (result.status == kUnsatisfiable) {
    proof.close();
    return finish("s UNSATISFIABLE\n", Verdict::Unsatisfiable, options.output, monitor);
  }
  if (result.status != kSatisfiable) {
    proof.comment("the search ended without an optimum: this proof only certifies the logged solutions");
    proof.close();
    if (result.model.empty()) return finish("s UNKNOWN\n", Verdict::Unknown, options.output, monitor);
    return finish("s SATISFIABLE\n" + modelLine(result.model, shown, format), Verdict::Satisfiable, options.output,
                  monitor);
  }
  proof.close();
  const SelfCheckResult check = checkModel(options.path, result.model, shown, result.cost, WeightReading::Weighted);
  if (check.status == SelfCheckResult::Failed)
    return finish("c error: internal check failed: " + check.message + "\ns UNKNOWN\n", Verdict::Unknown,
                  options.output, monitor);
  std::string lines = check.status == SelfCheckResult::Verified
                          ? "c verified: hard clauses satisfied, cost " + costString(check.cost) + "\n"
                          : "c verification skipped: " + check.message + "\n";
  lines += "c proof written to " + options.proofPath + ": " + std::to_string(proof.bytesWritten) + " bytes, " +
           std::to_string(result.cores) + (result.cores == 1 ? " core\n" : " cores\n");
  return finish(lines + "o " + costString(result.cost) + "\ns OPTIMUM FOUND\n" + modelLine(result.model, shown, format),
                Verdict::Optimum, options.output, monitor);
}

}  // namespace pelun
