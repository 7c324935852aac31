// Which search an instance gets: the core-boosted search alone, or the
// core-boosted search and the hitting-set search in turns.
#include "maxsat/core_boosted.hpp"

namespace pelun {

CoreBoostedSettings::HittingSets CoreBoostedSearch::chooseHittingSets() {
  using HittingSets = CoreBoostedSettings::HittingSets;
  if (settings.wholeProgramLiterals == CoreBoostedSettings::kChooseWholeProgram) settings.wholeProgramLiterals = 0;
  if (settings.hittingSets != HittingSets::Auto) return settings.hittingSets;
  return HittingSets::Off;
}

}  // namespace pelun
