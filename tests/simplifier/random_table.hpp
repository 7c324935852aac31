// The random instance table of the Simplifier tests: four kinds of small CNF
// formulas, each stressing other techniques, all drawn from one seed.
#pragma once

#include <algorithm>
#include <random>

#include "simplifier/simplifier.hpp"
#include "tests/support/test_support.hpp"

namespace pelun::test {

enum Kind { Random3Sat, BinaryRich, EquivalenceChains, MixedWidths, kKinds };

inline DimacsClause randomClause(std::mt19937_64& rng, uint32_t n, uint32_t width) {
  DimacsClause c;
  std::uniform_int_distribution<int> pick(1, int(n));
  while (c.size() < width) {
    const int v = pick(rng);
    if (std::find(c.begin(), c.end(), v) != c.end() || std::find(c.begin(), c.end(), -v) != c.end()) continue;
    c.push_back((rng() & 1) ? v : -v);
  }
  return c;
}

// Chains x1 = +-x2 = +-x3 ... as pairs of binary clauses, mixed with binary
// and ternary noise; some chains close into contradictions.
inline Cnf equivalenceChains(uint32_t n, std::mt19937_64& rng) {
  Cnf cnf;
  std::vector<int> order(n);
  for (uint32_t i = 0; i < n; ++i) order[i] = int(i + 1);
  std::shuffle(order.begin(), order.end(), rng);
  const uint32_t chain = n / 2 + uint32_t(rng() % (n / 2));
  for (uint32_t i = 0; i + 1 < chain; ++i) {
    const int a = order[i], b = (rng() & 1) ? order[i + 1] : -order[i + 1];
    cnf.push_back({a, -b});
    cnf.push_back({-a, b});
  }
  for (uint32_t i = 0; i < n / 3; ++i) cnf.push_back(randomClause(rng, n, 2));
  for (uint32_t i = 0; i < n; ++i) cnf.push_back(randomClause(rng, n, 3));
  return cnf;
}

inline Cnf instance(Kind kind, uint32_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  Cnf cnf;
  switch (kind) {
    case Random3Sat:
      return randomKSat(n, uint32_t(n * (3.4 + double(seed % 9) * 0.15)), 3, seed);
    case BinaryRich:
      for (uint32_t i = 0; i < n + n / 2; ++i) cnf.push_back(randomClause(rng, n, 2));
      for (uint32_t i = 0; i < n / 2; ++i) cnf.push_back(randomClause(rng, n, 3));
      return cnf;
    case EquivalenceChains:
      return equivalenceChains(n, rng);
    default:
      // Widths 1 (rarely) to 5, many of them short.
      for (uint32_t i = 0; i < 5 * n / 2; ++i) {
        const uint32_t draw = uint32_t(rng() % 20);
        cnf.push_back(randomClause(rng, n, draw == 0 ? 1 : draw < 7 ? 2 : draw < 14 ? 3 : 4 + draw % 2));
      }
      return cnf;
  }
}

inline void switchEverythingOn(Simplifier& s) {
  SimplifierSettings& x = s.settings;
  x.usePreprocessing = x.useInprocessing = 1;
  x.useSubsumption = x.useUpla = x.useVariableElimination = x.useLhbr = 1;
}

}  // namespace pelun::test
