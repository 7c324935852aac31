// Restart mode 1 compares the recent LBD average with the overall one, and
// the two programs compute the recent average differently: pelun_seq1 divides
// the window's LBD sum by a fixed 128, pelun_seq2 by the window length 2^k
// (setting recentLbdDivisor, 128 or 0). Each test runs with the settings of
// both programs' profiles.
#include <gtest/gtest.h>

#include "tests/engine/engine_fixture.hpp"

namespace pelun::test {
namespace {

class RestartWindow : public testing::TestWithParam<Profile> {
 protected:
  const bool kSecondProgram = GetParam() == Profile::Seq2;
  const uint32_t divisor = profileSettings(GetParam()).engine.recentLbdDivisor;
};

TEST_P(RestartWindow, RecentAverage) {
  struct Case {
    uint64_t windowSum;
    uint32_t exponent;
    double first, second;  // expected in pelun_seq1 and pelun_seq2
  };
  const Case cases[] = {
      {1280, 7, 8.0, 8.0},  // a window of 128 conflicts: both agree
      {1280, 8, 8.0, 4.0},
      {1280, 10, 8.0, 1.0},
      {1280, 4, 8.0, 64.0},
      {0, 8, 0.0, 0.0},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(recentLbdAverage(c.windowSum, c.exponent, divisor), kSecondProgram ? c.second : c.first)
        << c.windowSum << " / 2^" << c.exponent;
}

TEST_P(RestartWindow, ModeOneRestartsOnlyWhenTheRecentAverageIsHigher) {
  Fresh f;
  SearchEngine& e = f.engine;
  e.settings.recentLbdDivisor = divisor;
  ASSERT_TRUE(load(e, {{1, 2}, {3, 4}}));
  e.settings.restartMode = 1;
  for (int d : {1, 3}) ASSERT_EQ(decideAndPropagate(e, d), nullptr);
  // Overall average 6; the window of 256 conflicts averaged 5, which the
  // first program reads as 1280 / 128 * 0.8 = 8 and the second as 5 * 0.8 = 4.
  e.conflicts = 256;
  e.lbdSum = 256 * 6;
  e.windowLbdSum = 1280;
  uint64_t nextRestart = 256, lubyIndex = 0;
  SearchEngineTestAccess::restartCheck(e, nextRestart, lubyIndex, 0);
  EXPECT_EQ(e.restarts, kSecondProgram ? 0u : 1u);
  EXPECT_EQ(e.decisionLevel, kSecondProgram ? 2u : 0u);
  EXPECT_EQ(e.phaseFlip[1], kSecondProgram ? 0 : 1);
  EXPECT_EQ(e.windowLbdSum, 0u);  // a new window either way
  EXPECT_EQ(nextRestart, 512u);
  EXPECT_EQ(lubyIndex, 0u);

  // A window far above the average restarts in both programs.
  e.conflicts = 512;
  e.windowLbdSum = 256 * 40;
  SearchEngineTestAccess::restartCheck(e, nextRestart, lubyIndex, 0);
  EXPECT_EQ(e.restarts, kSecondProgram ? 1u : 2u);
  EXPECT_EQ(e.decisionLevel, 0u);
  EXPECT_EQ(nextRestart, 768u);
}

INSTANTIATE_TEST_SUITE_P(Programs, RestartWindow, testing::Values(Profile::Seq1, Profile::Seq2),
                         [](const testing::TestParamInfo<Profile>& info) { return profileName(info.param); });

}  // namespace
}  // namespace pelun::test
