// The clique partition behind the at-most-one groups: every group a clique,
// groups disjoint, the first one a maximum clique (checked by brute force
// on small random graphs), and budgets that only weaken, never break, it.
#include "maxsat/max_clique.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

namespace pelun::test {
namespace {

using Graph = std::vector<std::vector<uint32_t>>;

Graph randomGraph(uint32_t n, double density, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::bernoulli_distribution edge(density);
  Graph g(n);
  for (uint32_t u = 0; u < n; ++u)
    for (uint32_t v = u + 1; v < n; ++v)
      if (edge(rng)) {
        g[u].push_back(v);
        g[v].push_back(u);
      }
  for (auto& list : g) std::sort(list.begin(), list.end());
  return g;
}

bool adjacent(const Graph& g, uint32_t u, uint32_t v) {
  return std::binary_search(g[u].begin(), g[u].end(), v);
}

uint32_t bruteForceMaxClique(const Graph& g) {
  const uint32_t n = uint32_t(g.size());
  uint32_t best = 0;
  for (uint32_t mask = 1; mask < (1u << n); ++mask) {
    const uint32_t size = uint32_t(__builtin_popcount(mask));
    if (size <= best) continue;
    bool clique = true;
    for (uint32_t u = 0; u < n && clique; ++u)
      for (uint32_t v = u + 1; v < n && clique; ++v)
        if ((mask >> u & 1) && (mask >> v & 1) && !adjacent(g, u, v)) clique = false;
    if (clique) best = size;
  }
  return best;
}

void expectDisjointCliques(const Graph& g, const std::vector<std::vector<uint32_t>>& groups, bool largestFirst = true) {
  std::set<uint32_t> seen;
  for (size_t k = 0; k < groups.size(); ++k) {
    const auto& group = groups[k];
    ASSERT_GE(group.size(), 2u);
    if (k > 0 && largestFirst) {
      EXPECT_LE(group.size(), groups[k - 1].size()) << "not largest first";
    }
    for (size_t i = 0; i < group.size(); ++i) {
      EXPECT_TRUE(seen.insert(group[i]).second) << "vertex " << group[i] << " in two groups";
      for (size_t j = i + 1; j < group.size(); ++j)
        EXPECT_TRUE(adjacent(g, group[i], group[j])) << group[i] << " and " << group[j] << " not adjacent";
    }
  }
}

TEST(CliquePartition, GroupsAreDisjointCliquesAndTheFirstIsMaximum) {
  for (uint64_t seed = 1; seed <= 60; ++seed) {
    const uint32_t n = 4 + uint32_t(seed % 13);  // up to 16 vertices
    const double density = 0.2 + 0.12 * double(seed % 7);
    const Graph g = randomGraph(n, density, seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    const auto groups = partitionIntoCliques(g);
    expectDisjointCliques(g, groups);
    const uint32_t maximum = bruteForceMaxClique(g);
    if (maximum >= 2) {
      ASSERT_FALSE(groups.empty());
      EXPECT_EQ(groups[0].size(), maximum);
    } else {
      EXPECT_TRUE(groups.empty());
    }
    // Every vertex left out has no ungrouped neighbour left: a pair would
    // have been a group.
    std::vector<uint8_t> grouped(n, 0);
    for (const auto& group : groups)
      for (uint32_t v : group) grouped[v] = 1;
    for (uint32_t u = 0; u < n; ++u)
      for (uint32_t v : g[u]) EXPECT_TRUE(grouped[u] || grouped[v]) << "edge " << u << "-" << v << " left ungrouped";
  }
}

// A larger graph with budgets too small for any search to finish, with
// every neighbourhood past the dense limit (greedy), and with no work left
// for recomputing stale cliques (each one mended), also without bit rows:
// still disjoint cliques,
// and no edge left with both ends ungrouped.
TEST(CliquePartition, BudgetsWeakenButNeverBreakTheGroups) {
  const Graph g = randomGraph(300, 0.3, 99);
  for (const CliqueSettings& settings :
       {CliqueSettings{5, 200, 2048}, CliqueSettings{20000, 20000000, 8}, CliqueSettings{0, 0, 2048},
        CliqueSettings{20000, 20000000, 2048, 0, 0}, CliqueSettings{20000, 20000000, 2048, 1, 1000},
        CliqueSettings{20000, 20000000, 2048, 1, 1000, 0}}) {
    const auto groups = partitionIntoCliques(g, settings);
    expectDisjointCliques(g, groups);
    EXPECT_GT(groups.size(), 10u);
    std::vector<uint8_t> grouped(g.size(), 0);
    for (const auto& group : groups)
      for (uint32_t v : group) grouped[v] = 1;
    for (uint32_t u = 0; u < g.size(); ++u)
      for (uint32_t v : g[u]) EXPECT_TRUE(grouped[u] || grouped[v]) << "edge " << u << "-" << v << " left ungrouped";
  }
}

// The bit rows are only a faster way to read the same neighbourhoods: with
// and without them the partitions are the same, group for group, also with
// the work budget spent early, so that mended cliques come into play. (On
// dense graphs the budgets cut searches short, and a clique mended from a
// cut one may grow past the size it was queued with: the groups need not
// come largest first.)
TEST(CliquePartition, BitRowsGiveTheSamePartitionAsAdjacencyLists) {
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    const uint32_t n = 40 + 25 * uint32_t(seed);  // 65 to 340 vertices
    const Graph g = randomGraph(n, 0.05 + 0.07 * double(seed % 6), seed);
    for (uint64_t workFloor : {uint64_t(5000000), uint64_t(2000)}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", work floor " + std::to_string(workFloor));
      CliqueSettings rows;
      rows.workPerEntry = workFloor == 2000 ? 0 : rows.workPerEntry;
      rows.workFloor = workFloor;
      CliqueSettings lists = rows;
      lists.bitRowLimit = 0;
      const auto withRows = partitionIntoCliques(g, rows);
      expectDisjointCliques(g, withRows, false);
      EXPECT_EQ(withRows, partitionIntoCliques(g, lists));
    }
  }
}

// A planted clique among sparse edges comes out first, whole.
TEST(CliquePartition, FindsAPlantedClique) {
  Graph g = randomGraph(2000, 0.002, 5);
  const std::vector<uint32_t> planted = {3, 170, 444, 901, 1200, 1333, 1500, 1777, 1999};
  for (uint32_t u : planted)
    for (uint32_t v : planted)
      if (u != v) g[u].push_back(v);
  for (auto& list : g) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }
  const auto groups = partitionIntoCliques(g);
  expectDisjointCliques(g, groups);
  ASSERT_FALSE(groups.empty());
  std::vector<uint32_t> first = groups[0];
  std::sort(first.begin(), first.end());
  EXPECT_EQ(first, planted);
}

}  // namespace
}  // namespace pelun::test
