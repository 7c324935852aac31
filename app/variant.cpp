#include "app/variant.hpp"

namespace pelun {

#if PELUN_VARIANT == 1
// Never simplifies: the formula the search sees is the formula read.
const ProgramVariant kProgramVariant = {"pelun_seq1", true, false, false};
#elif PELUN_VARIANT == 2
// Pre- and inprocessing on, variable elimination off.
const ProgramVariant kProgramVariant = {"pelun_seq2", false, true, true};
#else
#error "PELUN_VARIANT must be 1 or 2"
#endif

}  // namespace pelun
