// Boolean constraint propagation over the watch lists.
//
// Binary clauses sit in the watch lists themselves (null clause, blocker =
// other literal) and never touch clause memory. Longer clauses keep their two
// watched literals in slots 0 and 1 and are skipped cheaply while a blocker
// literal is true.
//
// Decision binaries: while the consequences of a level's first literal are
// propagated and every implied literal so far rests only on this level, each
// implied literal is also a consequence of the first literal alone. Learning
// the binary clause (notDecision v implied) lets later searches reach it in
// one step; a long clause that the first literal's own falsification made
// unit is shortened in place to that binary clause, which subsumes it.
#include "engine/engine.hpp"

#include <cassert>

namespace pelun {

const uint32_t* SearchEngine::propagate() {
  return settings.modernSearch ? propagateWith<true>() : propagateWith<false>();
}

// Precondition: trail, levels and watch lists are consistent; any level.
// Postcondition: null and propagationHead == trailSize, or the falsified
// clause (a stored literal array or binaryConflict), with every assignment
// made so far left on the trail for the caller to undo.
//
// The classic search moves a watch with its blocker as it was; the modern
// one gives it the other watched literal, which is more often the one
// that is true the next time the list is visited.
template <bool kModern>
const uint32_t* SearchEngine::propagateWith() {
  ++propagateCalls;
  const uint32_t levelStart = trailLimits[decisionLevel];
  // (The modern search opens empty levels for assumptions that are true.)
  bool learning = settings.learnDecisionBinaries && propagationHead == levelStart && levelStart < trailSize;
  const Literal notDecision = learning ? trail[levelStart] ^ 1u : 0;
  uint8_t* const value = assignment.data();
  uint32_t* const arenaWords = arena.words.data();  // propagation stores no clause

  while (propagationHead < trailSize) {
    const Literal f = trail[propagationHead++] ^ 1u;
    std::vector<Watch>& ws = watches[f];
    size_t n = ws.size();
    ticks += n;
    size_t k = 0;
    while (k < n) {
      Watch& w = ws[k];
      if (value[w.blocker]) {
        ++k;
        continue;
      }
      if (w.isBinary()) {
        const Literal b = w.blocker;
        if (value[b ^ 1u]) {
          binaryConflict[0] = b;
          binaryConflict[1] = f;
          binaryConflict[2] = 0;
          return binaryConflict;
        }
        if (learning && f != notDecision) {
          ++decisionBinaries;
          watches[b].push_back({notDecision, kNoClause});
          watches[notDecision].push_back({b, kNoClause});
        }
        assignLiteral(b, binaryReason(f));
        ++k;
        continue;
      }

      const ClauseRef clause = w.clause;
      uint32_t* L = arenaWords + clause;
      // A clause is watched by its first two literals: f is one of them.
      assert(arena.holds(clause) && (L[0] == f || L[1] == f));
      const Literal other = L[0] ^ L[1] ^ f;
      if (value[other]) {
        w.blocker = other;
        ++k;
        continue;
      }
      uint32_t j = 2;
      while (value[L[j] ^ 1u]) ++j;  // the terminator 0 is never false
      if (L[j] != 0) {
        const Literal replacement = L[j];
        L[0] = other;
        L[1] = replacement;
        L[j] = f;
        if (kModern) w.blocker = other;
        watches[replacement].push_back(w);
        ws[k] = ws[n - 1];
        ws.pop_back();
        --n;
        continue;
      }
      if (value[other ^ 1u]) return L;

      if (learning && L[2] != 0) {
        for (uint32_t i = 2; L[i] != 0; ++i) {
          if (level[var(L[i])] < decisionLevel) {
            learning = false;
            break;
          }
        }
        if (learning) {
          ++decisionBinaries;
          if (f == notDecision) {
            L[0] = notDecision;
            L[1] = other;
            L[2] = 0;
          } else {
            watches[other].push_back({notDecision, kNoClause});
            watches[notDecision].push_back({other, kNoClause});
          }
        }
      }
      assignLiteral(other, clauseReason(clause));
      ++k;
    }
  }
  return nullptr;
}

}  // namespace pelun
