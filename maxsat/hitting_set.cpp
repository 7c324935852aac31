// The hitting-set phase: lower bounds from cheapest hitting sets of cores.
//
// A core is a set of soft clauses (as read, not rewritten) that the hard
// clauses do not let hold together: every model violates one of them. A
// hitting set is a set of soft clauses that meets every core found so far,
// and a cheapest one costs no more than any model, so its cost is a lower
// bound. Assuming every soft clause outside a cheapest hitting set either
// gives a model, which then violates only clauses of the set and is
// optimal, or a new core that the set misses; the loop ends when a
// hitting set's cost reaches the best model's.
//
// The 0-1 program (hitting_set_mip.hpp) has one column per soft clause, 1
// when violated, costing its weight; each core is a row "at least one of
// these". Its LP relaxation is solved after every batch of new cores: its
// value is a bound of its own, and a column whose reduced cost exceeds the
// gap between that value and the best model's cost takes the same value in
// every cheaper solution, so its soft clause is made hard (or, at 1, its
// literal false) in the SAT engine too. Clauses of the formula over soft
// literals alone are rows from the start (seeding): on covering and
// packing problems, whose constraints are all of that kind, the first
// hitting set is then already an optimal model.
//
// Optimal hitting sets are costly, so between two of them the phase takes
// cheap ones: after the cores that one hitting set leaves, it adds the
// lightest soft clause of each new core and searches again (MaxHS's
// non-optimal hitting sets). Cores against one hitting set are disjoint:
// each is set aside before the next search. Everything the phase learns
// holds for models cheaper than the best one (the clauses that other phases
// add hold for those too), so the bounds it proves are proved for all of
// them, and a cutoff at the best model's cost keeps the 0-1 solver from
// looking at anything else.
#include <cassert>
#include <cmath>
#include <functional>
#include <optional>

#include "engine/output.hpp"
#include "maxsat/core_boosted.hpp"
#include "maxsat/hitting_set_mip.hpp"

namespace pelun {

struct CoreBoostedSearch::HittingSetState {
  HittingSetMip mip;
  // Per variable: 1 + the column of its soft literal (0: none).
  std::vector<uint32_t> columnOf;
  std::vector<Literal> literalOf;  // per column: the soft literal (true: satisfied)
  std::vector<Weight> weightOf;    // per column
  std::vector<uint8_t> fixed;      // per column: 0 free, 1 held (made hard), 2 violated (made hard)
  std::vector<std::vector<uint32_t>> cores;  // as columns
  std::vector<uint8_t> hitting;    // the last hitting set, per column
  // An integer solve that a slice's end left paused, and the best model's
  // cost when it started (its cutoff).
  std::unique_ptr<HittingSetMip::Solve> pending;
  Cost pendingCutoff = 0;
  bool wholeProgram = false;       // every clause is a row (columns past the soft ones: other variables)
  uint32_t seededRows = 0;
  uint32_t unseededClauses = 0;    // clauses of the formula that are not rows
  uint32_t plainClauses = 0;       // clauses of the formula with a variable that carries no soft literal
  uint32_t optimalSets = 0;
  uint32_t greedySets = 0;
  uint32_t fixedColumns = 0;
};

namespace {

// Weights up to this total are exact in a double, with room for the
// solvers' sums and tolerances: CBC 2.10 was seen to call "x1 or x2"
// infeasible with both costs above 10^15.
constexpr Cost kExactTotal = Cost(1) << 40;

// The integer lower bound a floating-point bound proves, allowing for the
// solver's rounding.
Cost floorBound(double bound) {
  if (!(bound > 0)) return 0;
  const double tolerance = 1e-6 + 1e-9 * bound;
  return Cost(std::ceil(bound - tolerance));
}

}  // namespace

bool CoreBoostedSearch::hittingSetsApply() const {
  Cost total = 0;
  for (size_t i = 0; i < softLiterals.size(); ++i) total += weights != nullptr ? (*weights)[i] : 1;
  return total < kExactTotal;
}

void CoreBoostedSearch::startHittingSets() {
  hittingSetState = std::make_shared<HittingSetState>();
  HittingSetState& hs = *hittingSetState;
  hs.columnOf.assign(solver.engines[0]->maxVariable + 1, 0);
  std::vector<double> costs;
  for (size_t i = 0; i < softLiterals.size(); ++i) {
    const Weight w = weights != nullptr ? (*weights)[i] : 1;
    costs.push_back(double(w));
    hs.literalOf.push_back(softLiterals[i]);
    hs.weightOf.push_back(w);
  }
  const uint32_t first = hs.mip.addColumns(costs);
  for (size_t i = 0; i < softLiterals.size(); ++i) hs.columnOf[var(softLiterals[i])] = first + uint32_t(i) + 1;
  hs.fixed.assign(hs.literalOf.size(), 0);
  hs.hitting.assign(hs.literalOf.size(), 0);
  if (settings.hittingSetSeeding) seedHittingSets();
  publishBounds();
}

// The clauses of the formula as read (not what the engine learnt, and not
// counters, whose variables have no column) whose every variable carries a
// soft literal become rows; units at the root fix their columns.
void CoreBoostedSearch::seedHittingSets() {
  HittingSetState& hs = *hittingSetState;
  const SearchEngine& engine = *solver.engines[0];
  // The whole program: every variable of the formula gets a column, those
  // without a soft literal at cost 0 (their literal "true" is the column's
  // 1).
  uint64_t literals = 0;
  for (const ClauseRef c : engine.clauses)
    if (engine.record(c).lbd == 1) literals += engine.record(c).size;
  hs.wholeProgram = settings.wholeProgramLiterals > 0 && literals <= settings.wholeProgramLiterals;
  const uint32_t softColumns = uint32_t(hs.literalOf.size());
  if (hs.wholeProgram) {
    std::vector<uint32_t> plain;
    for (uint32_t v = 1; v <= formulaVariables && v < hs.columnOf.size(); ++v)
      if (hs.columnOf[v] == 0) plain.push_back(v);
    const uint32_t first = hs.mip.addColumns(std::vector<double>(plain.size(), 0.0));
    for (size_t k = 0; k < plain.size(); ++k) hs.columnOf[plain[k]] = first + uint32_t(k) + 1;
  }
  auto column = [&](Literal l) { return var(l) < hs.columnOf.size() ? hs.columnOf[var(l)] : 0; };
  // Counters and groups built before the program (when the core phases
  // had the first turn) define variables of their own: their clauses say
  // nothing about the formula's variables and stay out, uncounted.
  auto added = [&](Literal l) { return var(l) > formulaVariables; };
  auto soft = [&](Literal l) { return column(l) != 0 && column(l) - 1 < softColumns; };
  std::vector<MipTerm> row;
  std::vector<std::vector<MipTerm>> rows;
  // A literal is the soft literal (true when its clause holds: 1 - x) or
  // its negation (x); a literal of a variable without a soft literal is its
  // column, or one minus it.
  auto term = [&](Literal l) {
    const uint32_t c = column(l) - 1;
    if (c >= softColumns) return MipTerm{c, isNegative(l)};
    return MipTerm{c, l == hs.literalOf[c]};
  };
  for (uint32_t i = 1; i < engine.trailSize; ++i) {
    const Literal l = engine.trail[i];
    if (engine.level[var(l)] != 0 || column(l) == 0) continue;
    const uint32_t c = column(l) - 1;
    if (c >= softColumns) {
      hs.mip.fixColumn(c, !isNegative(l));
      continue;
    }
    const bool holds = l == hs.literalOf[c];
    hs.mip.fixColumn(c, !holds);
    hs.fixed[c] = holds ? 1 : 2;
  }
  for (Literal l = 2; l < engine.watches.size(); ++l) {
    for (const Watch& w : engine.watches[l]) {
      if (!w.isBinary() || w.blocker < l || added(l) || added(w.blocker)) continue;
      if (!soft(l) || !soft(w.blocker)) ++hs.plainClauses;
      if (column(l) == 0 || column(w.blocker) == 0) {
        ++hs.unseededClauses;
        continue;
      }
      rows.push_back({term(l), term(w.blocker)});
      ++hs.seededRows;
    }
  }
  for (const ClauseRef c : engine.clauses) {
    if (engine.record(c).lbd != 1) continue;
    row.clear();
    bool all = true, fresh = false, plain = false;
    for (const Literal* p = engine.literals(c); *p != 0; ++p) {
      fresh = fresh || added(*p);
      plain = plain || !soft(*p);
      all = all && column(*p) != 0;
      if (all) row.push_back(term(*p));
    }
    if (fresh) continue;
    if (plain) ++hs.plainClauses;
    if (!all) {
      ++hs.unseededClauses;
      continue;
    }
    rows.push_back(row);
    ++hs.seededRows;
  }
  hs.mip.addRows(rows);
}

bool CoreBoostedSearch::hittingSetProgramIsPure() const {
  return hittingSetState && hittingSetState->plainClauses == 0 && hittingSetState->unseededClauses == 0;
}

std::string CoreBoostedSearch::hittingSetStatistics() const {
  const HittingSetState& hs = *hittingSetState;
  return std::to_string(hs.optimalSets) + " optimal and " + std::to_string(hs.greedySets) + " greedy, " +
         std::to_string(hs.cores.size()) + " cores, " + std::to_string(hs.seededRows) + " seeded rows, " +
         std::to_string(hs.fixedColumns) + " fixed by reduced cost";
}

std::string CoreBoostedSearch::hittingSetFeatures() {
  const HittingSetState& hs = *hittingSetState;
  fixByReducedCosts();
  return std::to_string(hs.literalOf.size()) + " soft clauses, " + std::to_string(hs.seededRows) + " rows, " +
         std::to_string(hs.unseededClauses) + " clauses left out" + (hs.wholeProgram ? " (whole program)" : "") +
         ", relaxation " + costString(hittingSetBound) + " of " + costString(upperBound);
}

void CoreBoostedSearch::raiseHittingSetBound(Cost bound) {
  if (haveModel) bound = std::min(bound, upperBound);
  if (bound <= hittingSetBound) return;
  hittingSetBound = bound;
  publishBounds();
  if (hooks.onLowerBound) hooks.onLowerBound(provenBound());
}

void CoreBoostedSearch::addHittingSetCore(const std::vector<Literal>& core) {
  HittingSetState& hs = *hittingSetState;
  std::vector<uint32_t> columns;
  std::vector<MipTerm> row;
  for (Literal l : core) {
    assert(var(l) < hs.columnOf.size() && hs.columnOf[var(l)] != 0);
    const uint32_t c = hs.columnOf[var(l)] - 1;
    columns.push_back(c);
    row.push_back({c, false});
  }
  hs.mip.addRow(row);
  hs.cores.push_back(std::move(columns));
  ++cores;
  if (hooks.onCore) hooks.onCore(solver, core);
}

void CoreBoostedSearch::fixByReducedCosts() {
  HittingSetState& hs = *hittingSetState;
  HittingSetMip::Relaxation relaxation;
  if (!hs.mip.solveRelaxation(relaxation)) return;
  raiseHittingSetBound(floorBound(relaxation.value));
  if (!settings.reducedCostFixing || !haveModel || closed()) return;
  // A solution with column j moved away from its value costs at least the
  // relaxation's value plus |reduced cost|; with integer costs, one that
  // cannot come below the best model's cost leaves j where it is.
  const double limit = double(upperBound) - 1.0;
  const double tolerance = 1e-6 + 1e-9 * double(upperBound);
  Clause unit;
  for (uint32_t c = 0; c < hs.literalOf.size(); ++c) {
    if (hs.fixed[c] != 0) continue;
    const double reduced = relaxation.reducedCosts[c];
    const double value = relaxation.values[c];
    bool violated;
    if (value < 1e-9 && relaxation.value + reduced - tolerance > limit)
      violated = false;
    else if (value > 1 - 1e-9 && relaxation.value - reduced - tolerance > limit)
      violated = true;
    else
      continue;
    hs.fixed[c] = violated ? 2 : 1;
    hs.mip.fixColumn(c, violated);
    ++hs.fixedColumns;
    const Literal l = violated ? hs.literalOf[c] ^ 1u : hs.literalOf[c];
    unit.assign(1, l);
    solver.addClause(unit);  // a refusal leaves the clauses unsatisfiable: the next search proves the best model optimal
    keepModelsWith(l);
    if (!violated) {
      ++hardened;
      if (hooks.onHarden) hooks.onHarden(solver, l);
    }
  }
  if (hs.fixedColumns > 0) progress("reduced-cost fixing");
}

bool CoreBoostedSearch::coresAgainst(std::vector<uint8_t>& hitting, bool fromProgram, uint64_t budget,
                                     Outcome& end) {
  HittingSetState& hs = *hittingSetState;
  const SearchEngine& engine = *solver.engines[0];
  std::vector<Literal> assumed;
  end = Outcome::Optimal;
  for (uint32_t round = 0; round <= settings.hittingSetGreedyRounds; ++round) {
    if (closed()) return true;
    if (hooks.onHittingSet) {
      std::vector<Literal> violated;
      for (uint32_t c = 0; c < hitting.size(); ++c)
        if (hitting[c]) violated.push_back(hs.literalOf[c]);
      hooks.onHittingSet(violated, fromProgram && round == 0);
    }
    assumed.clear();
    for (uint32_t c = 0; c < hitting.size(); ++c)
      if (!hitting[c] && hs.fixed[c] == 0) assumed.push_back(hs.literalOf[c]);
    const size_t coresBefore = hs.cores.size();
    for (;;) {
      if (sliceOver()) {
        end = Outcome::Stalled;
        return true;
      }
      const uint64_t workBefore = engine.propagations;
      const uint32_t answer = search(assumed, budget);
      if (answer == kNoAnswer) {
        end = Outcome::Stalled;
        return true;
      }
      if (answer == kSatisfiable) break;
      std::vector<Literal> core = solver.failedAssumptions();
      if (core.empty()) {
        // Nothing cheaper than the best model exists.
        raiseHittingSetBound(upperBound);
        return true;
      }
      coreLiterals += core.size();
      minimiseCore(core, engine.propagations - workBefore);
      minimisedLiterals += core.size();
      addHittingSetCore(core);
      // Set aside: the next core comes from the others.
      std::vector<uint8_t> inCore(hitting.size(), 0);
      for (Literal l : core) inCore[hs.columnOf[var(l)] - 1] = 1;
      size_t j = 0;
      for (Literal l : assumed)
        if (!inCore[hs.columnOf[var(l)] - 1]) assumed[j++] = l;
      assumed.resize(j);
    }
    if (hs.cores.size() == coresBefore || round == settings.hittingSetGreedyRounds) break;
    // A cheap hitting set for the next round: this one and the lightest
    // member of every new core.
    for (size_t k = coresBefore; k < hs.cores.size(); ++k) {
      uint32_t lightest = hs.cores[k][0];
      for (uint32_t c : hs.cores[k])
        if (hs.weightOf[c] < hs.weightOf[lightest]) lightest = c;
      hitting[lightest] = 1;
    }
    ++hs.greedySets;
  }
  return closed();
}

CoreBoostedSearch::Outcome CoreBoostedSearch::hittingSetPhase(uint64_t budget) {
  if (!hittingSetState) startHittingSets();
  HittingSetState& hs = *hittingSetState;
  // The first round: nothing to hit yet, so the cores found are disjoint
  // cores of the whole formula.
  // (Where every clause is a row, the program knows every core already.)
  bool first = hs.optimalSets == 0 && hs.cores.empty() && (!settings.hittingSetSeeding || hs.unseededClauses > 0);
  for (;;) {
    if (closed()) return Outcome::Optimal;
    if (sliceOver()) return Outcome::Stalled;
    if (!first) {
      // A solve left paused at the end of a slice goes on; the relaxation
      // and its fixings wait until it has finished, so that the program
      // grows only between solves.
      if (!hs.pending) {
        fixByReducedCosts();
        if (closed()) return Outcome::Optimal;
        hs.pending = hs.mip.startSolve(double(upperBound) - 0.5);
        hs.pendingCutoff = upperBound;
        progress("hitting-set solve");
      }
      const std::function<bool()> pause = [this, &hs] {
        return sliceOver() || interrupted() || (hittingSetsOnProbation && hs.pending->rootBound());
      };
      bool finished = hs.pending->run(pause);
      if (interrupted()) throw SearchInterrupted{};
      if (!finished && hittingSetsOnProbation) {
        const std::optional<double> root = hs.pending->rootBound();
        // Not at the end of the root yet: a few turns more (preprocessing
        // and probing 2,800 rows of a pigeonhole program took a second).
        if (!root && ++probationTurns < settings.probationTurns) return Outcome::Stalled;
        if ((!root || *root < 0.5) && probationBar == 0) {
          // Its root proved nothing, or was not reached: the cores alone
          // from now on.
          if (verbosity >= 2) writeLine("c hitting-set program: its root proved nothing; no more turns\n");
          hs.pending.reset();
          settings.hittingSetShare = 0;
          return Outcome::Stalled;
        }
        if (!root || *root < double(probationBar) + 0.5) {
          // Its root proved no more than the cores had: its search goes on
          // (a small program's branching may still finish first), with a
          // smaller share.
          if (verbosity >= 2)
            writeLine("c hitting-set program: its root proved no more than the cores; a smaller share\n");
          hittingSetsOnProbation = false;
          settings.hittingSetShare = std::min(settings.hittingSetShare, settings.laggingShare);
          return Outcome::Stalled;
        }
        hittingSetsOnProbation = false;
        if (!sliceOver()) finished = hs.pending->run(pause);
        if (interrupted()) throw SearchInterrupted{};
      }
      hittingSetsOnProbation = false;
      if (!finished) return Outcome::Stalled;
      const HittingSetMip::Result result = hs.pending->result();
      hs.pending.reset();
      ++hs.optimalSets;
      if (result.status == HittingSetMip::Status::NoneBelowCutoff) {
        // Nothing below the cost of the best model at the start.
        raiseHittingSetBound(hs.pendingCutoff);
        if (closed()) return Outcome::Optimal;
        continue;
      }
      if (result.solution.empty()) return Outcome::Stalled;
      Cost cost = 0;
      for (uint32_t c = 0; c < hs.literalOf.size(); ++c) {
        hs.hitting[c] = result.solution[c];
        if (result.solution[c]) cost += hs.weightOf[c];
      }
      if (result.status == HittingSetMip::Status::Optimal) {
        raiseHittingSetBound(std::min(cost, floorBound(result.bound)));
      } else {
        raiseHittingSetBound(floorBound(result.bound));
      }
      progress("optimal hitting set");
    }
    first = false;
    Outcome end;
    if (coresAgainst(hs.hitting, hs.optimalSets > 0, budget, end)) return end;
  }
}

}  // namespace pelun
