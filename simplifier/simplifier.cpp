#include "simplifier/simplifier.hpp"

namespace pelun {

Simplifier::Simplifier(SearchEngine& e) : engine(e) {}

void Simplifier::resizeVariableArrays() {
  const size_t n = size_t(engine.maxVariable) + 1;
  implicationSource.resize(n, 0);
  dontTouch.resize(n, 0);
  occurrenceCounts.resize(n, 0);
  probeHeapIndex.resize(n, -1);
  probeHeap.resize(n - 1, 0);
  equivalents.resize(n);
  binaryLists.resize(2 * n);
  clauseLists.resize(2 * n);
}

bool Simplifier::extendModelByEquivalents() { return false; }

void Simplifier::extendModelByEliminations() {}

}  // namespace pelun
