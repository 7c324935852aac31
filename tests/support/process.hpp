// Running the programs as processes, as users and harnesses do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelun::test {

struct ProcessResult {
  std::string out;         // everything written to standard output
  std::string err;         // everything written to standard error (also passed on to the test's own)
  int status = -1;         // exit status, or -1 when killed by a signal
  int signal = 0;          // the signal that ended it, if any
  uint64_t outBytes = 0;   // how much was written to standard output in all
  std::string outEnd;      // with ProcessOptions::keptOutput: the last bytes
  uint64_t peakKilobytes = 0;  // largest resident set (runProcess with options only)
};

// Runs `program` with `arguments`; stdin is /dev/null.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments);

struct ProcessOptions {
  std::string standardInput = "/dev/null";  // opened as the child's standard input
  uint64_t addressSpaceLimit = 0;           // RLIMIT_AS of the child in bytes; 0: none
  // Output beyond this is counted, not kept: `out` holds the first and
  // `outEnd` the last this many bytes.
  size_t keptOutput = SIZE_MAX;
};
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const ProcessOptions& options);

// Starts `program`, waits until its output contains `marker` (or it ends),
// then sends `signal` and collects the rest. An empty marker sends the signal
// as soon as the program has printed anything. With `wholeGroup` the
// program gets a process group of its own and the signal goes to all of
// it, as a harness stopping a run sends it.
ProcessResult runAndSignal(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& marker, int signal, bool wholeGroup = false);

std::vector<std::string> lines(const std::string& text);

}  // namespace pelun::test
