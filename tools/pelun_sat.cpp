// pelun_sat: a developer tool that runs one engine on a plain DIMACS CNF file,
// so that the engine can be tested and benchmarked on its own against other
// SAT solvers. Prints "s SATISFIABLE" with a "v ... 0" line or
// "s UNSATISFIABLE" and exits 10 or 20, as SAT solvers do; malformed input
// gets a "c error:" line and exit status 1.
//
// usage: pelun_sat [--profile seq1|seq2|modern] [--set NAME=VALUE]... <cnf>
// The profile (default seq1) comes first, then every --set in order; the
// names are the fields of EngineSettings (engine/settings.hpp).
#include <getopt.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.hpp"
#include "engine/shared_control.hpp"

using namespace pelun;

namespace {

int fail(const std::string& path, uint64_t line, const std::string& message) {
  std::printf("c error: %s:%llu: %s\ns UNKNOWN\n", path.c_str(), (unsigned long long)line, message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  EngineProfile profile = EngineProfile::Seq1;
  std::vector<std::pair<std::string, double>> assignments;
  static const option options[] = {
      {"profile", required_argument, nullptr, 'p'}, {"set", required_argument, nullptr, 's'}, {nullptr, 0, nullptr, 0}};
  opterr = 0;
  bool usage = false;
  for (int c; (c = getopt_long(argc, argv, "", options, nullptr)) != -1;) {
    if (c == 'p' && profileByName(optarg, profile)) continue;
    if (c == 's') {
      const std::string text = optarg;
      const size_t eq = text.find('=');
      char* end = nullptr;
      const double value = eq == std::string::npos ? 0.0 : std::strtod(text.c_str() + eq + 1, &end);
      EngineSettings probe;
      if (eq != std::string::npos && end != nullptr && *end == '\0' && end != text.c_str() + eq + 1 &&
          assignSetting(probe, text.substr(0, eq), value)) {
        assignments.emplace_back(text.substr(0, eq), value);
        continue;
      }
    }
    usage = true;
  }
  if (usage || optind != argc - 1) {
    std::printf("c usage: pelun_sat [--profile seq1|seq2|modern] [--set NAME=VALUE]... <cnf>\n");
    return 1;
  }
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
  engine.applyProfile(profile);
  for (const auto& [name, value] : assignments) assignSetting(engine.settings, name, value);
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
