// Running the programs as processes, as users and harnesses do.
#pragma once

#include <string>
#include <vector>

namespace pelun::test {

struct ProcessResult {
  std::string out;         // everything written to standard output
  int status = -1;         // exit status, or -1 when killed by a signal
  int signal = 0;          // the signal that ended it, if any
};

// Runs `program` with `arguments`; stdin is /dev/null.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments);

// Starts `program`, waits until its output contains `marker` (or it ends),
// then sends `signal` and collects the rest. An empty marker sends the signal
// as soon as the program has printed anything.
ProcessResult runAndSignal(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& marker, int signal);

std::vector<std::string> lines(const std::string& text);

}  // namespace pelun::test
