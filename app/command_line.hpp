// pelun's command line: the option table, its parsing with getopt_long and
// the usage text made from the same table.
#pragma once

#include <string>

#include "app/program.hpp"

namespace pelun {

struct CommandLine {
  RunOptions run;                    // pelun's defaults for whatever is not given
  Profile engine = Profile::Modern;  // --engine
  int simplify = -1;                 // --simplify 1, --no-simplify 0, -1: the mode's default
  bool modeGiven = false;            // --mode
  bool help = false;
  bool version = false;
};

// False with `error` (one line, naming the option, without a "c error: "
// prefix) for an unknown or ambiguous option, a missing or bad value, or
// not exactly one FILE. --help and --version need no FILE.
bool parseCommandLine(int argc, char** argv, CommandLine& commandLine, std::string& error);

// The usage text as "c " lines.
std::string usageText();

std::string versionText();

// The --mode name of a search mode.
const char* modeName(SearchMode mode);

}  // namespace pelun
