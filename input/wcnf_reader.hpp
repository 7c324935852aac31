// Reads a DIMACS WCNF (or plain CNF, every clause soft) file into a solver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "front/portfolio_solver.hpp"

namespace pelun {

enum InputFormat : int { SoftCnf = 1, Wcnf = 2 };

// Variable indices above this are rejected: the engines size several arrays
// by the largest index, and no real instance comes near it.
constexpr uint32_t kMaxVariableIndex = uint32_t(1) << 27;

struct ReadDiagnostics {
  enum Status { Ok, Unsatisfiable, CannotOpen, Malformed };
  Status status = Ok;
  uint32_t line = 0;               // line of a Malformed error
  std::string message;             // what is wrong, for Malformed
  std::vector<std::string> warnings;  // "FILE:LINE: ..." or "FILE: ..." texts
  uint32_t largestVariable = 0;    // largest problem variable in a clause or the header
};

// Hands every clause to `solver` as soon as its terminating 0 has been read;
// each soft clause gets a fresh trigger variable as its first literal, and the
// triggers are returned in file order. Returns true when the whole file was
// read; false when a clause made the solver unsatisfiable (status
// Unsatisfiable), the file could not be opened (CannotOpen) or a line is
// malformed (Malformed, with line and message).
bool readWcnf(const std::string& path, uint32_t& variableCount, std::vector<uint32_t>& triggers,
              PortfolioSolver& solver, InputFormat format, ReadDiagnostics& diagnostics);

}  // namespace pelun
