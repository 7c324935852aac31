// Weights and costs of soft clauses.
//
// A soft clause's weight is a positive integer below 2^64. The cost of a
// model is the sum of the weights of the soft clauses it violates, and that
// sum can pass 2^64 (a few huge weights are enough), so costs and bounds are
// 128-bit: the sum of at most 2^32 weights below 2^64 always fits, and no
// cost ever wraps.
#pragma once

#include <cstdint>
#include <string>

namespace pelun {

using Weight = uint64_t;
__extension__ typedef unsigned __int128 Cost;

// Decimal digits of a cost, as the "o " lines print it.
inline std::string costString(Cost cost) {
  if (cost == 0) return "0";
  char digits[40];
  int n = 0;
  while (cost != 0) {
    digits[n++] = char('0' + int(cost % 10));
    cost /= 10;
  }
  std::string text;
  text.reserve(size_t(n));
  while (n > 0) text += digits[--n];
  return text;
}

}  // namespace pelun
