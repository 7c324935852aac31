// Binary constants, binary equivalences and substitution.
//
// Two binary clauses on the same variable v either fix a literal or tie two
// variables: (v v x) with (-v v x) makes x a constant; (v v x) with (-v v -x)
// says v = -x. An equivalence is used by substituting one variable away: every
// occurrence of its literals is replaced by the matching literal of the other
// variable, the clauses that become tautologies disappear, and the variable
// leaves the formula. Probing finds equivalences too and substitutes them the
// same way.
//
// Each substitution is recorded in `equivalents` of the surviving variable,
// so that a model of the simplified formula can be extended: the literals
// listed under w take the value of w's positive literal. When the surviving
// variable is itself substituted later, its list moves along (negated if the
// two literals differ in sign), so every list hangs off a variable that is
// still in the formula or was removed in some other way.
//
// Don't-touch variables are never substituted away; when both variables of an
// equivalence are protected, it is left alone.
#include <algorithm>
#include <string>

#include "simplifier/simplifier.hpp"

namespace pelun {

namespace {
constexpr uint32_t kBinaryEntryLimit = 200000;

bool contains(const ClauseRecord* c, Literal l) {
  for (const Literal* p = c->literals(); *p != 0; ++p)
    if (*p == l) return true;
  return false;
}
}  // namespace

bool Simplifier::findBinaryEquivalences(uint8_t& changed) {
  if (binaryEntries > kBinaryEntryLimit) return true;
  const uint32_t c0 = binaryConstants;
  const uint32_t e0 = binaryEquivalences;

  for (uint32_t v = 1; v <= engine.maxVariable; ++v) {
    if (engine.eliminated[v]) continue;
    const Literal pv = positive(v), nv = negative(v);
    bool again = true;
    while (again) {
      again = false;
      for (size_t i = 0; i < binaryLists[pv].size() && !again; ++i) {
        const Literal x = binaryLists[pv][i];
        for (size_t j = 0; j < binaryLists[nv].size(); ++j) {
          const Literal y = binaryLists[nv][j];
          if (y == x) {
            changed = 1;
            ++binaryConstants;
            if (engine.isFalse(x)) return false;
            if (!engine.isTrue(x)) assignUnit(x);
            if (!propagateUnits()) return false;
            again = true;
            break;
          }
          if (y != (x ^ 1u)) continue;
          Literal replaced, replacement;
          if (!dontTouch[var(x)]) {
            removePartner(nv, x ^ 1u);
            removePartner(pv, x);
            replaced = x;
            replacement = nv;
          } else if (!dontTouch[v]) {
            removePartner(x, pv);
            removePartner(x ^ 1u, nv);
            replaced = nv;
            replacement = x;
          } else {
            continue;
          }
          changed = 1;
          ++binaryEquivalences;
          if (!substitute(replaced, replacement)) {
            say("c contradiction after replacement of " + std::to_string(dimacs(replaced)) + " with " +
                std::to_string(dimacs(replacement)) + " -> UNSAT\n");
            return false;
          }
          again = true;
          break;
        }
      }
    }
  }

  if (binaryConstants != c0 || binaryEquivalences != e0) {
    say("c binary cons            : " + std::to_string(binaryConstants - c0) + "\n");
    say("c binary equiv           : " + std::to_string(binaryEquivalences - e0) + "\n");
  }
  return propagateUnits();
}

// Replaces literal a by literal r (a = r from now on).
// Precondition: var(a) != var(r), var(a) is not don't-touch, and the caller
// has removed one half of each binary clause that stated the equivalence.
// Postcondition: var(a) occurs nowhere and is eliminated; false = the formula
// is unsatisfiable.
bool Simplifier::substitute(Literal a, Literal r) {
  const Literal c = r ^ 1u;
  const Literal na = a ^ 1u;
  binaryEntries -= uint32_t(binaryLists[a].size() + binaryLists[na].size());

  // Binary clauses (a v m) become (r v m), a unit r, or a tautology (r v -r).
  // (x v y) for (side, same, opposite) = (a, r, c) and then (-a, c, r).
  struct Side {
    Literal literal, same, opposite;
  };
  for (const Side s : {Side{a, r, c}, Side{na, c, r}}) {
    std::vector<Literal>& list = binaryLists[s.literal];
    for (size_t i = 0; i < list.size(); ++i) {
      const Literal m = list[i];
      if (m == s.same) {
        ++binaryConstants;
        if (engine.isFalse(s.same)) return false;
        if (!engine.isTrue(s.same)) assignUnit(s.same);
        removePartner(s.same, s.literal);
      } else if (m == s.opposite) {
        // The caller removed the other half of this clause; only a duplicate
        // copy of it can still have one.
        removePartner(s.opposite, s.literal);
      } else {
        addBinary(s.same, m);
        removePartner(m, s.literal);
      }
    }
    list.clear();
  }

  for (const Side s : {Side{a, r, c}, Side{na, c, r}}) {
    std::vector<ClauseRef>& list = clauseLists[s.literal];
    for (size_t i = 0; i < list.size();) {
      const ClauseRef ref = list[i];
      ClauseRecord* C = &engine.record(ref);
      if (C->lbd == 0) {
        ++i;
        continue;
      }
      if (contains(C, s.same)) {
        removeLiteral(ref, s.literal, true);
        ++i;
      } else if (contains(C, s.opposite)) {
        removeClauseFromAllLists(ref);  // takes C out of `list` as well
        C->lbd = 0;
      } else {
        Literal* L = C->literals();
        for (uint32_t k = 0; L[k] != 0; ++k) {
          if (L[k] == s.literal) {
            L[k] = s.same;
            break;
          }
        }
        std::sort(L, L + C->size);
        clauseLists[s.same].push_back(ref);
        C->signature = signatureOf(L, C->size);
        ++i;
      }
    }
    list.clear();
  }

  const bool sameSign = ((a ^ r) & 1u) == 0;
  std::vector<Literal>& into = equivalents[var(r)];
  into.push_back(sameSign ? positive(var(a)) : negative(var(a)));
  std::vector<Literal>& from = equivalents[var(a)];
  while (!from.empty()) {
    into.push_back(sameSign ? from.back() : from.back() ^ 1u);
    from.pop_back();
  }

  engine.eliminated[var(a)] = 1;
  return propagateUnits();
}

// Gives every substituted variable the value of its surviving variable. A
// surviving variable without a value (removed as a don't-care before the
// first search, so never decided) gets the positive value that its list is
// read with: otherwise the clauses that tied it to the substituted variables
// would be judged on a variable that has no value at all.
bool Simplifier::extendModelByEquivalents() {
  bool changed = false;
  Model& model = engine.model;
  const size_t end = std::min<size_t>(size_t(engine.maxVariable) + 1, equivalents.size());
  for (size_t v = 1; v < end; ++v) {
    if (equivalents[v].empty()) continue;
    if (model[v] == 0) {
      model[v] = positive(uint32_t(v));
      changed = true;
    }
    for (Literal L : equivalents[v]) {
      const Literal t = L ^ (model[v] & 1u);
      if (model[var(t)] != t) changed = true;
      model[var(t)] = t;
    }
  }
  return changed;
}

}  // namespace pelun
