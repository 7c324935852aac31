// The search state snapshot: after save, a limited search, changed settings
// and restore, the engine is field for field as it was at the save, however
// often it is restored; and the search that follows a restore is exactly
// the one that followed the save.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "engine/engine.hpp"
#include "front/search_snapshot.hpp"
#include "tests/support/test_support.hpp"

namespace pelun::test {
namespace {

// Checks that restoring a search snapshot rebuilds the engine exactly, by turning engine state
// into named text fields and comparing them. describe() builds that map, using join() for arrays,
// and expectSame() reports differences field by field. The tests prepare an engine on a random
// formula, run a search cut short by an exchange limit, save, disturb the engine, then restore.
// Clause references and the order of heaps and watch lists are part of the text, so a merely
// equivalent state does not pass.
template <typename T>
std::string join(const std::vector<T>& values) {
  std::ostringstream out;
  for (const T& v : values) out << +v << ' ';
  return out.str();
}

// Every part of an engine that a search reads or writes, by name, as text
// (arrays up to the engine's variable and literal range).
std::map<std::string, std::string> describe(const SearchEngine& e) {
  std::map<std::string, std::string> d;
  // Fields share one map, so a repeated name would silently overwrite the earlier value and drop
  // it from the comparison.
  auto put = [&](const std::string& name, const auto& value) {
    std::ostringstream out;
    // 17 significant digits tell any two different doubles apart; with the default 6, 1.0000001
    // and 1 would both print as 1.
    out.precision(17);
    out << +value;
    d[name] = out.str();
  };
  put("maxVariable", e.maxVariable);
  put("decisionLevel", e.decisionLevel);
  put("trailSize", e.trailSize);
  put("propagationHead", e.propagationHead);
  put("unsatisfiable", e.unsatisfiable);
  put("heapsPending", e.heapsPending);
  put("activityIncrement", e.activityIncrement);
  put("phaseFlip0", e.phaseFlip[0]);
  put("phaseFlip1", e.phaseFlip[1]);
  put("learntClauseCount", e.learntClauseCount);
  put("exchangePoints", e.exchangePoints);
  put("ticks", e.ticks);
  put("windowLbdSum", e.windowLbdSum);
  put("decisions", e.decisions);
  put("propagateCalls", e.propagateCalls);
  put("propagations", e.propagations);
  put("conflicts", e.conflicts);
  put("restarts", e.restarts);
  put("reductions", e.reductions);
  put("decisionBinaries", e.decisionBinaries);
  put("learntUnits", e.learntUnits);
  put("learntBinaries", e.learntBinaries);
  put("learntTernaries", e.learntTernaries);
  put("lbdSum", e.lbdSum);
  put("learntLiterals", e.learntLiterals);
  put("backtrackLevelSum", e.backtrackLevelSum);
  put("backjumpLevels", e.backjumpLevels);
  put("backjumpUnassigned", e.backjumpUnassigned);
  put("rootTrailAtReduction", e.rootTrailAtReduction);
  put("rootCleanings", e.rootCleanings);
  // Every engine setting, from the settings table.
  const Settings settings{e.settings, {}};
  // Settings that settingValue() declines are skipped; a setting added to the table is compared
  // without a change here.
  for (const SettingInfo& i : settingTable()) {
    double value = 0;
    if (settingValue(settings, i.name, value)) put(i.name, value);
  }
  put("fastLbd", e.fastLbd.value);
  put("slowLbd", e.slowLbd.value);
  put("stableMode", e.stableMode);
  put("modeSwitchAt", e.modeSwitchAt);
  put("modeLength", e.modeLength);
  put("conflictsAtRestart", e.conflictsAtRestart);
  put("stableRestartAt", e.stableRestartAt);
  put("reduceAt", e.reduceAt);
  put("tierReductions", e.tierReductions);
  put("rephaseAt", e.rephaseAt);
  put("rephasings", e.rephasings);
  put("targetAssigned", e.targetAssigned);
  put("bestAssigned", e.bestAssigned);
  put("clauseActivityIncrement", e.clauseActivityIncrement);
  // Slot 0 is counted too, so 90 variables give 91 slots and literals 2 to 181.
  const size_t vars = size_t(e.maxVariable) + 1;
  auto prefix = [](const auto& v, size_t n) {
    using T = typename std::decay_t<decltype(v)>::value_type;
    // Entries past n are left out, as they are not part of the current state; the min keeps a
    // shorter array from being read past its end.
    return std::vector<T>(v.begin(), v.begin() + std::min(n, v.size()));
  };
  std::vector<int32_t> polarities;
  for (Polarity p : prefix(e.variablePolarityMode, vars)) polarities.push_back(int32_t(p));
  d["variablePolarityMode"] = join(polarities);
  d["level"] = join(prefix(e.level, vars));
  d["savedPhase"] = join(prefix(e.savedPhase, vars));
  d["targetPhase"] = join(prefix(e.targetPhase, vars));
  d["bestPhase"] = join(prefix(e.bestPhase, vars));
  d["reason"] = join(prefix(e.reason, vars));
  d["model"] = join(prefix(e.model, vars));
  d["heapOf"] = join(prefix(e.heapOf, vars));
  d["trail"] = join(prefix(e.trail, e.trailSize));
  d["trailLimits"] = join(prefix(e.trailLimits, size_t(e.decisionLevel) + 1));
  d["assignment"] = join(prefix(e.assignment, 2 * vars));
  // Not passed through join(), whose stream keeps the default precision and would hide small
  // differences in activity.
  std::ostringstream activity;
  activity.precision(17);
  for (size_t v = 0; v < vars; ++v) activity << e.activity[v] << ' ';
  d["activity"] = activity.str();
  for (uint32_t h = 0; h < 2; ++h) {
    const DecisionHeap& heap = e.heaps[h];
    const std::string name = "heap" + std::to_string(h);
    d[name] = join(prefix(heap.heap, heap.size));
    d[name + ".indices"] = join(prefix(heap.indices, vars));
    put(name + ".size", heap.size);
    put(name + ".capacity", heap.capacity);
  }
  std::ostringstream watches;
  for (size_t l = 2; l < 2 * vars; ++l) {
    watches << l << ':';
    for (const Watch& w : e.watches[l]) watches << ' ' << w.blocker << '/' << w.clause;
    watches << '\n';
  }
  d["watches"] = watches.str();
  std::ostringstream clauses;
  for (const ClauseRef c : e.clauses) {
    const ClauseRecord& r = e.record(c);
    // Of the flags only kClauseUsed is compared; a difference in another flag bit would go
    // unnoticed.
    clauses << c << " lbd " << r.lbd << " size " << r.size << " used " << (r.flags & kClauseUsed) << " activity "
            << r.activity << ':';
    // The literals end with a 0, which stops the walk.
    for (const Literal* l = e.literals(c); *l != 0; ++l) clauses << ' ' << *l;
    clauses << '\n';
  }
  d["clauses"] = clauses.str();
  return d;
}

// Equal sizes plus every expected name being found means both maps have the same names; at()
// throws on a missing one.
void expectSame(const std::map<std::string, std::string>& expected, const std::map<std::string, std::string>& actual) {
  ASSERT_EQ(expected.size(), actual.size());
  for (const auto& [name, value] : expected) EXPECT_EQ(actual.at(name), value) << name;
}

struct Engine {
  // Must stay declared before engine, which receives its address: members are constructed in this
  // order and destroyed in reverse.
  SharedControl control{1};
  SearchEngine engine{0, &control};
  uint32_t solve(uint32_t exchangeLimit) {
    // Clears a stop left by an earlier call, so that one engine can be solved repeatedly.
    control.clearStop();
    return engine.solve({}, exchangeLimit);
  }
};

// Random 3-SAT near the threshold: thousands of conflicts, which a short
// exchange interval cuts into many pieces.
Cnf hardFormula(uint64_t seed) {
  // 383 clauses over 90 variables is a ratio of about 4.26.
  return randomKSat(90, 383, 3, seed);
}

void prepare(Engine& x, Profile profile, const Cnf& cnf) {
  // The profile comes first so that it cannot overwrite the exchangeTicks chosen below.
  x.engine.applyProfile(profile);
  x.engine.settings.exchangeTicks = 2000;
  ASSERT_TRUE(load(x.engine, cnf));
  // Gives one variable a polarity mode of its own, so the comparison also covers per-variable
  // modes.
  x.engine.variablePolarityMode[3] = Polarity::Negative;
}

TEST(SearchSnapshot, RestoreReturnsToTheSavedStateEveryTime) {
  // Shared by all runs, so each save must also fully replace what another engine left in it.
  SearchSnapshot snapshot;
  uint32_t exercised = 0;
  for (Profile profile : {Profile::Seq1, Profile::Modern}) {
    for (uint64_t seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE("profile " + std::to_string(uint32_t(profile)) + " seed " + std::to_string(seed));
      Engine x;
      prepare(x, profile, hardFormula(seed));
      if (x.solve(2) != kNoAnswer) continue;  // learnt clauses, phases, schedules under way
      ++exercised;
      snapshot.save(x.engine);
      const auto saved = describe(x.engine);

      const uint32_t answer = x.solve(3);
      const auto afterSearch = describe(x.engine);
      // Proves that the search moved on; otherwise the comparison after the restore would show
      // nothing.
      EXPECT_NE(afterSearch.at("conflicts"), saved.at("conflicts"));
      if (answer == kNoAnswer) {
        EXPECT_NE(afterSearch.at("clauses"), saved.at("clauses"));
      }
      // Changes settings as well as search state; a leftover exchangeTicks of 77 instead of 2000
      // would also cut the next search differently.
      x.engine.settings.restartMode = 1;
      x.engine.settings.activityGrowth = 1.5;
      x.engine.settings.heapPolarityMode1 = Polarity::Positive;
      x.engine.settings.learnDecisionBinaries = 0;
      x.engine.variablePolarityMode[3] = Polarity::Saved;
      x.engine.settings.exchangeTicks = 77;

      snapshot.restore(x.engine);
      expectSame(saved, describe(x.engine));
      // Restoring twice in a row shows that a restore does not use up the snapshot.
      snapshot.restore(x.engine);
      expectSame(saved, describe(x.engine));

      // The search after a restore is the one that followed the save.
      EXPECT_EQ(x.solve(3), answer);
      expectSame(afterSearch, describe(x.engine));
      snapshot.restore(x.engine);
      EXPECT_EQ(x.solve(3), answer);
      expectSame(afterSearch, describe(x.engine));
    }
  }
  // Runs answered before the save are skipped; at least 4 of the 6 must get past it.
  EXPECT_GE(exercised, 4u);
}

// A restored engine still solves correctly to the end: its answer agrees
// with a fresh engine's and its model satisfies the formula.
TEST(SearchSnapshot, RestoredEngineSolvesToTheEnd) {
  SearchSnapshot snapshot;
  uint32_t exercised = 0;
  for (Profile profile : {Profile::Seq1, Profile::Modern}) {
    for (uint64_t seed = 4; seed <= 12; ++seed) {
      SCOPED_TRACE("profile " + std::to_string(uint32_t(profile)) + " seed " + std::to_string(seed));
      const Cnf cnf = hardFormula(seed);
      Engine fresh;
      prepare(fresh, profile, cnf);
      // The uninterrupted run of a separate engine supplies the reference answer.
      const uint32_t expected = fresh.solve(0);
      ASSERT_NE(expected, kNoAnswer);
      Engine x;
      prepare(x, profile, cnf);
      if (x.solve(2) != kNoAnswer) continue;
      ++exercised;
      snapshot.save(x.engine);
      // The result is ignored: this search only moves the engine away from the saved state.
      x.solve(5);
      snapshot.restore(x.engine);
      EXPECT_EQ(x.solve(0), expected);
      if (expected == kSatisfiable) {
        // The model is checked against the formula, not compared with the fresh engine's, since a
        // formula can have several.
        EXPECT_TRUE(satisfies(x.engine.model, cnf));
      }
      snapshot.restore(x.engine);
      // Swaps 0 and 1. The search may now take another path, so only the answer and model are
      // checked.
      x.engine.settings.restartMode = 1 - x.engine.settings.restartMode;
      EXPECT_EQ(x.solve(0), expected);
      if (expected == kSatisfiable) {
        EXPECT_TRUE(satisfies(x.engine.model, cnf));
      }
    }
  }
  // Two profiles with nine seeds make 18 runs, of which 12 must reach the save.
  EXPECT_GE(exercised, 12u);
}

// A save replaces the previous snapshot.
TEST(SearchSnapshot, SecondSaveReplacesTheFirst) {
  SearchSnapshot snapshot;
  Engine x;
  prepare(x, Profile::Seq1, hardFormula(11));
  // Taken before any search, so falling back to this snapshot would show up as differing fields.
  snapshot.save(x.engine);
  x.solve(2);
  snapshot.save(x.engine);
  // Must be described before the next solve changes the engine.
  const auto second = describe(x.engine);
  x.solve(2);
  snapshot.restore(x.engine);
  expectSame(second, describe(x.engine));
}

}  // namespace
}  // namespace pelun::test
