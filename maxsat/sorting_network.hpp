// A bitonic sorting network over variables, written into a clause sink
// (maxsat/sorting_network.cpp).
//
// The linear searches sort the soft clauses' triggers with it: afterwards
// output k is true exactly when more than n - 1 - k inputs are, so a bound
// on the number of violated soft clauses is a single unit literal.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/clause_sink.hpp"

namespace pelun {

class SortingNetwork {
 public:
  explicit SortingNetwork(ClauseSink& sink) : sink_(sink) {}

  // Sorts all of `lines` ascending (false values first); `lines` then holds
  // the outputs. Fewer than two lines need no comparator.
  void sortAscending(std::vector<uint32_t>& lines);

  // The building blocks, over lines[lo .. lo + n).
  void sort(std::vector<uint32_t>& lines, uint32_t lo, uint32_t n, bool descending);
  void merge(std::vector<uint32_t>& lines, uint32_t lo, uint32_t n, bool descending);

 private:
  // Two fresh variables, "x or y" and "x and y", each defined exactly by
  // three clauses; they replace lines i and j in the requested order.
  void addComparator(std::vector<uint32_t>& lines, uint32_t i, uint32_t j, bool descending);

  ClauseSink& sink_;
};

}  // namespace pelun
