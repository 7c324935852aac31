// pelun_sat: a developer tool that runs one engine on a plain DIMACS CNF file,
// so that the engine can be tested and benchmarked on its own against other
// SAT solvers. Prints "s SATISFIABLE" with a "v ... 0" line or
// "s UNSATISFIABLE" and exits 10 or 20, as SAT solvers do; malformed input
// gets a "c error:" line and exit status 1.
//
// usage: pelun_sat [--profile NAME] [--set NAME=VALUE]... <cnf>
//        pelun_sat --help-settings
// The profile (default seq1: the engine of pelun_seq1, engine/profiles.hpp)
// comes first, then every --set in order; --help-settings lists every
// setting with its type, default and range, then the profiles. Settings of
// the Simplifier are accepted and have no effect: pelun_sat does not
// simplify.
#include <getopt.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.hpp"
#include "engine/profiles.hpp"
#include "engine/shared_control.hpp"

using namespace pelun;

namespace {

int fail(const std::string& path, uint64_t line, const std::string& message) {
  std::printf("c error: %s:%llu: %s\ns UNKNOWN\n", path.c_str(), (unsigned long long)line, message.c_str());
  return 1;
}

}  // namespace

int usage(const std::string& problem) {
  if (!problem.empty()) std::printf("c error: %s\n", problem.c_str());
  std::printf("c usage: pelun_sat [--profile %s] [--set NAME=VALUE]... <cnf>\n"
              "c        pelun_sat --help-settings\n",
              profileNames().c_str());
  return 1;
}

int main(int argc, char** argv) {
  Profile profile = Profile::Seq1;
  std::vector<std::string> assignments;
  static const option options[] = {{"profile", required_argument, nullptr, 'p'},
                                   {"set", required_argument, nullptr, 's'},
                                   {"help-settings", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
  opterr = 0;
  for (int c; (c = getopt_long(argc, argv, "", options, nullptr)) != -1;) {
    if (c == 'h') {
      std::printf("%s\nprofiles (changes to the defaults):\n%s", settingsHelp().c_str(), profilesHelp().c_str());
      return 0;
    }
    if (c == 'p' && !profileByName(optarg, profile))
      return usage("unknown profile '" + std::string(optarg) + "' (" + profileNames() + ")");
    if (c == 's') {
      // Checked here, against the defaults, so that a wrong name or value
      // stops the run before the input is read.
      Settings probe;
      const std::string problem = assignSetting(probe, optarg);
      if (!problem.empty()) return usage(problem);
      assignments.emplace_back(optarg);
    }
    if (c == '?') return usage("");
  }
  if (optind != argc - 1) return usage("");
  Settings settings = profileSettings(profile);
  for (const std::string& a : assignments) assignSetting(settings, a);
  const std::string path = argv[optind];
  FILE* file = std::fopen(path.c_str(), "r");
  struct stat info;
  if (file == nullptr || fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode)) {
    std::printf("c error: cannot open %s\ns UNKNOWN\n", path.c_str());
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  SharedControl control(1);
  SearchEngine engine(0, &control);
  engine.settings = settings.engine;
  Clause clause;
  bool consistent = true, inClause = false;
  uint64_t line = 1;
  int c = getc_unlocked(file);
  while (c != EOF) {
    if (c == '\n') {
      ++line;
      c = getc_unlocked(file);
    } else if (c == ' ' || c == '\t' || c == '\r') {
      c = getc_unlocked(file);
    } else if (!inClause && (c == 'c' || c == 'p' || c == '%')) {
      while (c != '\n' && c != EOF) c = getc_unlocked(file);
    } else {
      bool negated = false;
      if (c == '-') {
        negated = true;
        c = getc_unlocked(file);
      }
      if (c < '0' || c > '9') return fail(path, line, "unexpected character");
      uint64_t v = 0;
      while (c >= '0' && c <= '9') {
        v = v * 10 + uint64_t(c - '0');
        if (v > (uint64_t(1) << 27)) return fail(path, line, "variable index too large");
        c = getc_unlocked(file);
      }
      if (c != EOF && c != ' ' && c != '\t' && c != '\r' && c != '\n') return fail(path, line, "malformed number");
      if (v == 0) {
        if (consistent && !engine.addClause(clause)) consistent = false;
        clause.clear();
        inClause = false;
      } else {
        clause.push_back(negated ? negative(uint32_t(v)) : positive(uint32_t(v)));
        inClause = true;
      }
    }
  }
  std::fclose(file);
  if (inClause && consistent && !engine.addClause(clause)) consistent = false;

  const uint32_t result = consistent ? engine.solve({}) : kUnsatisfiable;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("c seconds %.2f\nc decisions %u\nc conflicts %u\nc propagations %llu\nc restarts %u\n"
              "c reductions %u\nc decision binaries %u\nc learnt units/binaries/ternaries %u/%u/%u\n",
              seconds, engine.decisions, engine.conflicts, (unsigned long long)engine.propagations, engine.restarts,
              engine.reductions, engine.decisionBinaries, engine.learntUnits, engine.learntBinaries,
              engine.learntTernaries);
  if (result == kSatisfiable) {
    std::string v = "v";
    for (uint32_t i = 1; i <= engine.maxVariable; ++i) {
      const uint32_t entry = engine.model[i] != 0 ? engine.model[i] : positive(i);
      v += (entry & 1u) ? " -" : " ";
      v += std::to_string(i);
    }
    std::printf("s SATISFIABLE\n%s 0\n", v.c_str());
    return 10;
  }
  std::printf("s UNSATISFIABLE\n");
  return 20;
}
