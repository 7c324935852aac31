// Named profiles: lists of changes to the defaults of settings.hpp.
//
//  seq1     the search of pelun_seq1: the classic search, negative decisions
//           on the default heap, no simplification.
//  seq2     the search of pelun_seq2: seq1's, with the recent LBD average of
//           restart mode 1 over the window length, and simplification
//           before and between searches (variable elimination off).
//  classic  pelun's classic engine (pelun --engine classic): seq2's
//           restarts with saved phases, no phase inversion at restarts and
//           no cleaning reduction at every solve; simplification is pelun's
//           choice (--simplify).
//  modern   the search for long runs of many incremental calls (pelun's
//           default engine and the library's), with the portfolio's
//           diversification.
//
// Every place that configures a search takes its settings from here, and
// single settings (pelun_sat --set) go on top.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/settings.hpp"

namespace pelun {

enum class Profile : uint32_t { Seq1, Seq2, Classic, Modern };

struct SettingChange {
  const char* name;  // as in the table of settings.hpp
  double value;
};

// The profile's changes to the defaults, in the order they apply.
std::vector<SettingChange> profileChanges(Profile profile);
// The defaults with the profile's changes.
Settings profileSettings(Profile profile);
// The Simplifier's changes for simplification before and between searches
// (pelun_seq2's, and pelun's --simplify).
std::span<const SettingChange> simplificationChanges();
// Engine `index` (1, 2, ...) of a diversified portfolio: other mode
// lengths, restart and phase choices or clause tiers of the modern search,
// so that the engines do not all find the same answer at the same time.
// Engine 0 keeps the profile as it is (no changes).
std::vector<SettingChange> diversificationChanges(uint32_t index);
// The four-engine configuration of the sat-based and unsat-based searches
// over a sorting network (maxsat_driver.cpp): engine `index` (0 to 3).
std::span<const SettingChange> fourEngineChanges(uint32_t index);
// Row `row` (0 to kTrialConfigurations - 1) of the first engine's
// configuration trial (front/configuration_trial.cpp). Each row sets the
// same settings as a four-engine list, with other values.
constexpr uint32_t kTrialConfigurations = 10;
std::span<const SettingChange> trialConfigurationChanges(uint32_t row);

// Apply changes; a change that names no setting or leaves the range is a
// fault in these lists, which the tests check.
void applyChanges(Settings& settings, std::span<const SettingChange> changes);
void applyChanges(EngineSettings& settings, std::span<const SettingChange> changes);

// The profile's one name ("seq1", "seq2", "classic", "modern").
const char* profileName(Profile profile);
// A profile's name, or an older spelling of one; false for anything else.
bool profileByName(std::string_view name, Profile& profile);
// "seq1, seq2, classic, modern", for usage and error texts.
std::string profileNames();
// The printed list of profiles and their changes.
std::string profilesHelp();

}  // namespace pelun
