// libFuzzer target: the whole pipeline on tiny inputs.
//
// The bytes are read as a WCNF file. When the reader accepts them and the
// instance is tiny, the target reads the same text again (decompressed, for
// compressed bytes) with its own minimal parser, computes the optimum by
// exhaustive search and runs the MaxSAT driver three times: as pelun_seq1
// configures the solver (no simplification), as pelun_seq2 does (pre- and
// inprocessing), and as pelun does: the file read with its weights and the
// weighted core-boosted search (also on equal weights). Each run
// must agree with the exhaustive search, its model must satisfy every hard
// clause and cost exactly the optimum, and the costs reported along the way
// must fall strictly. Any disagreement aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "front/portfolio_solver.hpp"
#include "input/byte_source.hpp"
#include "input/wcnf_reader.hpp"
#include "maxsat/maxsat_driver.hpp"
#include "tests/fuzz/fuzz_input.hpp"
#include "tests/support/wcnf_text.hpp"

namespace {

constexpr uint32_t kMaxUsedVariables = 12;
constexpr size_t kMaxClauses = 60;

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "pipeline fuzzer: %s\n", what);
  std::abort();
}

using Instance = pelun::test::WcnfText;

// The text the reader saw: the bytes, decompressed when they are gzip, xz or
// bzip2 data (the reader accepted them, so they decompress).
std::string text(const std::string& path) {
  pelun::ByteSource source;
  std::string bytes;
  if (source.open(path, false))
    for (int c; (c = source.next()) != EOF;) bytes += char(c);
  return bytes;
}

Instance parse(const std::string& path, bool weighted) { return pelun::test::parseWcnfText(text(path), weighted); }

// Exhaustive optimum over the variables the clauses use; nullopt when the
// hard clauses have no model. Empty when the instance is too large.
struct BruteForce {
  bool tiny = false;
  std::optional<pelun::Cost> optimum;
};

BruteForce bruteForce(const Instance& inst) {
  BruteForce out;
  if (inst.hard.size() + inst.soft.size() > kMaxClauses) return out;
  std::vector<int64_t> used;
  auto index = [&](int64_t v) -> int {
    for (size_t i = 0; i < used.size(); ++i)
      if (used[i] == v) return int(i);
    used.push_back(v);
    return int(used.size() - 1);
  };
  // Each clause as two masks over the used variables: positive and negative.
  struct Masks {
    uint32_t positive = 0, negative = 0;
  };
  std::vector<Masks> hard, soft;
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& c : pass == 0 ? inst.hard : inst.soft) {
      Masks m;
      for (int64_t l : c) {
        // Only after the reader stopped at a contradiction can the rest of
        // the file hold numbers the reader would have refused.
        if (l < -int64_t(pelun::kMaxVariableIndex) || l > int64_t(pelun::kMaxVariableIndex)) return out;
        const int i = index(l < 0 ? -l : l);
        if (i >= int(kMaxUsedVariables)) return out;
        (l < 0 ? m.negative : m.positive) |= 1u << i;
      }
      (pass == 0 ? hard : soft).push_back(m);
    }
  }
  out.tiny = true;
  const uint32_t assignments = 1u << used.size();
  for (uint32_t a = 0; a < assignments; ++a) {
    bool ok = true;
    for (const Masks& m : hard)
      if (((a & m.positive) | (~a & m.negative)) == 0) {
        ok = false;
        break;
      }
    if (!ok) continue;
    pelun::Cost cost = 0;
    for (size_t i = 0; i < soft.size(); ++i)
      if (((a & soft[i].positive) | (~a & soft[i].negative)) == 0) cost += inst.softWeights[i];
    if (!out.optimum || cost < *out.optimum) out.optimum = cost;
  }
  return out;
}

// Costs handed to the observer during one driver run.
std::vector<pelun::Cost> reportedCosts;
void recordCost(const pelun::PortfolioSolver&, pelun::Cost cost, bool) { reportedCosts.push_back(cost); }

// The programs' profiles: pelun_seq1, pelun_seq2, and pelun's modern engine
// without simplification.
enum class Program { Seq1, Seq2, Pelun };

void configure(pelun::PortfolioSolver& solver, Program program) {
  const pelun::Profile profile = program == Program::Seq1   ? pelun::Profile::Seq1
                                 : program == Program::Seq2 ? pelun::Profile::Seq2
                                                            : pelun::Profile::Modern;
  solver.configure(pelun::profileSettings(profile));
}

// Reads the file at `path` into `solver` as `program` does; true when the
// whole file was read.
bool readAs(const std::string& path, Program program, pelun::PortfolioSolver& solver, uint32_t& variableCount,
            std::vector<uint32_t>& triggers, std::vector<pelun::Weight>& weights,
            pelun::ReadDiagnostics& diagnostics) {
  configure(solver, program);
  return program == Program::Pelun
             ? pelun::readWeightedWcnf(path, variableCount, triggers, weights, solver, diagnostics)
             : pelun::readWcnf(path, variableCount, triggers, solver, pelun::Wcnf, diagnostics);
}

// True when `program`'s reader refuses `text` as unsatisfiable.
bool refusedAsUnsatisfiable(const std::string& text, Program program) {
  static const int fd = [] {
    const int f = memfd_create("pelun_fuzz_prefix", 0);
    if (f < 0) std::abort();
    return f;
  }();
  if (ftruncate(fd, 0) != 0 || pwrite(fd, text.data(), text.size(), 0) != ssize_t(text.size())) std::abort();
  pelun::PortfolioSolver solver(1);
  uint32_t variableCount = 0;
  std::vector<uint32_t> triggers;
  std::vector<pelun::Weight> weights;
  pelun::ReadDiagnostics diagnostics;
  return !readAs("/proc/self/fd/" + std::to_string(fd), program, solver, variableCount, triggers, weights,
                 diagnostics) &&
         diagnostics.status == pelun::ReadDiagnostics::Unsatisfiable;
}

// The reader stops at the clause that makes the hard clauses unsatisfiable
// and reads no further: what follows may be anything, malformed lines or
// even a header that would have changed how the lines before it read. The
// exhaustive search therefore judges the lines up to that clause: the
// shortest prefix of whole lines that the reader refuses too.
std::string textTheReaderRefused(const std::string& text, Program program) {
  for (size_t end = text.find('\n');; end = text.find('\n', end + 1)) {
    const std::string prefix = end == std::string::npos ? text : text.substr(0, end + 1);
    if (refusedAsUnsatisfiable(prefix, program)) return prefix;
    if (end == std::string::npos) fault("the reader refused the text as unsatisfiable, but no prefix of its lines");
  }
}

// Reads and, for a tiny instance, solves once; returns false when the reader
// rejected the input (nothing more to check).
bool runOnce(const std::string& path, Program program) {
  using pelun::ReadDiagnostics;
  pelun::PortfolioSolver solver(1);
  uint32_t variableCount = 0;
  std::vector<uint32_t> triggers;
  std::vector<pelun::Weight> weights;
  ReadDiagnostics diagnostics;
  const bool weighted = program == Program::Pelun;
  const bool whole = readAs(path, program, solver, variableCount, triggers, weights, diagnostics);
  if (!whole && diagnostics.status != ReadDiagnostics::Unsatisfiable) return false;
  if (!whole) {
    const BruteForce expected =
        bruteForce(pelun::test::parseWcnfText(textTheReaderRefused(text(path), program), weighted));
    if (expected.tiny && expected.optimum)
      fault("the reader found the hard clauses unsatisfiable, exhaustive search did not");
    return true;
  }
  const BruteForce expected = bruteForce(parse(path, weighted));
  if (!expected.tiny) return true;
  reportedCosts.clear();
  pelun::Cost optimum = 0;
  uint32_t result;
  if (weighted) {
    result = pelun::weightedCoreBoostedSearch(solver, triggers, weights, optimum, 0, recordCost);
  } else {
    // The fixed programs count violated soft clauses of one common weight.
    uint32_t count = 0;
    result = pelun::MaxSatDriver(solver, triggers, count, pelun::SearchMode::SatBased, 0, recordCost);
    optimum = pelun::Cost(count) * diagnostics.softWeight;
    for (pelun::Cost& c : reportedCosts) c *= diagnostics.softWeight;
  }
  if (result == pelun::kUnsatisfiable) {
    if (expected.optimum) fault("the driver answered unsatisfiable, exhaustive search found a model");
    return true;
  }
  if (result != pelun::kSatisfiable) fault("the driver gave no answer");
  if (!expected.optimum) fault("the driver found an optimum, exhaustive search found no model");
  if (optimum != *expected.optimum) fault("the driver's optimum differs from exhaustive search");
  if (reportedCosts.empty() || reportedCosts.back() != optimum) fault("the last reported cost is not the optimum");
  for (size_t i = 1; i < reportedCosts.size(); ++i)
    if (reportedCosts[i] >= reportedCosts[i - 1]) fault("reported costs do not fall strictly");
  const Instance inst = parse(path, weighted);
  const pelun::Model& model = solver.model();
  for (const auto& c : inst.hard)
    if (!pelun::test::satisfiedBy(model, c)) fault("the model leaves a hard clause without a true literal");
  pelun::Cost cost = 0;
  for (size_t i = 0; i < inst.soft.size(); ++i)
    if (!pelun::test::satisfiedBy(model, inst.soft[i])) cost += inst.softWeights[i];
  if (cost != optimum) fault("the model's cost differs from the reported optimum");
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (pelun::fuzz::asksForHugeSizes(data, size, 4096)) return 0;
  const std::string path = pelun::fuzz::inputFile(data, size);
  // pelun reads weights the fixed programs refuse: it runs on every input.
  if (runOnce(path, Program::Seq1)) runOnce(path, Program::Seq2);
  runOnce(path, Program::Pelun);
  return 0;
}
