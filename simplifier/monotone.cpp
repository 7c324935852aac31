// Pure (monotone) literals and don't-care variables.
//
// A literal whose negation occurs in no clause can be made true: that
// satisfies every clause it is in and can falsify none, so satisfiability is
// kept, and any model of the rest extends to it. A variable that occurs in no
// clause at all is simply taken out of the search without a value. Setting a
// pure literal deletes clauses, which can make further literals pure, so
// passes repeat until one finds nothing. The pure literals of a pass are
// propagated together at its end.
//
// Don't-touch variables are skipped: the MaxSAT layer adds clauses over them
// later, which could contain the negation of a literal that looks pure now.
#include <string>

#include "simplifier/simplifier.hpp"

namespace pelun {

bool Simplifier::removeMonotoneLiterals(uint8_t& changed) {
  const uint32_t m0 = monotoneLiterals;
  const uint32_t d0 = dontCareLiterals;
  for (;;) {
    bool passChanged = false;
    for (uint32_t v = 1; v <= engine.maxVariable; ++v) {
      if (engine.eliminated[v] || dontTouch[v] || engine.isAssigned(v)) continue;
      const bool positiveAbsent = binaryLists[positive(v)].empty() && clauseLists[positive(v)].empty();
      const bool negativeAbsent = binaryLists[negative(v)].empty() && clauseLists[negative(v)].empty();
      if (positiveAbsent && negativeAbsent) {
        engine.eliminated[v] = 1;
        ++dontCareLiterals;
      } else if (positiveAbsent) {
        assignUnit(negative(v));
        ++monotoneLiterals;
      } else if (negativeAbsent) {
        assignUnit(positive(v));
        ++monotoneLiterals;
      } else {
        continue;
      }
      changed = 1;
      passChanged = true;
    }
    if (!propagateUnits()) return false;
    if (!passChanged) break;
  }
  if (monotoneLiterals != m0) {
    say("c monotone lits          : " + std::to_string(monotoneLiterals - m0) + "\n");
    say("c dc lits                : " + std::to_string(dontCareLiterals - d0) + "\n");
  }
  return true;
}

}  // namespace pelun
