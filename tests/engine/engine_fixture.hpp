// Small fixtures for the engine's unit tests: a fresh engine, literals in
// DIMACS form, hand-made decision levels, watch-list queries and a checker
// for the watch invariants.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "engine/engine.hpp"
#include "tests/support/test_support.hpp"

namespace pelun {

// Reaches the restart schedule, which solve keeps private.
class SearchEngineTestAccess {
 public:
  static void restartCheck(SearchEngine& e, uint64_t& nextRestart, uint64_t& lubyIndex, uint32_t assumptionLevel) {
    e.restartCheck(nextRestart, lubyIndex, assumptionLevel);
  }
};

}  // namespace pelun

namespace pelun::test {

struct Fresh {
  SharedControl control{1};
  SearchEngine engine{0, &control};
};

inline Literal lit(int d) { return toLiteral(d); }

inline std::vector<int> dimacsOf(const uint32_t* literals) {
  std::vector<int> out;
  for (; *literals != 0; ++literals) out.push_back(int(dimacs(*literals)));
  return out;
}

// The plain addClause keeps the given order, which lets a test choose the
// watched slots 0 and 1.
inline bool addPlain(SearchEngine& e, std::initializer_list<int> clause) {
  std::vector<Literal> ls;
  for (int d : clause) ls.push_back(lit(d));
  uint32_t top = 0;
  for (Literal l : ls) top = std::max(top, var(l));
  if (top > e.maxVariable) e.setMaxVariable(top);
  return e.addClause(ls.data(), uint32_t(ls.size()));
}

inline bool addNormalised(SearchEngine& e, std::initializer_list<int> clause) {
  Clause c;
  for (int d : clause) c.push_back(lit(d));
  return e.addClause(c);
}

// Opens a new decision level with `d` as its decision, as decide does.
inline void openLevel(SearchEngine& e, int d) {
  ++e.decisionLevel;
  e.trailLimits[e.decisionLevel] = e.trailSize;
  e.assignDecision(lit(d));
}

inline const uint32_t* decideAndPropagate(SearchEngine& e, int d) {
  openLevel(e, d);
  return e.propagate();
}

inline size_t binaryEntries(const SearchEngine& e, int a, int b) {
  size_t n = 0;
  for (const Watch& w : e.watches[lit(a)])
    if (w.isBinary() && w.blocker == lit(b)) ++n;
  return n;
}

inline size_t clauseEntries(const SearchEngine& e, int a, ClauseRef clause) {
  size_t n = 0;
  for (const Watch& w : e.watches[lit(a)])
    if (w.clause == clause) ++n;
  return n;
}

// The stored clause whose literals are exactly `clause`, in this order.
inline std::optional<ClauseRef> findClause(const SearchEngine& e, const std::vector<int>& clause) {
  for (const ClauseRef c : e.clauses)
    if (dimacsOf(e.literals(c)) == clause) return c;
  return std::nullopt;
}

// Every stored clause is watched exactly once in the lists of its slots 0
// and 1 and nowhere else; every binary entry has its mirror entry.
inline void expectWatchesConsistent(const SearchEngine& e) {
  std::map<ClauseRef, std::vector<Literal>> watchedAt;
  std::map<std::pair<Literal, Literal>, int> binaries;
  for (Literal l = 2; l < e.watches.size(); ++l)
    for (const Watch& w : e.watches[l]) {
      if (w.isBinary())
        ++binaries[{std::min(l, w.blocker), std::max(l, w.blocker)}];
      else
        watchedAt[w.clause].push_back(l);
    }
  for (const auto& [pair, count] : binaries) {
    EXPECT_EQ(binaryEntries(e, int(dimacs(pair.first)), int(dimacs(pair.second))),
              binaryEntries(e, int(dimacs(pair.second)), int(dimacs(pair.first))))
        << "binary " << dimacs(pair.first) << " " << dimacs(pair.second);
  }
  EXPECT_EQ(watchedAt.size(), e.clauses.size());
  for (const ClauseRef r : e.clauses) {
    const uint32_t* L = e.literals(r);
    std::vector<Literal> expected = {L[0], L[1]};
    std::vector<Literal> actual = watchedAt[r];
    std::sort(expected.begin(), expected.end());
    std::sort(actual.begin(), actual.end());
    EXPECT_EQ(actual, expected) << "clause starting " << dimacs(L[0]);
  }
}

// An independent satisfiability check for formulas too large for brute force
// (a few dozen variables): plain DPLL with unit propagation, no learning.
inline bool dpllSatisfiable(const Cnf& cnf, std::vector<int8_t>& value) {
  for (;;) {  // unit propagation to a fixpoint
    bool changed = false;
    for (const DimacsClause& c : cnf) {
      int unassigned = 0, last = 0;
      bool sat = false;
      for (int x : c) {
        const int8_t v = value[std::abs(x)];
        if (v == 0) {
          ++unassigned;
          last = x;
        } else if ((v > 0) == (x > 0)) {
          sat = true;
          break;
        }
      }
      if (sat) continue;
      if (unassigned == 0) return false;
      if (unassigned == 1) {
        value[std::abs(last)] = last > 0 ? 1 : -1;
        changed = true;
      }
    }
    if (!changed) break;
  }
  for (size_t v = 1; v < value.size(); ++v) {
    if (value[v] != 0) continue;
    for (int8_t polarity : {1, -1}) {
      std::vector<int8_t> copy = value;
      copy[v] = polarity;
      if (dpllSatisfiable(cnf, copy)) {
        value = copy;
        return true;
      }
    }
    return false;
  }
  return true;
}

inline bool dpllSatisfiable(const Cnf& cnf, uint32_t variables) {
  std::vector<int8_t> value(variables + 1, 0);
  return dpllSatisfiable(cnf, value);
}

}  // namespace pelun::test
