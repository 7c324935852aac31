/*
 * Turns named profiles and per-engine variations into lists of setting names and values, and
 * writes such lists into a settings object. A profile's row views up to three constant lists,
 * which profileChanges joins in order; building settings and printing the help both start from
 * that joined list. Applying goes through one template that hands each pair to assignSetting and
 * ends the process if a change is refused. The diversification, four-engine and trial lists are
 * only handed out, and the caller applies them.
 */
#include "engine/profiles.hpp"

#include <cstdlib>
#include <iterator>

#include "engine/output.hpp"

namespace pelun {

namespace {

// A change carries its value as a double whatever the setting's type, hence the cast of the
// enumerator.
constexpr SettingChange kSeq1[] = {
    {"heapPolarityMode1", double(Polarity::Negative)},
};
// Used twice: as the last part of seq2 and as the result of simplificationChanges, so an edit here
// alters both.
constexpr SettingChange kSimplification[] = {
    {"simplifier.usePreprocessing", 1},
    {"simplifier.useInprocessing", 1},
    {"simplifier.useVariableElimination", 0},
};
// seq1's changes, then these, then simplification.
constexpr SettingChange kSeq2[] = {
    {"recentLbdDivisor", 0},
};
constexpr SettingChange kClassic[] = {
    {"recentLbdDivisor", 0},
    {"flipPhasesOnRestart", 0},
    {"reduceAtEverySolve", 0},
};
constexpr SettingChange kModern[] = {
    {"recentLbdDivisor", 0},   {"modernSearch", 1},          {"flipPhasesOnRestart", 0},
    {"reduceAtEverySolve", 0}, {"learnDecisionBinaries", 0}, {"diversifyEngines", 1},
};

// A profile's changes: up to three lists, applied in turn.
struct NamedProfile {
  Profile profile;
  const char* name;
  // Lists a row leaves out are empty spans and add nothing when joined. The spans only view the
  // arrays above, which live as long as the program.
  std::span<const SettingChange> parts[3];
};
// The row order is also the order of the names and of the help text.
constexpr NamedProfile kProfiles[] = {
    {Profile::Seq1, "seq1", {kSeq1}},
    {Profile::Seq2, "seq2", {kSeq1, kSeq2, kSimplification}},
    {Profile::Classic, "classic", {kClassic}},
    {Profile::Modern, "modern", {kModern}},
};

// Engines 1, 2, 3 of every four, then (engines 4, 8, ...) the profile with
// other mode lengths, the first of which depends on the index.
constexpr SettingChange kDiversified1[] = {
    // into stable mode early, shorter Luby units, fewer restarts
    {"firstModeLength", 200},
    {"stableRestartUnit", 512},
    {"restartMargin", 1.25},
};
constexpr SettingChange kDiversified2[] = {
    // saved phases only, frequent rephasing, more kept clauses
    {"useTargetPhases", 0},
    {"rephaseInterval", 500},
    {"tier2Lbd", 8},
};
constexpr SettingChange kDiversified3[] = {
    // a long focused start with a faster-moving activity
    {"firstModeLength", 5000},
    {"focusedActivityGrowth", 1.0 / 0.85},
    {"reduceFraction", 0.6},
};

// The engine configurations that differ in the decision binaries, the
// restart unit and policy, heap 1's polarity and the activity growth: the
// four engines of the searches over a sorting network, and the rows of the
// first engine's configuration trial. One row type for both, so that a row
// names every setting it writes.
using ConfigurationRow = SettingChange[5];

// Every row sets the same five settings, so applying one row over another leaves nothing of the
// earlier one behind. A setting added to one row has to go into all of them to keep that true.
constexpr ConfigurationRow kFourEngines[4] = {
    {{"learnDecisionBinaries", 1},
     {"restartUnitExponent", 8},
     {"heapPolarityMode1", double(Polarity::Negative)},
     {"restartMode", 0},
     {"activityGrowth", 1.05}},
    {{"learnDecisionBinaries", 0},
     {"restartUnitExponent", 12},
     {"heapPolarityMode1", double(Polarity::Saved)},
     {"restartMode", 0},
     {"activityGrowth", 1.1}},
    {{"learnDecisionBinaries", 1},
     {"restartUnitExponent", 6},
     {"heapPolarityMode1", double(Polarity::Saved)},
     {"restartMode", 1},
     {"activityGrowth", 1.05}},
    {{"learnDecisionBinaries", 1},
     {"restartUnitExponent", 6},
     {"heapPolarityMode1", double(Polarity::Negative)},
     {"restartMode", 1},
     {"activityGrowth", 1.2}},
};

// These rows also share one set of five settings. The length comes from kTrialConfigurations: more
// rows than that do not compile, while fewer would leave default-filled rows at the end, so change
// both together.
constexpr ConfigurationRow kTrialRows[kTrialConfigurations] = {
    {{"learnDecisionBinaries", 1},
     {"restartUnitExponent", 8},
     {"heapPolarityMode1", double(Polarity::Saved)},
     {"restartMode", 0},
     {"activityGrowth", 1.05}},
    {{"learnDecisionBinaries", 1},
     {"restartUnitExponent", 5},
     {"heapPolarityMode1", double(Polarity::SavedUnflipped)},
     {"restartMode", 0},
     {"activityGrowth", 1.1}},
    {{"learnDecisionBinaries", 1},
     {"restartUnitExponent", 8},
     {"heapPolarityMode1", double(Polarity::Saved)},
     {"restartMode", 1},
     {"activityGrowth", 1.05}},
    {{"learnDecisionBinaries", 1},
     {"restartUnitExponent", 5},
     {"heapPolarityMode1", double(Polarity::SavedUnflipped)},
     {"restartMode", 1},
     {"activityGrowth", 1.1}},
    {{"learnDecisionBinaries", 0},
     {"restartUnitExponent", 6},
     {"heapPolarityMode1", double(Polarity::Negative)},
     {"restartMode", 0},
     {"activityGrowth", 1.2}},
    {{"learnDecisionBinaries", 0},
     {"restartUnitExponent", 8},
     {"heapPolarityMode1", double(Polarity::SavedUnflipped)},
     {"restartMode", 0},
     {"activityGrowth", 1.05}},
    {{"learnDecisionBinaries", 1},
     {"restartUnitExponent", 6},
     {"heapPolarityMode1", double(Polarity::Negative)},
     {"restartMode", 1},
     {"activityGrowth", 1.5}},
    {{"learnDecisionBinaries", 0},
     {"restartUnitExponent", 10},
     {"heapPolarityMode1", double(Polarity::Positive)},
     {"restartMode", 1},
     {"activityGrowth", 1.3}},
    {{"learnDecisionBinaries", 0},
     {"restartUnitExponent", 12},
     {"heapPolarityMode1", double(Polarity::Saved)},
     {"restartMode", 1},
     {"activityGrowth", 1.15}},
    {{"learnDecisionBinaries", 1},
     {"restartUnitExponent", 9},
     {"heapPolarityMode1", double(Polarity::SavedUnflipped)},
     {"restartMode", 0},
     {"activityGrowth", 1.03}},
};

// The reference points into the static table and stays valid. A Profile value without a row ends
// the process, so a new enumerator needs its row in kProfiles.
const NamedProfile& entry(Profile profile) {
  for (const NamedProfile& p : kProfiles)
    if (p.profile == profile) return p;
  std::abort();
}

// The type of the target selects the assignSetting overload. An empty string means the change was
// accepted. Abort need not flush stream buffers, but writeLine has by then passed the message to
// the descriptor.
template <typename Target>
void apply(Target& settings, std::span<const SettingChange> changes) {
  for (const SettingChange& c : changes) {
    const std::string problem = assignSetting(settings, c.name, c.value);
    if (!problem.empty()) {
      writeLine("c internal error: a profile's change: " + problem + "\n");
      std::abort();
    }
  }
}

}  // namespace

// For seq2 this yields five changes: heapPolarityMode1, recentLbdDivisor, then the three
// simplifier settings.
std::vector<SettingChange> profileChanges(Profile profile) {
  std::vector<SettingChange> changes;
  for (std::span<const SettingChange> part : entry(profile).parts)
    changes.insert(changes.end(), part.begin(), part.end());
  return changes;
}

// Starts from default settings, so whatever the profile does not name has its default value, not
// one set earlier by the caller.
Settings profileSettings(Profile profile) {
  Settings s;
  applyChanges(s, profileChanges(profile));
  return s;
}

std::span<const SettingChange> simplificationChanges() {
  return kSimplification;
}

// Engine 0 gets no changes and keeps the plain profile. Engines 1 and 5 get the same list, as both
// leave remainder 1. Multiples of four differ by index: engine 4 starts with a mode length of
// 2000, engine 8 with 3000. With modeGrowth 1.5, switchMode then stretches engine 4's phases to
// 3000, 4500 and so on.
std::vector<SettingChange> diversificationChanges(uint32_t index) {
  if (index == 0) return {};
  switch (index % 4) {
    case 1:
      return {std::begin(kDiversified1), std::end(kDiversified1)};
    case 2:
      return {std::begin(kDiversified2), std::end(kDiversified2)};
    case 3:
      return {std::begin(kDiversified3), std::end(kDiversified3)};
    default:
      return {{"firstModeLength", double(1000 * (index / 4 + 1))}, {"modeGrowth", 1.5}};
  }
}

// Indices wrap round, so engine 5 gets row 1 again; the trial rows below abort on an index out of
// range instead.
std::span<const SettingChange> fourEngineChanges(uint32_t index) {
  return kFourEngines[index % 4];
}

std::span<const SettingChange> trialConfigurationChanges(uint32_t row) {
  if (row >= kTrialConfigurations) std::abort();
  return kTrialRows[row];
}

void applyChanges(Settings& settings, std::span<const SettingChange> changes) {
  apply(settings, changes);
}

void applyChanges(EngineSettings& settings, std::span<const SettingChange> changes) {
  apply(settings, changes);
}

const char* profileName(Profile profile) {
  return entry(profile).name;
}

// The match is exact, including case. Without one, `profile` keeps the value the caller gave it.
bool profileByName(std::string_view name, Profile& profile) {
  for (const NamedProfile& p : kProfiles) {
    if (name == p.name) {
      profile = p.profile;
      return true;
    }
  }
  return false;
}

std::string profileNames() {
  std::string text;
  for (const NamedProfile& p : kProfiles) text += std::string(text.empty() ? "" : ", ") + p.name;
  return text;
}

// Gives one line per profile, listing its joined changes in the order they are applied; settings
// left at their defaults do not appear.
std::string profilesHelp() {
  std::string text;
  for (const NamedProfile& p : kProfiles) {
    text += std::string(p.name) + ":";
    for (const SettingChange& c : profileChanges(p.profile))
      text += std::string(" ") + c.name + "=" + formatSettingValue(c.value);
    text += "\n";
  }
  return text;
}

}  // namespace pelun
