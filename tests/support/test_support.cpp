/*
 * Builds CNF and WCNF instances from seeds and decides small ones by trying every assignment, so
 * engine answers can be checked against a plain search. Clauses stay signed integers until load
 * converts them and hands them to an engine; dumpClauses goes the other way and lists what an
 * engine holds. refutedByOwnEngine joins the two, loading one engine's dump into a new one and
 * solving there. A generator's output depends only on its arguments, since each call seeds its own
 * random source.
 */
#include "tests/support/test_support.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace pelun::test {

Literal toLiteral(int d) { return d < 0 ? negative(uint32_t(-d)) : positive(uint32_t(d)); }

Clause toClause(const DimacsClause& c) {
  Clause out;
  for (int d : c) out.push_back(toLiteral(d));
  return out;
}

// Redraws a variable already in the clause, so the k literals have distinct variables. k must not
// exceed `variables`, or the loop runs out of fresh ones and never ends.
static DimacsClause randomClause(std::mt19937_64& rng, uint32_t variables, uint32_t k) {
  DimacsClause c;
  std::uniform_int_distribution<uint32_t> pick(1, variables);
  while (c.size() < k) {
    int v = int(pick(rng));
    bool fresh = true;
    for (int x : c)
      if (std::abs(x) == v) fresh = false;
    if (!fresh) continue;
    c.push_back((rng() & 1) ? v : -v);
  }
  return c;
}

Cnf randomKSat(uint32_t variables, uint32_t clauses, uint32_t k, uint64_t seed) {
  std::mt19937_64 rng(seed);
  Cnf cnf;
  for (uint32_t i = 0; i < clauses; ++i) cnf.push_back(randomClause(rng, variables, k));
  return cnf;
}

// The assignment is drawn before the clauses, and a clause with no literal true under it is
// dropped and redrawn. With hidden[3] false, the literal -3 is enough to keep a clause. k must be
// at least 1, as an empty clause would never be kept.
Cnf plantedKSat(uint32_t variables, uint32_t clauses, uint32_t k, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<bool> hidden(variables + 1);
  for (uint32_t v = 1; v <= variables; ++v) hidden[v] = rng() & 1;
  Cnf cnf;
  while (cnf.size() < clauses) {
    DimacsClause c = randomClause(rng, variables, k);
    for (int x : c)
      if ((x > 0) == hidden[std::abs(x)]) {
        cnf.push_back(c);
        break;
      }
  }
  return cnf;
}

Cnf pigeonhole(uint32_t holes) {
  const uint32_t pigeons = holes + 1;
  // Numbers the pairs from 1, because 0 has no sign: with 3 holes, pigeon 1 in hole 2 is 1 * 3 + 2
  // + 1 = 6.
  auto p = [&](uint32_t i, uint32_t j) { return int(i * holes + j + 1); };
  Cnf cnf;
  for (uint32_t i = 0; i < pigeons; ++i) {
    DimacsClause c;
    for (uint32_t j = 0; j < holes; ++j) c.push_back(p(i, j));
    cnf.push_back(c);
  }
  for (uint32_t j = 0; j < holes; ++j)
    for (uint32_t a = 0; a < pigeons; ++a)
      for (uint32_t b = a + 1; b < pigeons; ++b) cnf.push_back({-p(a, j), -p(b, j)});
  return cnf;
}

uint32_t variableCount(const Cnf& cnf) {
  uint32_t n = 0;
  for (const auto& c : cnf)
    for (int x : c) n = std::max(n, uint32_t(std::abs(x)));
  return n;
}

// An entry of 0 or a variable beyond the model makes no literal true, so a partial model passes
// only if its assigned variables satisfy each clause.
bool satisfies(const Model& model, const Cnf& cnf) {
  for (const auto& c : cnf) {
    bool sat = false;
    for (int x : c) {
      uint32_t v = uint32_t(std::abs(x));
      if (v < model.size() && model[v] == toLiteral(x)) sat = true;
    }
    if (!sat) return false;
  }
  return true;
}

static bool clauseTrue(const DimacsClause& c, const std::vector<bool>& a) {
  for (int x : c)
    if (a[std::abs(x)] == (x > 0)) return true;
  return false;
}

std::optional<std::vector<bool>> bruteForceSat(const Cnf& cnf, uint32_t variables) {
  std::vector<bool> a(variables + 1);
  for (uint64_t bits = 0; bits < (uint64_t(1) << variables); ++bits) {
    // Bit v - 1 of the counter is variable v: bits = 5 sets 1 and 3 and clears 2. The shift in the
    // loop bound needs `variables` below 64.
    for (uint32_t v = 1; v <= variables; ++v) a[v] = (bits >> (v - 1)) & 1;
    bool all = true;
    for (const auto& c : cnf)
      if (!clauseTrue(c, a)) {
        all = false;
        break;
      }
    if (all) return a;
  }
  return std::nullopt;
}

std::string Wcnf::text(uint64_t top) const {
  std::string s = "p wcnf " + std::to_string(variables) + " " + std::to_string(hard.size() + soft.size()) + " " +
                  std::to_string(top) + "\n";
  auto line = [&](uint64_t w, const DimacsClause& c) {
    s += std::to_string(w);
    for (int x : c) {
      s += ' ';
      s += std::to_string(x);
    }
    s += " 0\n";
  };
  for (const auto& c : hard) line(top, c);
  for (const auto& c : soft) line(1, c);
  return s;
}

Wcnf randomWcnf(uint32_t variables, uint32_t hardClauses, uint32_t softClauses, uint64_t seed) {
  std::mt19937_64 rng(seed);
  Wcnf w;
  w.variables = variables;
  std::uniform_int_distribution<uint32_t> width(1, 3);
  // Hard clauses get 2 to 4 literals and soft ones 1 to 3, capped at `variables` so that
  // randomClause can finish.
  for (uint32_t i = 0; i < hardClauses; ++i) w.hard.push_back(randomClause(rng, variables, std::min(variables, 1 + width(rng))));
  for (uint32_t i = 0; i < softClauses; ++i) w.soft.push_back(randomClause(rng, variables, std::min(variables, width(rng))));
  return w;
}

uint32_t softCost(const Wcnf& w, const Model& model) {
  uint32_t violated = 0;
  for (const auto& c : w.soft)
    if (!satisfies(model, {c})) ++violated;
  return violated;
}

std::optional<uint32_t> bruteForceMaxSat(const Wcnf& w) {
  std::optional<uint32_t> best;
  std::vector<bool> a(w.variables + 1);
  for (uint64_t bits = 0; bits < (uint64_t(1) << w.variables); ++bits) {
    for (uint32_t v = 1; v <= w.variables; ++v) a[v] = (bits >> (v - 1)) & 1;
    bool hardOk = true;
    for (const auto& c : w.hard)
      if (!clauseTrue(c, a)) {
        hardOk = false;
        break;
      }
    if (!hardOk) continue;
    uint32_t cost = 0;
    for (const auto& c : w.soft)
      if (!clauseTrue(c, a)) ++cost;
    if (!best || cost < *best) best = cost;
  }
  return best;
}

bool load(SearchEngine& engine, const Cnf& cnf) {
  engine.setMaxVariable(std::max(engine.maxVariable, variableCount(cnf)));
  bool ok = true;
  for (const auto& c : cnf) {
    // addClause takes a modifiable reference, so it gets a converted copy and `cnf` stays as it
    // was.
    Clause clause = toClause(c);
    if (!engine.addClause(clause)) ok = false;
  }
  return ok;
}

std::string writeTempFile(const std::string& name, const std::string& contents) {
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir ? dir : "/tmp") + "/pelun_test_" + std::to_string(getpid()) + "_" + name;
  // The temporary stream closes at the end of this statement, so the contents are written out
  // before the caller gets the path. A repeated name in one process overwrites the earlier file.
  std::ofstream(path, std::ios::binary) << contents;
  return path;
}

}  // namespace pelun::test

namespace pelun::test {

std::vector<DimacsClause> dumpClauses(const SearchEngine& engine) {
  std::vector<DimacsClause> out;
  auto d = [](Literal l) { return int(dimacs(l)); };
  for (uint32_t i = 1; i < engine.trailSize; ++i)
    if (engine.level[var(engine.trail[i])] == 0) out.push_back({d(engine.trail[i])});
  for (Literal l = 2; l < engine.watches.size(); ++l)
    for (const Watch& w : engine.watches[l])
      if (w.isBinary() && l < w.blocker) out.push_back({d(l), d(w.blocker)});
  for (const ClauseRef c : engine.clauses) {
    DimacsClause clause;
    for (const uint32_t* p = engine.literals(c); *p != 0; ++p) clause.push_back(d(*p));
    out.push_back(clause);
  }
  for (auto& c : out) std::sort(c.begin(), c.end());
  std::sort(out.begin(), out.end());
  return out;
}

bool refutedByOwnEngine(const SearchEngine& engine, const std::vector<Literal>& assumptions) {
  SharedControl control(1);
  SearchEngine fresh(0, &control);
  // Set from the original engine because an assumption may use a variable that occurs in no dumped
  // clause.
  fresh.setMaxVariable(engine.maxVariable);
  // A contradiction during loading already refutes the clauses, whatever the assumptions.
  if (!load(fresh, dumpClauses(engine))) return true;
  return fresh.solve(assumptions) == kUnsatisfiable;
}

}  // namespace pelun::test
