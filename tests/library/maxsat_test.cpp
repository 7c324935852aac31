// The library's class against brute force and against fresh solves.
//
// A Problem records what a test told the solver, can replay it into a fresh
// object, and knows by enumeration the optimum under given assumptions.
// Every answer is checked three ways: the model satisfies the hard clauses
// and the assumptions, its cost as the Problem computes it is the cost the
// solver reports, and that cost is the brute-force optimum (or, on formulas
// too large to enumerate, the answer of a fresh object).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "library/pelun.hpp"
#include "maxsat/hitting_set_mip.hpp"

namespace {

using pelun::Cost;
using pelun::MaxSat;
using Clause = std::vector<int32_t>;

struct Problem {
  int32_t variables = 0;
  std::vector<Clause> hard;
  std::vector<std::pair<Clause, uint64_t>> soft;  // addSoft: paid when no literal is true
  std::map<int32_t, uint64_t> softLiterals;      // setSoftLiteral: paid when the literal is true

  // The operations, in order, to replay into a fresh object.
  struct Operation {
    enum Kind { Hard, Soft, SoftLiteral } kind;
    Clause clause;
    uint64_t weight;
  };
  std::vector<Operation> log;

  void addHard(MaxSat& s, const Clause& c) {
    s.addHard(c);
    hard.push_back(c);
    log.push_back({Operation::Hard, c, 0});
  }
  void addSoft(MaxSat& s, const Clause& c, uint64_t w) {
    s.addSoft(c, w);
    soft.push_back({c, w});
    log.push_back({Operation::Soft, c, w});
  }
  void setSoftLiteral(MaxSat& s, int32_t l, uint64_t w) {
    s.setSoftLiteral(l, w);
    softLiterals[l] = w;
    log.push_back({Operation::SoftLiteral, {l}, w});
  }
  MaxSat fresh() const {
    MaxSat s;
    for (const Operation& o : log) {
      if (o.kind == Operation::Hard) s.addHard(o.clause);
      if (o.kind == Operation::Soft) s.addSoft(o.clause, o.weight);
      if (o.kind == Operation::SoftLiteral) s.setSoftLiteral(o.clause[0], o.weight);
    }
    return s;
  }

  // value(v) is true when variable v is true.
  template <typename Value>
  static bool holds(const Clause& c, Value value) {
    for (int32_t l : c)
      if (value(std::abs(l)) == (l > 0)) return true;
    return false;
  }
  template <typename Value>
  bool satisfies(Value value, const Clause& assumptions) const {
    for (const Clause& c : hard)
      if (!holds(c, value)) return false;
    for (int32_t a : assumptions)
      if (value(std::abs(a)) != (a > 0)) return false;
    return true;
  }
  template <typename Value>
  Cost costOf(Value value) const {
    Cost cost = 0;
    for (const auto& [c, w] : soft)
      if (!holds(c, value)) cost += w;
    for (const auto& [l, w] : softLiterals)
      if (value(std::abs(l)) == (l > 0)) cost += w;
    return cost;
  }
  // The optimum under the assumptions; false when there is no model.
  bool bruteForce(const Clause& assumptions, Cost& best) const {
    bool found = false;
    for (uint32_t bits = 0; bits < (1u << variables); ++bits) {
      auto value = [bits](int32_t v) { return ((bits >> (v - 1)) & 1u) != 0; };
      if (!satisfies(value, assumptions)) continue;
      const Cost c = costOf(value);
      if (!found || c < best) best = c;
      found = true;
    }
    return found;
  }
};

// The model of `s` as a function (variables it never saw are false).
auto modelValue(const MaxSat& s) {
  const std::vector<int32_t> model = s.model();
  return [model](int32_t v) { return v <= int32_t(model.size()) && model[size_t(v) - 1] > 0; };
}

// Checks an answer that claims a model: it satisfies the hard clauses and
// the assumptions and has the cost the solver reports.
void checkModel(const Problem& p, const MaxSat& s, const Clause& assumptions, const std::string& where) {
  auto value = modelValue(s);
  EXPECT_TRUE(p.satisfies(value, assumptions)) << where;
  EXPECT_EQ(pelun::toString(p.costOf(value)), pelun::toString(s.cost())) << where;
  for (int32_t v = 1; v <= p.variables; ++v) {
    const int32_t seen = s.value(v);
    if (seen != 0) {
      EXPECT_EQ(seen, value(v) ? v : -v) << where;
    }
  }
}

// Solves with `s` and checks against brute force; returns the status.
MaxSat::Status solveAndCheck(const Problem& p, MaxSat& s, const Clause& assumptions, const std::string& where,
                             const MaxSat::Limits& limits = MaxSat::Limits()) {
  const MaxSat::Status status = s.solve(assumptions, limits);
  Cost best = 0;
  const bool satisfiable = p.bruteForce(assumptions, best);
  if (!satisfiable) {
    EXPECT_EQ(status, MaxSat::Status::Unsatisfiable) << where;
    return status;
  }
  EXPECT_EQ(status, MaxSat::Status::Optimum) << where;
  if (status != MaxSat::Status::Optimum) return status;
  checkModel(p, s, assumptions, where);
  EXPECT_EQ(pelun::toString(best), pelun::toString(s.cost())) << where;
  EXPECT_EQ(pelun::toString(best), pelun::toString(s.lowerBound())) << where;
  return status;
}

// How a test object chooses between its kept engine and one built afresh
// (factor < 0: the default).
struct RebuildMode {
  double factor;
  const char* name;
  void apply(MaxSat& s) const {
    if (factor >= 0) s.setRebuildFactor(factor);
  }
};
const RebuildMode kRebuildModes[] = {{-1, ""}, {0, " (built afresh)"}, {1e-9, " (kept engines cut short)"}};

// Weight tables: one weight for every soft clause (the unweighted problem),
// small weights, and weights near the top of 64 bits whose sums pass it.
enum class Weights { Equal, Small, Huge };

struct Generator {
  std::mt19937_64 random;
  Weights weights;
  int32_t variables;
  int hugeShift = 61;  // Huge weights are about 2^hugeShift

  int32_t literal() {
    const int32_t v = int32_t(random() % uint64_t(variables)) + 1;
    return random() % 2 ? v : -v;
  }
  Clause clause(size_t lo, size_t hi) {
    Clause c;
    const size_t length = lo + size_t(random() % (hi - lo + 1));
    for (size_t i = 0; i < length; ++i) c.push_back(literal());
    return c;
  }
  uint64_t weight() {
    switch (weights) {
      case Weights::Equal:
        return 7;
      case Weights::Small:
        return 1 + random() % 9;
      case Weights::Huge:
        return random() % 3 == 0 ? 1 + random() % 5 : (uint64_t(1) << hugeShift) + random() % 1000;
    }
    return 1;
  }
};

// Random weighted instances, solved once: every weight table, every kind of
// soft clause (units, longer clauses, empty ones, soft literals, a literal
// soft on both signs).
TEST(LibraryMaxSat, MatchesBruteForceOnRandomInstances) {
  for (Weights weights : {Weights::Equal, Weights::Small, Weights::Huge}) {
    for (uint64_t seed = 0; seed < 60; ++seed) {
      Generator g{std::mt19937_64(seed * 7919 + uint64_t(weights)), weights, 1 + int32_t(seed % 9)};
      Problem p;
      p.variables = g.variables;
      MaxSat s;
      const size_t hard = g.random() % size_t(2 * g.variables + 1);
      for (size_t i = 0; i < hard; ++i) p.addHard(s, g.clause(1, 3));
      const size_t soft = 1 + g.random() % size_t(2 * g.variables);
      for (size_t i = 0; i < soft; ++i) {
        const uint64_t kind = g.random() % 10;
        if (kind < 5) p.addSoft(s, g.clause(1, 1), g.weight());
        else if (kind < 8) p.addSoft(s, g.clause(2, 3), g.weight());
        else if (kind < 9 && weights != Weights::Equal) p.setSoftLiteral(s, g.literal(), g.weight());
        else if (seed % 5 == 0) p.addSoft(s, {}, g.weight());
      }
      // A fixed number of variables: the brute force covers all of them.
      for (int32_t v = 1; v <= g.variables; ++v) p.addHard(s, {v, -v});
      const std::string where = "weights " + std::to_string(int(weights)) + " seed " + std::to_string(seed);
      // Every other instance with the program's whole search, as a final
      // call, after which the object refuses changes.
      MaxSat::Limits limits;
      limits.final = seed % 2 == 1;
      const Clause assumptions = seed % 3 == 0 ? Clause{g.literal()} : Clause{};
      if (weights == Weights::Huge && !assumptions.empty()) continue;
      solveAndCheck(p, s, assumptions, where, limits);
      if (limits.final) {
        EXPECT_THROW(s.addHard({1}), std::logic_error) << where;
        EXPECT_THROW(s.solve(), std::logic_error) << where;
      }
    }
  }
}

// One object through a sequence of additions, weight changes and assumed
// literals: every answer is the brute-force optimum and the answer of a
// fresh object given everything at once. Three ways: with the default
// choice between the kept engine and one built afresh; with an engine
// built afresh before every call after a search that added variables
// (renumbered, with what the old one had fixed); and with every call on a
// kept engine cut short at once and finished in one built afresh.
TEST(LibraryMaxSat, IncrementalSequencesEqualFreshSolves) {
  for (const RebuildMode mode : kRebuildModes) {
    for (Weights weights : {Weights::Equal, Weights::Small, Weights::Huge}) {
      uint64_t rebuilds = 0;
      for (uint64_t seed = 0; seed < 25; ++seed) {
        // Huge weights small enough that assumptions can outweigh them all.
        Generator g{std::mt19937_64(seed * 104729 + uint64_t(weights)), weights, 4 + int32_t(seed % 6), 56};
        Problem p;
        p.variables = g.variables;
        MaxSat s;
        mode.apply(s);
        for (int32_t v = 1; v <= g.variables; ++v) p.addHard(s, {v, -v});
        for (int i = 0; i < g.variables; ++i) p.addSoft(s, g.clause(1, 2), g.weight());
        for (int step = 0; step < 14; ++step) {
          const uint64_t kind = g.random() % 6;
          if (kind == 0 || kind == 1) p.addHard(s, g.clause(1, 3));
          if (kind == 2) p.addSoft(s, g.clause(1, 3), g.weight());
          if (kind == 3 && weights != Weights::Equal)
            p.setSoftLiteral(s, g.literal(), g.random() % 4 == 0 ? 0 : g.weight());
          Clause assumptions;
          if (kind >= 4)
            for (uint64_t i = 0; i <= g.random() % 3; ++i) assumptions.push_back(g.literal());
          // Half of the assumptions go through assume(), half through solve().
          Clause viaSolve;
          for (size_t i = 0; i < assumptions.size(); ++i) {
            if (i % 2 == 0) s.assume(assumptions[i]);
            else viaSolve.push_back(assumptions[i]);
          }
          const std::string where = "weights " + std::to_string(int(weights)) + " seed " + std::to_string(seed) +
                                    " step " + std::to_string(step) + mode.name;
          const MaxSat::Status status = s.solve(viaSolve);
          MaxSat fresh = p.fresh();
          const MaxSat::Status freshStatus = solveAndCheck(p, fresh, assumptions, where + " (fresh)");
          ASSERT_EQ(status, freshStatus) << where;
          if (status == MaxSat::Status::Optimum) {
            checkModel(p, s, assumptions, where);
            EXPECT_EQ(pelun::toString(fresh.cost()), pelun::toString(s.cost())) << where;
            EXPECT_EQ(pelun::toString(fresh.cost()), pelun::toString(s.lowerBound())) << where;
            // What the earlier calls' cores gave never passes the optimum.
            EXPECT_LE(s.startingLowerBound(), s.cost()) << where;
          }
          if (status == MaxSat::Status::Unsatisfiable && assumptions.empty()) break;
        }
        rebuilds += s.rebuilds();
      }
      if (mode.factor == 0) {
        EXPECT_GT(rebuilds, 25u) << "weights " << int(weights);
      }
    }
  }
}

// A later call takes the earlier calls' cores again before it searches for
// any: after one more hard clause, the call starts from the last optimum
// (all the cores still map), on the kept engine (whose counters it reuses)
// and on one built afresh (which builds them anew); and, with a kept
// engine cut short and the call finished afresh, from at least that.
// Weighted and unweighted random formulas, the answers against brute force.
TEST(LibraryMaxSat, ALaterCallStartsFromTheEarlierLowerBound) {
  const RebuildMode modes[] = {{1e9, " (kept)"}, {0, " (built afresh)"}, {1e-9, " (kept engines cut short)"}};
  for (const RebuildMode mode : modes) {
    for (Weights weights : {Weights::Equal, Weights::Small}) {
      uint64_t checked = 0;
      for (uint64_t seed = 0; seed < 30; ++seed) {
        Generator g{std::mt19937_64(seed * 31337 + uint64_t(weights)), weights, 6 + int32_t(seed % 5)};
        Problem p;
        p.variables = g.variables;
        MaxSat s;
        mode.apply(s);
        for (int32_t v = 1; v <= g.variables; ++v) p.addHard(s, {v, -v});
        for (int i = 0; i < g.variables; ++i) p.addHard(s, g.clause(2, 3));
        for (int i = 0; i < 2 * g.variables; ++i) p.addSoft(s, g.clause(1, 2), g.weight());
        for (int call = 0; call < 6; ++call) {
          const std::string where = "weights " + std::to_string(int(weights)) + " seed " + std::to_string(seed) +
                                    " call " + std::to_string(call) + mode.name;
          const Cost before = s.cost();
          const bool hadOptimum = s.status() == MaxSat::Status::Optimum;
          if (solveAndCheck(p, s, {}, where) != MaxSat::Status::Optimum) break;
          if (hadOptimum && before > 0) {
            if (mode.factor == 1e-9) {
              EXPECT_GE(s.startingLowerBound(), before) << where;
            } else {
              EXPECT_EQ(pelun::toString(s.startingLowerBound()), pelun::toString(before)) << where;
            }
            ++checked;
          }
          p.addHard(s, g.clause(1, 3));
        }
      }
      EXPECT_GT(checked, 40u) << mode.name;
    }
  }
}

// Formulas too large to enumerate, as an application uses the library: each
// call forbids the previous optimum's model on the first variables. The
// kept object and a fresh one agree at every call, also when the kept
// engine is built afresh before every call.
TEST(LibraryMaxSat, BlockingSequenceOnLargerFormulasEqualsFreshSolves) {
  for (const RebuildMode mode : kRebuildModes) {
    for (uint64_t seed = 0; seed < 3; ++seed) {
      Generator g{std::mt19937_64(seed + 99), seed == 1 ? Weights::Equal : Weights::Small, 40};
      Problem p;
      p.variables = g.variables;
      MaxSat s;
      mode.apply(s);
      for (int i = 0; i < 120; ++i) p.addHard(s, g.clause(3, 3));
      for (int32_t v = 1; v <= g.variables; ++v) p.addSoft(s, {v % 3 == 0 ? v : -v}, g.weight());
      for (int call = 0; call < 8; ++call) {
        const std::string where =
            "seed " + std::to_string(seed) + " call " + std::to_string(call) + mode.name;
        // Limits that a call finished in a fresh engine must carry over.
        MaxSat::Limits limits;
        limits.seconds = 1000;
        limits.conflicts = 100000000;
        const MaxSat::Status status = s.solve(limits);
        MaxSat fresh = p.fresh();
        ASSERT_EQ(status, fresh.solve()) << where;
        if (status != MaxSat::Status::Optimum) break;
        checkModel(p, s, {}, where);
        EXPECT_EQ(pelun::toString(fresh.cost()), pelun::toString(s.cost())) << where;
        Clause block;
        for (int32_t v = 1; v <= 12; ++v) block.push_back(-s.value(v));
        p.addHard(s, block);
      }
      if (mode.factor >= 0) {
        EXPECT_GT(s.rebuilds(), 0u) << "seed " << seed << mode.name;
      }
    }
  }
}

// A WCNF file read by fromFile is the same problem as its clauses given one
// by one, and its variables keep their numbers, also in an engine built
// afresh from what was read.
TEST(LibraryMaxSat, FromFileReadsTheFileItsVariablesIncluded) {
  uint64_t rebuilds = 0;
  for (uint64_t seed = 0; seed < 20; ++seed) {
    Generator g{std::mt19937_64(seed + 7), Weights::Small, 1 + int32_t(seed % 8)};
    Problem p;
    p.variables = g.variables;
    MaxSat api;
    std::string text;
    for (int i = 0; i < g.variables + 2; ++i) {
      const Clause c = g.clause(1, 3);
      p.addHard(api, c);
      text += "h";
      for (int32_t l : c) text += ' ' + std::to_string(l);
      text += " 0\n";
    }
    for (int i = 0; i < g.variables + 1; ++i) {
      const Clause c = g.clause(1, 2);
      const uint64_t w = g.weight();
      p.addSoft(api, c, w);
      text += std::to_string(w);
      for (int32_t l : c) text += ' ' + std::to_string(l);
      text += " 0\n";
    }
    const std::string path = testing::TempDir() + "library_from_file_" + std::to_string(seed) + ".wcnf";
    std::ofstream(path) << text;
    MaxSat s = MaxSat::fromFile(path);
    std::remove(path.c_str());
    const std::string where = "seed " + std::to_string(seed);
    solveAndCheck(p, s, {}, where);
    // Later clauses on the file's variables and on new ones.
    p.addHard(s, {1, 2 % g.variables + 1});
    p.addSoft(s, {-1}, 3);
    solveAndCheck(p, s, {}, where + " after additions");
    s.setRebuildFactor(0);
    p.addHard(s, {-(2 % g.variables + 1), g.literal()});
    p.addSoft(s, {g.literal(), g.literal()}, 2);
    solveAndCheck(p, s, {}, where + " rebuilt");
    solveAndCheck(p, s, {g.literal()}, where + " rebuilt, under an assumption");
    rebuilds += s.rebuilds();
  }
  EXPECT_GT(rebuilds, 5u);
}

// The caller's mistakes throw and leave the object as it was.
TEST(LibraryMaxSat, ErrorsThrowAndLeaveTheObjectUsable) {
  Problem p;
  p.variables = 2;
  MaxSat s;
  p.addHard(s, {1, 2});
  p.addSoft(s, {-1}, 2);
  p.addSoft(s, {-2}, 3);
  EXPECT_THROW(s.addHard({1, 0}), std::invalid_argument);
  EXPECT_THROW(s.addSoft({0}, 1), std::invalid_argument);
  EXPECT_THROW(s.setRebuildFactor(-1), std::invalid_argument);
  EXPECT_THROW(s.addSoft({1}, 0), std::invalid_argument);
  EXPECT_THROW(s.assume(0), std::invalid_argument);
  EXPECT_THROW(s.setSoftLiteral(0, 4), std::invalid_argument);
  EXPECT_THROW(s.addHard({INT32_MIN}), std::invalid_argument);
  EXPECT_THROW(s.solve({0}), std::invalid_argument);
  EXPECT_THROW(MaxSat::fromFile("/nonexistent/pelun.wcnf"), std::runtime_error);
  solveAndCheck(p, s, {}, "after errors");
  // Soft weights near 2^64 on one literal: their sum does not fit.
  s.addSoft({-1}, uint64_t(1) << 63);
  EXPECT_THROW(s.addSoft({-1}, uint64_t(1) << 63), std::overflow_error);
  // Assumptions need the weights to add up to less than 2^63.
  EXPECT_THROW(s.solve({1}), std::overflow_error);
  EXPECT_EQ(s.solve(), MaxSat::Status::Optimum);
  EXPECT_EQ(s.value(1), -1);
}

// Weighted set cover, 200 elements in 1,000 sets of four (each element in
// at least two), weights up to 10^6: the cores alone stay far below the
// optimum for well over 100,000 conflicts, a 0-1 program solver proves it at
// once. A final call takes turns with the hitting-set search as the program
// does, after an earlier call has left cores and counters in the engine and
// with an assumption (which the call weighs as a heavy soft literal); its
// optimum is the 0-1 program's, solved whole.
TEST(LibraryMaxSat, AFinalCallTakesTurnsWithTheHittingSetSearch) {
  constexpr int32_t elements = 200, sets = 1000, perSet = 4;
  std::mt19937_64 rng(20270104);
  std::vector<std::vector<int32_t>> covering(elements);  // the sets (0-based) of each element
  for (int32_t set = 0; set < sets; ++set) {
    std::vector<int32_t> chosen;
    while (chosen.size() < size_t(perSet)) {
      const int32_t e = int32_t(rng() % elements);
      if (std::find(chosen.begin(), chosen.end(), e) == chosen.end()) chosen.push_back(e);
    }
    for (int32_t e : chosen) covering[size_t(e)].push_back(set);
  }
  for (auto& c : covering)
    while (c.size() < 2) {
      const int32_t set = int32_t(rng() % sets);
      if (std::find(c.begin(), c.end(), set) == c.end()) c.push_back(set);
    }
  std::vector<uint64_t> weight(sets);
  for (uint64_t& w : weight) w = 1 + rng() % 1000000;
  // Set 0 of element 0 is assumed out of the cover.
  const int32_t assumedOut = covering[0][0];

  Problem p;
  p.variables = sets;
  MaxSat s;
  for (const auto& c : covering) {
    Clause clause;
    for (int32_t set : c) clause.push_back(set + 1);
    p.addHard(s, clause);
  }
  for (int32_t set = 0; set < sets; ++set) p.addSoft(s, {-(set + 1)}, weight[size_t(set)]);
  MaxSat::Limits limits;
  limits.conflicts = 2000;
  const MaxSat::Status first = s.solve({assumedOut + 1}, limits);
  EXPECT_TRUE(first == MaxSat::Status::Satisfiable || first == MaxSat::Status::Optimum);

  limits.conflicts = 100000;
  limits.final = true;
  ASSERT_EQ(s.solve({-(assumedOut + 1)}, limits), MaxSat::Status::Optimum);
  checkModel(p, s, {-(assumedOut + 1)}, "final call");

  pelun::HittingSetMip program;
  for (uint64_t w : weight) program.addColumn(double(w));
  for (const auto& c : covering) {
    std::vector<pelun::MipTerm> row;
    for (int32_t set : c) row.push_back({uint32_t(set), false});
    program.addRow(row);
  }
  program.fixColumn(uint32_t(assumedOut), false);
  const pelun::HittingSetMip::Result whole = program.solve(1e18, 0, nullptr);
  ASSERT_EQ(whole.status, pelun::HittingSetMip::Status::Optimal);
  uint64_t optimum = 0;
  for (int32_t set = 0; set < sets; ++set)
    if (whole.solution[size_t(set)]) optimum += weight[size_t(set)];
  EXPECT_EQ(pelun::toString(Cost(optimum)), pelun::toString(s.cost()));
  EXPECT_EQ(pelun::toString(s.lowerBound()), pelun::toString(s.cost()));
}

// A search stopped by its callback answers without a proven optimum, and
// the object then solves to the same answer as a fresh one. The hard
// clauses put 9 pigeons into 8 holes, which takes the engine far longer
// than the callback lets it run (9 into 8 took a fast machine 0.3 s in
// all, so that the third call below, helped by what the first two had
// learnt, finished within its 0.2 s; 11 into 10 takes minutes).
TEST(LibraryMaxSat, TerminateStopsTheSearchAndTheObjectStaysUsable) {
  const int32_t pigeons = 11, holes = 10;
  auto x = [&](int32_t p, int32_t h) { return p * holes + h + 1; };
  MaxSat s;
  for (int32_t p = 0; p < pigeons; ++p) {
    Clause some;
    for (int32_t h = 0; h < holes; ++h) some.push_back(x(p, h));
    s.addHard(some);
  }
  for (int32_t h = 0; h < holes; ++h)
    for (int32_t p = 0; p < pigeons; ++p)
      for (int32_t q = p + 1; q < pigeons; ++q) s.addHard({-x(p, h), -x(q, h)});
  for (int32_t v = 1; v <= pigeons * holes; ++v) s.addSoft({-v}, 1 + uint64_t(v % 3));
  MaxSat::Limits limits;
  limits.terminate = [] { return true; };
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(s.solve(limits), MaxSat::Status::Interrupted);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 30.0);
  limits = {};
  limits.conflicts = 300;
  EXPECT_EQ(s.solve(limits), MaxSat::Status::Interrupted);
  limits = {};
  limits.seconds = 0.2;
  EXPECT_EQ(s.solve(limits), MaxSat::Status::Interrupted);

  // A satisfiable formula: 8 pigeons into 8 holes. Stopped at once, then to
  // the end.
  const int32_t few = 8;
  auto y = [&](int32_t q, int32_t h) { return q * few + h + 1; };
  MaxSat t;
  Problem p;
  p.variables = few * few;
  for (int32_t q = 0; q < few; ++q) {
    Clause some;
    for (int32_t h = 0; h < few; ++h) some.push_back(y(q, h));
    p.addHard(t, some);
  }
  for (int32_t h = 0; h < few; ++h)
    for (int32_t q = 0; q < few; ++q)
      for (int32_t r = q + 1; r < few; ++r) p.addHard(t, {-y(q, h), -y(r, h)});
  for (int32_t v = 1; v <= p.variables; ++v) p.addSoft(t, {-v}, 1 + uint64_t(v % 5));
  limits = {};
  limits.terminate = [] { return true; };
  const MaxSat::Status stopped = t.solve(limits);
  EXPECT_NE(stopped, MaxSat::Status::Unsatisfiable);
  const Cost stoppedCost = t.cost(), stoppedBound = t.lowerBound();
  if (stopped == MaxSat::Status::Satisfiable || stopped == MaxSat::Status::Optimum) checkModel(p, t, {}, "stopped");
  ASSERT_EQ(t.solve(), MaxSat::Status::Optimum);
  checkModel(p, t, {}, "after the stop");
  MaxSat fresh = p.fresh();
  ASSERT_EQ(fresh.solve(), MaxSat::Status::Optimum);
  EXPECT_EQ(pelun::toString(fresh.cost()), pelun::toString(t.cost()));
  // What the stopped call claimed brackets the optimum.
  if (stopped == MaxSat::Status::Satisfiable) {
    EXPECT_LE(stoppedBound, t.cost());
    EXPECT_GE(stoppedCost, t.cost());
  }
}

}  // namespace
