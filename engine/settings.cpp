#include "engine/settings.hpp"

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
