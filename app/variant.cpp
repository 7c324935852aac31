#include "app/variant.hpp"

namespace pelun {

#if PELUN_VARIANT == 1
const ProgramVariant kProgramVariant = {"pelun_seq1", kNoSimplification};
#elif PELUN_VARIANT == 2
const ProgramVariant kProgramVariant = {"pelun_seq2", kSimplification};
#elif PELUN_VARIANT == 3
// pelun chooses its settings on the command line; these are its defaults.
const ProgramVariant kProgramVariant = {"pelun", kSimplification};
#else
#error "PELUN_VARIANT must be 1, 2 or 3"
#endif

}  // namespace pelun
