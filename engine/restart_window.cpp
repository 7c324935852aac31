// The recent-LBD average of restart mode 1, the one place where the search
// of the two programs differs: pelun_seq1 divides the window's LBD sum by a
// fixed 128 whatever the window length, pelun_seq2 (and pelun) by the window
// length 2^k. This file is compiled once per program with PELUN_VARIANT set
// to 1, 2 or 3.
#include <cstdint>

#include "engine/engine.hpp"

#ifndef PELUN_VARIANT
#error "PELUN_VARIANT must be 1, 2 or 3"
#endif

namespace pelun {

double recentLbdAverage(uint64_t windowLbdSum, uint32_t restartUnitExponent) {
#if PELUN_VARIANT == 1
  (void)restartUnitExponent;
  return double(windowLbdSum) * 0.0078125 * 0.8;
#else
  return (double(windowLbdSum) / double(uint64_t(1) << restartUnitExponent)) * 0.8;
#endif
}

}  // namespace pelun
