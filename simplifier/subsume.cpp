// Subsumption and self-subsuming resolution.
//
// A clause that contains all literals of another clause adds nothing and is
// deleted. A clause C that contains the negation of one literal of a binary
// clause (a v b), say not-b, and the other literal a, can drop not-b: the
// resolvent of C and (a v b) is C without not-b, and it subsumes C
// (self-subsuming resolution). The binary pass tries every binary clause from
// both sides against the stored clauses; the stored pass looks for a stored
// subset of each stored clause. Signatures (one bit per literal modulo 64)
// reject most candidates before any literal is compared; the literal walks
// assume ascending order and, on a clause out of order, can only miss a
// subsumption, never invent one.
//
// Literals of don't-touch variables are never removed from a clause, since
// the MaxSAT layer later adds clauses over those variables; deleting a whole
// subsumed clause is always allowed.
//
// Learnt clauses take part on both sides. When a learnt clause subsumes a
// problem clause, the learnt clause becomes a problem clause (lbd 1): the
// engine's reduction may delete learnt clauses and variable elimination
// ignores them, and either would otherwise lose the deleted problem clause's
// constraint for good.
//
// The stored pass asks, for each clause C, which clause is the first
// subsumer met when walking the occurrence lists of C's literals in order
// (isSubsumed). Walking all those lists for every clause costs the sum of
// their lengths per clause, which learnt clauses sharing a few literals make
// quadratic. The pass therefore lists every clause once, under its literal
// with the fewest occurrences, together with its true literal bits (the
// stored signature of a clause the engine made is 0 and rejects nothing). A
// subsumer of C has all its literals in C, so it is met under one of them;
// among the subsumers met, the one isSubsumed would have returned is the
// one containing the earliest literal of C, and on a tie the one earlier in
// that literal's occurrence list.
#include <string>

#include "simplifier/simplifier.hpp"

namespace pelun {

namespace {
constexpr size_t kStoredPassLimit = 1000000;
constexpr uint32_t kProgressThreshold = 10;

bool contains(const ClauseRecord& c, Literal l) {
  for (const Literal* p = c.literals(); *p != 0; ++p)
    if (*p == l) return true;
  return false;
}
}  // namespace

bool Simplifier::subsume(uint8_t& changed) {
  const uint32_t s0 = subsumedClauses;
  const uint32_t t0 = selfSubsumedLiterals;

  for (uint32_t v = 1; v <= engine.maxVariable; ++v) {
    if (engine.eliminated[v]) continue;
    for (Literal p : {positive(v), negative(v)}) {
      const size_t k = binaryLists[p].size();
      for (size_t j = 0; j < k && j < binaryLists[p].size(); ++j) selfSubsumeWithBinary(p, binaryLists[p][j]);
    }
  }

  std::vector<ClauseRef>& clauses = engine.clauses;
  if (clauses.size() <= kStoredPassLimit) {
    std::vector<std::vector<SubsumerEntry>> subsumers(clauseLists.size());
    for (const ClauseRef ref : clauses) {
      const ClauseRecord& d = engine.record(ref);
      if (d.lbd == 0) continue;
      const Literal* D = d.literals();
      Literal rarest = D[0];
      for (const Literal* p = D; *p != 0; ++p)
        if (clauseLists[*p].size() < clauseLists[rarest].size()) rarest = *p;
      subsumers[rarest].push_back({ref, signatureOf(D, d.size), d.size});
    }
    for (size_t i = 0; i < clauses.size(); ++i) {
      const ClauseRef c = clauses[i];
      if (engine.record(c).lbd == 0) continue;
      const ClauseRef d = firstSubsumer(c, subsumers);
      if (d == kNoClause) continue;
      ++subsumedClauses;
      if (engine.record(c).lbd == 1 && engine.record(d).lbd > 1) engine.record(d).lbd = 1;
      removeClauseFromAllLists(c);
      engine.record(c).lbd = 0;
    }
  }

  const uint32_t subsumed = subsumedClauses - s0;
  const uint32_t strengthened = selfSubsumedLiterals - t0;
  if (subsumed > kProgressThreshold || strengthened > kProgressThreshold) changed = 1;
  if (subsumed != 0 || strengthened != 0) {
    say("c subsumptions           : " + std::to_string(subsumed) + "\n");
    say("c selfsubsumptions       : " + std::to_string(strengthened) + "\n");
  }
  return propagateUnits();
}

void Simplifier::selfSubsumeWithBinary(Literal a, Literal b) {
  const uint64_t mask = (uint64_t(1) << (a & 63u)) | (uint64_t(1) << (b & 63u));
  Literal c = a, d = b;
  if (clauseLists[a].size() > clauseLists[b].size()) {
    c = b;
    d = a;
  }
  std::vector<ClauseRef>& list = clauseLists[c];
  const Literal notD = d ^ 1u;
  const bool mayStrengthen = !dontTouch[var(d)];

  size_t n = list.size();
  size_t i = 0;
  while (i < n) {
    const ClauseRef ref = list[i];
    ClauseRecord* C = &engine.record(ref);
    if ((C->signature & mask) != mask || C->lbd == 0) {
      ++i;
      continue;
    }
    bool left = false;
    for (uint32_t k = 0; C->literals()[k] != 0; ++k) {
      const Literal x = C->literals()[k];
      if (x == notD && mayStrengthen) {
        // C cannot contain d as well, so nothing else is to be found in it.
        left = removeLiteral(ref, notD, false);
        ++selfSubsumedLiterals;
        break;
      }
      if (x == d) {
        ++subsumedClauses;
        for (const Literal* p = C->literals(); *p != 0; ++p)
          if (*p != c) removeClauseFromList(*p, ref);
        C->lbd = 0;
        list[i] = list.back();
        list.pop_back();
        left = true;
        break;
      }
    }
    if (left) {
      --n;
    } else {
      ++i;
    }
  }
}

namespace {

// The subset walk over two clauses in ascending literal order: true when every
// literal of D is met in C. On a clause out of order it may miss a subset,
// never invent one.
bool walkFindsSubset(const ClauseRecord& c, const ClauseRecord& d) {
  const uint32_t* C = c.literals();
  const uint32_t* D = d.literals();
  const uint32_t sizeC = c.size, sizeD = d.size;
  uint32_t i = 0, k = 0;
  while (i < sizeC && k < sizeD && sizeD - k <= sizeC - i) {
    if (D[k] == C[i]) {
      ++k;
      ++i;
    } else if (D[k] < C[i]) {
      break;
    } else {
      ++i;
    }
  }
  return k == sizeD;
}

bool mayStandInFor(const ClauseRecord& c, const ClauseRecord& d) {
  return d.size <= c.size && &d != &c && d.lbd != 0 && (d.signature & ~c.signature) == 0;
}

}  // namespace

bool Simplifier::isSubsumed(ClauseRef cRef, ClauseRef* subsumer) {
  const ClauseRecord& c = engine.record(cRef);
  for (uint32_t x = 0; x < c.size; ++x) {
    for (const ClauseRef dRef : clauseLists[c.literals()[x]]) {
      const ClauseRecord& d = engine.record(dRef);
      if (!mayStandInFor(c, d) || !walkFindsSubset(c, d)) continue;
      if (subsumer != nullptr) *subsumer = dRef;
      return true;
    }
  }
  return false;
}

// The subsumer isSubsumed(c) finds, looked up in the one-entry-per-clause
// lists of the stored pass; kNoClause when there is none.
ClauseRef Simplifier::firstSubsumer(ClauseRef cRef, const std::vector<std::vector<SubsumerEntry>>& subsumers) const {
  const ClauseRecord& c = engine.record(cRef);
  const uint32_t* C = c.literals();
  const uint32_t sizeC = c.size;
  const uint64_t bitsC = signatureOf(C, sizeC);
  ClauseRef best = kNoClause;
  uint32_t bestAt = sizeC;  // position in C of the first literal of `best`
  for (uint32_t x = 0; x < sizeC; ++x) {
    for (const SubsumerEntry& e : subsumers[C[x]]) {
      // A literal bit outside C's proves a literal outside C.
      if (e.size > sizeC || (e.bits & ~bitsC) != 0) continue;
      const ClauseRef d = e.clause;
      const ClauseRecord& D = engine.record(d);
      if (!mayStandInFor(c, D) || !walkFindsSubset(c, D)) continue;
      uint32_t at = 0;
      while (!contains(D, C[at])) ++at;
      if (at < bestAt) {
        best = d;
        bestAt = at;
      } else if (at == bestAt) {
        for (const ClauseRef o : clauseLists[C[at]]) {
          if (o == best) break;
          if (o == d) {
            best = d;
            break;
          }
        }
      }
    }
  }
  return best;
}

}  // namespace pelun
