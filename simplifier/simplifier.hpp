// Simplifier: pre- and inprocessing of its engine's formula, in place.
//
// One per thread, next to the thread's SearchEngine. It keeps no copy of the
// formula: a call loads the engine's binary clauses and clause records into
// occurrence lists, runs its techniques on them and writes the result back
// into the engine's watch lists. For the whole run it also keeps what is
// needed to give removed variables a value in a model.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/engine.hpp"

namespace pelun {

class Simplifier {
 public:
  explicit Simplifier(SearchEngine& engine);

  // Sizes every array to the engine's current maxVariable.
  void resizeVariableArrays();

  // Drivers: 0 = nothing decided, 20 = the formula is unsatisfiable.
  uint32_t preprocess();
  uint32_t inprocess(bool full);

  // Model extension, called by the engine at a satisfiable answer.
  bool extendModelByEquivalents();
  void extendModelByEliminations();

  SearchEngine& engine;

  std::vector<std::vector<Literal>> binaryLists;         // per literal
  std::vector<std::vector<ClauseRecord*>> clauseLists;   // per literal
  std::vector<Literal> implicationSource;                // per variable
  std::vector<uint8_t> dontTouch;                        // per variable
  std::vector<uint32_t> occurrenceCounts;                // per variable
  std::vector<uint32_t> probeHeap;
  std::vector<int32_t> probeHeapIndex;                   // per variable
  uint32_t probeHeapSize = 0;
  std::vector<std::vector<Literal>> equivalents;         // per variable
  std::vector<uint32_t> eliminationStack;

  // Settings.
  uint32_t verbosity = 0;
  uint32_t maxRounds = 1000000;
  uint8_t useSubsumption = 1;
  uint8_t useUpla = 1;
  uint8_t useVariableElimination = 1;
  uint8_t usePreprocessing = 0;
  uint8_t useInprocessing = 0;
  uint8_t useLhbr = 0;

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
};

}  // namespace pelun
