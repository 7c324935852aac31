// The engine on whole formulas: every answer checked against brute force or
// known status, every model against every clause.
#include <gtest/gtest.h>

#include "tests/support/test_support.hpp"

namespace pelun::test {
namespace {

struct Fresh {
  SharedControl control{1};
  SearchEngine engine{0, &control};
};

TEST(EngineEndToEnd, RandomThreeSatAgreesWithBruteForce) {
  for (uint64_t seed = 1; seed <= 200; ++seed) {
    const uint32_t n = 8 + seed % 13;  // 8..20 variables
    const uint32_t m = uint32_t(n * (3.6 + (seed % 7) * 0.2));
    Cnf cnf = randomKSat(n, m, 3, seed);
    Fresh f;
    const bool loaded = load(f.engine, cnf);
    const uint32_t answer = loaded ? f.engine.solve({}) : kUnsatisfiable;
    const auto expected = bruteForceSat(cnf, n);
    ASSERT_EQ(answer, expected ? kSatisfiable : kUnsatisfiable) << "seed " << seed;
    if (answer == kSatisfiable) {
      EXPECT_TRUE(satisfies(f.engine.model, cnf)) << "seed " << seed;
    }
  }
}

TEST(EngineEndToEnd, PigeonholeIsUnsatisfiable) {
  for (uint32_t holes = 2; holes <= 7; ++holes) {
    Fresh f;
    ASSERT_TRUE(load(f.engine, pigeonhole(holes)));
    EXPECT_EQ(f.engine.solve({}), kUnsatisfiable) << holes;
    EXPECT_TRUE(f.engine.unsatisfiable);
  }
}

TEST(EngineEndToEnd, PlantedInstancesAreSatisfiable) {
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    Cnf cnf = plantedKSat(300, 1200, 3, seed);
    Fresh f;
    ASSERT_TRUE(load(f.engine, cnf));
    ASSERT_EQ(f.engine.solve({}), kSatisfiable) << seed;
    EXPECT_TRUE(satisfies(f.engine.model, cnf)) << seed;
  }
}

}  // namespace
}  // namespace pelun::test
