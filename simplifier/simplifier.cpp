// Construction, array sizing and message output of the Simplifier.
//
// The Simplifier owns only its occurrence structures and the records of the
// model extension; every clause record it works on belongs to the engine.
// Arrays follow the engine's variable range: per-variable arrays have
// maxVariable + 1 entries, per-literal arrays 2 * maxVariable + 2.
#include "simplifier/simplifier.hpp"

#include "engine/output.hpp"

namespace pelun {

Simplifier::Simplifier(SearchEngine& e) : engine(e) { engine.modelExtension = &Simplifier::extendModelOf; }

void Simplifier::extendModelOf(SearchEngine& engine) {
  Simplifier* s = engine.simplifier;
  if (s == nullptr || !(s->settings.usePreprocessing || s->settings.useInprocessing)) return;
  s->extendModelByEquivalents();
  do s->extendModelByEliminations();
  while (s->extendModelByEquivalents());
}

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

void Simplifier::say(const std::string& line) const {
  if (settings.verbosity > 1) writeLine(line);
}

}  // namespace pelun
