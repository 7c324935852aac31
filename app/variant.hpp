// What distinguishes the two programs built from these sources.
#pragma once

namespace pelun {

struct ProgramVariant {
  const char* name;               // program name for the usage line
  bool useVariableElimination;    // Simplifier settings
  bool usePreprocessing;
  bool useInprocessing;
};

// Defined in variant.cpp, which each program compiles with its own
// PELUN_VARIANT (the restart-mode-1 window average differs as well, see
// engine/restart_window.cpp).
extern const ProgramVariant kProgramVariant;

}  // namespace pelun
