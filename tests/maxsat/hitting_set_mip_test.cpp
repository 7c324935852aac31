// The 0-1 program of the hitting-set search against brute force: random
// covering rows with plain and complemented terms, repeated and opposite
// terms, fixed columns and cutoffs on both sides of the optimum. Every
// answer is checked: a solution satisfies every row and every fixing and
// costs the optimum; the relaxation's value is no more than the optimum;
// nothing is printed.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "maxsat/hitting_set_mip.hpp"

namespace pelun::test {
namespace {

struct Program {
  std::vector<double> costs;
  std::vector<std::vector<MipTerm>> rows;
  std::vector<std::pair<uint32_t, bool>> fixings;

  bool satisfied(const std::vector<uint8_t>& x) const {
    for (const auto& row : rows) {
      bool any = false;
      for (const MipTerm& t : row) any = any || (x[t.column] != 0) != t.complemented;
      if (!any) return false;
    }
    for (const auto& [column, value] : fixings)
      if ((x[column] != 0) != value) return false;
    return true;
  }
  double cost(const std::vector<uint8_t>& x) const {
    double total = 0;
    for (size_t j = 0; j < costs.size(); ++j) total += x[j] ? costs[j] : 0;
    return total;
  }
  // The cheapest cost of a solution, none when there is none.
  std::optional<double> optimum() const {
    std::optional<double> best;
    const size_t n = costs.size();
    std::vector<uint8_t> x(n);
    for (uint64_t bits = 0; bits < (uint64_t(1) << n); ++bits) {
      for (size_t j = 0; j < n; ++j) x[j] = (bits >> j) & 1;
      if (satisfied(x) && (!best || cost(x) < *best)) best = cost(x);
    }
    return best;
  }
  // One column and row at a time, or (`many`) most of them at once, the
  // rest after them one at a time: the same program either way.
  void load(HittingSetMip& mip, bool many = false) const {
    if (many) {
      const size_t half = costs.size() / 2;
      EXPECT_EQ(mip.addColumns(std::vector<double>(costs.begin(), costs.begin() + long(half))), 0u);
      EXPECT_EQ(mip.addColumns({}), uint32_t(half));
      for (size_t j = half; j < costs.size(); ++j) EXPECT_EQ(mip.addColumn(costs[j]), uint32_t(j));
      mip.addRows(std::vector<std::vector<MipTerm>>(rows.begin(), rows.end() - 1));
      mip.addRow(rows.back());
    } else {
      for (double c : costs) mip.addColumn(c);
      for (const auto& row : rows) mip.addRow(row);
    }
    for (const auto& [column, value] : fixings) mip.fixColumn(column, value);
  }
};

Program randomProgram(uint64_t seed) {
  std::mt19937_64 rng(seed);
  Program p;
  const uint32_t n = 4 + uint32_t(seed % 9);
  for (uint32_t j = 0; j < n; ++j) p.costs.push_back(double(1 + rng() % (seed % 2 == 0 ? 10 : 1000000)));
  const uint32_t m = 2 + uint32_t(rng() % (2 * n));
  for (uint32_t i = 0; i < m; ++i) {
    std::vector<MipTerm> row;
    const uint32_t size = 1 + uint32_t(rng() % 4);
    for (uint32_t k = 0; k < size; ++k) {
      // Mostly covering terms, some complemented, now and then a column
      // twice (the same way or both ways).
      row.push_back({uint32_t(rng() % n), rng() % 4 == 0});
    }
    p.rows.push_back(row);
  }
  if (seed % 5 == 0) p.fixings.push_back({uint32_t(rng() % n), rng() % 2 == 0});
  return p;
}

TEST(HittingSetMip, AgreesWithBruteForce) {
  uint32_t infeasible = 0, feasible = 0;
  for (uint64_t seed = 1; seed <= 150; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Program p = randomProgram(seed);
    const std::optional<double> optimum = p.optimum();
    HittingSetMip mip;
    p.load(mip, seed % 2 == 1);  // rows and columns added at once on odd seeds
    testing::internal::CaptureStdout();
    HittingSetMip::Relaxation relaxation;
    const bool relaxed = mip.solveRelaxation(relaxation);
    const HittingSetMip::Result result = mip.solve(1e12, 0, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    if (!optimum) {
      ++infeasible;
      EXPECT_EQ(result.status, HittingSetMip::Status::NoneBelowCutoff);
      continue;
    }
    ++feasible;
    ASSERT_TRUE(relaxed);
    EXPECT_LE(relaxation.value, *optimum + 1e-6);
    ASSERT_EQ(relaxation.reducedCosts.size(), p.costs.size());
    ASSERT_EQ(result.status, HittingSetMip::Status::Optimal);
    ASSERT_EQ(result.solution.size(), p.costs.size());
    EXPECT_TRUE(p.satisfied(result.solution));
    EXPECT_EQ(p.cost(result.solution), *optimum);
    EXPECT_LE(result.bound, *optimum + 1e-6);
    EXPECT_GE(result.bound, *optimum - 1e-6);
  }
  EXPECT_GT(infeasible, 3u);
  EXPECT_GT(feasible, 100u);
}

// The cutoff excludes solutions that cost it or more: at the optimum there is
// none below, half a unit above it the optimum is found.
TEST(HittingSetMip, CutoffExcludesSolutionsAtOrAboveIt) {
  uint32_t checked = 0;
  for (uint64_t seed = 2; seed <= 60; seed += 2) {  // small integer costs
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Program p = randomProgram(seed);
    const std::optional<double> optimum = p.optimum();
    if (!optimum || *optimum == 0) continue;
    ++checked;
    HittingSetMip mip;
    p.load(mip);
    EXPECT_EQ(mip.solve(*optimum - 0.5, 0, nullptr).status, HittingSetMip::Status::NoneBelowCutoff);
    const HittingSetMip::Result result = mip.solve(*optimum + 0.5, 0, nullptr);
    ASSERT_EQ(result.status, HittingSetMip::Status::Optimal);
    EXPECT_EQ(p.cost(result.solution), *optimum);
  }
  EXPECT_GT(checked, 15u);
}

// Rows arrive between solves, as cores do; each solve sees them all.
TEST(HittingSetMip, RowsAddedBetweenSolvesCount) {
  Program p;
  p.costs = {3, 5, 4, 6};
  HittingSetMip mip;
  p.load(mip);
  const std::vector<std::vector<MipTerm>> rows = {
      {{0, false}, {1, false}}, {{0, false}, {2, false}}, {{3, false}, {1, false}}, {{0, true}, {2, false}}};
  HittingSetMip::Relaxation relaxation;
  for (const auto& row : rows) {
    mip.addRow(row);
    p.rows.push_back(row);
    ASSERT_TRUE(mip.solveRelaxation(relaxation));
    const HittingSetMip::Result result = mip.solve(1e9, 0, nullptr);
    ASSERT_EQ(result.status, HittingSetMip::Status::Optimal);
    EXPECT_TRUE(p.satisfied(result.solution));
    EXPECT_EQ(p.cost(result.solution), *p.optimum());
    EXPECT_LE(relaxation.value, *p.optimum() + 1e-9);
  }
  EXPECT_EQ(mip.rowCount(), 4u);
}

// A stop that answers at once still leaves a consistent answer: either it
// came before any node (stopped, bound at most the optimum) or the
// problem was solved without a node.
TEST(HittingSetMip, StopIsHonoured) {
  uint64_t seed = 12;
  while (!randomProgram(seed).optimum()) ++seed;
  const Program p = randomProgram(seed);
  const std::optional<double> optimum = p.optimum();
  HittingSetMip mip;
  p.load(mip);
  const HittingSetMip::Result result = mip.solve(1e12, 0, [] { return true; });
  if (result.status == HittingSetMip::Status::Stopped) {
    EXPECT_LE(result.bound, *optimum + 1e-6);
    if (!result.solution.empty()) {
      EXPECT_TRUE(p.satisfied(result.solution));
    }
  } else {
    ASSERT_EQ(result.status, HittingSetMip::Status::Optimal);
    EXPECT_EQ(p.cost(result.solution), *optimum);
  }
}

// A weighted set cover that takes Cbc a fair number of nodes: the
// optimum of the turns is checked against a solve without them.
Program setCoverProgram(uint32_t sets, uint32_t elements, uint64_t seed) {
  std::mt19937_64 rng(seed);
  Program p;
  for (uint32_t j = 0; j < sets; ++j) p.costs.push_back(double(1 + rng() % 1000));
  for (uint32_t e = 0; e < elements; ++e) {
    std::vector<MipTerm> row;
    for (int k = 0; k < 4; ++k) row.push_back({uint32_t(rng() % sets), false});
    p.rows.push_back(row);
  }
  return p;
}

// The optimum of P, loaded into MIP, by a solve without turns; -1 (and a
// failure) when that solve does not prove one.
double loadedOptimum(const Program& p, HittingSetMip& mip) {
  p.load(mip);
  const HittingSetMip::Result whole = mip.solve(1e12, 0, nullptr);
  EXPECT_EQ(whole.status, HittingSetMip::Status::Optimal);
  return whole.status == HittingSetMip::Status::Optimal ? p.cost(whole.solution) : -1;
}

// No child process outlives its solve.
void expectNoChildLeft() {
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// The solve in turns: paused after every few milliseconds of its own, it
// goes on where it stopped and ends with the answer of an uninterrupted
// solve; rows added while it is paused are not its business.
TEST(HittingSetMipTurns, PausedSolveGoesOnToTheSameAnswer) {
  const Program p = setCoverProgram(70, 220, 7);
  HittingSetMip mip;
  const double optimum = loadedOptimum(p, mip);
  ASSERT_GE(optimum, 0);

  HittingSetMip::Relaxation relaxation;
  ASSERT_TRUE(mip.solveRelaxation(relaxation));

  testing::internal::CaptureStdout();
  const std::unique_ptr<HittingSetMip::Solve> solve = mip.startSolve(1e12);
  mip.addRow({{0, false}});  // after the start: not seen by this solve
  uint32_t turns = 0;
  // Each turn ends at the first question, a few milliseconds in.
  while (!solve->run([] { return true; })) ++turns;
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_GT(turns, 3u) << "the solve should need several turns";
  const HittingSetMip::Result& result = solve->result();
  ASSERT_EQ(result.status, HittingSetMip::Status::Optimal);
  EXPECT_TRUE(p.satisfied(result.solution));
  EXPECT_EQ(p.cost(result.solution), optimum);
  EXPECT_LE(result.bound, optimum + 1e-6);
  // The solve branched, so it told the bound of its root, which lies
  // between the relaxation (of the program as it started) and the optimum.
  ASSERT_TRUE(solve->rootBound().has_value());
  EXPECT_LE(*solve->rootBound(), optimum + 1e-6);
  EXPECT_GE(*solve->rootBound(), relaxation.value - 1e-6);
  // Finished: asking again changes nothing.
  EXPECT_TRUE(solve->run([] { return true; }));
  EXPECT_EQ(solve->result().solution, result.solution);
}

// A cutoff at the optimum leaves nothing below it, turns or not.
TEST(HittingSetMipTurns, NothingBelowTheCutoff) {
  const Program p = setCoverProgram(60, 150, 3);
  HittingSetMip mip;
  const double optimum = loadedOptimum(p, mip);
  ASSERT_GE(optimum, 0);
  const std::unique_ptr<HittingSetMip::Solve> solve = mip.startSolve(optimum - 0.5);
  while (!solve->run([] { return true; })) {
  }
  EXPECT_EQ(solve->result().status, HittingSetMip::Status::NoneBelowCutoff);
}

// A paused solve costs nothing while the caller works, and one ended
// before it finished leaves no process behind.
TEST(HittingSetMipTurns, PausedSolveWaitsAndEndsWithItsObject) {
  const Program p = setCoverProgram(200, 700, 11);
  HittingSetMip mip;
  p.load(mip);
  {
    const std::unique_ptr<HittingSetMip::Solve> solve = mip.startSolve(1e12);
    ASSERT_FALSE(solve->run([] { return true; })) << "the solve should not end in one short turn";
    // While paused, the solve's clock stands still: the caller's 200 ms
    // are not its time, and its next turn is as short as the first.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = std::chrono::steady_clock::now();
    uint32_t asked = 0;
    EXPECT_FALSE(solve->run([&asked] { return ++asked >= 2; }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
  expectNoChildLeft();
  {
    const std::unique_ptr<HittingSetMip::Solve> never = mip.startSolve(1e12);
  }
  expectNoChildLeft();
}

// A caller that ignores SIGCHLD (its children are reaped as they end)
// still gets the answer, and no child is left behind.
TEST(HittingSetMipTurns, ACallerIgnoringSigchldGetsTheAnswer) {
  const Program p = setCoverProgram(40, 120, 5);
  HittingSetMip mip;
  const double optimum = loadedOptimum(p, mip);
  ASSERT_GE(optimum, 0);
  struct sigaction ignore, previous;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGCHLD, &ignore, &previous);
  {
    const std::unique_ptr<HittingSetMip::Solve> solve = mip.startSolve(1e12);
    EXPECT_TRUE(solve->run([] { return false; }));
    ASSERT_EQ(solve->result().status, HittingSetMip::Status::Optimal);
    EXPECT_EQ(p.cost(solve->result().solution), optimum);
  }
  sigaction(SIGCHLD, &previous, nullptr);
  expectNoChildLeft();
}

}  // namespace
}  // namespace pelun::test
