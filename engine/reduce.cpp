// Clause database reduction.
//
// Every call cleans the store against the level-0 assignment: satisfied
// clauses and binary clauses go, root-false literals leave their clauses,
// clauses shrunk to two literals become real binary clauses, duplicate binary
// clauses collapse and all long-clause watches are rebuilt from the records.
// With `halve`, the worse half (higher LBD, then longer) of the learnt clauses
// with LBD above 2 is deleted as well. Problem clauses and LBD-2 clauses are
// never deleted here, nor are clauses that are reasons above level 0.
#include <algorithm>

#include "engine/engine.hpp"

namespace pelun {

namespace {

void sortAndDeduplicate(std::vector<Watch>& ws) {
  std::sort(ws.begin(), ws.end(), [](const Watch& a, const Watch& b) { return a.blocker < b.blocker; });
  ws.erase(std::unique(ws.begin(), ws.end(), [](const Watch& a, const Watch& b) { return a.blocker == b.blocker; }),
           ws.end());
}

}  // namespace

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
        if (ws[k].clause != nullptr || trueAtRoot(ws[k].blocker)) {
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
  std::vector<ClauseRecord*> candidates;
  for (ClauseRecord* record : clauses) {
    uint32_t* L = record->literals;
    if (record->lbd == 0) continue;
    // A clause is locked while a variable of its watched slots names it as
    // its reason. Backtracking leaves reasons in place, so a clause whose
    // implied literal has since been undone stays locked (and untouched)
    // until that variable is assigned again.
    const Reason self = clauseReason(L);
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
        if (w.clause == nullptr && w.blocker == L[1]) present = true;
      if (!present) {
        watches[L[0]].push_back({L[1], nullptr});
        watches[L[1]].push_back({L[0], nullptr});
      }
      continue;
    }
    record->size = j;
    if (j < record->lbd) record->lbd = j;
    if (halve && record->lbd > 2) candidates.push_back(record);
  }

  for (uint32_t v = 1; v <= maxVariable; ++v) {
    for (Literal l : {negative(v), positive(v)}) {
      std::vector<Watch>& ws = watches[l];
      std::sort(ws.begin(), ws.end(), [](const Watch& a, const Watch& b) { return a.blocker < b.blocker; });
    }
  }

  if (halve) {
    std::stable_sort(candidates.begin(), candidates.end(), [](const ClauseRecord* a, const ClauseRecord* b) {
      if (a->lbd != b->lbd) return a->lbd > b->lbd;
      return a->size > b->size;
    });
    for (size_t i = 0; i < candidates.size() / 2; ++i) candidates[i]->lbd = 0;
  }

  learntClauseCount = 0;
  for (size_t i = 0; i < clauses.size();) {
    ClauseRecord* record = clauses[i];
    if (record->lbd == 0) {
      delete[] record->literals;
      delete record;
      clauses[i] = clauses.back();
      clauses.pop_back();
      continue;
    }
    uint32_t* L = record->literals;
    watches[L[0]].push_back({L[1], L});
    watches[L[1]].push_back({L[0], L});
    if (record->lbd > 1) ++learntClauseCount;
    ++i;
  }
}

}  // namespace pelun
