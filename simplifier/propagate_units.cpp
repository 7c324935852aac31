// The Simplifier's own unit propagation.
//
// It needs no watch lists: every literal put on the engine's trail since the
// last call (by the engine, by a unit clause of the input, or by a technique
// through assignUnit) is applied to the occurrence lists directly. Clauses
// the literal satisfies are deleted, its negation leaves the clauses that
// contain it, and the partners of its negation in binary clauses become new
// units, which join the same loop in trail order. A conflict can only show up
// in a binary clause: a stored clause that loses a literal at three literals
// has already turned into a binary clause before its partner is falsified.
//
// Every technique ends with this call, and it is the one place where deleted
// records leave the engine's clause list and are freed, in a single sweep.
// Afterwards no clause in the structures holds an assigned literal and every
// root-assigned variable is marked eliminated.
#include <string>

#include "simplifier/simplifier.hpp"

namespace pelun {

// Precondition: the occurrence lists are loaded; propagationHead points at
// the first trail literal not yet applied to them.
// Postcondition: true and propagationHead == trailSize with all deleted
// records freed, or false (a binary clause is false) with the lists as they
// were left at the conflict.
bool Simplifier::propagateUnits() {
  uint32_t count = 0;
  while (engine.propagationHead != engine.trailSize) {
    ++unitPropagations;
    const Literal l = engine.trail[engine.propagationHead];
    const Literal n = l ^ 1u;
    binaryEntries -= uint32_t(binaryLists[l].size() + binaryLists[n].size());
    ++engine.propagationHead;

    for (Literal m : binaryLists[l]) removePartner(m, l);
    binaryLists[l].clear();

    std::vector<ClauseRef>& satisfied = clauseLists[l];
    while (!satisfied.empty()) {
      const ClauseRef c = satisfied.back();
      satisfied.pop_back();
      for (const Literal* p = engine.literals(c); *p != 0; ++p)
        if (*p != l) removeClauseFromList(*p, c);
      engine.record(c).lbd = 0;
    }

    for (Literal m : binaryLists[n]) {
      if (engine.isFalse(m)) {
        say("c contradiction in unit propagation with " + std::to_string(dimacs(m)) + " -> UNSAT\n");
        return false;
      }
      if (!engine.isTrue(m)) assignUnit(m);
      removePartner(m, n);
    }
    binaryLists[n].clear();

    std::vector<ClauseRef>& shortened = clauseLists[n];
    while (!shortened.empty()) {
      const ClauseRef c = shortened.back();
      shortened.pop_back();
      if (engine.record(c).lbd != 0) removeLiteral(c, n, true);
    }

    engine.eliminated[var(l)] = 1;
    engine.level[var(l)] = 0;
    ++count;
  }

  std::vector<ClauseRef>& clauses = engine.clauses;
  for (size_t i = 0; i < clauses.size();) {
    const ClauseRef c = clauses[i];
    if (engine.record(c).lbd != 0) {
      ++i;
      continue;
    }
    engine.arena.release(c);
    clauses[i] = clauses.back();
    clauses.pop_back();
  }

  if (count > 0) say("c unit propagations      : " + std::to_string(count) + "\n");
  return true;
}

}  // namespace pelun
