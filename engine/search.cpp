// Decisions, restarts, the search loop and the unit exchange.
//
// `solve` alternates decide / propagate / analyze. Restarts follow the Luby
// sequence (or, in restart mode 1, a comparison of the recent and overall
// LBD averages) and never undo the assumption levels. Learnt clauses are
// halved whenever their count reaches a limit that grows by a tenth each
// time. Every 6,000,000 units of work (`ticks`; settings.exchangeTicks)
// after a conflict, the engines of a portfolio meet at two barriers: each
// publishes the root-level literals it fixed since its last publication and
// takes over everyone else's. With a single thread the barriers return at
// once and nothing is imported.
#include <omp.h>

#include "engine/engine.hpp"

namespace pelun {

namespace {
constexpr uint32_t kFirstReductionLimit = 20000;
constexpr uint64_t kFirstRestart = 256;
}  // namespace

uint64_t luby(uint64_t i) {
  for (;;) {
    uint64_t p = 2;
    while (p < i + 1) p <<= 1;
    if (i + 1 == p) return p / 2;
    i = i - p / 2 + 1;
  }
}

// Heap 0 is emptied before heap 1 is touched; assigned variables met on
// the way are dropped. Returns 0 when both heaps are empty.
uint32_t SearchEngine::takeDecisionVariable(uint32_t& h) {
  for (h = 0; h < 2; ++h) {
    DecisionHeap& heap = heaps[h];
    while (!heap.empty()) {
      const uint32_t x = heap.removeMax();
      ++ticks;
      if (!isAssigned(x)) return x;
    }
  }
  return 0;
}

// The variable's own polarity mode first, then its heap's; only in the
// remaining case does `phase` (the sign bit the search would choose) count.
Literal SearchEngine::decisionLiteral(uint32_t v, uint32_t heap, uint32_t phase) const {
  const Polarity own = variablePolarityMode[v];
  const Polarity mode = settings.heapPolarity(heap);
  if (own == Polarity::Negative || (own != Polarity::Positive && mode == Polarity::Negative)) return negative(v);
  if (own == Polarity::Positive || mode == Polarity::Positive) return positive(v);
  return positive(v) ^ phase;
}

void SearchEngine::openDecisionLevel(Literal decision) {
  ++decisionLevel;
  trailLimits[decisionLevel] = trailSize;
  assignDecision(decision);
}

bool SearchEngine::decide() {
  uint32_t h = 0;
  const uint32_t v = takeDecisionVariable(h);
  if (v == 0) return false;
  ++decisions;
  openDecisionLevel(decisionLiteral(v, h, phaseFlip[h] ^ savedPhase[v]));
  return true;
}

void SearchEngine::moveToHeap(uint32_t v, uint32_t heap) {
  if (heapOf[v] == heap) return;
  const bool listed = heaps[heapOf[v]].contains(v);
  if (listed) heaps[heapOf[v]].remove(v);
  heapOf[v] = heap;
  if (listed) heaps[heap].insert(v);
}

void SearchEngine::restartCheck(uint64_t& nextRestart, uint64_t& lubyIndex, uint32_t assumptionLevel) {
  if (conflicts < nextRestart) return;
  const uint32_t k = settings.restartUnitExponent;
  bool restart = true;
  if (settings.restartMode != 1) {
    ++lubyIndex;
    nextRestart += luby(lubyIndex) << k;
  } else {
    const double recent = recentLbdAverage(windowLbdSum, k, settings.recentLbdDivisor);
    const double overall = double(lbdSum) / double(conflicts);
    restart = recent > overall;
    windowLbdSum = 0;
    nextRestart += uint64_t(1) << k;
  }
  if (!restart) return;
  ++restarts;
  if (decisionLevel > assumptionLevel) backtrack(assumptionLevel);
  if (!settings.flipPhasesOnRestart) return;
  for (uint32_t h = 0; h < 2; ++h)
    if (settings.heapPolarity(h) == Polarity::Saved) phaseFlip[h] ^= 1u;
}

void SearchEngine::computeProgressEstimate() {
  const double base = double(maxVariable) + 1.0;
  double weight = 1.0, sum = 0.0;
  for (uint32_t i = 0; i <= decisionLevel; ++i) {
    const uint32_t begin = i == 0 ? 1 : trailLimits[i];
    const uint32_t end = i < decisionLevel ? trailLimits[i + 1] : trailSize;
    sum += double(end - begin) * weight;
    weight /= base;
  }
  progressEstimate = sum;
}

// Returns true when the search must end (stop is raised); `result` may be
// set to unsatisfiable when an imported unit contradicts this engine.
bool SearchEngine::exchange(uint32_t& result) {
  for (;;) {
#pragma omp barrier
    if (control->stopRequested()) {
      if (decisionLevel > 0) backtrack(0);
      return true;
    }
    std::vector<uint32_t>& imports = control->unitImports[threadIndex];
    imports.clear();
    for (uint32_t t = 0; t < control->threadCount; ++t) {
      if (t == threadIndex) continue;
      const UnitExport* e = control->unitExports[t];
      for (uint32_t i = e->from; i < e->to; ++i) imports.push_back(e->trail[i]);
    }
    imports.push_back(0);
#pragma omp barrier
    bool contradiction = false;
    for (const uint32_t* u = imports.data(); *u != 0; ++u) {
      const Literal l = *u;
      if (level[var(l)] == 0 && isAssigned(var(l))) {
        if (isTrue(l)) continue;
        contradiction = true;
        break;
      }
      if (decisionLevel > 0) backtrack(0);
      assignLiteral(l, kNoReason);
      if (propagate() != nullptr) {
        contradiction = true;
        break;
      }
    }
    if (!contradiction) return false;
    if (decisionLevel > 0) backtrack(0);
    unsatisfiable = 1;
    result = kUnsatisfiable;
    control->requestStop();
  }
}

void SearchEngine::buildHeaps() {
  heapsPending = 0;
  heaps[0].clear();
  heaps[1].clear();
  for (uint32_t v = maxVariable; v >= 1; --v)
    if (!eliminated[v] && !isAssigned(v)) heaps[heapOf[v]].insert(v);
}

// The model is the trail, completed by the Simplifier for the variables it
// removed.
void SearchEngine::writeModel() {
  for (uint32_t v = 1; v <= maxVariable; ++v) model[v] = 0;
  for (uint32_t i = 1; i < trailSize; ++i) model[var(trail[i])] = trail[i];
  if (modelExtension != nullptr) modelExtension(*this);
}

// Called after every conflict: counts it for the progress line and, when
// enough work has been done since the last exchange, publishes the
// root-level literals fixed since then and meets the other threads. True
// when the search must end (`result` may be set).
//
// An engine that has finished waits at the barrier for all others, so they
// come to the exchange at once when stop is raised instead of searching on
// to their next exchange point: a portfolio answers as soon as its fastest
// engine, which matters for the many short calls of a MaxSAT search. A lone
// engine has nobody to wait for: its exchanges stay where the ticks put them.
bool SearchEngine::exchangePoint(uint32_t& exportStart, uint32_t& result) {
  if ((conflicts & (SharedControl::kConflictStep - 1)) == 0) control->countConflicts();
  if (ticks <= settings.exchangeTicks && (control->threadCount == 1 || !control->stopRequested())) return false;
  ++exchangePoints;
  ticks = 0;
  const uint32_t to = decisionLevel > 0 ? trailLimits[1] : trailSize;
  *control->unitExports[threadIndex] = UnitExport{trail.data(), exportStart, to};
  if (exchange(result)) return true;
  exportStart = to;
  return false;
}

// Every solve ends here: it raises stop, so that the other threads end
// too, and passes the exchange, whose barrier they all meet.
uint32_t SearchEngine::finishSolve(uint32_t result) {
  control->requestStop();
  exchange(result);
  return result;
}

// Precondition: decision level 0 with propagation complete.
// Postcondition: decision level 0, control->stop raised; 10 with `model`
// filled, 20, or 0 (exchange limit reached or another thread finished first).
uint32_t SearchEngine::solve(const std::vector<Literal>& assumptions, uint32_t exchangeLimit, uint64_t conflictBudget) {
  if (settings.modernSearch) return solveModern(assumptions, exchangeLimit, conflictBudget);
  const uint32_t limit = exchangePoints + exchangeLimit;
  const uint64_t conflictStop = uint64_t(conflicts) + conflictBudget;
  failedAssumptions.clear();
  uint32_t result = kNoAnswer;
  // Our export record may still point at a trail array that growth has
  // since replaced; nobody reads it before our first barrier.
  *control->unitExports[threadIndex] = UnitExport{trail.data(), 1, 1};

  auto finish = [&]() { return finishSolve(result); };

  if (unsatisfiable) {
    result = kUnsatisfiable;
    return finish();
  }
  if (maxVariable == 0) {
    result = kSatisfiable;
    return finish();
  }
  if (settings.reduceAtEverySolve || rootLevelSize() != rootTrailAtReduction) reduceDatabase(false);
  if (!assume(assumptions)) {
    result = kUnsatisfiable;
    return finish();
  }
  uint32_t assumptionLevel = decisionLevel;

  if (heapsPending) buildHeaps();

  learntClauseCount = 0;
  phaseFlip[0] = phaseFlip[1] = 0;
  ticks = 0;
  windowLbdSum = 0;
  uint32_t exportStart = 1;
  uint32_t reductionLimit = kFirstReductionLimit;
  uint64_t lubyIndex = 0;
  uint64_t nextRestart = kFirstRestart;

  for (;;) {
    if (!decide()) {
      writeModel();
      if (decisionLevel > 0) backtrack(0);
      result = kSatisfiable;
      return finish();
    }
    for (;;) {
      const uint32_t* conflict = propagate();
      if (conflict == nullptr) break;
      if (decisionLevel <= assumptionLevel) {
        if (decisionLevel > 0) {
          analyzeFinal(conflict);
          backtrack(0);
        } else {
          unsatisfiable = 1;
        }
        result = kUnsatisfiable;
        return finish();
      }
      analyze(conflict);
      if (exchangePoint(exportStart, result)) return result;
      restartCheck(nextRestart, lubyIndex, assumptionLevel);
    }
    if ((exchangeLimit != 0 && exchangePoints > limit) || (conflictBudget != 0 && conflicts >= conflictStop)) {
      computeProgressEstimate();
      if (decisionLevel > 0) backtrack(0);
      result = kNoAnswer;
      return finish();
    }
    if (decisionLevel < assumptionLevel) {
      if (!assume(assumptions)) {
        result = kUnsatisfiable;
        return finish();
      }
      assumptionLevel = decisionLevel;
    }
    if (learntClauseCount >= reductionLimit) {
      reduceDatabase(true);
      reductionLimit = uint32_t(double(reductionLimit) * 1.1);
    }
  }
}

}  // namespace pelun
