// Every setting of the search engine and of the Simplifier, in one table:
// name, type, default, range and one line of help. The settings structs,
// assignment by name (pelun_sat --set), range checks and the printed list
// (pelun_sat --help-settings) are all made from the two lists below, so a
// setting added here is known everywhere at once.
//
// A profile (profiles.hpp) is a named list of changes to these defaults:
// seq1 and seq2 are the fixed programs, classic and modern pelun's engines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pelun {

// How a decision on a variable picks its sign. Per decision heap, and per
// variable where a variable's own mode overrides its heap's.
enum class Polarity : int32_t {
  // The saved phase, inverted at every classic restart when
  // flipPhasesOnRestart is set (in stable mode of the modern search, the
  // target phase). As a variable's own mode: the heap decides.
  Saved = 0,
  // The saved phase, never inverted at restarts.
  SavedUnflipped = 1,
  Negative = 2,
  Positive = 3,
};

// X(type, name, default, minimum, maximum, help). A `uint8_t` is a flag
// (0 or 1); a `Polarity` takes the codes of the enum above.
#define PELUN_ENGINE_SETTINGS(X)                                                                                      \
  /* --- decisions (both searches) --- */                                                                             \
  X(double, activityGrowth, 1.05, 1.0, 1e6,                                                                           \
    "classic: factor by which the bump increment grows per conflict (inverse VSIDS decay)")                           \
  X(Polarity, heapPolarityMode0, Polarity::Saved, 0, 3,                                                               \
    "sign of decisions from the priority heap: 0 saved phase, 1 saved and never inverted, 2 negative, 3 positive")    \
  X(Polarity, heapPolarityMode1, Polarity::Saved, 0, 3,                                                               \
    "sign of decisions from the default heap, as heapPolarityMode0")                                                  \
  X(uint8_t, flipPhasesOnRestart, 1, 0, 1, "classic: invert the saved-phase decisions (polarity 0) at every restart") \
  /* --- propagation (both searches) --- */                                                                           \
  X(uint8_t, learnDecisionBinaries, 1, 0, 1,                                                                          \
    "learn the binary clauses from a fresh decision to its consequences while propagating it")                        \
  /* --- classic restarts --- */                                                                                      \
  X(uint32_t, restartUnitExponent, 8, 0, 30,                                                                          \
    "k: Luby restarts in units of 2^k conflicts, or the check period 2^k of restart mode 1")                          \
  X(uint32_t, restartMode, 0, 0, 1, "0 Luby restarts, 1 restart when the recent LBD average exceeds the overall one") \
  X(uint32_t, recentLbdDivisor, 128, 0, 1u << 30,                                                                     \
    "restart mode 1: the recent average is the window's LBD sum divided by this (0: by the window length 2^k), x0.8") \
  /* --- portfolio exchange (both searches) --- */                                                                    \
  X(uint64_t, exchangeTicks, 5999999, 1, 1e15,                                                                        \
    "work after which the next conflict is an exchange point (units shared, exchange limits counted)")                \
  X(uint8_t, diversifyEngines, 0, 0, 1,                                                                               \
    "engines 1, 2, ... of a portfolio take other modern-search settings each (profiles.hpp)")                         \
  /* --- classic clause database --- */                                                                               \
  X(uint8_t, reduceAtEverySolve, 1, 0, 1,                                                                             \
    "classic: start every solve with a cleaning reduction, even when no root literal was fixed since the last")       \
  /* --- the modern search: everything below applies only with modernSearch --- */                                    \
  X(uint8_t, modernSearch, 0, 0, 1,                                                                                   \
    "the modern search: assumptions as decisions, focused and stable modes, target phases, three tiers")              \
  X(uint32_t, firstModeLength, 1000, 1, 4e9, "modern: conflicts of the first (focused) mode")                         \
  X(double, modeGrowth, 2.0, 1.0, 1e6, "modern: each later mode phase is this many times longer")                     \
  X(double, focusedActivityGrowth, 1.0 / 0.90, 1.0, 1e6, "modern: bump growth in focused mode (decay 0.90)")          \
  X(double, stableActivityGrowth, 1.0 / 0.95, 1.0, 1e6, "modern: bump growth in stable mode (decay 0.95)")            \
  X(uint32_t, fastLbdWindow, 32, 1, 4e9, "modern, focused restarts: window of the fast LBD moving average")           \
  X(uint32_t, slowLbdWindow, 100000, 1, 4e9, "modern, focused restarts: window of the slow LBD moving average")       \
  X(double, restartMargin, 1.1, 0.0, 1e6, "modern, focused restarts: restart when fast > margin x slow")              \
  X(uint32_t, restartMinConflicts, 2, 0, 4e9, "modern, focused restarts: conflicts at least between two restarts")    \
  X(uint32_t, stableRestartUnit, 1024, 1, 4e9, "modern, stable restarts: Luby unit in conflicts")                     \
  X(uint8_t, reuseTrail, 1, 0, 1, "modern: a restart keeps the decision levels the search would open again")          \
  X(uint8_t, firstDescentInOrder, 1, 0, 1,                                                                            \
    "modern: a call first tries for a model deciding in index order, not by activity, until its first conflict")     \
  X(uint8_t, useTargetPhases, 1, 0, 1, "modern: stable mode decides the target phase")                                \
  X(uint32_t, rephaseInterval, 1000, 0, 4e9,                                                                          \
    "modern: rephase (best, original, best, inverted) after this many conflicts x (rephasings + 1); 0 never")         \
  X(uint32_t, coreLbd, 2, 0, 4e9, "modern: learnt clauses of at most this LBD are kept for good")                     \
  X(uint32_t, tier2Lbd, 6, 0, 4e9, "modern: up to this LBD kept while used since one of the last two reductions")     \
  X(uint32_t, reduceInterval, 2000, 1, 4e9, "modern: conflicts before the first reduction")                           \
  X(uint32_t, reduceIncrement, 300, 0, 4e9, "modern: each later reduction interval is longer by this")                \
  X(double, reduceFraction, 0.5, 0.0, 1.0, "modern: share of the reduction candidates each reduction deletes")        \
  X(double, clauseActivityGrowth, 1.0 / 0.999, 1.0, 1e6, "modern: clause-activity bump growth (decay 0.999)")         \
  X(uint8_t, recursiveMinimization, 1, 0, 1, "modern: recursive learnt-clause minimisation (0: one step)")            \
  X(uint8_t, learnAtAssumptionLevels, 0, 0, 1,                                                                        \
    "modern: analyse and learn conflicts among the assumption levels (0: name the failed assumptions at once)")       \
  X(uint8_t, assumptionsOnOneLevel, 1, 0, 1,                                                                          \
    "modern: all assumptions on decision level 1 (0: one level each; needed by learnAtAssumptionLevels)")             \
  X(uint32_t, vivifyInterval, 0, 0, 4e9,                                                                              \
    "modern: vivify the kept learnt clauses every this many conflicts (0 never: it cost more than it saved)")         \
  X(double, vivifyEffort, 0.1, 0.0, 1e6, "modern: a vivification round's propagations per propagation since the last")

// The Simplifier's settings, reached by name as "simplifier.NAME". With
// usePreprocessing and useInprocessing off (the defaults) it never runs and
// the others are of no account.
#define PELUN_SIMPLIFIER_SETTINGS(X)                                                    \
  X(uint8_t, usePreprocessing, 0, 0, 1, "simplify once before the first search")        \
  X(uint8_t, useInprocessing, 0, 0, 1, "simplify again between searches")               \
  X(uint8_t, useVariableElimination, 1, 0, 1, "bounded variable elimination")           \
  X(uint8_t, useSubsumption, 1, 0, 1, "subsumption and self-subsuming resolution")      \
  X(uint8_t, useUpla, 1, 0, 1, "failed-literal probing and unit propagation lookahead") \
  X(uint8_t, useLhbr, 0, 0, 1, "lazy hyper-binary resolution while probing")            \
  X(uint32_t, maxRounds, 1000000, 0, 4e9, "rounds of one simplification at most")       \
  X(uint32_t, verbosity, 0, 0, 3, "above 1: print the Simplifier's statistics")

#define PELUN_SETTING_FIELD(type, name, value, minimum, maximum, help) type name = value;

struct EngineSettings {
  PELUN_ENGINE_SETTINGS(PELUN_SETTING_FIELD)

  Polarity heapPolarity(uint32_t heap) const { return heap == 0 ? heapPolarityMode0 : heapPolarityMode1; }
  Polarity& heapPolarity(uint32_t heap) { return heap == 0 ? heapPolarityMode0 : heapPolarityMode1; }
  bool operator==(const EngineSettings&) const = default;
};

struct SimplifierSettings {
  PELUN_SIMPLIFIER_SETTINGS(PELUN_SETTING_FIELD)

  bool operator==(const SimplifierSettings&) const = default;
};

#undef PELUN_SETTING_FIELD

// Everything a portfolio is configured with: every engine gets `engine`
// (and, with diversification, its index's changes, profiles.hpp), every
// Simplifier `simplifier`.
struct Settings {
  EngineSettings engine;
  SimplifierSettings simplifier;
  bool operator==(const Settings&) const = default;
};

// One row of the table, as the printed list and the checks see it.
struct SettingInfo {
  const char* name;  // with the "simplifier." prefix for the Simplifier's
  const char* type;  // "flag", "integer", "real" or "polarity"
  double defaultValue;
  double minimum;
  double maximum;
  const char* help;
};
const std::vector<SettingInfo>& settingTable();

// Sets the setting called `name` to `value`. The empty string on success,
// otherwise why not (unknown name, out of range, not a whole number); the
// settings are then unchanged.
std::string assignSetting(Settings& settings, std::string_view name, double value);
// As above for the engine's settings alone (names without a prefix).
std::string assignSetting(EngineSettings& settings, std::string_view name, double value);
// "NAME=VALUE", as on a command line.
std::string assignSetting(Settings& settings, std::string_view assignment);
// The current value of a setting; false for an unknown name.
bool settingValue(const Settings& settings, std::string_view name, double& value);

// Formats a value as the printed list does: integers in decimal, reals
// with enough digits to read back the same double.
std::string formatSettingValue(double value);
// The printed list: one line per setting, "NAME TYPE DEFAULT [MIN, MAX] HELP".
std::string settingsHelp();

}  // namespace pelun
