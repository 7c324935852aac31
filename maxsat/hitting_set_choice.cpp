// Which search an instance gets: the core-boosted search alone, or the
// core-boosted search and the hitting-set search in turns.
//
// Neither search is the better one everywhere. Cores are strong bounds on
// formulas whose soft clauses conflict in small, tangled groups (random
// Max-SAT, timetabling) and the core-boosted search proves those; a 0-1
// program's relaxation is the strong bound on covering and packing
// problems (vertex cover, set cover, independent sets, facility location),
// where cores come by the thousand and each adds little. So where the 0-1
// program can be built and solved at all, the two take turns and share
// their bounds and models; at the first hitting-set turn the program's
// relaxation says whether the turns go on.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/output.hpp"
#include "maxsat/core_boosted.hpp"
#include "maxsat/hitting_set_mip.hpp"

namespace pelun {

CoreBoostedSettings::HittingSets CoreBoostedSearch::chooseHittingSets() {
  using HittingSets = CoreBoostedSettings::HittingSets;
  const SearchEngine& engine = *solver.engines[0];
  // The formula's size: clauses as read (the binary ones in the watch
  // lists, counted once).
  uint64_t literals = 0;
  for (const ClauseRef c : engine.clauses)
    if (engine.record(c).lbd == 1) literals += engine.record(c).size;
  for (Literal l = 2; l < engine.watches.size(); ++l)
    for (const Watch& w : engine.watches[l])
      if (w.isBinary() && l < w.blocker) literals += 2;
  if (settings.wholeProgramLiterals == CoreBoostedSettings::kChooseWholeProgram)
    settings.wholeProgramLiterals = settings.hittingSets == HittingSets::Auto && literals > settings.autoProgramLiterals
                                        ? 0
                                        : settings.autoWholeProgramLiterals;
  if (settings.hittingSets != HittingSets::Auto) return settings.hittingSets;
  if (softLiterals.size() > settings.autoSoftLimit || literals > settings.autoProgramLiterals) {
    if (verbosity >= 2)
      writeLine("c hitting sets: none (" + std::to_string(softLiterals.size()) + " soft clauses, " +
                std::to_string(literals) + " literals)\n");
    return HittingSets::Off;
  }
  // The program is built, and its relaxation solved, only when the
  // hitting-set search's first turn comes: where the core phases prove the
  // optimum within their first share, that is never (on 14,000 rows of a
  // satellite-scheduling formula it took longer than the whole search).
  settings.hittingSetShare = 0.5;
  settings.hittingSetsFirst = true;
  hittingSetsOnTrial = true;
  if (verbosity >= 2)
    writeLine("c hitting sets: in turns (" + std::to_string(softLiterals.size()) + " soft clauses, " +
              std::to_string(literals) + " literals), the program built at their first turn\n");
  return HittingSets::Alternate;
}

bool CoreBoostedSearch::hittingSetsPay() {
  hittingSetsOnTrial = false;
  startHittingSets();
  // Without weights and with a relaxation that proves nothing (random
  // Max-SAT, max-cut: every clause half true), the program's search has
  // only its branching to offer, and the turns halve the cores' time:
  // random Max-3-SAT and the max-cut graphs lost to that. Unless its root
  // proves more: probing there refutes pigeonhole-like programs, whose
  // relaxation is as empty. So the first turn lasts until the solve has
  // passed its root, and the turns go on only if that proved something
  // (hitting_set.cpp).
  const std::string features = hittingSetFeatures();
  const bool equalWeights = weights == nullptr || std::adjacent_find(weights->begin(), weights->end(),
                                                                     std::not_equal_to<>()) == weights->end();
  if (equalWeights && (hittingSetBound == 0 || (settings.probationAboveCores && hittingSetBound <= lowerBound))) {
    probationBar = hittingSetBound == 0 ? 0 : lowerBound;
    if (verbosity >= 2) writeLine("c hitting-set program: " + features + "; on trial until its root\n");
    hittingSetsOnProbation = true;
    return true;
  }
  // Covering and packing programs with many distinct weights: the 0-1
  // solver gets the larger share (see autoPureShare).
  size_t distinct = 1;
  if (weights != nullptr) {
    std::vector<Weight> sorted = *weights;
    std::sort(sorted.begin(), sorted.end());
    distinct = size_t(std::unique(sorted.begin(), sorted.end()) - sorted.begin());
  }
  const bool pure = hittingSetProgramIsPure();
  if (pure && distinct >= settings.autoDiverseWeights) settings.hittingSetShare = settings.autoPureShare;
  if (verbosity >= 2) {
    char share[32];
    std::snprintf(share, sizeof share, "%g", settings.hittingSetShare);
    writeLine("c hitting-set program: " + features + (pure ? ", over soft clauses' variables alone" : "") + ", " +
              std::to_string(distinct) + " distinct weights, share " + share + "\n");
  }
  return true;
}

}  // namespace pelun
