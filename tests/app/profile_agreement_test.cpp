// `pelun_sat --profile seq1` must run the engine of pelun_seq1: on a CNF
// given to pelun_seq1 as a WCNF of hard clauses only, the program's one
// search is the engine's solve of that formula. Both programs run as
// processes and must print the same model; the same formula read and
// searched as pelun_seq1 does (its profile, its reader, its driver) must
// count exactly the conflicts, decisions and propagations pelun_sat prints.
// And pelun_sat's settings by name: every error is a clear one.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "engine/profiles.hpp"
#include "front/portfolio_solver.hpp"
#include "input/wcnf_reader.hpp"
#include "maxsat/maxsat_driver.hpp"
#include "tests/support/process.hpp"
#include "tests/support/test_support.hpp"

namespace pelun::test {
namespace {

std::string cnfText(const Cnf& cnf) {
  std::ostringstream out;
  out << "p cnf " << variableCount(cnf) << ' ' << cnf.size() << '\n';
  for (const DimacsClause& c : cnf) {
    for (int l : c) out << l << ' ';
    out << "0\n";
  }
  return out.str();
}

std::string hardWcnfText(const Cnf& cnf) {
  Wcnf w;
  w.variables = variableCount(cnf);
  w.hard = cnf;
  return w.text();
}

// The "c NAME VALUE" statistics lines and the answer of pelun_sat.
struct SatRun {
  std::map<std::string, std::string> statistics;
  std::string answer;      // the "s " line
  std::vector<int> model;  // the "v " line, without the final 0
};

SatRun parseSat(const std::string& out) {
  SatRun run;
  for (const std::string& line : lines(out)) {
    if (line.rfind("c ", 0) == 0) {
      const size_t space = line.rfind(' ');
      run.statistics[line.substr(2, space - 2)] = line.substr(space + 1);
    } else if (line.rfind("s ", 0) == 0) {
      run.answer = line;
    } else if (line.rfind("v ", 0) == 0) {
      std::istringstream values(line.substr(2));
      for (int l; values >> l && l != 0;) run.model.push_back(l);
    }
  }
  return run;
}

// pelun_seq1's "v " line, as literals.
std::vector<int> programModel(const std::string& out) {
  std::vector<int> model;
  for (const std::string& line : lines(out)) {
    if (line.rfind("v ", 0) != 0) continue;
    std::istringstream values(line.substr(2));
    for (int l; values >> l;) model.push_back(l);
  }
  return model;
}

struct Counters {
  std::string conflicts, decisions, propagations;
};

// The formula read, configured and searched as pelun_seq1 does.
Counters searchAsTheProgram(const std::string& wcnfPath, Profile profile) {
  PortfolioSolver solver(1);
  solver.configure(profileSettings(profile));
  uint32_t variables = 0;
  std::vector<uint32_t> triggers;
  ReadDiagnostics diagnostics;
  EXPECT_TRUE(readWcnf(wcnfPath, variables, triggers, solver, InputFormat::Wcnf, diagnostics));
  uint32_t optimum = 0;
  testing::internal::CaptureStdout();
  MaxSatDriver(solver, triggers, optimum, SearchMode::SatBased, 0);
  testing::internal::GetCapturedStdout();
  const SearchEngine& e = *solver.engines[0];
  return {std::to_string(e.conflicts), std::to_string(e.decisions), std::to_string(e.propagations)};
}

TEST(ProfileAgreement, PelunSatSeq1SearchesAsPelunSeq1) {
  struct Instance {
    const char* name;
    Cnf cnf;
  };
  std::vector<Instance> instances;
  for (uint64_t seed = 1; seed <= 6; ++seed)
    instances.push_back({"random", randomKSat(110, 470, 3, seed)});  // near the threshold: both answers
  instances.push_back({"planted", plantedKSat(300, 1250, 3, 7)});
  instances.push_back({"pigeonhole", pigeonhole(6)});
  uint32_t satisfiable = 0, unsatisfiable = 0, searched = 0;
  for (size_t i = 0; i < instances.size(); ++i) {
    const Instance& instance = instances[i];
    SCOPED_TRACE(std::string(instance.name) + " #" + std::to_string(i));
    const std::string cnf = writeTempFile("agreement_" + std::to_string(i) + ".cnf", cnfText(instance.cnf));
    const std::string wcnf = writeTempFile("agreement_" + std::to_string(i) + ".wcnf", hardWcnfText(instance.cnf));

    const ProcessResult sat = runProcess(PELUN_SAT, {"--profile", "seq1", cnf});
    const SatRun engine = parseSat(sat.out);
    const ProcessResult program = runProcess(PELUN_SEQ1, {wcnf});
    if (sat.status == 10) {
      ++satisfiable;
      ASSERT_EQ(program.status, 10) << program.out;
      EXPECT_NE(program.out.find("\ns OPTIMUM FOUND\n"), std::string::npos);
      // Variables the clauses do not use are left out of the comparison.
      EXPECT_EQ(programModel(program.out),
                std::vector<int>(engine.model.begin(), engine.model.begin() + variableCount(instance.cnf)));
    } else {
      ASSERT_EQ(sat.status, 20) << sat.out;
      ++unsatisfiable;
      ASSERT_EQ(program.status, 20) << program.out;
      EXPECT_NE(program.out.find("\ns UNSATISFIABLE\n"), std::string::npos);
    }

    const Counters counters = searchAsTheProgram(wcnf, Profile::Seq1);
    EXPECT_EQ(counters.conflicts, engine.statistics.at("conflicts"));
    EXPECT_EQ(counters.decisions, engine.statistics.at("decisions"));
    EXPECT_EQ(counters.propagations, engine.statistics.at("propagations"));
    if (engine.statistics.at("conflicts") != "0") ++searched;
  }
  EXPECT_GT(satisfiable, 0u);
  EXPECT_GT(unsatisfiable, 0u);
  EXPECT_GE(searched, instances.size() - 1);  // real searches, not propagation alone
}

TEST(ProfileAgreement, PelunSatSettingsByName) {
  const std::string cnf = writeTempFile("agreement_small.cnf", "p cnf 2 2\n1 2 0\n-1 0\n");
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string expected;  // in the output
  };
  const Case cases[] = {
      {{"--set", "restartMode=1", "--set", "simplifier.maxRounds=3", cnf}, 10, "s SATISFIABLE"},
      {{"--profile", "modern", "--set", "vivifyInterval=100", cnf}, 10, "s SATISFIABLE"},
      {{"--set", "noSuchSetting=1", cnf}, 1, "c error: unknown setting 'noSuchSetting'"},
      {{"--set", "restartMode=2", cnf}, 1, "c error: setting restartMode: 2 is out of range [0, 1]"},
      {{"--set", "reduceFraction=1.5", cnf}, 1, "c error: setting reduceFraction: 1.5 is out of range [0, 1]"},
      {{"--set", "coreLbd=2.5", cnf}, 1, "c error: setting coreLbd: 2.5 is not a whole number"},
      {{"--set", "coreLbd=two", cnf}, 1, "c error: setting coreLbd: 'two' is not a number"},
      {{"--set", "coreLbd", cnf}, 1, "c error: 'coreLbd' is not NAME=VALUE"},
      {{"--profile", "seq3", cnf}, 1, "c error: unknown profile 'seq3' (seq1, seq2, classic, modern)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[1]);
    const ProcessResult r = runProcess(PELUN_SAT, c.arguments);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
  }
  // The printed list names every setting and every profile.
  const ProcessResult help = runProcess(PELUN_SAT, {"--help-settings"});
  EXPECT_EQ(help.status, 0);
  for (const SettingInfo& i : settingTable()) EXPECT_NE(help.out.find(std::string(i.name) + " "), std::string::npos);
  for (const char* name : {"seq1:", "seq2:", "classic:", "modern:"})
    EXPECT_NE(help.out.find(name), std::string::npos) << name;
}

}  // namespace
}  // namespace pelun::test
