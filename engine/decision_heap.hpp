// Binary max-heap of variables ordered by activity.
//
// The tie-breaks are part of the solver's behaviour: a variable rises only
// past a strictly smaller parent, sift-down prefers the right child only when
// it is strictly greater, and stops as soon as the sifted variable is at least
// as active as the chosen child. Both decision heaps share the engine's
// activity array, so rescaling all scores keeps both in order.
#pragma once

#include <cstdint>
#include <vector>

namespace pelun {

struct DecisionHeap {
  explicit DecisionHeap(const std::vector<double>& scores) : activity(&scores) {}

  std::vector<uint32_t> heap;     // variables; capacity slots
  std::vector<int32_t> indices;   // per variable: position in heap, -1 = absent
  uint32_t size = 0;
  uint32_t capacity = 0;
  const std::vector<double>* activity;

  bool contains(uint32_t v) const { return indices[v] >= 0; }
  bool empty() const { return size == 0; }
  void grow(uint32_t maxVariable);
  void insert(uint32_t v);
  uint32_t removeMax();
  void remove(uint32_t v);
  void moveUp(uint32_t position);
  void siftDown(uint32_t position);
  void clear();
};

}  // namespace pelun
