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
#include "front/portfolio_solver.hpp"

namespace pelun {

void PortfolioSolver::addComparator(std::vector<uint32_t>& lines, uint32_t i, uint32_t j, bool descending) {
  const uint32_t a = newVariable();  // x or y
  const uint32_t b = newVariable();  // x and y
  const uint32_t x = lines[i], y = lines[j];
  Clause clause;
  auto add = [&](std::initializer_list<Literal> literals) {
    clause.assign(literals);
    addClause(clause);  // a refused clause leaves the engines unsatisfiable; the build goes on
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

void PortfolioSolver::bitonicMerge(std::vector<uint32_t>& lines, uint32_t lo, uint32_t n, bool descending) {
  if (n <= 1) return;
  uint32_t m = 1;
  while (m < n) m <<= 1;
  m >>= 1;
  for (uint32_t i = lo; i < lo + n - m; ++i) addComparator(lines, i, i + m, descending);
  bitonicMerge(lines, lo, m, descending);
  bitonicMerge(lines, lo + m, n - m, descending);
}

void PortfolioSolver::bitonicSort(std::vector<uint32_t>& lines, uint32_t lo, uint32_t n, bool descending) {
  if (n <= 1) return;
  const uint32_t m = n / 2;
  bitonicSort(lines, lo, m, !descending);
  bitonicSort(lines, lo + m, n - m, descending);
  bitonicMerge(lines, lo, n, descending);
}

}  // namespace pelun
