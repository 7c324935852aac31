// The settings table (engine/settings.hpp) and the profiles made of it
// (engine/profiles.hpp): every setting is reachable by its name, a wrong
// name or value is refused with a clear message and changes nothing, and
// the printed list gives back the defaults exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>
#include <vector>

#include "engine/profiles.hpp"

namespace pelun::test {
namespace {

// A value of the setting's range other than its default.
double otherValue(const SettingInfo& i) {
  if (std::string(i.type) == "flag") return 1 - i.defaultValue;
  if (std::string(i.type) == "real") return i.defaultValue < i.maximum ? (i.defaultValue + i.maximum) / 2 : i.minimum;
  return i.defaultValue < i.maximum ? i.defaultValue + 1 : i.defaultValue - 1;
}

// Every setting's value by name.
std::map<std::string, double> values(const Settings& s) {
  std::map<std::string, double> v;
  for (const SettingInfo& i : settingTable()) EXPECT_TRUE(settingValue(s, i.name, v[i.name])) << i.name;
  return v;
}

TEST(Settings, NamesAreUniqueAndDefaultsInRange) {
  std::set<std::string> names;
  for (const SettingInfo& i : settingTable()) {
    SCOPED_TRACE(i.name);
    EXPECT_TRUE(names.insert(i.name).second) << "named twice";
    EXPECT_LE(i.minimum, i.defaultValue);
    EXPECT_LE(i.defaultValue, i.maximum);
  }
}

TEST(Settings, EverySettingCanBeSetByNameAndNothingElseChanges) {
  const Settings defaults;
  const std::map<std::string, double> before = values(defaults);
  for (const SettingInfo& i : settingTable()) {
    SCOPED_TRACE(i.name);
    Settings s;
    const double value = otherValue(i);
    ASSERT_EQ(assignSetting(s, i.name, value), "");
    EXPECT_NE(s, defaults);
    std::map<std::string, double> expected = before;
    expected[i.name] = value;
    EXPECT_EQ(values(s), expected);
    // The same as NAME=VALUE text, and back to the default.
    Settings t;
    ASSERT_EQ(assignSetting(t, std::string(i.name) + "=" + formatSettingValue(value)), "");
    EXPECT_EQ(t, s);
    ASSERT_EQ(assignSetting(t, i.name, i.defaultValue), "");
    EXPECT_EQ(t, defaults);
  }
}

TEST(Settings, WrongNamesAndValuesAreClearErrorsAndChangeNothing) {
  struct Case {
    std::string assignment;
    std::string message;
  };
  const Case cases[] = {
      {"noSuchSetting=1", "unknown setting 'noSuchSetting'"},
      {"engine.restartMode=1", "unknown setting 'engine.restartMode'"},
      {"usePreprocessing=1", "unknown setting 'usePreprocessing'"},  // the Simplifier's need their prefix
      {"restartMode=2", "setting restartMode: 2 is out of range [0, 1]"},
      {"restartMode=-1", "setting restartMode: -1 is out of range [0, 1]"},
      {"heapPolarityMode1=4", "setting heapPolarityMode1: 4 is out of range [0, 3]"},
      {"simplifier.useLhbr=2", "setting simplifier.useLhbr: 2 is out of range [0, 1]"},
      {"reduceFraction=1.01", "setting reduceFraction: 1.01 is out of range [0, 1]"},
      {"activityGrowth=0.5", "setting activityGrowth: 0.5 is out of range [1, 1000000]"},
      {"tier2Lbd=6.5", "setting tier2Lbd: 6.5 is not a whole number"},
      {"tier2Lbd=", "setting tier2Lbd: '' is not a number"},
      {"tier2Lbd=6x", "setting tier2Lbd: '6x' is not a number"},
      {"tier2Lbd=nan", "setting tier2Lbd: not a number"},
      {"tier2Lbd", "'tier2Lbd' is not NAME=VALUE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.assignment);
    Settings s;
    EXPECT_EQ(assignSetting(s, c.assignment).substr(0, c.message.size()), c.message);
    EXPECT_EQ(s, Settings{});
  }
  // Unknown names in the engine's own assignment too.
  EngineSettings e;
  EXPECT_NE(assignSetting(e, "simplifier.useLhbr", 1), "");
  EXPECT_EQ(e, EngineSettings{});
}

// Reads the printed list back: NAME TYPE DEFAULT [MIN, MAX] HELP.
TEST(Settings, DefaultsRoundTripThroughThePrintedList) {
  // Start from settings that differ from the defaults everywhere.
  Settings s;
  for (const SettingInfo& i : settingTable()) ASSERT_EQ(assignSetting(s, i.name, otherValue(i)), "");
  std::istringstream list(settingsHelp());
  size_t rows = 0;
  for (std::string line; std::getline(list, line); ++rows) {
    std::istringstream fields(line);
    std::string name, type, value;
    fields >> name >> type >> value;
    ASSERT_EQ(assignSetting(s, name + "=" + value), "") << line;
  }
  EXPECT_EQ(rows, settingTable().size());
  EXPECT_EQ(s, Settings{});
}

TEST(Profiles, NamesAndChangesAreValid) {
  for (Profile p : {Profile::Seq1, Profile::Seq2, Profile::Classic, Profile::Modern}) {
    SCOPED_TRACE(profileName(p));
    Profile back = Profile::Seq1;
    ASSERT_TRUE(profileByName(profileName(p), back));
    EXPECT_EQ(back, p);
    Settings s;
    for (const SettingChange& c : profileChanges(p)) EXPECT_EQ(assignSetting(s, c.name, c.value), "") << c.name;
    EXPECT_EQ(s, profileSettings(p));
  }
  Profile ignored;
  EXPECT_FALSE(profileByName("seq3", ignored));
  for (uint32_t index = 1; index <= 9; ++index) {
    EngineSettings e;
    for (const SettingChange& c : diversificationChanges(index))
      EXPECT_EQ(assignSetting(e, c.name, c.value), "") << "engine " << index << " " << c.name;
    EXPECT_NE(e, EngineSettings{}) << "engine " << index;
  }
  EXPECT_TRUE(diversificationChanges(0).empty());
  for (uint32_t index = 0; index < 4; ++index) {
    EngineSettings e;
    for (const SettingChange& c : fourEngineChanges(index)) EXPECT_EQ(assignSetting(e, c.name, c.value), "") << c.name;
  }
  // The trial's rows write the same settings as the four-engine lists, and
  // no two rows are the same configuration.
  std::vector<EngineSettings> rows;
  for (uint32_t row = 0; row < kTrialConfigurations; ++row) {
    EngineSettings e;
    for (const SettingChange& c : trialConfigurationChanges(row))
      EXPECT_EQ(assignSetting(e, c.name, c.value), "") << "row " << row << " " << c.name;
    for (size_t i = 0; i < trialConfigurationChanges(row).size(); ++i)
      EXPECT_STREQ(trialConfigurationChanges(row)[i].name, fourEngineChanges(0)[i].name) << "row " << row;
    for (const EngineSettings& earlier : rows) EXPECT_NE(e, earlier) << "row " << row;
    rows.push_back(e);
  }
  Settings simplify;
  for (const SettingChange& c : simplificationChanges()) EXPECT_EQ(assignSetting(simplify, c.name, c.value), "");
  EXPECT_EQ(simplify.engine, EngineSettings{});
}

// The two programs' engines differ in the recent LBD average alone; pelun_seq2
// simplifies, pelun_seq1 does not.
TEST(Profiles, TheProgramsDifferInTheRestartWindowAndInSimplifying) {
  const Settings seq1 = profileSettings(Profile::Seq1), seq2 = profileSettings(Profile::Seq2);
  EngineSettings engine2 = seq2.engine;
  EXPECT_NE(engine2.recentLbdDivisor, seq1.engine.recentLbdDivisor);
  engine2.recentLbdDivisor = seq1.engine.recentLbdDivisor;
  EXPECT_EQ(engine2, seq1.engine);
  EXPECT_FALSE(seq1.simplifier.usePreprocessing || seq1.simplifier.useInprocessing);
  EXPECT_TRUE(seq2.simplifier.usePreprocessing && seq2.simplifier.useInprocessing);
  EXPECT_EQ(seq1.engine.heapPolarityMode1, Polarity::Negative);
}

}  // namespace
}  // namespace pelun::test
