// The Simplifier's results on a fixed table of instances, recorded once and
// compared on every run. Changes that only make the Simplifier faster must
// leave every unit, equivalence, elimination and message exactly as it was,
// which the smaller tests cannot see on formulas this large: the random table
// at sizes up to a few hundred variables, and MaxSAT instances with the
// sorting network built over their soft clauses, as the programs build it.
//
// For each instance the record holds the eleven statistics after the calls
// (readable, so a mismatch says which technique moved) and a digest of
// everything the calls left behind: the Simplifier's printed lines, the
// resulting clause set, the trail in order, the eliminated variables, the
// substitution and elimination records.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>

#include "input/wcnf_reader.hpp"
#include "maxsat/maxsat_driver.hpp"
#include "tests/simplifier/random_table.hpp"
#include "tests/simplifier/rig.hpp"

namespace pelun::test {
namespace {

struct Recorded {
  const char* name;
  const char* statistics;
  uint64_t digest;
};

// clang-format off
const Recorded kRecorded[] = {
#include "tests/simplifier/recorded_results.inc"
};
// clang-format on

class Digest {
 public:
  void add(const std::string& text) {
    for (unsigned char c : text) {
      value ^= c;
      value *= 0x100000001b3ull;
    }
    value ^= 0xff;
    value *= 0x100000001b3ull;
  }
  uint64_t value = 0xcbf29ce484222325ull;
};

std::string statisticsOf(const Simplifier& s) {
  std::ostringstream out;
  out << "bc " << s.binaryConstants << " be " << s.binaryEquivalences << " uc " << s.uplaConstants << " ue "
      << s.uplaEquivalences << " lh " << s.lhbrClauses << " ve " << s.variableEliminations << " ml "
      << s.monotoneLiterals << " dc " << s.dontCareLiterals << " sc " << s.subsumedClauses << " ss "
      << s.selfSubsumedLiterals << " up " << s.unitPropagations;
  return out.str();
}

// Everything the calls left behind, with `printed` the captured output.
// Stored clauses are listed with their kind (problem or learnt), since
// subsumption may turn a learnt subsumer into a problem clause.
uint64_t digestOf(const Simplifier& s, const std::string& printed) {
  const SearchEngine& e = s.engine;
  Digest d;
  d.add(printed);
  std::ostringstream out;
  out << "result " << int(e.unsatisfiable) << "\n";
  if (!e.unsatisfiable) {
    std::vector<std::string> lines;
    for (Literal l = 2; l < e.watches.size(); ++l)
      for (const Watch& w : e.watches[l])
        if (w.isBinary() && l < w.blocker)
          lines.push_back(std::to_string(dimacs(l)) + ' ' + std::to_string(dimacs(w.blocker)));
    for (const ClauseRef ref : e.clauses) {
      const ClauseRecord& c = e.record(ref);
      std::vector<int> literals;
      for (const uint32_t* p = c.literals(); *p != 0; ++p) literals.push_back(int(dimacs(*p)));
      std::sort(literals.begin(), literals.end());
      std::ostringstream line;
      line << (c.lbd == 1 ? 'p' : 'l');
      for (int l : literals) line << ' ' << l;
      lines.push_back(line.str());
    }
    std::sort(lines.begin(), lines.end());
    for (const std::string& line : lines) out << line << "\n";
  }
  out << "trail";
  for (uint32_t i = 1; i < e.trailSize; ++i) out << ' ' << dimacs(e.trail[i]);
  out << "\neliminated";
  for (uint32_t v = 1; v <= e.maxVariable; ++v)
    if (e.eliminated[v]) out << ' ' << v;
  out << "\nequivalents";
  for (uint32_t v = 1; v < s.equivalents.size(); ++v)
    for (Literal l : s.equivalents[v]) out << ' ' << v << ':' << dimacs(l);
  out << "\nstack";
  for (uint32_t w : s.eliminationStack) out << ' ' << w;
  d.add(out.str());
  return d.value;
}

// Turns about a third of the stored clauses into learnt clauses of assorted
// quality, as a search would have left them: learnt clauses take part in
// subsumption on both sides, and elimination ignores them.
void markSomeLearnt(SearchEngine& e, uint64_t seed) {
  std::mt19937_64 rng(seed);
  for (const ClauseRef c : e.clauses)
    if (rng() % 3 == 0) e.record(c).lbd = 2 + uint32_t(rng() % 5);
}

struct Outcome {
  std::string statistics;
  uint64_t digest = 0;
};

// --- the random table: preprocessing, then one full inprocessing call ---

Outcome simplifyCnf(Kind kind, uint32_t n, uint64_t seed, bool everything, bool learnt) {
  Cnf cnf = instance(kind, n, seed);
  // At these sizes the unit clauses of the mixed kind would make almost
  // every instance contradictory while it is loaded.
  std::erase_if(cnf, [](const DimacsClause& c) { return c.size() == 1; });
  Rig r(cnf, n);
  if (everything) {
    switchEverythingOn(r.simp);
  } else {
    // The second program's settings.
    r.simp.settings.usePreprocessing = r.simp.settings.useInprocessing = 1;
    r.simp.settings.useVariableElimination = r.simp.settings.useLhbr = 0;
  }
  std::mt19937_64 rng(seed);
  for (uint32_t v = 1; v <= n; ++v)
    if (rng() % 5 == 0) r.simp.dontTouch[v] = 1;
  if (learnt) markSomeLearnt(r.engine, seed);
  r.simp.settings.verbosity = 2;
  testing::internal::CaptureStdout();
  if (r.ok && r.simp.preprocess() == 0) r.simp.inprocess(true);
  const std::string printed = testing::internal::GetCapturedStdout();
  return {statisticsOf(r.simp), digestOf(r.simp, printed)};
}

// Random binary and ternary clauses with supersets of some of them, and
// clauses that a binary clause strengthens once substitution has rewritten
// them: food for subsumption and self-subsumption.
Cnf supersets(uint32_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  Cnf cnf;
  for (uint32_t i = 0; i < n / 4; ++i) cnf.push_back(randomClause(rng, n, 2));
  for (uint32_t i = 0; i < n; ++i) cnf.push_back(randomClause(rng, n, 3));
  for (uint32_t i = 0; i < n / 8; ++i) {
    const int a = int(1 + rng() % n), b = int(1 + rng() % n);
    if (a == b) continue;
    cnf.push_back({a, -b});
    cnf.push_back({-a, b});
    // Rewritten when a or b is substituted, these become strengthened by
    // the binary clause (p v q).
    const DimacsClause pq = randomClause(rng, n, 2);
    cnf.push_back(pq);
    for (int e : {a, b})
      if (std::abs(pq[0]) != e && std::abs(pq[1]) != e) cnf.push_back({pq[0], -pq[1], e});
  }
  const size_t base = cnf.size();
  for (uint32_t i = 0; i < n; ++i) {
    DimacsClause c = cnf[rng() % base];
    const uint32_t extra = 1 + uint32_t(rng() % 2);
    for (uint32_t k = 0; k < extra; ++k) {
      const int v = int(1 + rng() % n);
      if (std::find(c.begin(), c.end(), v) == c.end() && std::find(c.begin(), c.end(), -v) == c.end())
        c.push_back((rng() & 1) ? v : -v);
    }
    if (c.size() == 2 && (rng() & 1)) c[1] = -c[1];
    cnf.push_back(c);
  }
  return cnf;
}

Outcome simplifySupersets(uint32_t n, uint64_t seed, bool everything, bool learnt) {
  Rig r(supersets(n, seed), n);
  if (learnt) markSomeLearnt(r.engine, seed);
  if (everything) {
    switchEverythingOn(r.simp);
  } else {
    r.simp.settings.usePreprocessing = r.simp.settings.useInprocessing = 1;
    r.simp.settings.useVariableElimination = r.simp.settings.useLhbr = 0;
  }
  r.simp.settings.verbosity = 2;
  testing::internal::CaptureStdout();
  if (r.ok && r.simp.preprocess() == 0) r.simp.inprocess(true);
  const std::string printed = testing::internal::GetCapturedStdout();
  return {statisticsOf(r.simp), digestOf(r.simp, printed)};
}

// --- MaxSAT instances with their sorting network ---

// Events get one of `slots` slots and one of two suitable rooms (exactly one
// each); conflicting events and events in the same room never share a slot;
// soft clauses forbid unwanted slots and back-to-back events of a teacher.
Wcnf timetabling(uint32_t events, uint32_t slots, uint32_t rooms, uint64_t seed) {
  std::mt19937_64 rng(seed);
  Wcnf w;
  auto slot = [&](uint32_t e, uint32_t t) { return int(e * slots + t + 1); };
  auto room = [&](uint32_t e, uint32_t r) { return int(events * slots + e * rooms + r + 1); };
  w.variables = events * (slots + rooms);
  auto exactlyOne = [&](const DimacsClause& c) {
    w.hard.push_back(c);
    for (size_t i = 0; i < c.size(); ++i)
      for (size_t j = i + 1; j < c.size(); ++j) w.hard.push_back({-c[i], -c[j]});
  };
  std::vector<std::vector<uint32_t>> suitable(events);
  for (uint32_t e = 0; e < events; ++e) {
    const uint32_t a = uint32_t(rng() % rooms), b = (a + 1 + uint32_t(rng() % (rooms - 1))) % rooms;
    suitable[e] = {std::min(a, b), std::max(a, b)};
    DimacsClause slotChoice, roomChoice;
    for (uint32_t t = 0; t < slots; ++t) slotChoice.push_back(slot(e, t));
    for (uint32_t r : suitable[e]) roomChoice.push_back(room(e, r));
    exactlyOne(slotChoice);
    exactlyOne(roomChoice);
    for (uint32_t r = 0; r < rooms; ++r)
      if (r != a && r != b) w.hard.push_back({-room(e, r)});
  }
  for (uint32_t a = 0; a < events; ++a) {
    for (uint32_t b = a + 1; b < events; ++b) {
      if (rng() % 100 < 15) {
        for (uint32_t t = 0; t < slots; ++t) w.hard.push_back({-slot(a, t), -slot(b, t)});
        continue;
      }
      for (uint32_t r : suitable[a])
        if (std::find(suitable[b].begin(), suitable[b].end(), r) != suitable[b].end())
          for (uint32_t t = 0; t < slots; ++t) w.hard.push_back({-slot(a, t), -slot(b, t), -room(a, r), -room(b, r)});
    }
  }
  for (uint32_t e = 0; e < events; ++e)
    for (uint32_t t = 0; t < slots; ++t)
      if (rng() % 100 < 30) w.soft.push_back({-slot(e, t)});
  for (uint32_t a = 0; a + 1 < events; a += 2)
    for (uint32_t t = 0; t + 1 < slots; ++t) w.soft.push_back({-slot(a, t), -slot(a + 1, t + 1)});
  return w;
}

// Minimum set cover: every element is covered by one of its `perElement`
// sets, some pairs of sets exclude each other, every chosen set costs one.
Wcnf covering(uint32_t elements, uint32_t sets, uint32_t perElement, uint64_t seed) {
  std::mt19937_64 rng(seed);
  Wcnf w;
  w.variables = sets;
  for (uint32_t i = 0; i < elements; ++i) w.hard.push_back(randomClause(rng, sets, perElement));
  for (auto& c : w.hard)
    for (int& l : c) l = std::abs(l);
  for (uint32_t i = 0; i < sets / 4; ++i) {
    DimacsClause c = randomClause(rng, sets, 2);
    w.hard.push_back({-std::abs(c[0]), -std::abs(c[1])});
  }
  for (uint32_t s = 1; s <= sets; ++s) w.soft.push_back({-int(s)});
  return w;
}

// Reads the instance as the programs do, builds the network and
// preprocesses (the driver stops there for a mode it does not know), then
// runs one full inprocessing call.
Outcome simplifyWcnf(const Wcnf& w, const std::string& name, bool everything, bool learnt) {
  const std::string path = writeTempFile("recorded_" + name + ".wcnf", w.text(uint64_t(w.soft.size()) + 1));
  PortfolioSolver solver(1);
  // pelun_seq1's engine; the Simplifier of pelun_seq2, and with `everything`
  // also variable elimination and hyper-binary resolution.
  Settings settings = profileSettings(Profile::Seq1);
  settings.simplifier.useLhbr = everything;
  settings.simplifier.useVariableElimination = everything;
  settings.simplifier.usePreprocessing = 1;
  settings.simplifier.useInprocessing = 1;
  settings.simplifier.verbosity = 2;
  solver.configure(settings);
  uint32_t variables = 0;
  std::vector<uint32_t> triggers;
  ReadDiagnostics diagnostics;
  testing::internal::CaptureStdout();
  const bool read = readWcnf(path, variables, triggers, solver, InputFormat::Wcnf, diagnostics);
  if (read) {
    if (learnt) markSomeLearnt(*solver.engines[0], w.variables);
    uint32_t optimum = 0;
    const SearchMode unknownMode = SearchMode(uint32_t(SearchMode::CoreBoosted) + 1);
    MaxSatDriver(solver, triggers, optimum, unknownMode, 0);
    if (!solver.engines[0]->unsatisfiable) solver.inprocess(true);
  }
  const std::string printed = testing::internal::GetCapturedStdout();
  std::remove(path.c_str());
  EXPECT_TRUE(read) << name;
  return {statisticsOf(*solver.simplifiers[0]), digestOf(*solver.simplifiers[0], printed)};
}

// The second half of each family starts with a third of its clauses learnt.
std::vector<std::pair<std::string, Outcome>> runTable() {
  std::vector<std::pair<std::string, Outcome>> out;
  auto label = [](bool everything, bool learnt) {
    return std::string(everything ? " all" : " seq2") + (learnt ? " learnt" : "");
  };
  const uint32_t sizes[] = {40, 90, 200};
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    const Kind kind = Kind(seed % kKinds);
    const bool learnt = seed > 6;
    for (uint32_t n : sizes) {
      for (bool everything : {false, true}) {
        const std::string name = "cnf kind " + std::to_string(kind) + " n " + std::to_string(n) + " seed " +
                                 std::to_string(seed) + label(everything, learnt);
        out.emplace_back(name, simplifyCnf(kind, n, seed * 7907 + n, everything, learnt));
      }
    }
  }
  for (bool learnt : {false, true}) {
    for (uint64_t seed = 1; seed <= 6; ++seed) {
      for (bool everything : {false, true}) {
        const uint32_t n = 30 + 30 * uint32_t(seed);
        out.emplace_back(
            "supersets n " + std::to_string(n) + " seed " + std::to_string(seed) + label(everything, learnt),
            simplifySupersets(n, seed, everything, learnt));
      }
    }
  }
  for (uint64_t seed = 1; seed <= 4; ++seed) {
    const bool learnt = seed > 2;
    for (bool everything : {false, true}) {
      const std::string suffix = " seed " + std::to_string(seed) + label(everything, learnt);
      const uint32_t events = 8 + 2 * uint32_t(seed);
      out.emplace_back("timetabling" + suffix,
                       simplifyWcnf(timetabling(events, 6, 3, seed), "tt" + std::to_string(seed), everything, learnt));
      out.emplace_back("covering" + suffix,
                       simplifyWcnf(covering(40 + 20 * uint32_t(seed), 30 + 10 * uint32_t(seed), 3, seed),
                                    "cover" + std::to_string(seed), everything, learnt));
      const uint32_t n = 20 + 10 * uint32_t(seed);
      out.emplace_back("random" + suffix, simplifyWcnf(randomWcnf(n, 2 * n, 3 * n, seed * 131),
                                                       "random" + std::to_string(seed), everything, learnt));
    }
  }
  return out;
}

TEST(SimplifierRecordedResults, EveryInstanceGivesTheRecordedStatisticsAndClauses) {
  const auto table = runTable();
  std::string fresh;
  bool same = table.size() == std::size(kRecorded);
  for (size_t i = 0; i < table.size(); ++i) {
    const auto& [name, outcome] = table[i];
    char digest[32];
    std::snprintf(digest, sizeof digest, "0x%016llxull", static_cast<unsigned long long>(outcome.digest));
    fresh += "{\"" + name + "\", \"" + outcome.statistics + "\", " + digest + "},\n";
    if (i >= std::size(kRecorded)) continue;
    const Recorded& r = kRecorded[i];
    EXPECT_EQ(name, r.name);
    EXPECT_EQ(outcome.statistics, r.statistics) << name;
    EXPECT_EQ(outcome.digest, r.digest) << name;
    if (name != r.name || outcome.statistics != r.statistics || outcome.digest != r.digest) same = false;
  }
  EXPECT_TRUE(same) << "this run gave:\n" << fresh;
}

// The table must reach what it is meant to guard: probing units and
// equivalences, eliminations, substitutions, subsumption, on instances of
// both kinds, and some unsatisfiable ones.
TEST(SimplifierRecordedResults, TheTableExercisesEveryTechnique) {
  uint32_t probing = 0, probedEquivalences = 0, eliminations = 0, substitutions = 0, subsumed = 0, networks = 0;
  for (const Recorded& r : kRecorded) {
    std::istringstream in(r.statistics);
    std::string key;
    uint32_t value = 0;
    while (in >> key >> value) {
      if (key == "uc") probing += value;
      if (key == "ue") probedEquivalences += value;
      if (key == "ve") eliminations += value;
      if (key == "be") substitutions += value;
      if (key == "sc") subsumed += value;
      if (key == "uc" && value > 0 && std::string(r.name).rfind("cnf", 0) != 0) ++networks;
    }
  }
  EXPECT_GT(probing, 100u);
  EXPECT_GT(probedEquivalences, 20u);
  EXPECT_GT(eliminations, 100u);
  EXPECT_GT(substitutions, 100u);
  EXPECT_GT(subsumed, 100u);
  EXPECT_GT(networks, 4u);
}

}  // namespace
}  // namespace pelun::test
