// The preprocessing and inprocessing drivers.
//
// Both load the engine's formula into the occurrence lists, apply the
// trail's new root units, and then run rounds of techniques until a round
// changes nothing worth another round (the techniques raise `changed` only
// for real progress), the round limit is passed, or another thread raised
// the stop flag. Unit propagation, pure and don't-care literals and binary
// equivalences run at the start and after every technique, because each
// technique leaves units and pure literals behind for the others.
// Preprocessing runs subsumption, probing and (when enabled) elimination in
// every round. Inprocessing is rationed by its call number: subsumption runs
// in calls 4, 12, 20, ..., probing in calls 8, 24, 40, ..., elimination
// whenever it is enabled; a full call runs all three.
//
// A call that returns 0 hands the formula back through fresh watch lists,
// with the engine at level 0 and its propagation complete. A call that finds
// the formula unsatisfiable raises the stop flag, records the proof in the
// engine's unsatisfiable flag (the lists are then half-updated and the watch
// lists stale, so no later search may run on them) and returns 20.
#include <string>

#include "simplifier/simplifier.hpp"

namespace pelun {

namespace {

struct Statistics {
  uint32_t values[11];
};

Statistics snapshot(const Simplifier& s) {
  return {{s.binaryConstants, s.binaryEquivalences, s.uplaConstants, s.uplaEquivalences, s.lhbrClauses,
           s.variableEliminations, s.monotoneLiterals, s.dontCareLiterals, s.subsumedClauses, s.selfSubsumedLiterals,
           s.unitPropagations}};
}

std::string statisticsBlock(const Simplifier& s, const Statistics& before, bool preprocessing, uint32_t rounds) {
  static const char* const labels[11] = {
      "c binary constants       : ", "c binary equivalances    : ", "c upla constants         : ",
      "c upla equivalances      : ", "c lhbr clauses by upla   : ", "c variable eliminations  : ",
      "c monotone literals      : ", "c dc literals            : ", "c subsumed clauses       : ",
      "c selfsubsumed literals  : ", "c unit propagations      : ",
  };
  const Statistics now = snapshot(s);
  std::string block = "c -----------------------------\n";
  block += preprocessing ? "c After Preprocessing \n" : "c After Inprocessing \n";
  block += preprocessing ? "c prepro loops           : " : "c inpro loops            : ";
  block += std::to_string(rounds) + "\n";
  for (int i = 0; i < 11; ++i)
    block += std::string(labels[i]) + std::to_string(now.values[i] - before.values[i]) + " (" +
             std::to_string(now.values[i]) + ")\n";
  return block;
}

}  // namespace

// Runs the opening passes and then the rounds; false = unsatisfiable.
bool Simplifier::simplifyRounds(bool subsumptionDue, bool probingDue, bool eliminationDue, uint32_t& rounds) {
  rounds = 0;
  uint8_t changed = 0;
  engine.propagationHead = lastTrailSize;
  if (!propagateUnits() || !removeMonotoneLiterals(changed) || !findBinaryEquivalences(changed)) return false;
  for (;;) {
    ++rounds;
    changed = 0;
    if (subsumptionDue && (!subsume(changed) || !removeMonotoneLiterals(changed) || !findBinaryEquivalences(changed)))
      return false;
    if (probingDue && (!probe(changed) || !removeMonotoneLiterals(changed) || !findBinaryEquivalences(changed)))
      return false;
    if (eliminationDue &&
        (!eliminateVariables(changed) || !removeMonotoneLiterals(changed) || !findBinaryEquivalences(changed)))
      return false;
    if (changed == 0 || rounds > settings.maxRounds || engine.control->stopRequested()) return true;
  }
}

uint32_t Simplifier::preprocess() {
  if (!settings.usePreprocessing) return 0;
  const Statistics before = snapshot(*this);
  loadForPreprocessing();
  uint32_t rounds = 0;
  const bool ok = simplifyRounds(settings.useSubsumption, settings.useUpla, settings.useVariableElimination, rounds);
  if (!ok) {
    engine.control->requestStop();
    engine.unsatisfiable = 1;
  }
  if (settings.verbosity > 1) say(statisticsBlock(*this, before, true, rounds));
  if (!ok) return kUnsatisfiable;
  writeBack();
  lastTrailSize = engine.trailSize;
  return 0;
}

uint32_t Simplifier::inprocess(bool full) {
  if (!settings.useInprocessing) return 0;
  const uint32_t n = ++engine.inprocessCalls;
  say("c Inprocessing No. " + std::to_string(n) + "\n");
  const Statistics before = snapshot(*this);
  loadForInprocessing();
  uint32_t rounds = 0;
  const bool ok =
      simplifyRounds(full || (settings.useSubsumption && n % 8 == 4), full || (settings.useUpla && n % 16 == 8),
                     full || settings.useVariableElimination, rounds);
  if (!ok) {
    engine.control->requestStop();
    engine.unsatisfiable = 1;
  }
  if (settings.verbosity > 1) say(statisticsBlock(*this, before, false, rounds));
  if (!ok) return kUnsatisfiable;
  writeBack();
  lastTrailSize = engine.trailSize;
  return 0;
}

}  // namespace pelun
