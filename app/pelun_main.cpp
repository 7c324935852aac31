// pelun: the solver for everyday use. Its default search proves lower
// bounds from unsatisfiable cores before it improves models from above.
#include <iomanip>
#include <iostream>
#include <string>

#include "app/interrupt.hpp"
#include "app/program.hpp"
#include "front/output.hpp"
#include "maxsat/maxsat_driver.hpp"

int main(int argc, char** argv) {
  using namespace pelun;
  installSignalHandlers();
  std::cout.setf(std::ios::fixed | std::ios::unitbuf);
  std::cout << std::setprecision(2);
  printBanner();
  RunOptions options;
  int first = 1;
  if (argc == 4 && std::string(argv[1]) == "--verbosity") {
    options.verbosity = uint32_t(std::stoul(argv[2]));
    first = 3;
  }
  if (argc != first + 1) {
    writeLine("c usage: pelun [--verbosity N] FILE\n");
    return 0;
  }
  options.path = argv[first];
  options.mode = CoreBoosted;
  options.pelunEngineSettings = true;
  options.usePreprocessing = false;
  options.useInprocessing = false;
  options.endWithoutTeardown = true;
  return solveInstance(options);
}
