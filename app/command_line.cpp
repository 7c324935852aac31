// pelun's options as one table: each row names an option, its value (none
// for a switch), its help and how it sets the run. The getopt_long table and
// the usage text are made from the rows, so an option is in all three or in
// none; the searches --mode offers are a table of their own.
#include "app/command_line.hpp"

#include <getopt.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "app/run_monitor.hpp"
#include "maxsat/maxsat_driver.hpp"

#ifndef PELUN_VERSION
// Has to be a string literal, since versionText joins it to its neighbours by placing them side by
// side.
#define PELUN_VERSION "unknown"
#endif

namespace pelun {

namespace {

// One search that --mode can choose. The parser, modeName and the usage text all read these rows,
// so a new search needs just one row here.
struct ModeRow {
  const char* name;
  SearchMode mode;
  const char* help;
};

// In the order the usage text lists them; the first is the default.
const ModeRow kModes[] = {
    {"core-boosted", SearchMode::CoreBoosted, "lower bounds from unsatisfiable cores, then better models (default)"},
    {"hitting-set", SearchMode::HittingSet,
     "the cheapest sets of soft clauses that meet every core so far, from a 0-1 program solver (CBC), "
     "until one of them has a model"},
    {"sat-based", SearchMode::SatBased, "ever better models over a sorting network (the search of pelun_seq1/2)"},
    {"unsat-based", SearchMode::UnsatBased, "costs 0, 1, 2, ... refuted in turn over a sorting network"},
    {"binary", SearchMode::BinarySearch,
     "the interval between the best model and a proved bound halved, over a sorting network"},
    {"binary-then-unsat", SearchMode::BinaryThenUnsatBased,
     "binary with each search cut short, then unsat-based once the interval is narrow"},
    {"binary-then-sat", SearchMode::BinaryThenSatBased,
     "binary with each search cut short, then sat-based once the interval is narrow"},
};

// Bounds --threads and is quoted in its help text, so the two cannot disagree.
constexpr uint64_t kMaxThreads = 64;
constexpr double kMaxSeconds = 1e9;

// Sets the run from `value` (null for a switch); false with `problem`, which
// the caller prefixes with the option's name.
using Setter = bool (*)(CommandLine& commandLine, const char* value, std::string& problem);

// A row's position in the table is also its identity while parsing: getopt_long reports row i as
// code 256 + i.
struct OptionRow {
  const char* name;
  // Null also makes getopt_long refuse "--name=x", and `set` then receives a null value it must
  // not read.
  const char* value;  // what the usage text calls the value; null for a switch
  std::string help;
  // Affects the usage text alone; parsing treats both groups alike.
  bool tuning;  // listed under the core-boosted search's tuning
  Setter set;
};

std::string quoted(const char* text) {
  return std::string("'") + text + "'";
}

// A whole number of decimal digits, no sign, at most `max`.
bool parseWhole(const char* text, uint64_t max, uint64_t& value) {
  // Without this an empty text would skip the loop and pass as 0.
  if (*text == '\0') return false;
  value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    const uint64_t digit = uint64_t(*c - '0');
    // Tests before multiplying, so nothing overflows even with `max` at UINT64_MAX. With max 64,
    // "65" stops at its 5 because 6 > (64 - 5) / 10 = 5, while "64" passes because (64 - 4) / 10
    // is 6. The first test keeps max - digit from wrapping when max is below 9.
    if (digit > max || value > (max - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

// `value` can change even on failure: "0" with min 1 parses, stores 0 and is then refused. Callers
// that pass a field of the run rely on a failed option ending the whole parse.
bool setWhole(const char* text, uint64_t min, uint64_t max, uint64_t& value, std::string& problem) {
  if (parseWhole(text, max, value) && value >= min) return true;
  problem = quoted(text) + " is not a whole number from " + std::to_string(min) + " to " + std::to_string(max);
  return false;
}

// Digits with at most one decimal point.
bool parseDecimal(const char* text, double& value) {
  // Checks the characters before strtod sees them, because strtod alone would also take signs,
  // exponents, hexadecimal, "inf" and "nan", and would ignore trailing text. "1.5", ".5" and "5."
  // pass; "1e3" and "1.2.3" do not.
  bool digit = false, point = false;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c >= '0' && *c <= '9') {
      digit = true;
    } else if (*c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // Refuses the empty text and a lone ".", which the loop lets through.
  if (!digit) return false;
  value = std::strtod(text, nullptr);
  return true;
}

// More than 0, at most kMaxSeconds.
bool parseSeconds(const char* text, double& seconds) {
  // Digits too many for a double become infinity in strtod, and the upper bound refuses that too.
  // `seconds` is already overwritten when a bound fails.
  return parseDecimal(text, seconds) && seconds > 0 && seconds <= kMaxSeconds;
}

// From 0 to 1.
bool parseFraction(const char* text, double& value) {
  // Both ends are allowed, and the hitting-set share gives each of them a meaning of its own.
  return parseDecimal(text, value) && value >= 0 && value <= 1;
}

std::string modeNames() {
  std::string names;
  for (const ModeRow& row : kModes) names += std::string(names.empty() ? "" : ", ") + row.name;
  return names;
}

// Built on the first call and then shared, so the references and row pointers handed out stay
// valid for the whole run. The help strings take their numbers from a default CoreBoostedSettings,
// so a changed default shows up in the usage text by itself. The setters capture nothing, which is
// what lets them convert to the plain function pointer Setter.
const std::vector<OptionRow>& optionTable() {
  static const CoreBoostedSettings defaults;
  static const std::vector<OptionRow> table = {
      {"mode", "MODE", "the search, one of:", false,
       [](CommandLine& c, const char* value, std::string& problem) {
         for (const ModeRow& row : kModes) {
           // Compares whole names: "binary" picks just that row though two others begin with it,
           // and a shortened mode name is refused, unlike a shortened option name.
           if (std::string(value) == row.name) {
             c.run.mode = row.mode;
             c.modeGiven = true;
             return true;
           }
         }
         problem = "unknown mode " + quoted(value) + " (" + modeNames() + ")";
         return false;
       }},
      {"threads", "N",
       "engines searching together, 1 to " + std::to_string(kMaxThreads) +
           " (default 1; 4 gives the four-engine "
           "configuration of the sat-based and unsat-based searches)",
       false,
       [](CommandLine& c, const char* value, std::string& problem) {
         // Parsed at full width and narrowed afterwards; the bound of kMaxThreads makes the cast
         // lossless.
         uint64_t n = 0;
         if (!setWhole(value, 1, kMaxThreads, n, problem)) return false;
         c.run.threads = uint32_t(n);
         return true;
       }},
      {"simplify", nullptr,
       "simplify before and between searches, as pelun_seq2 does (the default of the sorting-network "
       "searches; the core-boosted search simplifies only when this is given, once, before its first search)",
       false,
       [](CommandLine& c, const char*, std::string&) {
         // Shares one field with --no-simplify, so the later of the two on the command line wins.
         c.simplify = 1;
         return true;
       }},
      {"no-simplify", nullptr, "search the formula as read, as pelun_seq1 does", false,
       [](CommandLine& c, const char*, std::string&) {
         c.simplify = 0;
         return true;
       }},
      {"verbosity", "N",
       "0: only the result and \"o \" lines; 1: also a progress line every " +
           std::to_string(int(RunMonitor::kProgressInterval)) + " s (default); 2: also the search's trace lines",
       false,
       [](CommandLine& c, const char* value, std::string& problem) {
         uint64_t n = 0;
         if (!setWhole(value, 0, 2, n, problem)) return false;
         c.run.verbosity = uint32_t(n);
         // Written for 0 as well, because pelunDefaults turns progress lines on and --verbosity 0
         // has to turn them off again.
         c.run.progressLines = n >= 1;
         return true;
       }},
      {"time-limit", "SECONDS",
       "stop after SECONDS (from the start, fractions allowed) and report the best model found, as on SIGTERM", false,
       [](CommandLine& c, const char* value, std::string& problem) {
         if (parseSeconds(value, c.run.timeLimit)) return true;
         problem = quoted(value) + " is not a number of seconds above 0 (digits and one optional '.')";
         return false;
       }},
      {"output", "FORMAT",
       "classic (default): exit status 10/20/0 and a \"v \" line of literals; mse: the MaxSAT Evaluations' rules "
       "since 2024, exit status 30/20/10/0 and a \"v \" line of one 0 or 1 per variable",
       false,
       [](CommandLine& c, const char* value, std::string& problem) {
         const std::string format = value;
         if (format == "classic") {
           c.run.output = OutputFormat::Classic;
         } else if (format == "mse") {
           c.run.output = OutputFormat::Mse;
         } else {
           problem = "unknown format " + quoted(value) + " (classic, mse)";
           return false;
         }
         return true;
       }},
      {"proof", "FILE",
       "write a proof of the verdict to FILE, which VeriPB checks; the search is then the certified "
       "core-guided one, without the techniques the README lists as not yet certified",
       false,
       [](CommandLine& c, const char* value, std::string& problem) {
         // "--proof=" arrives here as an empty text. Accepted, it would look like no proof at all,
         // since an empty proofPath is how the rest of the program tells that none was asked for.
         if (*value == '\0') {
           problem = "needs a file name";
           return false;
         }
         c.run.proofPath = value;
         return true;
       }},
      {"help", nullptr, "print this text", false,
       [](CommandLine& c, const char*, std::string&) {
         // Parsing goes on after this, so a bad option later on the line is still reported instead
         // of the help.
         c.help = true;
         return true;
       }},
      {"version", nullptr, "print the version", false,
       [](CommandLine& c, const char*, std::string&) {
         c.version = true;
         return true;
       }},
      {"core-budget", "CONFLICTS",
       "conflicts a core search may take before the model-improving phase takes over (default " +
           std::to_string(defaults.coreBudget) + ")",
       true,
       [](CommandLine& c, const char* value, std::string& problem) {
         return setWhole(value, 0, UINT64_MAX, c.run.coreBoosted.coreBudget, problem);
       }},
      {"linear-budget", "CONFLICTS",
       "conflicts a model-improving search may take before the core phase resumes (default " +
           std::to_string(defaults.linearBudget) + ")",
       true,
       [](CommandLine& c, const char* value, std::string& problem) {
         return setWhole(value, 0, UINT64_MAX, c.run.coreBoosted.linearBudget, problem);
       }},
      {"hitting-set-share", "FRACTION",
       "the hitting-set search's share of the time, from 0 (never) to 1 (alone, as --mode hitting-set); "
       "between, the two searches take turns (default: chosen per instance)",
       true,
       [](CommandLine& c, const char* value, std::string& problem) {
         // Parsed into a local, so a refused value leaves the run's share as it was.
         double share = 0;
         if (!parseFraction(value, share)) {
           problem = quoted(value) + " is not a number from 0 to 1";
           return false;
         }
         using HittingSets = CoreBoostedSettings::HittingSets;
         // The range is already checked, so the outer two cases mean exactly 0 and exactly 1:
         // "0.25" alternates with a share of 0.25, "1.0" runs the hitting-set search alone. Either
         // way the Auto of pelunDefaults is replaced.
         c.run.coreBoosted.hittingSets = share <= 0   ? HittingSets::Off
                                         : share >= 1 ? HittingSets::Only
                                                      : HittingSets::Alternate;
         c.run.coreBoosted.hittingSetShare = share;
         return true;
       }},
      {"whole-program-literals", "LITERALS",
       "formulas of at most this many literals go into the hitting-set search's 0-1 program whole "
       "(default: chosen per instance; 0: only clauses over soft clauses' literals)",
       true,
       [](CommandLine& c, const char* value, std::string& problem) {
         // An explicit 0 differs from leaving the option out, which keeps kChooseWholeProgram and
         // so the choice per instance.
         return setWhole(value, 0, UINT64_MAX, c.run.coreBoosted.wholeProgramLiterals, problem);
       }},
      {"engine", "PROFILE",
       "the engine's search: modern (default; focused and stable modes, target phases, tiers of learnt "
       "clauses) or classic (the search of pelun_seq1/2, with saved phases)",
       true,
       [](CommandLine& c, const char* value, std::string& problem) {
         // pelun's two engines; the fixed programs' own are theirs alone.
         Profile profile = Profile::Modern;
         // profileByName can succeed for profiles other than these two, so a known name is not
         // enough. The result goes to `engine` and becomes settings only after all options are
         // read.
         if (profileByName(value, profile) && (profile == Profile::Modern || profile == Profile::Classic)) {
           c.engine = profile;
           return true;
         }
         problem = "unknown profile " + quoted(value) + " (modern, classic)";
         return false;
       }},
  };
  return table;
}

// pelun for everyday use: the core-boosted search with the Simplifier
// settings of pelun_seq2, progress lines, and an exit without teardown.
RunOptions pelunDefaults() {
  RunOptions run;
  // Taken from the first row, so reordering kModes changes the default search; the "(default)" in
  // that row's help has to move with it.
  run.mode = kModes[0].mode;
  run.endWithoutTeardown = true;
  run.verbosity = 1;
  run.progressLines = true;
  run.costLineForEveryModel = true;
  run.weighted = true;
  // Auto and kChooseWholeProgram stand for "not given" and leave the choice to the search; the
  // tuning options overwrite them.
  run.coreBoosted.hittingSets = CoreBoostedSettings::HittingSets::Auto;
  run.coreBoosted.wholeProgramLiterals = CoreBoostedSettings::kChooseWholeProgram;
  return run;
}

// Why getopt_long refused `word` (an argument that starts with '-'); `row`
// is the option getopt_long recognised, or null.
std::string refusal(const std::string& word, const OptionRow* row, bool missingValue) {
  // Reads `row` without a test. That holds because the option string declares no short options, so
  // a missing value can come from a long option of the table alone, and its code leads back to a
  // row.
  if (missingValue) return std::string("option '--") + row->name + "' needs a value";
  // A recognised option refused for another reason is a switch written with a value, such as
  // "--help=x".
  if (row != nullptr) return std::string("option '--") + row->name + "' takes no value";
  if (word.rfind("--", 0) == 0) {
    // Cuts off "=value". Without a '=', find gives npos, and npos - 2 is still longer than any
    // word, so substr runs to the end.
    const std::string name = word.substr(2, word.find('=') - 2);
    std::string matches;
    uint32_t count = 0;
    for (const OptionRow& r : optionTable()) {
      // getopt_long accepts unique prefixes, so the candidates are gathered by the same rule:
      // "--ver" lists --verbosity and --version. An empty name, as in "--=x", would be a prefix of
      // every option and is left out.
      if (!name.empty() && std::string(r.name).rfind(name, 0) == 0) {
        matches += std::string(count == 0 ? "" : ", ") + "--" + r.name;
        ++count;
      }
    }
    if (count > 1) return "option " + quoted(word.c_str()) + " is ambiguous (" + matches + ")";
  }
  return "unknown option " + quoted(word.c_str());
}

}  // namespace

// Works in three steps: defaults first, then each option's setter in command-line order, then the
// choices that depend on several options together. The last step has to wait for the loop, since
// --mode, --engine and --simplify may come in any order. On failure `commandLine` may be partly
// filled and should not be run.
bool parseCommandLine(int argc, char** argv, CommandLine& commandLine, std::string& error) {
  commandLine.run = pelunDefaults();
  const std::vector<OptionRow>& table = optionTable();
  std::vector<option> longOptions;
  // Codes start at 256 to stay clear of the character values, so that row 0 cannot be mistaken for
  // '?' or ':' or for a short option's letter.
  for (size_t i = 0; i < table.size(); ++i)
    longOptions.push_back(
        {table[i].name, table[i].value != nullptr ? required_argument : no_argument, nullptr, int(256 + i)});
  // getopt_long finds the end of the array by this all-zero entry.
  longOptions.push_back({nullptr, 0, nullptr, 0});

  opterr = 0;  // the messages are ours, on standard output
  // getopt keeps its place in a global; setting it makes each parse begin at the first argument.
  optind = 1;
  for (;;) {
    // getopt_long does not clear this on success, and a value left from before would make `row`
    // name the wrong option in a refusal.
    optopt = 0;
    // The leading ':' makes a missing value come back as ':' instead of '?', which is how the two
    // messages are told apart.
    const int code = getopt_long(argc, argv, ":", longOptions.data(), nullptr);
    if (code == -1) break;
    const OptionRow* row =
        optopt >= 256 && size_t(optopt - 256) < table.size() ? &table[size_t(optopt - 256)] : nullptr;
    if (code == '?' || code == ':') {
      std::string word = argv[optind - 1];
      // Inside a group such as "-xy" getopt has not yet moved past the word when it refuses 'x',
      // so argv[optind - 1] is the argument before it. The refused letter is in optopt, and the
      // message names "-x".
      if (optopt > 0 && optopt < 256) word = std::string("-") + char(optopt);
      error = refusal(word, row, code == ':');
      return false;
    }
    // The end and both refusals are handled above, so the code is 256 plus a row index here.
    const OptionRow& option = table[size_t(code - 256)];
    std::string problem;
    if (!option.set(commandLine, optarg, problem)) {
      error = std::string("--") + option.name + ": " + problem;
      return false;
    }
  }
  // Returns before the FILE check and before the settings are put together, so after --help or
  // --version the run has no path and is not ready to solve.
  if (commandLine.help || commandLine.version) return true;
  // What is left from optind on are the operands; a lone "-" counts as one and stands for standard
  // input.
  const int files = argc - optind;
  if (files == 0) {
    error = "no input FILE";
    return false;
  }
  if (files > 1) {
    error = "one input FILE expected, got " + std::to_string(files) + ":";
    for (int i = optind; i < argc; ++i) {
      error += ' ';
      error += quoted(argv[i]);
    }
    return false;
  }
  commandLine.run.path = argv[optind];
  // The core-boosted search gained nothing from simplification on any
  // benchmark family we measured, and on formulas with millions of clauses
  // it costs more than the search: it simplifies only when asked to.
  // The engine's part of the profile; simplification is pelun's own choice.
  commandLine.run.settings = Settings{profileSettings(commandLine.engine).engine, SimplifierSettings{}};
  // Either switch decides outright; with neither, the searches that assume soft literals go
  // without simplification and the others get it.
  const bool simplify =
      commandLine.simplify >= 0 ? commandLine.simplify == 1 : !assumesSoftLiterals(commandLine.run.mode);
  // Overrides --hitting-set-share: with "--mode hitting-set --hitting-set-share 0.5" the search
  // still runs alone, whatever the order of the two.
  if (commandLine.run.mode == SearchMode::HittingSet)
    commandLine.run.coreBoosted.hittingSets = CoreBoostedSettings::HittingSets::Only;
  // Must follow the assignment of `settings` above, which would wipe these changes out.
  if (simplify) applyChanges(commandLine.run.settings, simplificationChanges());
  // The certified search is one engine on the formula as read, whatever
  // else was asked for; a user who asked should hear so.
  if (!commandLine.run.proofPath.empty()) {
    // "--threads 1" asks for what the certified search does anyway and gets no warning.
    if (commandLine.run.threads > 1)
      commandLine.run.warnings.push_back("--threads is ignored with --proof: the certified search runs one engine");
    // Tests whether the option was given, not its value, so naming the default mode warns as well.
    if (commandLine.modeGiven)
      commandLine.run.warnings.push_back("--mode is ignored with --proof: the certified search replaces every search");
    // Neither --no-simplify nor a mode's own default is worth a warning: the first agrees with the
    // certified search, the second was not asked for.
    if (commandLine.simplify == 1)
      commandLine.run.warnings.push_back(
          "--simplify is ignored with --proof: the certified search reads the formula as it is");
  }
  return true;
}

namespace {

// `head` padded to the help column, then `help` wrapped into lines of at
// most kWidth characters, continued in the help column.
constexpr size_t kHelpColumn = 32;
// Counts the leading "c" and the padding too: a head padded to column 32 leaves 68 characters of
// help on a line.
constexpr size_t kWidth = 100;

// Each round emits one line and moves `at` forward. An empty `help` produces no text at all, not
// even the head, so every row needs a help string.
std::string helpLines(std::string head, const std::string& help, size_t column) {
  std::string text;
  size_t at = 0;
  while (at < help.size()) {
    // The extra one keeps a space after a head that already reaches the column: "c
    // --whole-program-literals LITERALS" has 37 characters, so its help starts after 38, and the
    // next lines return to 32.
    head.resize(std::max(head.size() + 1, column), ' ');
    size_t end = help.size();
    if (head.size() + (end - at) > kWidth) {
      // The search may start one past the last character that fits, because the space found there
      // is not printed: with 68 free, a piece of exactly 68 characters is kept whole.
      end = help.rfind(' ', at + (kWidth - head.size()));
      // No space within reach means one word is wider than the line. It is then printed whole,
      // past kWidth, rather than cut.
      if (end == std::string::npos || end <= at) end = help.find(' ', at);
      if (end == std::string::npos) end = help.size();
    }
    text += head + help.substr(at, end - at) + "\n";
    // Skips the space the line was broken at, so the next line does not begin with it.
    at = end < help.size() ? end + 1 : end;
    // Later lines carry just the comment letter, which the resize above pads to the column.
    head.assign(1, 'c');
  }
  return text;
}

}  // namespace

std::string usageText() {
  std::string text =
      "c usage: pelun [options] FILE\n"
      "c\n"
      "c Solves the weighted or unweighted partial MaxSAT problem in FILE: a WCNF\n"
      "c file with or without a header, plain or compressed (gzip, xz, bzip2), or -\n"
      "c for standard input. Only core-boosted and hitting-set weigh soft clauses of\n"
      "c different weights; the other searches count violated soft clauses.\n"
      "c\n";
  // Goes through the table once per group, so a row's place within its group follows the table,
  // wherever rows of the other group stand.
  auto rows = [&](bool tuning) {
    for (const OptionRow& row : optionTable()) {
      if (row.tuning != tuning) continue;
      std::string head = std::string("c   --") + row.name;
      if (row.value != nullptr) head += std::string(" ") + row.value;
      text += helpLines(head, row.help, kHelpColumn);
      // The mode row's help ends in a colon, and the searches are listed right beneath it,
      // indented two further.
      if (std::string(row.name) == "mode") {
        for (const ModeRow& mode : kModes) text += helpLines(std::string("c     ") + mode.name, mode.help, kHelpColumn);
      }
    }
  };
  text += "c options:\n";
  rows(false);
  text += "c\nc tuning of the core-boosted search (0: no limit; budgets double after each round):\n";
  rows(true);
  text +=
      "c\n"
      "c exit status: classic 10 optimum, 20 unsatisfiable, 0 otherwise;\n"
      "c   mse 30 optimum, 20 unsatisfiable, 10 a model without proof of optimality, 0 unknown;\n"
      "c   1 a usage error.\n";
  return text;
}

const char* modeName(SearchMode mode) {
  // A mode without a row in kModes falls through to "unknown". The names are string literals, so
  // the pointer stays valid.
  for (const ModeRow& row : kModes)
    if (row.mode == mode) return row.name;
  return "unknown";
}

std::string versionText() {
  return "c pelun " PELUN_VERSION "\n";
}

}  // namespace pelun
