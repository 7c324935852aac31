// Unit propagation lookahead (probing), with optional lazy hyper-binary
// resolution.
//
// Each variable v is tried both ways on the engine's own watch lists: assume
// -v and propagate, take it back, assume v and propagate, take it back. What
// the two trials imply gives root-level facts:
//  - a trial that conflicts is impossible, so the other value is a unit
//    (a failed literal);
//  - a literal implied by both trials holds in every model, so it is a unit;
//  - a literal x implied true by v and false by -v equals v; the two binary
//    clauses (v v -x) and (-v v x) are added, and at the end x is substituted
//    by v like a binary equivalence.
// Units are assigned at once and propagated by the engine's propagate before
// the next trial, so later trials see them. The trials themselves use a
// propagation of their own that records, per implied variable, the false
// literal that implied it, and that assigns neither levels nor reasons.
// With lazy hyper-binary resolution on, a literal h implied through a
// literal that the probe did not imply directly also gets the binary clause
// (h v -probe), which lets later propagation reach h in one step.
//
// Variables are probed by decreasing occurrence count; after a round that
// found units, the variables of the stored clauses those units shortened are
// probed again. Don't-touch variables are probed too (a failed literal is a
// plain consequence), but their literals are never made constants through
// the both-trials rule and never substituted.
//
// The engine's watch lists are rebuilt at the start; at the end every unit is
// applied to the occurrence lists by propagateUnits, which frees the clauses
// it satisfies. The engine's decision binaries are switched off while the
// engine propagates here: at level 0 they would shorten stored clauses in
// place behind the occurrence lists' back.
#include <algorithm>
#include <string>
#include <utility>

#include "simplifier/simplifier.hpp"

namespace pelun {

namespace {
constexpr size_t kProbeClauseLimit = 200000;
}  // namespace

void Simplifier::probeHeapInsert(uint32_t v) {
  uint32_t pos = probeHeapSize++;
  const uint32_t key = occurrenceCounts[v];
  while (pos > 0) {
    const uint32_t parent = (pos - 1) / 2;
    const uint32_t p = probeHeap[parent];
    if (occurrenceCounts[p] >= key) break;
    probeHeap[pos] = p;
    probeHeapIndex[p] = int32_t(pos);
    pos = parent;
  }
  probeHeap[pos] = v;
  probeHeapIndex[v] = int32_t(pos);
}

uint32_t Simplifier::probeHeapRemoveTop() {
  const uint32_t top = probeHeap[0];
  probeHeapIndex[top] = -1;
  const uint32_t last = probeHeap[--probeHeapSize];
  if (probeHeapSize == 0) return top;
  const uint32_t key = occurrenceCounts[last];
  uint32_t pos = 0;
  for (;;) {
    const uint32_t left = 2 * pos + 1;
    if (left >= probeHeapSize) break;
    uint32_t child = left;
    const uint32_t right = left + 1;
    if (right < probeHeapSize && occurrenceCounts[probeHeap[right]] > occurrenceCounts[probeHeap[left]]) child = right;
    if (occurrenceCounts[probeHeap[child]] <= key) break;
    probeHeap[pos] = probeHeap[child];
    probeHeapIndex[probeHeap[pos]] = int32_t(pos);
    pos = child;
  }
  probeHeap[pos] = last;
  probeHeapIndex[last] = int32_t(pos);
  return top;
}

void Simplifier::addHyperBinary(Literal h, Literal root) {
  ++lhbrClauses;
  addBinary(h, root);
  engine.watches[h].push_back({root, kNoClause});
  engine.watches[root].push_back({h, kNoClause});
}

// Precondition: the probed literal is the first unpropagated trail literal.
// Postcondition: false on a conflict; every implied literal is on the trail
// with its implicationSource, to be taken back by undoProbe.
bool Simplifier::probePropagate() {
  std::vector<uint8_t>& value = engine.assignment;
  const Literal root = engine.trail[engine.propagationHead] ^ 1u;
  auto imply = [&](Literal h, Literal f) {
    value[h] = 1;
    implicationSource[var(h)] = f;
    engine.trail[engine.trailSize++] = h;
  };
  while (engine.propagationHead != engine.trailSize) {
    const Literal f = engine.trail[engine.propagationHead++] ^ 1u;
    const bool lhbr = settings.useLhbr && f != root && implicationSource[var(f)] != root;
    std::vector<Watch>& ws = engine.watches[f];
    size_t k = 0;
    while (k < ws.size()) {
      Watch& w = ws[k];
      if (value[w.blocker]) {
        ++k;
        continue;
      }
      if (w.isBinary()) {
        const Literal h = w.blocker;
        if (value[h ^ 1u]) return false;
        if (lhbr) addHyperBinary(h, root);
        imply(h, f);
        ++k;
        continue;
      }
      uint32_t* L = engine.literals(w.clause);
      const Literal other = L[0] ^ L[1] ^ f;
      if (value[other]) {
        w.blocker = other;
        ++k;
        continue;
      }
      uint32_t q = 2;
      while (L[q] != 0 && value[L[q] ^ 1u]) ++q;
      if (L[q] != 0) {
        const Literal z = L[q];
        L[1] = z;
        L[0] = other;
        L[q] = f;
        engine.watches[z].push_back(w);
        ws[k] = ws.back();
        ws.pop_back();
        continue;
      }
      if (value[other ^ 1u]) return false;
      if (lhbr) addHyperBinary(other, root);
      imply(other, f);
      ++k;
    }
  }
  return true;
}

void Simplifier::undoProbe(Literal l) {
  for (;;) {
    const Literal x = engine.trail[--engine.trailSize];
    if (x == l) break;
    engine.assignment[x] = 0;
    implicationSource[var(x)] = 0;
  }
  engine.assignment[l] = 0;
  engine.propagationHead = engine.trailSize;
}

// Both trials of v succeeded. For each x of the positive trial, in trail
// order, that is still open and not don't-touch: if the negative trial
// implied x too, x is a unit; if it implied -x, x equals v and the two binary
// clauses of the equivalence are added. A variable is on a trail at most once,
// so the one literal of var(x) that the negative trial implied is found
// through a mark per variable instead of a scan of the negative list, which
// keeps the comparison linear in the two lists (a sorting network makes them
// long). False = a unit is already false.
bool Simplifier::compareTrials(uint32_t v, uint8_t& changed, std::vector<std::pair<Literal, Literal>>& pairs) {
  for (Literal y : negativeImplied) negativeMark[var(y)] = y;
  bool ok = true;
  for (Literal x : positiveImplied) {
    if (engine.isAssigned(var(x)) || dontTouch[var(x)]) continue;
    const Literal y = negativeMark[var(x)];
    if (y == x) {
      changed = 1;
      ++uplaConstants;
      if (engine.isFalse(x)) {
        ok = false;
        break;
      }
      assignUnit(x);
    } else if (y == (x ^ 1u)) {
      const bool added1 = addBinary(positive(v), x ^ 1u);
      const bool added2 = addBinary(negative(v), x);
      if (added1 || added2) {
        changed = 1;
        pairs.emplace_back(positive(v), x);
      }
    }
  }
  for (Literal y : negativeImplied) negativeMark[var(y)] = 0;
  return ok;
}

bool Simplifier::probe(uint8_t& changed) {
  if (engine.clauses.size() + binaryEntries / 2 > kProbeClauseLimit) return true;
  writeBack();

  const uint32_t maxVariable = engine.maxVariable;
  queued.assign(size_t(maxVariable) + 1, 0);
  negativeMark.assign(size_t(maxVariable) + 1, 0);
  negativeImplied.clear();
  positiveImplied.clear();
  std::vector<std::pair<Literal, Literal>> pairs;
  const uint32_t u0 = uplaConstants, e0 = uplaEquivalences, h0 = lhbrClauses;

  for (uint32_t i = 0; i < probeHeapSize; ++i) probeHeapIndex[probeHeap[i]] = -1;
  probeHeapSize = 0;
  for (uint32_t v = 1; v <= maxVariable; ++v) {
    if (engine.eliminated[v]) continue;
    const size_t k = binaryLists[2 * v].size() + binaryLists[2 * v + 1].size() + clauseLists[2 * v].size() +
                     clauseLists[2 * v + 1].size();
    occurrenceCounts[v] = uint32_t(k);
    if (k == 0)
      engine.eliminated[v] = 1;
    else
      probeHeapInsert(v);
  }

  const uint32_t savedHead = engine.propagationHead;
  const uint8_t learnDecisionBinaries = engine.settings.learnDecisionBinaries;
  engine.settings.learnDecisionBinaries = 0;

  auto trial = [&](Literal l, std::vector<Literal>& implied) {
    engine.assignment[l] = 1;
    implicationSource[var(l)] = 0;
    engine.trail[engine.trailSize++] = l;
    const uint32_t j = engine.trailSize;
    const bool ok = probePropagate();
    implied.assign(engine.trail.begin() + j, engine.trail.begin() + engine.trailSize);
    undoProbe(l);
    return ok;
  };

  auto rounds = [&]() {
    while (probeHeapSize > 0) {
      const uint32_t startTrail = engine.trailSize;
      while (probeHeapSize > 0) {
        const uint32_t v = probeHeapRemoveTop();
        queued[v] = 0;
        if (engine.isAssigned(v)) continue;
        const bool okNeg = trial(negative(v), negativeImplied);
        if (okNeg && negativeImplied.empty()) continue;
        const bool okPos = trial(positive(v), positiveImplied);
        if (!okNeg && !okPos) {
          say("c UPLA: both polarities of " + std::to_string(v) + " are conflicting!\n");
          return false;
        }
        if (!okNeg || !okPos) {
          assignUnit(okPos ? positive(v) : negative(v));
          ++uplaConstants;
          if (engine.propagate() != nullptr) return false;
          changed = 1;
          continue;
        }
        if (!negativeImplied.empty() && !compareTrials(v, changed, pairs)) return false;
        if (engine.propagate() != nullptr) return false;
      }
      if (engine.trailSize == startTrail) break;
      for (uint32_t p = startTrail; p < engine.trailSize; ++p) {
        for (const ClauseRef c : clauseLists[engine.trail[p] ^ 1u]) {
          for (const Literal* x = engine.literals(c); *x != 0; ++x) {
            const uint32_t u = var(*x);
            if (queued[u] || engine.isAssigned(u)) continue;
            probeHeapInsert(u);
            queued[u] = 1;
          }
        }
      }
    }
    return true;
  };
  const bool ok = rounds();
  engine.settings.learnDecisionBinaries = learnDecisionBinaries;
  if (!ok) return false;

  engine.propagationHead = savedHead;
  for (const ClauseRef c : engine.clauses) std::sort(engine.literals(c), engine.literals(c) + engine.record(c).size);
  if (!propagateUnits()) return false;

  for (const auto& [p, x] : pairs) {
    if (engine.eliminated[var(p)] || engine.eliminated[var(x)]) continue;
    removePartner(p ^ 1u, x);
    removePartner(p, x ^ 1u);
    ++uplaEquivalences;
    if (!substitute(x, p)) return false;
  }

  if (uplaConstants != u0 || uplaEquivalences != e0 || lhbrClauses != h0) {
    say("c upla constants         : " + std::to_string(uplaConstants - u0) + "\n");
    say("c upla equivalences      : " + std::to_string(uplaEquivalences - e0) + "\n");
    say("c upla lhbr              : " + std::to_string(lhbrClauses - h0) + "\n");
  }
  return propagateUnits();
}

}  // namespace pelun
