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
  uint64_t cost = 0;    // total weight of the soft clauses without a true literal
};

// `model` is indexed by variable; only variables 1..modelVariables count
// (they are the ones the "v " line shows with a value from the model), all
// others have no value. `cost` is the cost about to be printed. Both WCNF
// dialects are understood as the reader reads them (see
// input/wcnf_reader.hpp), also compressed; weight-0 clauses are ignored, as
// the reader ignores them. Standard input ("-") and other input that is not
// a regular file cannot be read again: the check is then skipped.
SelfCheckResult checkModel(const std::string& path, const Model& model, uint32_t modelVariables, uint64_t cost);

}  // namespace pelun
