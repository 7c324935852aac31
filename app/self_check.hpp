// Re-reads the input and checks the model about to be printed, so that a
// fault anywhere in the solver turns into "s UNKNOWN" instead of a wrong
// answer.
#pragma once

#include <cstdint>
#include <string>

#include "engine/types.hpp"

namespace pelun {

struct SelfCheckResult {
  enum Status { Verified, Failed, Skipped };
  Status status = Skipped;
  std::string message;  // what failed, or why the check was skipped
  uint64_t cost = 0;    // soft clauses without a true literal
};

// `model` is indexed by variable; only variables 1..printedVariables count
// (they are the ones the "v " line shows), all others have no value. Hard
// clauses are those whose weight is not 1; weight-0 clauses are ignored, as
// the reader ignores them.
SelfCheckResult checkModel(const std::string& path, const Model& model, uint32_t printedVariables,
                           uint32_t optimum);

}  // namespace pelun
