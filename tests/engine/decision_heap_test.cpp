// The decision heap: which variable comes out on equal scores is part of the
// solver's behaviour, so the tie cases are pinned exactly; a random workload
// checks the heap property and the index table after every operation.
#include "engine/decision_heap.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace pelun {
namespace {

struct Heap {
  explicit Heap(std::vector<double> s) : scores(std::move(s)), heap(scores) {
    heap.grow(uint32_t(scores.size() - 1));
  }
  std::vector<double> scores;  // entry 0 unused
  DecisionHeap heap;

  std::vector<uint32_t> contents() const { return {heap.heap.begin(), heap.heap.begin() + heap.size}; }
  std::vector<uint32_t> drain() {
    std::vector<uint32_t> order;
    while (!heap.empty()) order.push_back(heap.removeMax());
    return order;
  }
};

TEST(DecisionHeap, EqualScoresNeitherRiseNorSink) {
  // As solve builds its heaps: variables inserted from the highest down, all
  // with the same score. A variable passes only a strictly smaller parent and
  // a sifted variable stops at an equal child, so the shape never changes.
  Heap h({0, 0, 0, 0, 0, 0});
  for (uint32_t v = 5; v >= 1; --v) h.heap.insert(v);
  EXPECT_EQ(h.contents(), (std::vector<uint32_t>{5, 4, 3, 2, 1}));
  EXPECT_EQ(h.drain(), (std::vector<uint32_t>{5, 1, 2, 3, 4}));
}

TEST(DecisionHeap, SiftDownPrefersLeftChildOnTies) {
  struct Case {
    double third;                    // score of variable 3 (right child of the root)
    std::vector<uint32_t> afterPop;  // heap after taking variable 1 out
  };
  for (const Case& c : {Case{3, {2, 4, 3}}, Case{4, {3, 2, 4}}}) {
    Heap h({0, 5, 3, c.third, 1});
    for (uint32_t v = 1; v <= 4; ++v) h.heap.insert(v);
    ASSERT_EQ(h.contents(), (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(h.heap.removeMax(), 1u);
    EXPECT_EQ(h.contents(), c.afterPop) << "third " << c.third;
    for (uint32_t i = 0; i < h.heap.size; ++i) EXPECT_EQ(h.heap.indices[h.heap.heap[i]], int32_t(i));
    EXPECT_EQ(h.heap.indices[1], -1);
  }
}

TEST(DecisionHeap, SiftedVariableStopsAtEqualChild) {
  Heap h({0, 9, 2, 1, 2});
  for (uint32_t v = 1; v <= 4; ++v) h.heap.insert(v);
  ASSERT_EQ(h.contents(), (std::vector<uint32_t>{1, 2, 3, 4}));
  h.heap.removeMax();  // 4 (score 2) lands on the root above 2 (score 2)
  EXPECT_EQ(h.contents(), (std::vector<uint32_t>{4, 2, 3}));
}

TEST(DecisionHeap, RemoveRestoresOrderInBothDirections) {
  struct Case {
    std::vector<double> scores;
    uint32_t removed;
    std::vector<uint32_t> after;
  };
  const Case cases[] = {
      // The last variable (6, score 8) moves into a slot below a weaker parent: up.
      {{0, 10, 2, 9, 1, 1.5, 8}, 4, {1, 6, 3, 2, 5}},
      // The last variable (6, score 0.5) lands above stronger children: down.
      {{0, 10, 5, 9, 4, 3, 0.5}, 2, {1, 4, 3, 6, 5}},
      // Removing the last position moves nothing.
      {{0, 10, 5, 9, 4, 3, 0.5}, 6, {1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    Heap h(c.scores);
    for (uint32_t v = 1; v <= 6; ++v) h.heap.insert(v);
    ASSERT_EQ(h.contents(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
    h.heap.remove(c.removed);
    EXPECT_EQ(h.contents(), c.after) << "removed " << c.removed;
    EXPECT_FALSE(h.heap.contains(c.removed));
    for (uint32_t i = 0; i < h.heap.size; ++i) EXPECT_EQ(h.heap.indices[h.heap.heap[i]], int32_t(i));
  }
}

TEST(DecisionHeap, RandomWorkloadKeepsHeapPropertyAndIndices) {
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    std::mt19937_64 rng(seed);
    const uint32_t n = 40;
    Heap h(std::vector<double>(n + 1, 0.0));
    std::set<uint32_t> members;
    for (int step = 0; step < 3000; ++step) {
      const uint32_t v = 1 + uint32_t(rng() % n);
      switch (rng() % 4) {
        case 0:
          if (!h.heap.contains(v)) {
            h.scores[v] = double(rng() % 4);  // few distinct scores: many ties
            h.heap.insert(v);
            members.insert(v);
          }
          break;
        case 1:
          if (!h.heap.empty()) {
            double best = -1;
            for (uint32_t m : members) best = std::max(best, h.scores[m]);
            const uint32_t top = h.heap.removeMax();
            ASSERT_EQ(h.scores[top], best);
            members.erase(top);
          }
          break;
        case 2:
          if (h.heap.contains(v)) {
            h.heap.remove(v);
            members.erase(v);
          }
          break;
        default:  // a bump, as conflict analysis does it
          h.scores[v] += 1.0;
          if (h.heap.contains(v)) h.heap.moveUp(uint32_t(h.heap.indices[v]));
          break;
      }
      ASSERT_EQ(h.heap.size, members.size());
      for (uint32_t i = 0; i < h.heap.size; ++i) {
        ASSERT_EQ(h.heap.indices[h.heap.heap[i]], int32_t(i));
        if (i > 0) {
          ASSERT_GE(h.scores[h.heap.heap[(i - 1) / 2]], h.scores[h.heap.heap[i]]);
        }
      }
      for (uint32_t x = 1; x <= n; ++x) ASSERT_EQ(h.heap.contains(x), members.count(x) == 1);
    }
  }
}

}  // namespace
}  // namespace pelun
