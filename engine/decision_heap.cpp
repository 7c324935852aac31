/*
 * Keeps variables in an array-based binary tree with the highest score at slot 0, and records each
 * one's slot so it is found without a search. Insertion appends and moves up; removal fills the
 * gap with the last entry and restores the order.
 */
#include "engine/decision_heap.hpp"

#include <cstddef>

namespace pelun {

void DecisionHeap::grow(uint32_t maxVariable) {
  indices.resize(std::size_t(maxVariable) + 1, -1);
  heap.resize(maxVariable, 0);
  capacity = maxVariable;
}

void DecisionHeap::moveUp(uint32_t position) {
  const std::vector<double>& score = *activity;
  uint32_t x = heap[position];
  double a = score[x];
  // Smaller parents slide down into the hole; x is written once, at the end.
  while (position > 0) {
    uint32_t parent = (position - 1) / 2;
    uint32_t p = heap[parent];
    if (!(a > score[p])) break;
    heap[position] = p;
    indices[p] = int32_t(position);
    position = parent;
  }
  heap[position] = x;
  indices[x] = int32_t(position);
}

void DecisionHeap::siftDown(uint32_t position) {
  const std::vector<double>& score = *activity;
  uint32_t x = heap[position];
  double a = score[x];
  for (;;) {
    uint32_t left = 2 * position + 1;
    if (left >= size) break;
    uint32_t right = left + 1;
    uint32_t child = (right < size && score[heap[right]] > score[heap[left]]) ? right : left;
    if (a >= score[heap[child]]) break;
    heap[position] = heap[child];
    indices[heap[position]] = int32_t(position);
    position = child;
  }
  heap[position] = x;
  indices[x] = int32_t(position);
}

// v must be absent and covered by grow, or the slots and indices disagree.
void DecisionHeap::insert(uint32_t v) {
  heap[size] = v;
  indices[v] = int32_t(size);
  ++size;
  moveUp(size - 1);
}

// Precondition: the heap is not empty, since size would wrap.
uint32_t DecisionHeap::removeMax() {
  uint32_t top = heap[0];
  --size;
  indices[top] = -1;
  if (size > 0) {
    heap[0] = heap[size];
    indices[heap[0]] = 0;
    siftDown(0);
  }
  return top;
}

void DecisionHeap::remove(uint32_t v) {
  uint32_t position = uint32_t(indices[v]);
  indices[v] = -1;
  --size;
  if (position == size) return;
  uint32_t moved = heap[size];
  heap[position] = moved;
  indices[moved] = int32_t(position);
  const std::vector<double>& score = *activity;
  // The last entry may come from another subtree, so it can outrank its new parent and need to
  // rise.
  if (position > 0 && score[moved] > score[heap[(position - 1) / 2]])
    moveUp(position);
  else
    siftDown(position);
}

void DecisionHeap::clear() {
  // Variables not in the heap already hold -1, so the cost follows size.
  for (uint32_t i = 0; i < size; ++i) indices[heap[i]] = -1;
  size = 0;
}

}  // namespace pelun
