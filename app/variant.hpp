// What distinguishes the two programs built from these sources.
#pragma once

namespace pelun {

struct SimplifierSettings {
  bool useVariableElimination;
  bool usePreprocessing;
  bool useInprocessing;
};

// Never simplifies: the formula the search sees is the formula read
// (pelun_seq1; pelun --no-simplify).
inline constexpr SimplifierSettings kNoSimplification = {true, false, false};
// Pre- and inprocessing on, variable elimination off (pelun_seq2; pelun
// --simplify).
inline constexpr SimplifierSettings kSimplification = {false, true, true};

struct ProgramVariant {
  const char* name;  // program name for the usage line
  SimplifierSettings simplifier;
};

// Defined in variant.cpp, which each program compiles with its own
// PELUN_VARIANT (the restart-mode-1 window average differs as well, see
// engine/restart_window.cpp).
extern const ProgramVariant kProgramVariant;

}  // namespace pelun
