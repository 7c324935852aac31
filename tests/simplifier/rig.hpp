// A small fixture for the Simplifier tests: one engine with its Simplifier,
// loaded from DIMACS clauses, plus readers for the Simplifier's view of the
// formula and a checker of the invariants every technique must keep.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "simplifier/simplifier.hpp"
#include "tests/support/test_support.hpp"

namespace pelun::test {

struct Rig {
  SharedControl control{1};
  SearchEngine engine{0, &control};
  Simplifier simp{engine};

  explicit Rig(const Cnf& cnf, uint32_t variables = 0) {
    engine.simplifier = &simp;
    engine.setMaxVariable(std::max(variables, variableCount(cnf)));
    simp.resizeVariableArrays();
    ok = load(engine, cnf);
  }

  // Loads the structures as preprocessing does and applies the trail.
  bool start() {
    simp.loadForPreprocessing();
    engine.propagationHead = simp.lastTrailSize;
    return simp.propagateUnits();
  }

  void protect(std::initializer_list<uint32_t> variables) {
    for (uint32_t v : variables) simp.dontTouch[v] = 1;
  }

  // The stored clause with exactly these literals (kNoClause if none).
  ClauseRef record(DimacsClause c) {
    Clause want = toClause(c);
    std::sort(want.begin(), want.end());
    for (const ClauseRef r : engine.clauses) {
      Clause have(engine.literals(r), engine.literals(r) + engine.record(r).size);
      std::sort(have.begin(), have.end());
      if (have == want) return r;
    }
    return kNoClause;
  }
  // Its header; valid until the next clause is stored.
  ClauseRecord& at(ClauseRef c) { return engine.record(c); }

  // The Simplifier's formula: binary clauses from binaryLists (once each),
  // active stored clauses, all sorted; units are the level-0 trail.
  std::vector<DimacsClause> clauses() const {
    std::vector<DimacsClause> out;
    for (Literal l = 2; l < simp.binaryLists.size(); ++l)
      for (Literal m : simp.binaryLists[l])
        if (l < m) out.push_back({int(dimacs(l)), int(dimacs(m))});
    for (const ClauseRef ref : engine.clauses) {
      const ClauseRecord* r = &engine.record(ref);
      if (r->lbd == 0) continue;
      DimacsClause c;
      for (uint32_t i = 0; i < r->size; ++i) c.push_back(int(dimacs(r->literals()[i])));
      out.push_back(c);
    }
    for (auto& c : out) std::sort(c.begin(), c.end());
    std::sort(out.begin(), out.end());
    return out;
  }

  std::vector<int> units() const {
    std::vector<int> out;
    for (uint32_t i = 1; i < engine.trailSize; ++i) out.push_back(int(dimacs(engine.trail[i])));
    std::sort(out.begin(), out.end());
    return out;
  }

  bool hasBinary(int a, int b) const {
    const auto& list = simp.binaryLists[toLiteral(a)];
    return std::find(list.begin(), list.end(), toLiteral(b)) != list.end();
  }

  // The invariants that hold between techniques; `settled` adds those that
  // hold right after a successful propagateUnits.
  void expectInvariants(bool settled = true) const {
    uint64_t entries = 0;
    for (Literal a = 2; a < simp.binaryLists.size(); ++a) {
      entries += simp.binaryLists[a].size();
      for (Literal b : simp.binaryLists[a]) {
        const auto& back = simp.binaryLists[b];
        EXPECT_EQ(std::count(back.begin(), back.end(), a),
                  std::count(simp.binaryLists[a].begin(), simp.binaryLists[a].end(), b))
            << "asymmetric binary " << dimacs(a) << " " << dimacs(b);
        if (settled) {
          EXPECT_FALSE(engine.isAssigned(var(a)) || engine.isAssigned(var(b)));
        }
      }
    }
    EXPECT_EQ(entries, simp.binaryEntries);
    for (Literal l = 2; l < simp.clauseLists.size(); ++l) {
      for (const ClauseRef r : simp.clauseLists[l]) {
        EXPECT_NE(engine.record(r).lbd, 0u);
        EXPECT_EQ(std::count(simp.clauseLists[l].begin(), simp.clauseLists[l].end(), r), 1);
        EXPECT_NE(std::find(engine.clauses.begin(), engine.clauses.end(), r), engine.clauses.end());
      }
    }
    for (const ClauseRef ref : engine.clauses) {
      const ClauseRecord* r = &engine.record(ref);
      if (r->lbd == 0) {
        EXPECT_FALSE(settled) << "deleted record left in the clause list";
        continue;
      }
      EXPECT_GE(r->size, 3u);
      uint32_t n = 0;
      while (r->literals()[n] != 0) ++n;
      EXPECT_EQ(n, r->size);
      for (uint32_t i = 0; i < r->size; ++i) {
        const Literal l = r->literals()[i];
        const auto& list = simp.clauseLists[l];
        EXPECT_NE(std::find(list.begin(), list.end(), ref), list.end()) << "record missing from a list";
        if (settled) {
          EXPECT_FALSE(engine.isAssigned(var(l)));
        }
      }
    }
    if (settled) {
      EXPECT_EQ(engine.propagationHead, engine.trailSize);
    }
  }

  bool ok = true;
};

inline std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace pelun::test
