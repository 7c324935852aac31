// The list operations every technique shares.
//
// Binary clauses live only in binaryLists, as one entry on each side; stored
// clauses are the engine's records, listed under each of their literals in
// clauseLists. Every operation here keeps both structures consistent with
// each other: a record leaves the lists of all its literals when it is
// deleted (lbd := 0), a binary clause is added at most once, and a record
// that shrinks to two literals turns into a binary clause at once, so that
// no stored clause ever has fewer than three literals. Lists are unordered:
// removal moves the last entry into the freed slot.
#include <algorithm>

#include "simplifier/simplifier.hpp"

namespace pelun {

uint64_t Simplifier::signatureOf(const Literal* literals, size_t count) {
  uint64_t s = 0;
  for (size_t i = 0; i < count; ++i) s |= uint64_t(1) << (literals[i] & 63u);
  return s;
}

// Assigns on the current level (always 0 here) without propagating: the
// literal waits on the trail for propagateUnits or the engine's propagate.
void Simplifier::assignUnit(Literal l) {
  ++engine.propagations;
  engine.assignment[l] = 1;
  engine.level[var(l)] = engine.decisionLevel;
  engine.reason[var(l)] = kNoReason;
  engine.trail[engine.trailSize++] = l;
}

bool Simplifier::addBinary(Literal a, Literal b) {
  const bool useB = binaryLists[b].size() < binaryLists[a].size();
  const std::vector<Literal>& shorter = useB ? binaryLists[b] : binaryLists[a];
  const Literal other = useB ? a : b;
  if (std::find(shorter.begin(), shorter.end(), other) != shorter.end()) return false;
  binaryLists[a].push_back(b);
  binaryLists[b].push_back(a);
  binaryEntries += 2;
  return true;
}

void Simplifier::removePartner(Literal a, Literal b) {
  std::vector<Literal>& list = binaryLists[a];
  auto it = std::find(list.begin(), list.end(), b);
  if (it == list.end()) return;
  *it = list.back();
  list.pop_back();
  --binaryEntries;
}

void Simplifier::removeClauseFromList(Literal l, ClauseRef c) {
  std::vector<ClauseRef>& list = clauseLists[l];
  auto it = std::find(list.begin(), list.end(), c);
  if (it == list.end()) return;
  *it = list.back();
  list.pop_back();
}

void Simplifier::removeClauseFromAllLists(ClauseRef c) {
  for (const Literal* p = engine.literals(c); *p != 0; ++p) removeClauseFromList(*p, c);
}

// Returns true when C had three literals and became the binary clause of the
// other two (C is then deleted).
bool Simplifier::removeLiteral(ClauseRef ref, Literal l, bool keepList) {
  ClauseRecord* c = &engine.record(ref);
  Literal* L = c->literals();
  uint32_t j = 0;
  for (uint32_t i = 0; L[i] != 0; ++i)
    if (L[i] != l) L[j++] = L[i];
  L[j] = 0;
  const uint64_t signature = signatureOf(L, j);
  bool becameBinary = false;
  if (c->size == 3) {
    addBinary(L[0], L[1]);
    removeClauseFromList(L[0], ref);
    removeClauseFromList(L[1], ref);
    c->lbd = 0;
    becameBinary = true;
  } else {
    c->signature = signature;
    c->size -= 1;
  }
  if (!keepList) removeClauseFromList(l, ref);
  return becameBinary;
}

}  // namespace pelun
