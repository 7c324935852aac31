// Clause database reduction.
//
// Every call cleans the store against the level-0 assignment: satisfied
// clauses and binary clauses go, root-false literals leave their clauses,
// clauses shrunk to two literals become real binary clauses, duplicate binary
// clauses collapse and all long-clause watches are rebuilt from the records.
// With `halve`, the worse half (higher LBD, then longer) of the learnt clauses
// with LBD above 2 is deleted as well. Problem clauses and LBD-2 clauses are
// never deleted here, nor are clauses that are reasons above level 0.
//
// The arena is compacted here when released clauses take more than a
// quarter of it: right before the watches are attached again, so that only
// the clause list and the reasons need the new positions.
#include <algorithm>

#include "engine/engine.hpp"
#include "engine/proof_log.hpp"

namespace pelun {

namespace {

void sortAndDeduplicate(std::vector<Watch>& ws) {
  std::sort(ws.begin(), ws.end(), [](const Watch& a, const Watch& b) { return a.blocker < b.blocker; });
  ws.erase(std::unique(ws.begin(), ws.end(), [](const Watch& a, const Watch& b) { return a.blocker == b.blocker; }),
           ws.end());
}

}  // namespace

void SearchEngine::forgetLearnt(ClauseRef c) {
  ClauseRecord& r = arena.record(c);
  r.lbd = 0;
  if (proof != nullptr && (r.flags & kClauseStrengthened) == 0) proof->deleteClause(arena.literals(c), r.size);
}

// Precondition: propagation is complete (no pending conflict). Any level;
// every assignment is kept.
void SearchEngine::reduceDatabase(bool halve) {
  ++reductions;
  rootTrailAtReduction = rootLevelSize();

  for (uint32_t i = 1; i < trailSize && level[var(trail[i])] == 0; ++i) {
    const uint32_t v = var(trail[i]);
    reason[v] = kNoReason;
    DecisionHeap& h = heaps[heapOf[v]];
    if (h.contains(v)) h.remove(v);
  }

  auto trueAtRoot = [&](Literal l) { return isTrue(l) && level[var(l)] == 0; };
  auto falseAtRoot = [&](Literal l) { return isFalse(l) && level[var(l)] == 0; };

  for (uint32_t v = 1; v <= maxVariable; ++v) {
    if (isAssigned(v) && level[v] == 0) {
      std::vector<Watch>().swap(watches[2 * v + 1]);
      std::vector<Watch>().swap(watches[2 * v]);
      continue;
    }
    for (Literal l : {negative(v), positive(v)}) {
      std::vector<Watch>& ws = watches[l];
      ticks += ws.size();
      for (size_t k = 0; k < ws.size();) {
        if (!ws[k].isBinary() || trueAtRoot(ws[k].blocker)) {
          ws[k] = ws.back();
          ws.pop_back();
        } else {
          ++k;
        }
      }
      sortAndDeduplicate(ws);
    }
  }

  ticks += clauses.size();
  std::vector<ClauseRef> candidates;
  for (const ClauseRef c : clauses) {
    ClauseRecord* record = &arena.record(c);
    uint32_t* L = record->literals();
    if (record->lbd == 0) continue;
    // A clause is locked while a variable of its watched slots names it as
    // its reason. Backtracking leaves reasons in place, so a clause whose
    // implied literal has since been undone stays locked (and untouched)
    // until that variable is assigned again.
    const Reason self = clauseReason(c);
    if (reason[var(L[0])] == self || reason[var(L[1])] == self) continue;

    bool satisfied = false;
    uint32_t keep = 0;
    for (const uint32_t* c = L; *c != 0; ++c) {
      if (trueAtRoot(*c)) {
        satisfied = true;
        break;
      }
      if (!falseAtRoot(*c)) ++keep;
    }
    if (satisfied) {
      record->lbd = 0;
      continue;
    }
    // Fewer than two literals cannot survive complete level-0 propagation;
    // should it happen anyway, the clause is left exactly as it is.
    if (keep < 2) continue;
    uint32_t j = 0;
    for (uint32_t i = 0; L[i] != 0; ++i)
      if (!falseAtRoot(L[i])) L[j++] = L[i];
    L[j] = 0;
    if (j == 2) {
      record->lbd = 0;
      bool present = false;
      for (const Watch& w : watches[L[0]])
        if (w.isBinary() && w.blocker == L[1]) present = true;
      if (!present) {
        watches[L[0]].push_back({L[1], kNoClause});
        watches[L[1]].push_back({L[0], kNoClause});
      }
      continue;
    }
    if (j < record->size) record->flags |= kClauseStrengthened;
    record->size = j;
    if (j < record->lbd) record->lbd = j;
    if (halve && record->lbd > 2) candidates.push_back(c);
  }

  for (uint32_t v = 1; v <= maxVariable; ++v) {
    for (Literal l : {negative(v), positive(v)}) {
      std::vector<Watch>& ws = watches[l];
      std::sort(ws.begin(), ws.end(), [](const Watch& a, const Watch& b) { return a.blocker < b.blocker; });
    }
  }

  if (halve) {
    std::stable_sort(candidates.begin(), candidates.end(), [&](ClauseRef a, ClauseRef b) {
      const ClauseRecord& x = arena.record(a);
      const ClauseRecord& y = arena.record(b);
      if (x.lbd != y.lbd) return x.lbd > y.lbd;
      return x.size > y.size;
    });
    for (size_t i = 0; i < candidates.size() / 2; ++i) forgetLearnt(candidates[i]);
  }

  learntClauseCount = 0;
  for (size_t i = 0; i < clauses.size();) {
    const ClauseRef c = clauses[i];
    const uint32_t lbd = arena.record(c).lbd;
    if (lbd == 0) {
      arena.release(c);
      clauses[i] = clauses.back();
      clauses.pop_back();
      continue;
    }
    if (lbd > 1) ++learntClauseCount;
    ++i;
  }
  if (arena.compactionDue()) compactClauses(false);
  for (const ClauseRef c : clauses) {
    const uint32_t* L = arena.literals(c);
    watches[L[0]].push_back({L[1], c});
    watches[L[1]].push_back({L[0], c});
  }
}

// The new copy of a clause keeps everything; the old header is marked moved
// and keeps the new position in its signature, so that every reference into
// the old arena can be forwarded. Reasons are rewritten for every variable,
// assigned or not: a reason outlives the assignment that set it, and a
// clause counts as locked while its own reference stands as the reason of
// its watched variables. A reason naming a released clause becomes none,
// which it is in effect already.
void SearchEngine::compactClauses(bool updateWatches) {
  constexpr uint32_t H = ClauseArena::kHeaderWords;
  std::vector<uint32_t> fresh;
  uint64_t live = 0;
  for (const ClauseRef c : clauses) live += ClauseArena::footprint(arena.record(c).size);
  fresh.reserve(live);
  for (ClauseRef& c : clauses) {
    ClauseRecord& old = arena.record(c);
    const uint32_t* from = arena.words.data() + (c - H);
    const size_t at = fresh.size();
    fresh.insert(fresh.end(), from, from + H + old.size + 1);
    if (fresh.size() & 1u) fresh.push_back(0);
    old.flags |= kClauseMoved;
    old.signature = at + H;
    c = ClauseRef(at + H);
  }
  auto forward = [&](ClauseRef c) -> ClauseRef {
    const ClauseRecord& old = arena.record(c);
    return (old.flags & kClauseMoved) ? ClauseRef(old.signature) : kNoClause;
  };
  for (uint32_t v = 1; v <= maxVariable; ++v) {
    const Reason r = reason[v];
    if (r == kNoReason || isBinaryReason(r)) continue;
    const ClauseRef moved = forward(reasonClause(r));
    // Only a reason that nothing follows may name a released clause: that
    // of an unassigned variable, or of one fixed on level 0 (analysis and
    // minimisation stop at level 0, and deleting a satisfied clause there,
    // as vivification and the Simplifier do, leaves its implied literal's
    // reason in place). Every deletion above level 0 spares locked clauses.
    assert(moved != kNoClause || !isAssigned(v) || level[v] == 0);
    reason[v] = clauseReason(moved);
  }
  if (updateWatches) {
    for (std::vector<Watch>& ws : watches)
      for (Watch& w : ws)
        if (!w.isBinary()) w.clause = forward(w.clause);
  }
  arena.words.swap(fresh);
  arena.released = 0;
}

}  // namespace pelun
