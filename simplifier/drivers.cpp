#include "simplifier/simplifier.hpp"

namespace pelun {

uint32_t Simplifier::preprocess() {
  if (!usePreprocessing) return 0;
  return 0;
}

uint32_t Simplifier::inprocess(bool full) {
  (void)full;
  if (!useInprocessing) return 0;
  return 0;
}

}  // namespace pelun
