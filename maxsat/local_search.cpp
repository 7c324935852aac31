/*
 * Clauses are stored as ranges in one literal array, and the first run() builds weights and an
 * index from literal to clauses over them. Each run then sets up its counts, scores and lists from
 * the start assignment, and from there flip() and raiseWeights() keep them exact by small changes
 * instead of recounting. The state they share is the true-literal count per clause, the score per
 * variable and two lists, of violated clauses and of promising variables. The last function feeds
 * the engine's clauses through this search and gives a better model back to the core-boosted
 * search.
 */
#include "maxsat/local_search.hpp"

#include <algorithm>

#include "maxsat/core_boosted.hpp"

namespace pelun {

namespace {

// Hard clauses start at this dynamic weight and grow by it; a soft clause's
// weight starts at its share of this (its weight against the average) and
// grows by that share, up to kSoftLimit shares, so that hard clauses win
// over soft ones once they have been violated a few times.
constexpr int64_t kHardStep = 100;
constexpr int64_t kSoftLimit = 10;
// Variables sampled from the positive-score list per flip.
constexpr uint32_t kSamples = 15;

}  // namespace

LocalSearch::LocalSearch(uint32_t n) : variables(n) {}

void LocalSearch::addHard(const Literal* l, size_t size) { add(l, size, true, 0); }

void LocalSearch::addSoft(const Literal* l, size_t size, Weight weight) {
  if (size == 0) {
    // Violated whatever the assignment, so its weight is a fixed part of the cost that
    // initialise() starts from; no flip could mend it.
    constantCost += weight;
    return;
  }
  add(l, size, false, weight);
}

// The counts of true literals need every literal once: duplicates go, and a
// clause with a literal and its negation, true in every assignment, is left
// out.
void LocalSearch::add(const Literal* l, size_t size, bool hard, Weight weight) {
  const size_t begin = literals.size();
  literals.insert(literals.end(), l, l + size);
  // Sorting puts equal literals side by side, and also a literal next to its negation, since the
  // two differ only in the lowest bit (6 and 7, say). Comparing neighbours is then enough for both
  // checks.
  std::sort(literals.begin() + long(begin), literals.end());
  literals.erase(std::unique(literals.begin() + long(begin), literals.end()), literals.end());
  for (size_t i = begin + 1; i < literals.size(); ++i)
    if (literals[i] == (literals[i - 1] ^ 1u)) {
      // The literals must go too: build() indexes the whole array, and entries belonging to no
      // clause would leave occurrence slots unfilled.
      literals.resize(begin);
      return;
    }
  ClauseInfo c;
  c.begin = uint32_t(begin);
  c.size = uint32_t(literals.size() - begin);
  c.hard = hard;
  c.cost = weight;
  clauses.push_back(c);
}

// Runs once, at the first run(), so all clauses must be added before that.
void LocalSearch::build() {
  built = true;
  double total = 0;
  uint64_t softs = 0;
  for (const ClauseInfo& c : clauses)
    if (!c.hard) {
      total += double(c.cost);
      ++softs;
    }
  const double average = softs > 0 ? total / double(softs) : 1.0;
  for (ClauseInfo& c : clauses) {
    if (c.hard) {
      c.base = kHardStep;
    } else {
      // With soft weights 1 and 3 the average is 2 and the shares are 50 and 150. The clamp keeps
      // a tiny weight from truncating to 0, which would never grow, and a huge one from exceeding
      // 100 hard steps.
      const double share = double(kHardStep) * double(c.cost) / average;
      c.base = std::clamp<int64_t>(int64_t(share), 1, 100 * kHardStep);
    }
    c.weight = c.base;
  }
  // A counting sort: counts go one place up, so that the running sum turns entry l into the first
  // slot of l. If literal 2 occurs twice and literal 3 once, entries 2, 3 and 4 become 0, 2 and 3.
  occurrenceStart.assign(2 * size_t(variables) + 3, 0);
  for (Literal l : literals) ++occurrenceStart[l + 1];
  for (size_t i = 1; i < occurrenceStart.size(); ++i) occurrenceStart[i] += occurrenceStart[i - 1];
  occurrences.resize(literals.size());
  // Write positions that advance as slots are filled, kept apart so that occurrenceStart still
  // marks the beginnings.
  std::vector<uint32_t> fill(occurrenceStart.begin(), occurrenceStart.end() - 1);
  for (uint32_t c = 0; c < clauses.size(); ++c)
    for (uint32_t k = 0; k < clauses[c].size; ++k) occurrences[fill[literals[clauses[c].begin + k]]++] = c;
}

void LocalSearch::initialise(const Model& start) {
  value.assign(variables + 1, 0);
  for (uint32_t v = 1; v <= variables && v < start.size(); ++v) value[v] = start[v] == positive(v) ? 1 : 0;
  score.assign(variables + 1, 0);
  lastFlip.assign(variables + 1, 0);
  goodIndex.assign(variables + 1, 0);
  good.clear();
  unsatIndex.assign(clauses.size(), 0);
  unsatisfied.clear();
  hardUnsatisfied = 0;
  softCost = constantCost;
  auto isTrue = [&](Literal l) { return value[var(l)] == (isNegative(l) ? 0 : 1); };
  for (uint32_t ci = 0; ci < clauses.size(); ++ci) {
    ClauseInfo& c = clauses[ci];
    c.satisfied = 0;
    for (uint32_t k = 0; k < c.size; ++k) {
      const Literal l = literals[c.begin + k];
      if (isTrue(l)) {
        ++c.satisfied;
        // Overwritten at each true literal, so it means something only when the count ends at 1.
        c.critical = var(l);
      }
    }
    if (c.satisfied == 0) {
      makeUnsatisfied(ci);
      // The scoring rule flip() maintains: a violated clause adds its weight to all its variables,
      // one with a single true literal subtracts it from that literal's variable, and one with two
      // or more counts for nobody.
      for (uint32_t k = 0; k < c.size; ++k) score[var(literals[c.begin + k])] += c.weight;
    } else if (c.satisfied == 1) {
      score[c.critical] -= c.weight;
    }
  }
  for (uint32_t v = 1; v <= variables; ++v) updateGood(v);
}

void LocalSearch::makeUnsatisfied(uint32_t c) {
  unsatisfied.push_back(c);
  unsatIndex[c] = uint32_t(unsatisfied.size());
  if (clauses[c].hard)
    ++hardUnsatisfied;
  else
    softCost += clauses[c].cost;
}

// Removes in constant time by moving the last entry into the gap. The index of c is cleared last,
// because c may itself be that last entry.
void LocalSearch::makeSatisfied(uint32_t c) {
  const uint32_t i = unsatIndex[c] - 1;
  const uint32_t last = unsatisfied.back();
  unsatisfied[i] = last;
  unsatIndex[last] = i + 1;
  unsatisfied.pop_back();
  unsatIndex[c] = 0;
  if (clauses[c].hard)
    --hardUnsatisfied;
  else
    softCost -= clauses[c].cost;
}

// Has to follow a change of score[v], or the list no longer holds exactly the variables with a
// positive score. A score of 0 does not qualify.
void LocalSearch::updateGood(uint32_t v) {
  const bool isGood = score[v] > 0;
  if (isGood && goodIndex[v] == 0) {
    good.push_back(v);
    goodIndex[v] = uint32_t(good.size());
  } else if (!isGood && goodIndex[v] != 0) {
    const uint32_t i = goodIndex[v] - 1;
    const uint32_t last = good.back();
    good[i] = last;
    goodIndex[last] = i + 1;
    good.pop_back();
    goodIndex[v] = 0;
  }
}

void LocalSearch::flip(uint32_t v) {
  value[v] ^= 1;
  // Steps start at 1, so 0 marks a variable not flipped in this run, which wins ties as the
  // oldest.
  lastFlip[v] = ++step;
  ++flipsDone;
  const Literal nowTrue = value[v] ? positive(v) : negative(v);
  const Literal nowFalse = nowTrue ^ 1u;
  // Clauses where v's literal became true.
  for (uint32_t i = occurrenceStart[nowTrue]; i < occurrenceStart[nowTrue + 1]; ++i) {
    const uint32_t ci = occurrences[i];
    ClauseInfo& c = clauses[ci];
    work += c.size;
    ++c.satisfied;
    if (c.satisfied == 1) {
      makeSatisfied(ci);
      for (uint32_t k = 0; k < c.size; ++k) {
        const uint32_t u = var(literals[c.begin + k]);
        // The clause was violated, so each variable had +w from it. With w = 100 the others drop
        // to 0 here, while v, taken down once more below, ends at -100.
        score[u] -= c.weight;
        updateGood(u);
      }
      score[v] -= c.weight;  // from +w (would satisfy) to -w (would break)
      c.critical = v;
    } else if (c.satisfied == 2) {
      // A second true literal now holds the clause, so flipping the former critical variable would
      // no longer break it.
      score[c.critical] += c.weight;
      updateGood(c.critical);
    }
  }
  // Clauses where v's literal became false.
  for (uint32_t i = occurrenceStart[nowFalse]; i < occurrenceStart[nowFalse + 1]; ++i) {
    const uint32_t ci = occurrences[i];
    ClauseInfo& c = clauses[ci];
    work += c.size;
    --c.satisfied;
    if (c.satisfied == 0) {
      makeUnsatisfied(ci);
      for (uint32_t k = 0; k < c.size; ++k) {
        const uint32_t u = var(literals[c.begin + k]);
        score[u] += c.weight;
        updateGood(u);
      }
      score[v] += c.weight;  // from -w (would break) to +w (would satisfy)
    } else if (c.satisfied == 1) {
      // Which literal is left is not recorded while two or more are true, so it is searched for.
      // The score of v stays as it is: it counted for nothing here before and does so still.
      for (uint32_t k = 0; k < c.size; ++k) {
        const Literal l = literals[c.begin + k];
        if (value[var(l)] == (isNegative(l) ? 0 : 1)) {
          c.critical = var(l);
          score[c.critical] -= c.weight;
          updateGood(c.critical);
          break;
        }
      }
    }
  }
  // The loops change score[v] once more after its last update there, so its place in the list is
  // settled here.
  updateGood(v);
}

void LocalSearch::raiseWeights() {
  work += unsatisfied.size();
  for (uint32_t ci : unsatisfied) {
    ClauseInfo& c = clauses[ci];
    // A soft clause of base 50 climbs 50, 100, ... and stays at 500; hard clauses have no ceiling.
    if (!c.hard && c.weight >= kSoftLimit * c.base) continue;
    c.weight += c.base;
    for (uint32_t k = 0; k < c.size; ++k) {
      const uint32_t u = var(literals[c.begin + k]);
      // Each variable of a violated clause carries its full weight, so the same increase for all
      // keeps the scores exact.
      score[u] += c.base;
      updateGood(u);
    }
  }
}

uint32_t LocalSearch::pickFromClause(uint32_t ci) {
  const ClauseInfo& c = clauses[ci];
  uint32_t best = var(literals[c.begin]);
  for (uint32_t k = 1; k < c.size; ++k) {
    const uint32_t u = var(literals[c.begin + k]);
    // Ties go to the variable flipped longest ago, which keeps the search from undoing its latest
    // flips.
    if (score[u] > score[best] || (score[u] == score[best] && lastFlip[u] < lastFlip[best])) best = u;
  }
  return best;
}

LocalSearch::Budget LocalSearch::budget(uint64_t flips, uint64_t work, uint64_t patience,
                                        uint64_t quietWorkPerLiteral, uint64_t quietWorkFloor) const {
  Budget b;
  b.flips = flips;
  b.maxWork = work;
  // 30 clauses give a cap of 10,000 flips and 1,000 clauses one of 200,000, unless the setting is
  // lower.
  b.patience = std::min<uint64_t>(patience, std::max<uint64_t>(10000, 200 * clauses.size()));
  // The upper limit is never below the floor, as std::clamp requires, even when the work setting
  // is smaller.
  b.quietWork = std::clamp<uint64_t>(quietWorkPerLiteral * literals.size(), quietWorkFloor,
                                     std::max(quietWorkFloor, work));
  return b;
}

bool LocalSearch::run(const Model& start, uint64_t flips, uint64_t patience, uint64_t quietWork, uint64_t maxWork,
                      Cost bound, Model& best, Cost& bestCost) {
  if (!built) build();
  initialise(start);
  work = literals.size();
  bool found = false;
  uint64_t lastImprovement = 0;
  uint64_t workAtImprovement = work;
  auto record = [&]() {
    // bestCost is read only once something was found, since until then it holds whatever the
    // caller left in it.
    if (hardUnsatisfied != 0 || softCost >= bound || (found && softCost >= bestCost)) return;
    found = true;
    bestCost = softCost;
    best.assign(variables + 1, 0);
    for (uint32_t v = 1; v <= variables; ++v) best[v] = value[v] ? positive(v) : negative(v);
    lastImprovement = step;
    workAtImprovement = work;
  };
  // The start assignment may already qualify, and the loop records only after a flip.
  record();
  for (uint64_t i = 0; i < flips && !unsatisfied.empty(); ++i) {
    if (step - lastImprovement > patience || work - workAtImprovement > quietWork || work > maxWork) break;
    uint32_t v;
    if (!good.empty()) {
      v = good[random() % good.size()];
      // Draws are with replacement and number at most the list's length, so even a short list may
      // not yield its best variable.
      for (uint32_t s = 1; s < kSamples && s < good.size(); ++s) {
        const uint32_t u = good[random() % good.size()];
        if (score[u] > score[v] || (score[u] == score[v] && lastFlip[u] < lastFlip[v])) v = u;
      }
    } else {
      raiseWeights();
      // A violated hard clause first, if any: feasibility before cost.
      uint32_t ci = unsatisfied[random() % unsatisfied.size()];
      // Redrawing is bounded: after eight soft clauses in a row the last is used, rather than
      // scanning for a hard one.
      if (hardUnsatisfied > 0 && !clauses[ci].hard)
        for (uint32_t tries = 0; tries < 8 && !clauses[ci].hard; ++tries)
          ci = unsatisfied[random() % unsatisfied.size()];
      v = pickFromClause(ci);
    }
    flip(v);
    record();
  }
  return found;
}

// The formula as the engine holds it after the first search: level-0 units,
// binary clauses and the stored problem clauses, minus the clauses that
// carry a trigger (the soft clauses, whose own literals come from their
// records). A Simplifier that eliminated variables leaves a formula whose
// models need extending: no local search then.
void CoreBoostedSearch::improveByLocalSearch() {
  if (!haveModel || upperBound == 0) return;
  const SearchEngine& engine = *solver.engines[0];
  const uint32_t n = engine.maxVariable;
  for (uint32_t v = 1; v <= n; ++v)
    if (engine.eliminated[v]) return;
  std::vector<uint8_t> isTrigger(n + 1, 0);
  for (const SoftClauseRecord& r : solver.softClauses)
    if (r.trigger != 0) isTrigger[r.trigger] = 1;
  LocalSearch local(n);
  for (uint32_t i = 1; i < engine.trailSize; ++i) {
    const Literal l = engine.trail[i];
    if (engine.level[var(l)] == 0 && !isTrigger[var(l)]) local.addHard(&l, 1);
  }
  // A binary clause appears in the lists of both its literals; the order test below takes it once.
  for (Literal l = 2; l < engine.watches.size(); ++l)
    for (const Watch& w : engine.watches[l])
      if (w.isBinary() && l < w.blocker && !isTrigger[var(l)] && !isTrigger[var(w.blocker)]) {
        const Literal pair[2] = {l, w.blocker};
        local.addHard(pair, 2);
      }
  std::vector<Literal> clause;
  for (const ClauseRef c : engine.clauses) {
    if (engine.record(c).lbd != 1) continue;  // learnt: implied by the others
    clause.clear();
    bool soft = false;
    for (const Literal* p = engine.literals(c); *p != 0; ++p) {
      soft = soft || isTrigger[var(*p)];
      clause.push_back(*p);
    }
    if (!soft) local.addHard(clause.data(), clause.size());
  }
  for (const SoftClauseRecord& r : solver.softClauses) local.addSoft(r.literals.data(), r.literals.size(), r.weight);
  Model found;
  Cost foundCost = 0;
  const LocalSearch::Budget budget =
      local.budget(settings.localSearchFlips, settings.localSearchWork, settings.localSearchPatience,
                   settings.localSearchQuietWorkPerLiteral, settings.localSearchQuietWorkFloor);
  // Starting from the best model with its cost as the bound means that only a strictly cheaper
  // assignment counts as better.
  const bool better = local.run(bestModel, budget.flips, budget.patience, budget.quietWork, budget.maxWork,
                                upperBound, found, foundCost);
  localSearchWorkDone += local.work;
  if (!better) {
    progress("local search: no better model");
    return;
  }
  // The triggers follow their clauses: true exactly where a clause is violated.
  for (const SoftClauseRecord& r : solver.softClauses) {
    bool holds = false;
    for (const Literal l : r.literals) holds = holds || found[var(l)] == l;
    // Clauses with triggers were withheld from the search, so a trigger's value in its result need
    // not match its clause. A soft clause without literals counts as violated.
    if (r.trigger != 0) found[r.trigger] = holds ? negative(r.trigger) : positive(r.trigger);
  }
  solver.engines[solver.winner]->model = found;
  considerModel();
  progress("local search");
}

}  // namespace pelun
