// Bounded variable elimination by clause distribution.
//
// Eliminating v replaces the clauses that contain v and those that contain
// -v by all their non-tautological resolvents on v. The formula keeps its
// satisfiability, and a model of the result extends to v: the clauses of one
// side (the one with fewer occurrences) are saved on the elimination stack,
// followed by the unit record of the opposite literal as v's default value;
// reading the stack from its end, v takes its default and flips only when a
// saved clause is not satisfied by the other variables. The resolvents
// guarantee that the flip cannot falsify a clause of the other side.
//
// Only cheap variables are chosen: at most 10 occurrences and a score (the
// estimated change in the number of literals) of at most 0, lowest score
// first. Scores are estimates from sorted literal walks; they are refreshed
// in bulk after new units and after every 1024 eliminations.
//
// Only problem clauses (lbd 1) are resolved and saved; learnt clauses on v
// are implied by the rest and are simply deleted. Resolvents are problem
// clauses. A resolvent of three or more literals that an existing clause
// subsumes is dropped; if that clause is a learnt one it becomes a problem
// clause, because the engine's reduction or a later elimination would
// otherwise drop it and with it the resolvent's constraint.
//
// Don't-touch variables are never eliminated.
#include <algorithm>
#include <string>

#include "simplifier/simplifier.hpp"

namespace pelun {

namespace {
constexpr uint32_t kMaxOccurrences = 10;
constexpr uint32_t kScoredOccurrences = 20;
constexpr int32_t kUnscored = 10000000;
constexpr uint32_t kRescorePeriod = 1023;
constexpr uint32_t kProgressThreshold = 10;

struct Candidate {
  uint32_t variable;
  int32_t score;
  bool removed;
};

bool byScore(const Candidate& a, const Candidate& b) {
  if (a.score != b.score) return a.score < b.score;
  return a.variable < b.variable;
}
}  // namespace

int32_t Simplifier::binaryEstimate(ClauseRef ref, Literal p, Literal k) const {
  const ClauseRecord* c = &engine.record(ref);
  const uint32_t* C = c->literals();
  const int32_t size = int32_t(c->size);
  int32_t d = 1;
  int32_t i = 0;
  for (;;) {
    Literal x = C[i];
    if (x == p) x = C[++i];
    if (x == (k ^ 1u)) return 0;
    if (x < k) {
      ++i;
      ++d;
      if (i >= size) break;
    } else if (x > k) {
      break;
    } else {
      ++i;
      if (i >= size) break;
    }
  }
  return size + d - i;
}

int32_t Simplifier::mergeEstimate(ClauseRef cRef, ClauseRef dRef, Literal p) const {
  const ClauseRecord* c = &engine.record(cRef);
  const ClauseRecord* d = &engine.record(dRef);
  const uint32_t* C = c->literals();
  const uint32_t* D = d->literals();
  const int32_t sizeC = int32_t(c->size), sizeD = int32_t(d->size);
  int32_t n = 0, i = 0, j = 0;
  for (;;) {
    if (j >= sizeD || i >= sizeC) return sizeC + sizeD + n - i - j;
    Literal x = C[i];
    if (x == p) x = C[++i];
    Literal y = D[j];
    if (y == (p ^ 1u)) y = D[++j];
    if (x == (y ^ 1u)) return 0;
    if (x < y) {
      ++i;
      ++n;
    } else if (x > y) {
      ++j;
      ++n;
    } else {
      ++i;
      ++j;
    }
  }
}

int32_t Simplifier::eliminationScore(uint32_t v) const {
  const Literal pv = positive(v), nv = negative(v);
  const std::vector<Literal>& P = binaryLists[pv];
  const std::vector<Literal>& N = binaryLists[nv];
  const std::vector<ClauseRef>& CP = clauseLists[pv];
  const std::vector<ClauseRef>& CN = clauseLists[nv];
  if (P.size() + N.size() + CP.size() + CN.size() > kScoredOccurrences) return kUnscored;
  int32_t score = -2 * int32_t(P.size() + N.size());
  for (const ClauseRef c : CP) {
    score -= int32_t(engine.record(c).size);
    if (engine.record(c).lbd != 1) continue;
    for (Literal k : N) score += binaryEstimate(c, pv, k);
    for (const ClauseRef d : CN)
      if (engine.record(d).lbd == 1) score += mergeEstimate(c, d, pv);
  }
  for (const ClauseRef d : CN) {
    score -= int32_t(engine.record(d).size);
    if (engine.record(d).lbd != 1) continue;
    for (Literal m : P) score += binaryEstimate(d, nv, m);
  }
  for (Literal m : P)
    for (Literal k : N)
      if (k != (m ^ 1u)) score += 2;
  return score;
}

// T := the resolvent of C (which contains -a) with (a v m); empty for a
// tautology. For C in ascending order, T is in ascending order.
void Simplifier::resolveWithBinary(ClauseRef c, Literal a, Literal m, std::vector<Literal>& t) const {
  t.clear();
  bool inserted = false;
  for (const Literal* p = engine.literals(c); *p != 0; ++p) {
    const Literal x = *p;
    if (x == (m ^ 1u)) {
      t.clear();
      return;
    }
    if (!inserted && x > m) {
      t.push_back(m);
      inserted = true;
    }
    if (x != (a ^ 1u) && x != m) t.push_back(x);
  }
  if (!inserted) t.push_back(m);
}

bool Simplifier::isSubsumedResolvent(const std::vector<Literal>& t, uint64_t signature) {
  const uint32_t sizeT = uint32_t(t.size());
  for (Literal l : t) {
    for (Literal m : binaryLists[l]) {
      if (!(signature & (uint64_t(1) << (m & 63u)))) continue;
      uint32_t i = 0;
      while (i < sizeT && t[i] < m) ++i;
      if (i < sizeT && t[i] == m) return true;
    }
  }
  for (Literal l : t) {
    for (const ClauseRef dRef : clauseLists[l]) {
      ClauseRecord* d = &engine.record(dRef);
      if (d->size > sizeT || d->lbd == 0 || (d->signature & ~signature) != 0) continue;
      const uint32_t* D = d->literals();
      const uint32_t sizeD = d->size;
      uint32_t i = 0, k = 0;
      while (i < sizeT && k < sizeD && sizeD - k <= sizeT - i) {
        if (D[k] == t[i]) {
          ++k;
          ++i;
        } else if (D[k] < t[i]) {
          break;
        } else {
          ++i;
        }
      }
      if (k == sizeD) {
        if (d->lbd > 1) d->lbd = 1;
        return true;
      }
    }
  }
  return false;
}

bool Simplifier::addResolvent(std::vector<Literal>& t) {
  std::sort(t.begin(), t.end());
  if (t.empty()) {
    engine.unsatisfiable = 1;
    return false;
  }
  size_t kept = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    const Literal x = t[i];
    if (engine.isTrue(x) || (kept > 0 && t[kept - 1] == (x ^ 1u))) {
      t.clear();
      return true;
    }
    if (engine.isFalse(x) || (kept > 0 && t[kept - 1] == x)) continue;
    t[kept++] = x;
  }
  t.resize(kept);
  if (kept == 0) {
    engine.unsatisfiable = 1;
    return false;
  }
  if (kept == 1) {
    assignUnit(t[0]);
  } else if (kept == 2) {
    addBinary(t[0], t[1]);
  } else {
    const ClauseRef c = engine.arena.allocate(t.data(), uint32_t(kept), 1);
    for (Literal l : t) clauseLists[l].push_back(c);
    engine.clauses.push_back(c);
  }
  return true;
}

void Simplifier::removeVariable(uint32_t v) {
  for (Literal l : {positive(v), negative(v)})
    for (Literal m : binaryLists[l]) removePartner(m, l);
  binaryEntries -= uint32_t(binaryLists[2 * v].size() + binaryLists[2 * v + 1].size());
  binaryLists[2 * v].clear();
  binaryLists[2 * v + 1].clear();
  for (Literal l : {positive(v), negative(v)}) {
    while (!clauseLists[l].empty()) {
      const ClauseRef c = clauseLists[l].front();
      removeClauseFromAllLists(c);
      engine.record(c).lbd = 0;
    }
  }
  engine.eliminated[v] = 1;
}

bool Simplifier::eliminateVariables(uint8_t& changed) {
  const uint32_t e0 = variableEliminations;
  uint32_t lastSort = e0;
  bool rescoreNext = false;

  std::vector<Candidate> candidates;
  for (uint32_t v = 1; v <= engine.maxVariable; ++v)
    if (!engine.eliminated[v] && !dontTouch[v]) candidates.push_back({v, eliminationScore(v), false});
  std::sort(candidates.begin(), candidates.end(), byScore);
  size_t alive = candidates.size();
  size_t head = 0;  // candidates before it are all removed

  auto occurrences = [&](uint32_t v) {
    return binaryLists[2 * v].size() + binaryLists[2 * v + 1].size() + clauseLists[2 * v].size() +
           clauseLists[2 * v + 1].size();
  };

  std::vector<std::vector<Literal>> resolvents;
  std::vector<Literal> t;
  for (;;) {
    if (alive == 0) break;
    if (rescoreNext || variableEliminations > lastSort + kRescorePeriod) {
      lastSort = variableEliminations;
      size_t j = 0;
      for (const Candidate& c : candidates)
        if (!c.removed && !engine.eliminated[c.variable])
          candidates[j++] = {c.variable, eliminationScore(c.variable), false};
      candidates.resize(j);
      std::sort(candidates.begin(), candidates.end(), byScore);
      alive = j;
      head = 0;
      if (alive == 0) break;
    }

    while (head < candidates.size() && candidates[head].removed) ++head;
    Candidate* chosen = nullptr;
    for (size_t i = head; i < candidates.size(); ++i) {
      Candidate& c = candidates[i];
      if (c.removed) continue;
      if (c.score > 0) break;
      if (engine.eliminated[c.variable] || occurrences(c.variable) > kMaxOccurrences) continue;
      chosen = &c;
      break;
    }
    if (chosen == nullptr) break;
    chosen->removed = true;
    --alive;
    const uint32_t v = chosen->variable;
    ++variableEliminations;

    const Literal pv = positive(v), nv = negative(v);
    const Literal L =
        clauseLists[pv].size() + binaryLists[pv].size() <= clauseLists[nv].size() + binaryLists[nv].size() ? pv : nv;
    for (Literal m : binaryLists[L]) eliminationStack.insert(eliminationStack.end(), {L, m, 2});
    for (const ClauseRef c : clauseLists[L]) {
      if (engine.record(c).lbd != 1) continue;
      const size_t start = eliminationStack.size();
      for (const Literal* p = engine.literals(c); *p != 0; ++p) eliminationStack.push_back(*p);
      for (size_t i = start; i < eliminationStack.size(); ++i)
        if (eliminationStack[i] == L) std::swap(eliminationStack[i], eliminationStack[start]);
      eliminationStack.push_back(uint32_t(eliminationStack.size() - start));
    }
    eliminationStack.insert(eliminationStack.end(), {L ^ 1u, 1});

    resolvents.clear();
    for (Literal m : binaryLists[pv]) {
      for (Literal k : binaryLists[nv]) {
        if (k == (m ^ 1u)) continue;
        if (k == m)
          resolvents.push_back({m});
        else
          resolvents.push_back({m, k});
      }
      for (const ClauseRef c : clauseLists[nv]) {
        if (engine.record(c).lbd != 1) continue;
        resolveWithBinary(c, pv, m, t);
        if (!t.empty()) resolvents.push_back(t);
      }
    }
    for (const ClauseRef c : clauseLists[pv]) {
      if (engine.record(c).lbd != 1) continue;
      for (Literal k : binaryLists[nv]) {
        resolveWithBinary(c, nv, k, t);
        if (!t.empty()) resolvents.push_back(t);
      }
      for (const ClauseRef d : clauseLists[nv]) {
        if (engine.record(d).lbd != 1) continue;
        t.clear();
        for (const Literal* p = engine.literals(c); *p != 0; ++p)
          if (*p != pv) t.push_back(*p);
        for (const Literal* p = engine.literals(d); *p != 0; ++p)
          if (*p != nv) t.push_back(*p);
        std::sort(t.begin(), t.end());
        if (t.size() > 1) {
          size_t kept = 1;
          bool tautology = false;
          for (size_t i = 1; i < t.size(); ++i) {
            if (t[i] == t[kept - 1]) continue;
            if (t[i] == (t[kept - 1] ^ 1u)) {
              tautology = true;
              break;
            }
            t[kept++] = t[i];
          }
          if (tautology) continue;
          t.resize(kept);
        }
        resolvents.push_back(t);
      }
    }

    removeVariable(v);

    for (std::vector<Literal>& r : resolvents) {
      if (r.size() < 3) {
        if (!addResolvent(r)) {
          say("c contradiction with resolved unit or binary clause -> UNSAT\n");
          return false;
        }
        continue;
      }
      const uint64_t s = signatureOf(r.data(), r.size());
      if (!isSubsumedResolvent(r, s) && !addResolvent(r)) {
        say("c contradiction with resolved clause -> UNSAT\n");
        return false;
      }
    }

    if (engine.propagationHead != engine.trailSize) {
      if (!propagateUnits()) return false;
      rescoreNext = true;
    } else {
      rescoreNext = false;
    }
  }

  const uint32_t d = variableEliminations - e0;
  if (d > kProgressThreshold) changed = 1;
  if (d != 0) say("c variable eliminations  : " + std::to_string(d) + "\n");
  return propagateUnits();
}

// Reads the stack from its end: each variable first takes its default value
// (its one-literal record lies above its saved clauses) and flips to the
// saved literal where a saved clause is not satisfied otherwise. A variable
// that a record mentions but that has no value at all (removed as a
// don't-care before the first search, so never decided) gets the positive
// value first, so that the record is judged on a definite assignment.
bool Simplifier::extendModelByEliminations() {
  bool changed = false;
  Model& model = engine.model;
  size_t end = eliminationStack.size();
  while (end > 0) {
    const uint32_t count = eliminationStack[end - 1];
    const size_t start = end - 1 - count;
    bool satisfied = false;
    for (size_t i = end - 1; i-- > start;) {
      const Literal t = eliminationStack[i];
      if (i != start && model[var(t)] == 0) {
        model[var(t)] = positive(var(t));
        changed = true;
      }
      if (model[var(t)] == t) {
        satisfied = true;
        break;
      }
    }
    if (!satisfied) {
      const Literal saved = eliminationStack[start];
      model[var(saved)] = saved;
      changed = true;
    }
    end = start;
  }
  return changed;
}

}  // namespace pelun
