// The recent-LBD average of restart mode 1, the one place where the search
// of the two programs differs: pelun_seq1 divides the window's LBD sum by a
// fixed 128 whatever the window length, pelun_seq2 (and pelun) by the window
// length 2^k (setting recentLbdDivisor: 128 or 0). Dividing by 128 is exact
// in binary, so it gives the same double as multiplying by 1/128.
#include <cstdint>

#include "engine/engine.hpp"

namespace pelun {

double recentLbdAverage(uint64_t windowLbdSum, uint32_t restartUnitExponent, uint32_t divisor) {
  const double by = divisor != 0 ? double(divisor) : double(uint64_t(1) << restartUnitExponent);
  return (double(windowLbdSum) / by) * 0.8;
}

}  // namespace pelun
