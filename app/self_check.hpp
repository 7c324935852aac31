// Re-reads the input and checks the model about to be printed, so that a
// fault anywhere in the solver turns into "s UNKNOWN" instead of a wrong
// answer.
#pragma once

#include <cstdint>
#include <string>

#include "engine/cost.hpp"
#include "engine/types.hpp"

namespace pelun {

struct SelfCheckResult {
  enum Status { Verified, Failed, Skipped };
  Status status = Skipped;
  std::string message;  // what failed, or why the check was skipped
  Cost cost = 0;        // total weight of the soft clauses without a true literal
};

// Which clauses are soft, as the two readers decide (input/wcnf_reader.hpp).
enum class WeightReading {
  FixedPrograms,  // classic: weight 1 soft, every other weight hard
  Weighted,       // classic: below the top weight soft; "p cnf": every clause soft
};

// `model` is indexed by variable; only variables 1..modelVariables count
// (they are the ones the "v " line shows with a value from the model), all
// others have no value. `cost` is the cost about to be printed. Both WCNF
// dialects are understood as the reader named by `reading` reads them (see
// input/wcnf_reader.hpp), also compressed; weight-0 clauses are ignored, as
// the readers ignore them. Standard input ("-") and other input that is not
// a regular file cannot be read again: the check is then skipped.
SelfCheckResult checkModel(const std::string& path, const Model& model, uint32_t modelVariables, Cost cost,
                           WeightReading reading = WeightReading::FixedPrograms);

}  // namespace pelun
