// First-UIP conflict analysis with one-step minimisation.
//
// Resolution walks the trail backwards from the conflict, marking every
// variable met above level 0 and bumping its score; it stops at the first
// marked literal that leaves no other marked literal of the current level
// (the unique implication point). Literals of lower levels form `lower`.
// Minimisation drops a lower literal whose reason consists only of marked or
// level-0 literals; reasons precede their literal on the trail, so removed
// literals never justify each other in a cycle.
//
// The learnt clause puts the asserting literal in slot 0 and a literal of the
// highest remaining level in slot 1, so both watches are right immediately
// after the backjump.
//
// The modern search adds to this: minimisation is recursive (a literal
// goes when every path back through the reasons ends in the clause's other
// literals or on level 0; the levels met are first screened with a 32-bit
// abstraction of the clause's levels), and every learnt clause that takes
// part in the analysis is marked as used, gains activity and gets its LBD
// measured again (touchClause), which is what the clause tiers of
// tiers.cpp live on.
#include "engine/engine.hpp"
#include "engine/proof_log.hpp"

namespace pelun {

void SearchEngine::touchClause(ClauseRef c) {
  ClauseRecord& r = arena.record(c);
  if (r.lbd < 2) return;  // problem clauses
  r.activity += float(clauseActivityIncrement);
  if (r.activity > 1e20f) {
    for (const ClauseRef d : clauses) arena.record(d).activity *= 1e-20f;
    clauseActivityIncrement *= 1e-20;
  }
  if (r.lbd > settings.coreLbd) {
    uint32_t lbd = 0;
    const uint32_t* L = arena.literals(c);
    for (const uint32_t* q = L; *q != 0; ++q) {
      const uint32_t l = level[var(*q)];
      if (l != 0 && !levelMarks[l]) {
        levelMarks[l] = 1;
        ++lbd;
      }
    }
    for (const uint32_t* q = L; *q != 0; ++q) levelMarks[level[var(*q)]] = 0;
    if (lbd < r.lbd) r.lbd = lbd < 2 ? 2 : lbd;
  }
  r.flags = (r.flags & ~uint32_t(kClauseUsed)) | (r.lbd <= settings.tier2Lbd ? 2u : 1u);
}

// True when `l` (of the learnt clause, with a reason) follows from the
// clause's other literals: every literal its reasons lead to is marked
// seen, on level 0, or itself provably redundant. Literals proved
// redundant stay marked (they are in seenList), so later queries reuse
// them; a failed query takes back what it marked.
bool SearchEngine::isRedundant(Literal l, uint32_t abstractLevels) {
  minimizeStack.assign(1, l);
  const size_t top = seenList.size();
  auto follows = [&](Literal y) {
    const uint32_t v = var(y);
    if (seen[v] || level[v] == 0) return true;
    if (reason[v] == kNoReason || !(abstractLevels & (1u << (level[v] & 31u)))) return false;
    seen[v] = 1;
    seenList.push_back(v);
    minimizeStack.push_back(y);
    return true;
  };
  while (!minimizeStack.empty()) {
    const Literal x = minimizeStack.back();
    minimizeStack.pop_back();
    const Reason r = reason[var(x)];
    bool ok = true;
    if (isBinaryReason(r)) {
      ok = follows(binaryReasonLiteral(r));
    } else {
      ++ticks;
      for (const uint32_t* c = literals(reasonClause(r)); ok && *c != 0; ++c)
        if (var(*c) != var(x)) ok = follows(*c);
    }
    if (!ok) {
      for (size_t i = top; i < seenList.size(); ++i) seen[seenList[i]] = 0;
      seenList.resize(top);
      return false;
    }
  }
  return true;
}

void SearchEngine::bump(uint32_t v) {
  activity[v] += activityIncrement;
  DecisionHeap& h = heaps[heapOf[v]];
  if (h.contains(v)) h.moveUp(uint32_t(h.indices[v]));
  if (activity[v] > 1e100) {
    ticks += maxVariable;
    for (uint32_t x = 1; x <= maxVariable; ++x) activity[x] *= 1e-100;
    activityIncrement *= 1e-100;
  }
}

// Precondition: `conflict` is falsified and decisionLevel >= 1.
// Postcondition: the learnt clause is stored, the engine is on the backjump
// level and the asserting literal is assigned but not yet propagated.
void SearchEngine::analyze(const uint32_t* conflict) {
  ++conflicts;
  const bool modern = settings.modernSearch != 0;
  if (modern) {
    activityIncrement *= stableMode ? settings.stableActivityGrowth : settings.focusedActivityGrowth;
    clauseActivityIncrement *= settings.clauseActivityGrowth;
    if (conflict != binaryConflict) touchClause(ClauseRef(conflict - arena.words.data()));
  } else {
    activityIncrement *= settings.activityGrowth;
  }
  uint32_t pathCount = 0;
  lower.clear();

  auto mark = [&](uint32_t v) {
    seen[v] = 1;
    seenList.push_back(v);
    bump(v);
  };
  auto scan = [&](const uint32_t* c) {
    ++ticks;
    for (; *c != 0; ++c) {
      const Literal q = *c;
      const uint32_t v = var(q);
      if (seen[v] || level[v] == 0) continue;
      mark(v);
      if (level[v] == decisionLevel)
        ++pathCount;
      else
        lower.push_back(q);
    }
  };

  scan(conflict);
  uint32_t index = trailSize;
  Literal p;
  for (;;) {
    do p = trail[--index];
    while (!seen[var(p)]);
    if (--pathCount == 0) break;
    const Reason r = reason[var(p)];
    if (isBinaryReason(r)) {
      const uint32_t w = var(binaryReasonLiteral(r));
      if (!seen[w]) {
        mark(w);
        ++pathCount;
      }
    } else {
      // A reason that analysis follows is a live clause.
      assert(r != kNoReason && isReasonFor(reasonClause(r), p) && record(reasonClause(r)).lbd != 0);
      if (modern) touchClause(reasonClause(r));
      scan(literals(reasonClause(r)));
    }
  }
  const Literal asserting = p ^ 1u;

  if (modern && settings.recursiveMinimization) {
    uint32_t abstractLevels = 0;
    for (const Literal q : lower) abstractLevels |= 1u << (level[var(q)] & 31u);
    size_t j = 0;
    for (const Literal q : lower)
      if (reason[var(q)] == kNoReason || !isRedundant(q, abstractLevels)) lower[j++] = q;
    lower.resize(j);
  } else {
    for (size_t k = 0; k < lower.size();) {
      const Reason r = reason[var(lower[k])];
      bool implied = false;
      if (isBinaryReason(r)) {
        implied = seen[var(binaryReasonLiteral(r))] != 0;
      } else if (r != kNoReason) {
        implied = true;
        for (const uint32_t* c = literals(reasonClause(r)); *c != 0; ++c) {
          const uint32_t v = var(*c);
          if (!seen[v] && level[v] != 0) {
            implied = false;
            break;
          }
        }
      }
      if (implied) {
        lower[k] = lower.back();
        lower.pop_back();
      } else {
        ++k;
      }
    }
  }
  for (uint32_t v : seenList) seen[v] = 0;
  seenList.clear();

  if (proof != nullptr) proof->learnt(asserting, lower);
  const size_t s = lower.size();
  if (s == 0) {
    ++learntUnits;
    lastLbd = 1;
    backjumpLevels += decisionLevel;
    backjumpUnassigned += trailSize - trailLimits[1];
    ++lbdSum;
    ++windowLbdSum;
    ++learntLiterals;
    backtrack(0);
    assignLiteral(asserting, kNoReason);
    return;
  }
  if (s == 1) {
    const Literal l = lower[0];
    const uint32_t target = level[var(l)];
    ++learntBinaries;
    lastLbd = 2;
    lbdSum += 2;
    windowLbdSum += 2;
    learntLiterals += 2;
    backjumpLevels += decisionLevel - target;
    backjumpUnassigned += trailSize - trailLimits[target + 1];
    watches[l].push_back({asserting, kNoClause});
    watches[asserting].push_back({l, kNoClause});
    backtrack(target);
    assignLiteral(asserting, binaryReason(l));
    return;
  }

  ++learntClauseCount;
  if (s == 2) ++learntTernaries;
  learnt.resize(s + 1);
  learnt[0] = asserting;
  uint32_t lbd = 1;
  uint32_t highest = 0, highestPosition = 1;
  for (size_t i = 0; i < s; ++i) {
    const Literal q = lower[i];
    learnt[i + 1] = q;
    const uint32_t lev = level[var(q)];
    if (!levelMarks[lev]) {
      levelMarks[lev] = 1;
      ++lbd;
    }
    if (lev > highest) {
      highest = lev;
      highestPosition = uint32_t(i + 1);
    }
  }
  for (Literal q : lower) levelMarks[level[var(q)]] = 0;
  std::swap(learnt[1], learnt[highestPosition]);

  backjumpLevels += decisionLevel - highest;
  backjumpUnassigned += trailSize - trailLimits[highest + 1];
  backtrack(highest);
  const ClauseRef c = arena.allocate(learnt.data(), uint32_t(s + 1), lbd);
  if (modern) arena.record(c).flags = lbd <= settings.tier2Lbd ? 2u : 1u;  // used: survives the next reduction
  lastLbd = lbd;
  clauses.push_back(c);
  learntLiterals += s + 1;
  lbdSum += lbd;
  windowLbdSum += lbd;
  watches[asserting].push_back({learnt[1], c});
  watches[learnt[1]].push_back({asserting, c});
  assignLiteral(asserting, clauseReason(c));
}

}  // namespace pelun

namespace pelun {

// Precondition: `conflict` is falsified, every decision on the trail is an
// assumption (the conflict lies at or below the last assumption level).
// Postcondition: `failedAssumptions` holds the decisions the conflict rests
// on, in trail order from the top; the trail is untouched.
void SearchEngine::analyzeFinal(const uint32_t* conflict) {
  failedAssumptions.clear();
  if (decisionLevel == 0) return;
  auto mark = [&](uint32_t v) {
    if (seen[v] || level[v] == 0) return;
    seen[v] = 1;
    seenList.push_back(v);
  };
  for (const uint32_t* c = conflict; *c != 0; ++c) mark(var(*c));
  for (uint32_t i = trailSize; i-- > trailLimits[1];) {
    const Literal x = trail[i];
    const uint32_t v = var(x);
    if (!seen[v]) continue;
    const Reason r = reason[v];
    if (r == kNoReason) {
      failedAssumptions.push_back(x);
    } else if (isBinaryReason(r)) {
      mark(var(binaryReasonLiteral(r)));
    } else {
      for (const uint32_t* c = literals(reasonClause(r)); *c != 0; ++c)
        if (*c != x) mark(var(*c));
    }
  }
  for (uint32_t v : seenList) seen[v] = 0;
  seenList.clear();
}

void SearchEngine::analyzeFailedAssumption(Literal failed) {
  const uint32_t v = var(failed);
  if (level[v] == 0) {
    failedAssumptions.assign(1, failed);
    return;
  }
  const uint32_t unit[2] = {failed, 0};
  analyzeFinal(unit);
  failedAssumptions.push_back(failed);
}

}  // namespace pelun
