// Moving the formula between the engine and the Simplifier.
//
// The engine keeps binary clauses only as watch entries and longer clauses as
// records watched on their first two literals. A pre- or inprocessing call
// starts by listing both kinds per literal (binaryLists, clauseLists) and
// ends by rebuilding every watch list from those lists and the records, which
// is valid because after propagateUnits no stored clause holds an assigned
// literal, so any two of its literals may be watched.
//
// The engine's propagation may shorten a stored clause in place to the binary
// clause that subsumes it (it writes the terminator after two literals and
// leaves the record's size alone). A load therefore counts a record's
// literals up to the terminator, corrects `size`, and turns a record of two
// literals into a binary clause; a stored clause in the lists always has at
// least three literals.
//
// Variables that occur in no clause at load time are marked eliminated: if
// that happens before the first search they are never decided, and their
// model entry stays empty.
#include <string>
#include <vector>

#include "simplifier/simplifier.hpp"

namespace pelun {

namespace {

uint32_t literalCount(const ClauseRecord* c) {
  uint32_t n = 0;
  while (c->literals()[n] != 0) ++n;
  return n;
}

std::string countLine(const char* label, uint64_t value) {
  return std::string(label) + std::to_string(value) + "\n";
}

}  // namespace

void Simplifier::countUsedAndMarkUnused(uint32_t& used) {
  used = 0;
  for (uint32_t v = 1; v <= engine.maxVariable; ++v) {
    if (binaryLists[2 * v].empty() && binaryLists[2 * v + 1].empty() && clauseLists[2 * v].empty() &&
        clauseLists[2 * v + 1].empty())
      engine.eliminated[v] = 1;
    else
      ++used;
  }
}

void Simplifier::loadForPreprocessing() {
  resizeVariableArrays();
  for (auto& list : binaryLists) std::vector<Literal>().swap(list);
  for (auto& list : clauseLists) std::vector<ClauseRef>().swap(list);

  // A binary clause the engine holds twice is listed once. The partners
  // already listed for l are marked, so each watch entry costs one test
  // however many partners l has.
  uint32_t count = 0;
  std::vector<uint8_t> listed(binaryLists.size(), 0);
  for (uint32_t v = 1; v <= engine.maxVariable; ++v) {
    for (Literal l : {positive(v), negative(v)}) {
      std::vector<Literal>& partners = binaryLists[l];
      for (const Watch& w : engine.watches[l]) {
        if (!w.isBinary() || listed[w.blocker]) continue;
        listed[w.blocker] = 1;
        partners.push_back(w.blocker);
        ++count;
      }
      for (Literal m : partners) listed[m] = 0;
    }
  }
  binaryEntries = count;

  std::vector<ClauseRef>& clauses = engine.clauses;
  for (size_t i = 0; i < clauses.size();) {
    const ClauseRef ref = clauses[i];
    ClauseRecord* c = &engine.record(ref);
    const uint32_t n = literalCount(c);
    c->size = n;
    if (c->lbd == 0 || n <= 2) {
      if (c->lbd != 0) addBinary(c->literals()[0], c->literals()[1]);
      engine.arena.release(ref);
      clauses[i] = clauses.back();
      clauses.pop_back();
      continue;
    }
    for (const Literal* p = c->literals(); *p != 0; ++p) clauseLists[*p].push_back(ref);
    ++i;
  }

  uint32_t used = 0;
  countUsedAndMarkUnused(used);
  if (settings.verbosity > 1) {
    const uint64_t binaries = binaryEntries / 2;
    say("c ----------------------------\n");
    say("c Before Preprocessing \n");
    say(countLine("c #Used variables        : ", used));
    say(countLine("c #Bin clauses           : ", binaries));
    say(countLine("c #N-nary clauses        : ", clauses.size()));
    say(countLine("c #Total clauses         : ", clauses.size() + binaries));
    say("c ----------------------------\n");
  }
}

void Simplifier::loadForInprocessing() {
  resizeVariableArrays();
  uint32_t count = 0;
  for (uint32_t v = 1; v <= engine.maxVariable; ++v) {
    std::vector<Literal>().swap(binaryLists[2 * v]);
    std::vector<Literal>().swap(binaryLists[2 * v + 1]);
    std::vector<ClauseRef>().swap(clauseLists[2 * v]);
    std::vector<ClauseRef>().swap(clauseLists[2 * v + 1]);
    for (Literal l : {positive(v), negative(v)}) {
      for (const Watch& w : engine.watches[l]) {
        if (!w.isBinary()) continue;
        binaryLists[l].push_back(w.blocker);
        ++count;
      }
    }
  }
  binaryEntries = count;
  uint64_t binaryClauses = count / 2;

  std::vector<ClauseRef>& clauses = engine.clauses;
  for (size_t i = 0; i < clauses.size();) {
    const ClauseRef ref = clauses[i];
    ClauseRecord* c = &engine.record(ref);
    const uint32_t n = literalCount(c);
    c->size = n;
    if (c->lbd == 0 || n <= 2) {
      if (c->lbd != 0) {
        addBinary(c->literals()[0], c->literals()[1]);
        ++binaryClauses;
      }
      engine.arena.release(ref);
      clauses[i] = clauses.back();
      clauses.pop_back();
      continue;
    }
    for (const Literal* p = c->literals(); *p != 0; ++p) clauseLists[*p].push_back(ref);
    ++i;
  }

  uint32_t used = 0;
  countUsedAndMarkUnused(used);
  if (settings.verbosity > 1) {
    say("c -----------------------------\n");
    say(countLine("c #Used variables        : ", used));
    say(countLine("c #Bin clauses           : ", binaryEntries / 2));
    say(countLine("c #N-nary clauses        : ", clauses.size()));
    say(countLine("c #Total clauses         : ", clauses.size() + binaryClauses));
    say("c -----------------------------\n");
  }
}

// Rebuilds every watch list. Binary clauses are written for any variable that
// still has partners, eliminated or not: such a variable can only have them
// if clauses on it were added after it was marked, and dropping them would
// weaken the formula.
void Simplifier::writeBack() {
  uint32_t used = 0;
  for (uint32_t v = 1; v <= engine.maxVariable; ++v) {
    for (Literal l : {positive(v), negative(v)}) {
      std::vector<Watch>().swap(engine.watches[l]);
      engine.watches[l].reserve(binaryLists[l].size());
      for (Literal m : binaryLists[l]) engine.watches[l].push_back({m, kNoClause});
    }
    if (!engine.eliminated[v]) ++used;
  }
  for (const ClauseRef c : engine.clauses) {
    const uint32_t* L = engine.literals(c);
    engine.watches[L[0]].push_back({L[1], c});
    engine.watches[L[1]].push_back({L[0], c});
  }
  if (settings.verbosity > 1) {
    const uint64_t binaries = binaryEntries / 2;
    say(countLine("c #Used variables        : ", used));
    say(countLine("c #Bin clauses           : ", binaries));
    say(countLine("c #N-nary clauses        : ", engine.clauses.size()));
    say(countLine("c #Total clauses         : ", engine.clauses.size() + binaries));
    say("c -----------------------------\n");
  }
}

}  // namespace pelun
