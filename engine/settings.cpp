#include "engine/settings.hpp"

#include <type_traits>

namespace pelun {

EngineSettings profileSettings(EngineProfile profile) {
  EngineSettings s;
  if (profile == EngineProfile::Modern) {
    s.modernSearch = 1;
    s.flipPhasesOnRestart = 0;
    s.reduceAtEverySolve = 0;
    s.learnDecisionBinaries = 0;
  }
  return s;
}

void diversify(EngineSettings& s, uint32_t index) {
  if (index == 0) return;
  switch (index % 4) {
    case 1:  // into stable mode early, shorter Luby units, fewer restarts
      s.firstModeLength = 200;
      s.stableRestartUnit = 512;
      s.restartMargin = 1.25;
      break;
    case 2:  // saved phases only, frequent rephasing, more kept clauses
      s.useTargetPhases = 0;
      s.rephaseInterval = 500;
      s.tier2Lbd = 8;
      break;
    case 3:  // a long focused start with a faster-moving activity
      s.firstModeLength = 5000;
      s.focusedActivityGrowth = 1.0 / 0.85;
      s.reduceFraction = 0.6;
      break;
    default:  // engines 4, 8, ...: the profile with other mode lengths
      s.firstModeLength = 1000 * (index / 4 + 1);
      s.modeGrowth = 1.5;
      break;
  }
}

bool assignSetting(EngineSettings& s, std::string_view name, double value) {
  auto set = [&](auto& field) {
    field = static_cast<std::remove_reference_t<decltype(field)>>(value);
    return true;
  };
  if (name == "activityGrowth") return set(s.activityGrowth);
  if (name == "heapPolarityMode0") return set(s.heapPolarityMode[0]);
  if (name == "heapPolarityMode1") return set(s.heapPolarityMode[1]);
  if (name == "flipPhasesOnRestart") return set(s.flipPhasesOnRestart);
  if (name == "learnDecisionBinaries") return set(s.learnDecisionBinaries);
  if (name == "restartUnitExponent") return set(s.restartUnitExponent);
  if (name == "restartMode") return set(s.restartMode);
  if (name == "exchangeTicks") return set(s.exchangeTicks);
  if (name == "reduceAtEverySolve") return set(s.reduceAtEverySolve);
  if (name == "modernSearch") return set(s.modernSearch);
  if (name == "firstModeLength") return set(s.firstModeLength);
  if (name == "modeGrowth") return set(s.modeGrowth);
  if (name == "focusedActivityGrowth") return set(s.focusedActivityGrowth);
  if (name == "stableActivityGrowth") return set(s.stableActivityGrowth);
  if (name == "fastLbdWindow") return set(s.fastLbdWindow);
  if (name == "slowLbdWindow") return set(s.slowLbdWindow);
  if (name == "restartMargin") return set(s.restartMargin);
  if (name == "restartMinConflicts") return set(s.restartMinConflicts);
  if (name == "stableRestartUnit") return set(s.stableRestartUnit);
  if (name == "reuseTrail") return set(s.reuseTrail);
  if (name == "useTargetPhases") return set(s.useTargetPhases);
  if (name == "rephaseInterval") return set(s.rephaseInterval);
  if (name == "coreLbd") return set(s.coreLbd);
  if (name == "tier2Lbd") return set(s.tier2Lbd);
  if (name == "reduceInterval") return set(s.reduceInterval);
  if (name == "reduceIncrement") return set(s.reduceIncrement);
  if (name == "reduceFraction") return set(s.reduceFraction);
  if (name == "clauseActivityGrowth") return set(s.clauseActivityGrowth);
  if (name == "recursiveMinimization") return set(s.recursiveMinimization);
  if (name == "learnAtAssumptionLevels") return set(s.learnAtAssumptionLevels);
  if (name == "assumptionsOnOneLevel") return set(s.assumptionsOnOneLevel);
  if (name == "vivifyInterval") return set(s.vivifyInterval);
  if (name == "vivifyEffort") return set(s.vivifyEffort);
  return false;
}

bool profileByName(std::string_view name, EngineProfile& profile) {
  if (name == "seq1") {
    profile = EngineProfile::Seq1;
  } else if (name == "seq2") {
    profile = EngineProfile::Seq2;
  } else if (name == "modern") {
    profile = EngineProfile::Modern;
  } else {
    return false;
  }
  return true;
}

}  // namespace pelun
