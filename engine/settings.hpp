// Every setting of the search engine, in one table, with its default.
//
// An engine profile is a named set of these values. `seq1` and `seq2` are
// the classic search of the two sequential programs (their engines are
// alike: the programs differ in Simplifier settings and in the recent-LBD
// window of restart mode 1, restart_window.cpp, which is compiled per
// program); the defaults below are that search. `modern` is the search for
// long runs of many incremental calls, as the MaxSAT strategies of `pelun`
// make them. Apply a profile first and single settings after it. Every
// field can also be set by its name (assignSetting), which is how pelun_sat
// --set reaches it.
#pragma once

#include <cstdint>
#include <string_view>

namespace pelun {

struct EngineSettings {
  // --- decisions (both searches) ---
  // Factor by which the bump increment grows at every conflict: the
  // inverse of the VSIDS decay. The modern search uses the two mode
  // factors below instead.
  double activityGrowth = 1.05;
  // Per decision heap (0 priority, 1 default): 2 = decide the negative
  // literal, 3 = the positive literal, any other value = the saved phase
  // (in stable mode of the modern search, the target phase).
  int32_t heapPolarityMode[2] = {0, 0};
  // Classic: invert the saved-phase decisions at every restart.
  uint8_t flipPhasesOnRestart = 1;

  // --- propagation (both searches) ---
  // While a fresh decision is propagated, learn the binary clauses from it
  // to its consequences.
  uint8_t learnDecisionBinaries = 1;

  // --- classic restarts ---
  // k: Luby restarts in units of 2^k conflicts, or the check period 2^k of
  // restart mode 1.
  uint32_t restartUnitExponent = 8;
  // 1 = restart when the recent LBD average exceeds the overall one; any
  // other value = Luby restarts.
  uint32_t restartMode = 0;

  // --- portfolio exchange (both searches) ---
  // Work (`ticks`) after which the next conflict is an exchange point: the
  // engines of a portfolio meet there to share root-level units, and
  // exchange limits of `solve` count these points. Lower it only to make
  // small instances reach exchange limits (tests do).
  uint64_t exchangeTicks = 5999999;

  // --- classic clause database ---
  // Start every solve with a cleaning reduction, even when no root-level
  // literal was fixed since the last one.
  uint8_t reduceAtEverySolve = 1;

  // --- the modern search: everything below applies only when set ---
  // 1 = the modern search loop: assumptions as the first decisions, restart
  // and reduction schedules that run on across solve calls, focused and
  // stable modes, target phases, three tiers of learnt clauses, recursive
  // minimisation, root-level cleaning only when it pays.
  uint8_t modernSearch = 0;

  // Modes. The search starts focused and switches after `firstModeLength`
  // conflicts; each later phase is `modeGrowth` times longer.
  uint32_t firstModeLength = 1000;
  double modeGrowth = 2.0;
  // Bump growth factors of the two modes (decay 0.90 and 0.95).
  double focusedActivityGrowth = 1.0 / 0.90;
  double stableActivityGrowth = 1.0 / 0.95;

  // Focused-mode restarts: when the fast moving average of the learnt
  // clauses' LBD exceeds `restartMargin` times the slow one, and at least
  // `restartMinConflicts` conflicts after the previous restart.
  uint32_t fastLbdWindow = 32;
  uint32_t slowLbdWindow = 100000;
  double restartMargin = 1.1;
  uint32_t restartMinConflicts = 2;
  // Stable-mode restarts: Luby sequence in units of this many conflicts.
  uint32_t stableRestartUnit = 1024;
  // A restart keeps the decision levels the search would open again.
  uint8_t reuseTrail = 1;

  // Phases. Stable mode decides the target phase (the phases of the
  // longest conflict-free trail since the last rephasing) when set.
  uint8_t useTargetPhases = 1;
  // Rephase after this many conflicts times the number of rephasings so
  // far plus one: to the best phase (longest conflict-free trail, or the
  // model given to setPhases), to the original phase (negative), to the
  // best, to the inverted phase (positive), and round again. 0 = never.
  uint32_t rephaseInterval = 1000;

  // Learnt clauses. LBD <= `coreLbd`: kept for good. LBD <= `tier2Lbd`:
  // kept while used in conflict analysis since one of the last two
  // reductions. The rest: kept while used since the last reduction.
  // Reductions come after `reduceInterval`, then `reduceInterval` +
  // `reduceIncrement` times the number of reductions so far, conflicts;
  // each deletes `reduceFraction` of the candidates, highest LBD first
  // and on equal LBD the least active.
  uint32_t coreLbd = 2;
  uint32_t tier2Lbd = 6;
  uint32_t reduceInterval = 2000;
  uint32_t reduceIncrement = 300;
  double reduceFraction = 0.5;
  // Growth of the clause-activity bump per conflict (decay 0.999).
  double clauseActivityGrowth = 1.0 / 0.999;

  // Learnt-clause minimisation: 1 = recursive (a literal goes when its
  // reasons lead back to the clause's other literals), 0 = one step (its
  // own reason's literals are all in the clause).
  uint8_t recursiveMinimization = 1;

  // A conflict among the assumption levels: 1 = analyse and learn it like
  // any other (the learnt clause sends the search back to an earlier
  // assumption level, and the refuted assumption is found when its turn
  // comes), so later calls under similar assumptions find it again by
  // propagation; 0 = name the failed assumptions at once, learning nothing.
  uint8_t learnAtAssumptionLevels = 0;

  // 1 = all assumptions share decision level 1 (each assumption a
  // reason-less literal of that level); 0 = one level per assumption. With
  // one level, a learnt clause whose other literals are all assumptions or
  // their consequences asserts at level 1 and the backjump keeps every
  // assumption: under hundreds of assumptions, most backjumps of a core
  // search would otherwise undo and propagate again a large part of them.
  // Learning at the assumption levels needs one level per assumption.
  uint8_t assumptionsOnOneLevel = 1;

  // Vivification of the learnt clauses of the two kept tiers (vivify.cpp):
  // a round every `vivifyInterval` conflicts (0 = never), on level 0 between
  // restarts, each taking at most `vivifyEffort` times the propagations
  // made since the last round. Off in every profile: on the MaxSAT
  // searches' many short calls it shortened about half the clauses it
  // tried, by two literals each, and still cost 17-32% more time on
  // max-clique, set cover and max2sat instances than it saved.
  uint32_t vivifyInterval = 0;
  double vivifyEffort = 0.1;
};

enum class EngineProfile : uint32_t { Seq1, Seq2, Modern };

EngineSettings profileSettings(EngineProfile profile);
// Engines of a portfolio that all searched alike would all find the same
// answer at the same time: engine `index` (1, 2, ...) of a portfolio gets
// other mode lengths, restart and phase choices or clause tiers of the
// modern search. Engine 0 keeps the profile as it is.
void diversify(EngineSettings& settings, uint32_t index);
// Sets the field called `name` (heapPolarityMode0 and heapPolarityMode1 for
// the array) to `value`; false for an unknown name.
bool assignSetting(EngineSettings& settings, std::string_view name, double value);
// "seq1", "seq2" or "modern"; false for any other name.
bool profileByName(std::string_view name, EngineProfile& profile);

}  // namespace pelun
