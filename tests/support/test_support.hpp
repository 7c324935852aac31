// Helpers shared by the tests: instance generators and brute-force oracles.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/engine.hpp"

namespace pelun::test {

// Clauses in DIMACS form (signed ints, no terminating 0).
using DimacsClause = std::vector<int>;
using Cnf = std::vector<DimacsClause>;

Literal toLiteral(int dimacs);
Clause toClause(const DimacsClause& c);

Cnf randomKSat(uint32_t variables, uint32_t clauses, uint32_t k, uint64_t seed);
// Random clauses all satisfied by a hidden random assignment.
Cnf plantedKSat(uint32_t variables, uint32_t clauses, uint32_t k, uint64_t seed);
// n + 1 pigeons into n holes: unsatisfiable.
Cnf pigeonhole(uint32_t holes);
uint32_t variableCount(const Cnf& cnf);

// True when `model` (indexed by variable, entries 2v / 2v+1 / 0) gives every
// clause a true literal.
bool satisfies(const Model& model, const Cnf& cnf);
// Exhaustive search; nullopt = unsatisfiable. Only for small formulas.
std::optional<std::vector<bool>> bruteForceSat(const Cnf& cnf, uint32_t variables);

// A small weighted-CNF instance: hard and soft clauses in DIMACS form.
struct Wcnf {
  uint32_t variables = 0;
  Cnf hard;
  Cnf soft;
  std::string text(uint64_t topWeight = 100) const;  // DIMACS WCNF text
};
Wcnf randomWcnf(uint32_t variables, uint32_t hardClauses, uint32_t softClauses, uint64_t seed);
// Minimum number of violated soft clauses over all assignments satisfying
// the hard clauses; nullopt when the hard clauses are unsatisfiable.
std::optional<uint32_t> bruteForceMaxSat(const Wcnf& w);
// The number of soft clauses `model` violates.
uint32_t softCost(const Wcnf& w, const Model& model);

// Loads a CNF into an engine through the normalising addClause; false when
// the engine became unsatisfiable while loading.
bool load(SearchEngine& engine, const Cnf& cnf);

std::string writeTempFile(const std::string& name, const std::string& contents);

}  // namespace pelun::test

namespace pelun::test {

// Every clause engine 0 of `solver`-like engines holds, in DIMACS form with
// sorted literals, sorted: level-0 trail literals as units, binary clauses
// from the watch lists (once each) and the stored clauses.
std::vector<DimacsClause> dumpClauses(const SearchEngine& engine);

// The assumptions, with every clause `engine` holds (hard, soft, counters
// and what it learnt, all implied), refuted by an engine of its own.
bool refutedByOwnEngine(const SearchEngine& engine, const std::vector<Literal>& assumptions);

}  // namespace pelun::test
