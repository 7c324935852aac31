#include "app/variant.hpp"

namespace pelun {

#if PELUN_VARIANT == 1
// Never simplifies: the formula the search sees is the formula read.
const ProgramVariant kProgramVariant = {"pelun_seq1", true, false, false};
#elif PELUN_VARIANT == 2
// Pre- and inprocessing on, variable elimination off.
const ProgramVariant kProgramVariant = {"pelun_seq2", false, true, true};
#elif PELUN_VARIANT == 3
// pelun chooses its settings on the command line; these are its defaults.
const ProgramVariant kProgramVariant = {"pelun", false, true, true};
#else
#error "PELUN_VARIANT must be 1, 2 or 3"
#endif

}  // namespace pelun
