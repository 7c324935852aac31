// libFuzzer target: the WCNF reader on arbitrary bytes, in both formats.
// It must never crash, hang or leak, and what it reports must hang together:
// the status matches the return value, a malformed input names a line of the
// file, and soft clauses' auxiliary variables lie above every problem
// variable, in file order.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "front/portfolio_solver.hpp"
#include "input/byte_source.hpp"
#include "input/wcnf_reader.hpp"
#include "tests/fuzz/fuzz_input.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// The first bytes of gzip, xz and bzip2 data.
bool looksCompressed(const uint8_t* data, size_t size) {
  return (size >= 2 && data[0] == 0x1f && data[1] == 0x8b) || (size >= 6 && std::memcmp(data, "\xfd" "7zXZ\0", 6) == 0) ||
         (size >= 4 && std::memcmp(data, "BZh", 3) == 0 && data[3] >= '1' && data[3] <= '9');
}

void readOnce(const std::string& path, pelun::InputFormat format, uint32_t lineCount, bool compressed) {
  using pelun::ReadDiagnostics;
  pelun::PortfolioSolver solver(1);
  uint32_t variableCount = 0;
  std::vector<uint32_t> triggers;
  ReadDiagnostics diagnostics;
  const bool whole = pelun::readWcnf(path, variableCount, triggers, solver, format, diagnostics);
  check(whole == (diagnostics.status == ReadDiagnostics::Ok));
  check(diagnostics.status != ReadDiagnostics::CannotOpen);
  if (diagnostics.status == ReadDiagnostics::Malformed) {
    // Corrupt compressed data is an error of the whole file, without a line.
    check(diagnostics.line <= lineCount && (diagnostics.line >= 1 || compressed));
    check(!diagnostics.message.empty());
    return;
  }
  check(solver.softClauses.size() <= triggers.size());
  for (size_t i = 0; i < triggers.size(); ++i) {
    check(triggers[i] > diagnostics.usedVariables);
    check(i == 0 || triggers[i] > triggers[i - 1]);
    check(triggers[i] <= solver.engines[0]->maxVariable);
  }
  if (whole) {
    check(variableCount <= diagnostics.largestVariable);
    check(diagnostics.usedVariables <= diagnostics.largestVariable);
    // No solver state for variables that only a header announces.
    check(triggers.empty() || triggers[0] == diagnostics.usedVariables + 1 || format == pelun::SoftCnf ||
          variableCount < diagnostics.usedVariables);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (pelun::fuzz::asksForHugeSizes(data, size, uint64_t(1) << 16)) return 0;
  const std::string path = pelun::fuzz::inputFile(data, size);
  const bool compressed = looksCompressed(data, size);
  // The lines the reader can name are those of the text it reads: of
  // compressed bytes, what they decompress to (as far as they do).
  uint32_t lineCount = 1;
  if (compressed) {
    pelun::ByteSource source;
    if (source.open(path, false))
      for (int c; (c = source.next()) != EOF;) lineCount += c == '\n';
  } else {
    for (size_t i = 0; i < size; ++i) lineCount += data[i] == '\n';
  }
  readOnce(path, pelun::Wcnf, lineCount, compressed);
  readOnce(path, pelun::SoftCnf, lineCount, compressed);
  return 0;
}
