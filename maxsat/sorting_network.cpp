// Bitonic sorting network over the soft clauses' trigger variables.
//
// The network works for any number of lines: the first half is sorted in the
// opposite direction, the second half in the requested one, and the merge
// compares each line with the one at the greatest power of two below the
// length. Each comparator is encoded exactly in both directions (two fresh
// variables, six clauses), so every output is equivalent to "at least so
// many inputs are true" and a cost bound is a single unit literal.
//
// Lines are rewritten in place: afterwards `lines` holds the outputs, sorted
// with all false values first. The comparators are added depth-first in a
// fixed order, which fixes the numbering of the fresh variables.
#include "maxsat/sorting_network.hpp"

#include <cassert>

namespace pelun {

void SortingNetwork::addComparator(std::vector<uint32_t>& lines, uint32_t i, uint32_t j, bool descending) {
  assert(i < j && j < lines.size());
  const uint32_t a = sink_.newVariable();  // x or y
  const uint32_t b = sink_.newVariable();  // x and y
  const uint32_t x = lines[i], y = lines[j];
  Clause clause;
  auto add = [&](std::initializer_list<Literal> literals) {
    clause.assign(literals);
    sink_.addClause(clause);  // a refused clause leaves the sink unsatisfiable; the build goes on
  };
  add({positive(a), negative(x)});
  add({positive(a), negative(y)});
  add({negative(a), positive(x), positive(y)});
  add({negative(b), positive(x)});
  add({negative(b), positive(y)});
  add({positive(b), negative(x), negative(y)});
  lines[i] = descending ? a : b;
  lines[j] = descending ? b : a;
}

void SortingNetwork::merge(std::vector<uint32_t>& lines, uint32_t lo, uint32_t n, bool descending) {
  if (n <= 1) return;
  uint32_t m = 1;
  while (m < n) m <<= 1;
  m >>= 1;
  for (uint32_t i = lo; i < lo + n - m; ++i) addComparator(lines, i, i + m, descending);
  merge(lines, lo, m, descending);
  merge(lines, lo + m, n - m, descending);
}

void SortingNetwork::sort(std::vector<uint32_t>& lines, uint32_t lo, uint32_t n, bool descending) {
  if (n <= 1) return;
  const uint32_t m = n / 2;
  sort(lines, lo, m, !descending);
  sort(lines, lo + m, n - m, descending);
  merge(lines, lo, n, descending);
}

void SortingNetwork::sortAscending(std::vector<uint32_t>& lines) { sort(lines, 0, uint32_t(lines.size()), false); }

}  // namespace pelun
