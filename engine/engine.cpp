// Construction of an engine. Arrays start empty; the front
// grows them through setMaxVariable.
#include "engine/engine.hpp"

namespace pelun {

SearchEngine::SearchEngine(uint32_t index, SharedControl* sharedControl)
    : heaps{DecisionHeap(activity), DecisionHeap(activity)}, threadIndex(index), control(sharedControl) {
  setMaxVariable(0);
}

}  // namespace pelun
