// Simplifier: pre- and inprocessing of its engine's formula, in place.
//
// One per thread, next to the thread's SearchEngine. It keeps no copy of the
// formula: a call loads the engine's binary clauses and clause records into
// occurrence lists, runs its techniques on them and writes the result back
// into the engine's watch lists. For the whole run it also keeps what is
// needed to give removed variables a value in a model.
//
// Invariants between a load and the write-back:
//  - binaryLists is symmetric (b in binaryLists[a] <=> a in binaryLists[b])
//    and binaryEntries is the sum of the list lengths;
//  - clauseLists[l] holds exactly the active clauses (lbd != 0) of the
//    engine's `clauses` that contain l, by their arena references (a
//    pointer into the arena would not survive the arena's growth when a
//    resolvent is stored);
//  - after propagateUnits returned true no clause in the structures holds an
//    assigned literal, and every root-assigned variable is `eliminated`;
//  - the engine's watch lists are stale until writeBack rebuilds them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.hpp"

namespace pelun {

// A stored clause as a candidate subsumer in the stored pass of subsume.cpp:
// its literal bits (whatever its signature says) and size, to reject most
// candidates without touching the record.
struct SubsumerEntry {
  ClauseRef clause = kNoClause;
  uint64_t bits = 0;
  uint32_t size = 0;
};

struct EliminationCandidate {
  uint32_t variable = 0;
  int32_t score = 0;
};

class Simplifier {
 public:
  explicit Simplifier(SearchEngine& engine);

  // Sizes every array to the engine's current maxVariable (simplifier.cpp).
  void resizeVariableArrays();

  // --- drivers (drivers.cpp): 0 = done or switched off, 20 = unsatisfiable ---
  uint32_t preprocess();
  uint32_t inprocess(bool full);

  // --- model extension, called by the engine at a satisfiable answer ---
  bool extendModelByEquivalents();   // equivalences.cpp
  bool extendModelByEliminations();  // eliminate.cpp
  // Both extensions in the order that lets each see the other's values; the
  // engine's `modelExtension` (simplifier.cpp). Does nothing unless `engine`
  // is paired with a Simplifier that pre- or inprocesses.
  static void extendModelOf(SearchEngine& engine);

  // --- shared list operations (lists.cpp) ---
  void assignUnit(Literal l);
  bool addBinary(Literal a, Literal b);
  void removePartner(Literal a, Literal b);
  void removeClauseFromList(Literal l, ClauseRef c);
  void removeClauseFromAllLists(ClauseRef c);
  bool removeLiteral(ClauseRef c, Literal l, bool keepList);
  static uint64_t signatureOf(const Literal* literals, size_t count);

  // --- conversions between the engine and the Simplifier (load_write_back.cpp) ---
  void loadForPreprocessing();
  void loadForInprocessing();
  void writeBack();

  // --- unit propagation over the occurrence lists (propagate_units.cpp) ---
  bool propagateUnits();

  // --- subsumption and self-subsumption (subsume.cpp) ---
  bool subsume(uint8_t& changed);
  void selfSubsumeWithBinary(Literal a, Literal b);
  // When `subsumer` is given it receives the subsuming clause.
  bool isSubsumed(ClauseRef c, ClauseRef* subsumer = nullptr);

  // --- pure and don't-care literals (monotone.cpp) ---
  bool removeMonotoneLiterals(uint8_t& changed);

  // --- binary constants, equivalences, substitution (equivalences.cpp) ---
  bool findBinaryEquivalences(uint8_t& changed);
  bool substitute(Literal a, Literal r);

  // --- probing with optional lazy hyper-binary resolution (probe.cpp) ---
  bool probe(uint8_t& changed);
  bool probePropagate();
  void undoProbe(Literal l);
  void probeHeapInsert(uint32_t v);
  uint32_t probeHeapRemoveTop();

  // --- bounded variable elimination (eliminate.cpp) ---
  bool eliminateVariables(uint8_t& changed);
  int32_t eliminationScore(uint32_t v) const;
  int32_t binaryEstimate(ClauseRef c, Literal p, Literal k) const;
  int32_t mergeEstimate(ClauseRef c, ClauseRef d, Literal p) const;
  void resolveWithBinary(ClauseRef c, Literal a, Literal m, std::vector<Literal>& t) const;
  bool isSubsumedResolvent(const std::vector<Literal>& t, uint64_t signature);
  bool addResolvent(std::vector<Literal>& t);
  void removeVariable(uint32_t v);

  // Prints `line` (ending with a newline) when verbosity is above 1.
  void say(const std::string& line) const;

  SearchEngine& engine;

  std::vector<std::vector<Literal>> binaryLists;        // per literal
  std::vector<std::vector<ClauseRef>> clauseLists;      // per literal
  std::vector<Literal> implicationSource;               // per variable
  std::vector<uint8_t> dontTouch;                       // per variable
  std::vector<uint32_t> occurrenceCounts;               // per variable
  std::vector<uint32_t> probeHeap;
  std::vector<int32_t> probeHeapIndex;  // per variable
  uint32_t probeHeapSize = 0;
  std::vector<std::vector<Literal>> equivalents;  // per variable
  // Records [saved literal, other literals..., count], read from the end.
  std::vector<uint32_t> eliminationStack;

  // Settings (engine/settings.hpp), read as settings.NAME.
  SimplifierSettings settings;

  // Statistics, never reset.
  uint32_t binaryConstants = 0;
  uint32_t binaryEquivalences = 0;
  uint32_t uplaConstants = 0;
  uint32_t uplaEquivalences = 0;
  uint32_t lhbrClauses = 0;
  uint32_t variableEliminations = 0;
  uint32_t monotoneLiterals = 0;
  uint32_t dontCareLiterals = 0;
  uint32_t subsumedClauses = 0;
  uint32_t selfSubsumedLiterals = 0;
  uint32_t unitPropagations = 0;

  uint32_t binaryEntries = 0;
  uint32_t lastTrailSize = 1;

 private:
  // subsume.cpp
  ClauseRef firstSubsumer(ClauseRef c, const std::vector<std::vector<SubsumerEntry>>& subsumers) const;
  // drivers.cpp
  bool simplifyRounds(bool subsumptionDue, bool probingDue, bool eliminationDue, uint32_t& rounds);
  void countUsedAndMarkUnused(uint32_t& used);  // load_write_back.cpp
  // probe.cpp
  void addHyperBinary(Literal h, Literal root);
  bool compareTrials(uint32_t v, uint8_t& changed, std::vector<std::pair<Literal, Literal>>& pairs);

  // Scratch space of probing, kept between calls.
  std::vector<uint8_t> queued;
  std::vector<Literal> negativeImplied;
  std::vector<Literal> positiveImplied;
  std::vector<Literal> negativeMark;  // per variable: its literal in negativeImplied, or 0
};

}  // namespace pelun
