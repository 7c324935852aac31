// A whole run of a program: everything main does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/output_format.hpp"
#include "engine/profiles.hpp"
#include "engine/types.hpp"
#include "maxsat/core_boosted.hpp"
#include "maxsat/maxsat_driver.hpp"

namespace pelun {

struct ProgramHooks {
  // Test seam: changes the model just before it is checked and printed.
  void (*alterModel)(Model& model) = nullptr;
};

// How one instance is solved: what the command line of a program decides.
// The defaults are those of the two fixed programs.
struct RunOptions {
  std::string path;                        // the instance file
  uint32_t threads = 1;                    // engines in the portfolio
  SearchMode mode = SearchMode::SatBased;  // the MaxSAT driver's
  // The engines' and Simplifiers' settings (engine/profiles.hpp).
  Settings settings = profileSettings(Profile::Seq1);
  bool endWithoutTeardown = false;  // exit right after the result lines
  uint32_t verbosity = 1;           // the MaxSAT driver's
  // pelun's own choices.
  // Soft clauses keep their weights (readWeightedWcnf), and an input that
  // cannot be opened says why in a "c error:" line.
  bool weighted = false;
  OutputFormat output = OutputFormat::Classic;
  bool costLineForEveryModel = false;  // an "o " line for every better model, whatever the verbosity
  bool progressLines = false;          // a "c progress" line every few seconds
  double timeLimit = 0;                // seconds since the start; 0: none
  CoreBoostedSettings coreBoosted;     // used in mode CoreBoosted
  // --proof: when set, the certified search (app/certified_run.cpp) runs
  // instead of `mode` and writes its proof to this file.
  std::string proofPath;
  // "c warning: " lines printed before the instance is read: options that
  // the others leave without effect (the command line says which).
  std::vector<std::string> warnings;
};

// pelun_seq1 / pelun_seq2: banner, one argument, the profile's settings.
// `name` is the program's, for the usage line.
int runProgram(int argc, char** argv, const char* name, Profile profile, const ProgramHooks& hooks = {});

// Reads, solves and prints the result lines of one instance; returns the
// exit status. The banner is the caller's.
int solveInstance(const RunOptions& options, const ProgramHooks& hooks = {});

// The banner every program prints first.
void printBanner();

}  // namespace pelun
