// `pelun --proof FILE`: reads the instance as the proof's checker does,
// runs the certified search (maxsat/certified_core_search.hpp) and prints
// the result lines as every other run does.
#pragma once

#include "app/program.hpp"

namespace pelun {

// Returns the exit status, as solveInstance.
int solveCertified(const RunOptions& options);

}  // namespace pelun
