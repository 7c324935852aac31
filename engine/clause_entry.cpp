// Growing the variable range, adding clauses, assumptions and backtracking.
//
// Clauses enter on decision level 0 only. Units are assigned and propagated
// at once; binary clauses live only as two watch entries; longer clauses get
// a place in the clause arena. New clauses raise the scores of their
// variables, so before the first search a variable's score is the number of
// clauses it occurs in.
#include <algorithm>

#include "engine/engine.hpp"

namespace pelun {

void SearchEngine::setMaxVariable(uint32_t v) {
  size_t n = size_t(v) + 1;
  level.resize(n, 0);
  activity.resize(n, 0.0);
  savedPhase.resize(n, 1);
  reason.resize(n, kNoReason);
  model.resize(n, 0);
  trail.resize(n, 0);
  // The modern search may have made room for more levels than variables
  // (one per assumption): growth never shrinks these.
  if (trailLimits.size() < n) trailLimits.resize(n, 1);
  variablePolarityMode.resize(n, Polarity::Saved);
  heaps[0].grow(v);
  heaps[1].grow(v);
  heapOf.resize(n, 1);
  eliminated.resize(n, 0);
  seen.resize(n, 0);
  if (levelMarks.size() < n) levelMarks.resize(n, 0);
  targetPhase.resize(n, 1);
  bestPhase.resize(n, 1);
  assignment.resize(2 * n, 0);
  watches.resize(2 * n);
  if (!heapsPending)
    for (uint32_t x = maxVariable + 1; x <= v; ++x) heaps[1].insert(x);
  if (v > maxVariable) maxVariable = v;
}

bool SearchEngine::addClause(Clause& literals) {
  if (unsatisfiable) return false;
  if (literals.empty()) {
    unsatisfiable = 1;
    return false;
  }
  std::sort(literals.begin(), literals.end());
  if (var(literals.back()) > maxVariable) setMaxVariable(var(literals.back()));
  prefetchClauseEntry(literals.data(), literals.size());
  Literal prev = 0;
  size_t j = 0;
  for (Literal x : literals) {
    if (isTrue(x) || (prev != 0 && prev == (x ^ 1u))) {
      literals.clear();
      return true;
    }
    if (isFalse(x) || x == prev) continue;
    literals[j++] = x;
    prev = x;
  }
  if (j == 0) {
    unsatisfiable = 1;
    return false;
  }
  literals.resize(j);
  return storeKept(literals.data(), uint32_t(j));
}

bool SearchEngine::addClause(const Literal* literals, uint32_t length) {
  if (unsatisfiable) return false;
  std::vector<Literal> kept;
  kept.reserve(length);
  for (uint32_t i = 0; i < length; ++i) {
    Literal x = literals[i];
    if (isTrue(x)) return true;
    if (!isFalse(x)) kept.push_back(x);
  }
  if (kept.empty()) {
    unsatisfiable = 1;
    return false;
  }
  return storeKept(kept.data(), uint32_t(kept.size()));
}

// Loading a large formula touches, for every literal, its assignment, its
// variable's score and its watch list, all at random places far apart; one
// after the other each waits for memory. Asking for all of them first lets
// the waits overlap. Only a hint: nothing is read or written here.
void SearchEngine::prefetchClauseEntry(const Literal* literals, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const Literal x = literals[i];
    if (var(x) > maxVariable) continue;
    __builtin_prefetch(&assignment[x]);
    __builtin_prefetch(&activity[var(x)]);
    if (i < 2) __builtin_prefetch(&watches[x]);
  }
}

bool SearchEngine::storeKept(const Literal* kept, uint32_t count) {
  if (count == 1) {
    assignLiteral(kept[0], kNoReason);
    if (propagate() != nullptr) {
      unsatisfiable = 1;
      return false;
    }
    return true;
  }
  // The two watch lists' ends are written last: ask for them first.
  __builtin_prefetch(watches[kept[0]].data() + watches[kept[0]].size(), 1);
  __builtin_prefetch(watches[kept[1]].data() + watches[kept[1]].size(), 1);
  if (count == 2) {
    Literal a = kept[0], b = kept[1];
    activity[var(a)] += activityIncrement;
    activity[var(b)] += activityIncrement;
    for (const Watch& w : watches[a])
      if (w.isBinary() && w.blocker == b) return true;
    watches[a].push_back({b, kNoClause});
    watches[b].push_back({a, kNoClause});
    return true;
  }
  for (uint32_t i = 0; i < count; ++i) activity[var(kept[i])] += activityIncrement;
  const ClauseRef c = arena.allocate(kept, count, 1);
  watches[kept[0]].push_back({kept[1], c});
  watches[kept[1]].push_back({kept[0], c});
  clauses.push_back(c);
  return true;
}

bool SearchEngine::assume(const std::vector<Literal>& assumptions) {
  failedAssumptions.clear();
  if (unsatisfiable) return false;
  for (Literal a : assumptions) {
    ++ticks;
    if (var(a) > maxVariable) setMaxVariable(var(a));
    if (isFalse(a)) {
      analyzeFailedAssumption(a);
      if (decisionLevel > 0) backtrack(0);
      return false;
    }
    if (isTrue(a)) continue;
    ++decisionLevel;
    trailLimits[decisionLevel] = trailSize;
    assignDecision(a);
    if (const uint32_t* conflict = propagate(); conflict != nullptr) {
      analyzeFinal(conflict);
      backtrack(0);
      return false;
    }
  }
  return true;
}

bool SearchEngine::assumeOne(Literal a) {
  failedAssumptions.clear();
  if (unsatisfiable) return false;
  if (var(a) > maxVariable) setMaxVariable(var(a));
  if (isFalse(a)) {
    analyzeFailedAssumption(a);
    return false;
  }
  if (isTrue(a)) return true;
  ++decisionLevel;
  trailLimits[decisionLevel] = trailSize;
  assignDecision(a);
  if (const uint32_t* conflict = propagate(); conflict != nullptr) {
    analyzeFinal(conflict);
    return false;
  }
  return true;
}

void SearchEngine::backtrack(uint32_t target) {
  assert(target <= decisionLevel);
  backtrackLevelSum += decisionLevel;
  uint32_t stop = trailLimits[target + 1];
  ticks += trailSize - stop;
  while (trailSize > stop) {
    --trailSize;
    Literal x = trail[trailSize];
    uint32_t v = var(x);
    savedPhase[v] = uint8_t(x & 1u);
    assignment[x] = 0;
    DecisionHeap& h = heaps[heapOf[v]];
    if (!h.contains(v)) h.insert(v);
  }
  decisionLevel = target;
  propagationHead = stop;
}

}  // namespace pelun
