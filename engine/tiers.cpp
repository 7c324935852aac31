// The clause database of the modern search: three tiers of learnt clauses,
// and root-level cleaning that never rebuilds the watch lists.
//
// Tiers, by LBD: clauses of LBD <= coreLbd are kept for good; those of
// LBD <= tier2Lbd stay while conflict analysis keeps using them (a use
// marks them for the next two reductions); the others must have been used
// since the last reduction. Analysis lowers a clause's LBD when it finds
// fewer levels in it, which can move it up a tier. Every few thousand
// conflicts the unused clauses of the two upper tiers are ranked, highest
// LBD first and on equal LBD the least active, and a fixed share of them
// is deleted. Reasons of assigned variables are never deleted.
//
// Deleted clauses leave the watch lists in one pass that keeps every list
// in its order, and the clause list the same way; the arena is compacted
// when they take more than its fixed share.
//
// Root-level cleaning drops what fixed literals made useless: satisfied
// clauses, false literals (a clause left with two becomes a binary
// clause), the watch lists of fixed variables and satisfied binary
// clauses. The two watched literals of a clause that is not satisfied are
// never false on level 0 after complete propagation, so they stay in place
// and so do their watches. It runs only on level 0 and only when literals
// were fixed since the last time and the propagation done since then
// outweighs the size of the clause store.
#include <algorithm>

#include "engine/engine.hpp"

namespace pelun {

namespace {

// Removes the watches of deleted clauses (and, with `satisfied`, binary
// watches whose other literal is true), keeping the list's order.
template <typename Satisfied>
void sweepWatches(std::vector<Watch>& ws, const ClauseArena& arena, Satisfied satisfied) {
  size_t j = 0;
  for (const Watch& w : ws) {
    if (w.isBinary() ? satisfied(w.blocker) : arena.record(w.clause).lbd == 0) continue;
    ws[j++] = w;
  }
  ws.resize(j);
}

}  // namespace

// Takes the deleted clauses (lbd 0) out of the clause list, keeping its
// order, once their watches are gone.
void SearchEngine::dropDeletedClauses() {
  size_t j = 0;
  learntClauseCount = 0;
  for (const ClauseRef c : clauses) {
    const uint32_t lbd = arena.record(c).lbd;
    if (lbd == 0) {
      arena.release(c);
      continue;
    }
    if (lbd > 1) ++learntClauseCount;
    clauses[j++] = c;
  }
  clauses.resize(j);
  if (arena.compactionDue()) compactClauses(true);
}

// Precondition: propagation is complete; any level.
void SearchEngine::reduceTiers() {
  ++reductions;
  ++tierReductions;
  reduceAt = conflicts + settings.reduceInterval + uint64_t(settings.reduceIncrement) * tierReductions;

  std::vector<ClauseRef> candidates;
  for (const ClauseRef c : clauses) {
    ClauseRecord& r = arena.record(c);
    if (r.lbd <= settings.coreLbd) continue;  // problem clauses too (lbd 1)
    if ((r.flags & kClauseUsed) != 0) {
      r.flags -= 1;
      continue;
    }
    if (!isLocked(c)) candidates.push_back(c);
  }
  std::sort(candidates.begin(), candidates.end(), [&](ClauseRef a, ClauseRef b) {
    const ClauseRecord& x = arena.record(a);
    const ClauseRecord& y = arena.record(b);
    if (x.lbd != y.lbd) return x.lbd > y.lbd;
    if (x.activity != y.activity) return x.activity < y.activity;
    return a < b;
  });
  const size_t drop = size_t(double(candidates.size()) * settings.reduceFraction);
  if (drop == 0) return;
  for (size_t i = 0; i < drop; ++i) forgetLearnt(candidates[i]);

  ticks += clauses.size();
  for (std::vector<Watch>& ws : watches) {
    ticks += ws.size();
    sweepWatches(ws, arena, [](Literal) { return false; });
  }
  dropDeletedClauses();
}

// Precondition: decision level 0, propagation complete.
void SearchEngine::cleanAtRoot() {
  ++rootCleanings;
  propagationsAtCleaning = propagations;
  for (uint32_t i = std::max(rootTrailAtReduction, 1u); i < trailSize; ++i) {
    const uint32_t v = var(trail[i]);
    reason[v] = kNoReason;
    DecisionHeap& h = heaps[heapOf[v]];
    if (h.contains(v)) h.remove(v);
  }
  rootTrailAtReduction = trailSize;

  ticks += clauses.size();
  for (const ClauseRef c : clauses) {
    ClauseRecord& r = arena.record(c);
    uint32_t* L = arena.literals(c);
    bool satisfied = false;
    uint32_t kept = 0;
    for (const uint32_t* q = L; *q != 0; ++q) {
      if (isTrue(*q)) {
        satisfied = true;
        break;
      }
      if (!isFalse(*q)) ++kept;
    }
    if (satisfied) {
      r.lbd = 0;
      continue;
    }
    if (kept < 2) continue;  // cannot happen after complete propagation
    uint32_t j = 0;
    for (uint32_t i = 0; L[i] != 0; ++i)
      if (!isFalse(L[i])) L[j++] = L[i];
    L[j] = 0;
    if (j == 2) {
      r.lbd = 0;
      watches[L[0]].push_back({L[1], kNoClause});
      watches[L[1]].push_back({L[0], kNoClause});
      continue;
    }
    if (j < r.size) r.flags |= kClauseStrengthened;
    r.size = j;
    if (j < r.lbd) r.lbd = j;
  }

  for (uint32_t v = 1; v <= maxVariable; ++v) {
    if (isAssigned(v)) {
      std::vector<Watch>().swap(watches[2 * v]);
      std::vector<Watch>().swap(watches[2 * v + 1]);
      continue;
    }
    for (const Literal l : {positive(v), negative(v)}) {
      ticks += watches[l].size();
      sweepWatches(watches[l], arena, [&](Literal b) { return isTrue(b); });
    }
  }
  dropDeletedClauses();
}

}  // namespace pelun
