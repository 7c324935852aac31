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
  if (argc != 2) {
    writeLine("c usage: pelun FILE\n");
    return 0;
  }
  RunOptions options;
  options.path = argv[1];
  options.mode = CoreBoosted;
  options.pelunEngineSettings = true;
  options.usePreprocessing = false;
  options.useInprocessing = false;
  return solveInstance(options);
}
