// pelun: the solver for everyday use. Options choose the search, the
// threads, simplification, output and limits (app/command_line.cpp); the
// run itself is the fixed programs' (app/program.cpp).
#include <iomanip>
#include <iostream>
#include <string>

#include "app/command_line.hpp"
#include "app/interrupt.hpp"
#include "app/program.hpp"
#include "engine/output.hpp"

int main(int argc, char** argv) {
  using namespace pelun;
  installSignalHandlers();
  std::cout.setf(std::ios::fixed | std::ios::unitbuf);
  std::cout << std::setprecision(2);
  CommandLine commandLine;
  std::string error;
  if (!parseCommandLine(argc, argv, commandLine, error)) {
    // A usage error is no verdict on any instance: its own exit status.
    writeLine("c error: " + error + "\n" + usageText());
    return 1;
  }
  if (commandLine.help) {
    writeLine(usageText());
    return 0;
  }
  if (commandLine.version) {
    writeLine(versionText());
    return 0;
  }
  if (commandLine.run.verbosity >= 1) printBanner();
  return solveInstance(commandLine.run);
}
