// Vivification of learnt clauses (the modern search).
//
// A learnt clause is often longer than it needs to be: on level 0, assign
// the negations of its literals one after another, each on a level of its
// own, and propagate after each. When a conflict comes, the literals
// negated so far form a clause the formula implies; when a later literal
// becomes true, the negated ones and that literal do; a literal that
// turns out false is implied false by the negated ones and can be left out.
// Each of these clauses is a subset of the clause: it replaces it.
//
// The clause itself stays watched meanwhile. It can take part only when
// all but one of its literals are false, and then whatever it derives is
// still derived from the formula plus the clause, which the shorter clause
// implies in turn: the formula does not change its meaning.
//
// The clauses tried are the learnt ones of the two kept tiers, lowest LBD
// first, each once (a flag marks it). A round is due every
// `vivifyInterval` conflicts and takes at most `vivifyEffort` times the
// propagations the search made since the last round. Clauses that are
// the reason of a root-level literal are left alone, since analysis can
// still walk from that literal to its reason. A clause that shrinks to
// one literal fixes it on level 0.
#include <algorithm>

#include "engine/engine.hpp"

namespace pelun {

// Precondition: decision level 0, propagation complete, not unsatisfiable.
// Returns false when a new root-level literal made the formula
// unsatisfiable (`unsatisfiable` is then set).
bool SearchEngine::vivifyLearnt() {
  ++vivifyRounds;
  vivifyAt = conflicts + settings.vivifyInterval;
  const uint64_t earned = propagations - propagationsAtVivify;
  const uint64_t stop = propagations + uint64_t(double(earned) * settings.vivifyEffort);

  std::vector<ClauseRef> candidates;
  for (const ClauseRef c : clauses) {
    const ClauseRecord& r = arena.record(c);
    if (r.lbd < 2 || r.lbd > settings.tier2Lbd || (r.flags & kClauseVivified) != 0) continue;
    if (!isLocked(c)) candidates.push_back(c);  // on level 0: a root literal's reason
  }
  std::sort(candidates.begin(), candidates.end(), [&](ClauseRef a, ClauseRef b) {
    const ClauseRecord& x = arena.record(a);
    const ClauseRecord& y = arena.record(b);
    if (x.lbd != y.lbd) return x.lbd < y.lbd;
    if (x.activity != y.activity) return x.activity > y.activity;
    return a < b;
  });

  std::vector<Literal> original, kept;
  bool removedAny = false;
  bool consistent = true;
  for (const ClauseRef c : candidates) {
    if (propagations >= stop) break;
    arena.record(c).flags |= kClauseVivified;
    original.assign(arena.literals(c), arena.literals(c) + arena.record(c).size);
    kept.clear();
    bool satisfied = false;
    for (const Literal l : original) satisfied = satisfied || isTrue(l);  // on level 0
    for (size_t i = 0; !satisfied && i < original.size(); ++i) {
      const Literal l = original[i];
      if (isFalse(l)) continue;  // false on level 0, or implied false
      kept.push_back(l);
      if (i + 1 == original.size()) break;
      ++decisionLevel;
      trailLimits[decisionLevel] = trailSize;
      assignDecision(l ^ 1u);
      if (propagate() != nullptr) break;
      // A later literal made true: the negated ones imply it.
      const auto implied = std::find_if(original.begin() + long(i) + 1, original.end(),
                                        [&](Literal x) { return isTrue(x); });
      if (implied != original.end()) {
        kept.push_back(*implied);
        break;
      }
    }
    if (decisionLevel > 0) backtrack(0);
    ++vivifiedClauses;
    if (!satisfied && (kept.size() == original.size() || kept.empty())) continue;

    // Replace the clause: deleted now, its watches swept after the round.
    ClauseRecord& r = arena.record(c);
    const uint32_t lbd = r.lbd;
    const uint32_t flags = r.flags;
    r.lbd = 0;
    removedAny = true;
    if (satisfied) continue;
    ++vivifyShortened;
    vivifyRemovedLiterals += original.size() - kept.size();
    if (kept.size() == 1) {
      ++learntUnits;
      assignLiteral(kept[0], kNoReason);
      if (propagate() != nullptr) {
        unsatisfiable = 1;
        consistent = false;
        break;
      }
      continue;
    }
    if (kept.size() == 2) {
      watches[kept[0]].push_back({kept[1], kNoClause});
      watches[kept[1]].push_back({kept[0], kNoClause});
      continue;
    }
    const uint32_t size = uint32_t(kept.size());
    const ClauseRef d = arena.allocate(kept.data(), size, std::min(lbd, size - 1));
    arena.record(d).flags = flags;
    clauses.push_back(d);
    watches[kept[0]].push_back({kept[1], d});
    watches[kept[1]].push_back({kept[0], d});
  }
  propagationsAtVivify = propagations;

  if (removedAny) {
    ticks += clauses.size();
    for (std::vector<Watch>& ws : watches) {
      ticks += ws.size();
      size_t j = 0;
      for (const Watch& w : ws)
        if (w.isBinary() || arena.record(w.clause).lbd != 0) ws[j++] = w;
      ws.resize(j);
    }
    dropDeletedClauses();
  }
  return consistent;
}

}  // namespace pelun
