// Reads a WCNF file (or plain CNF, every clause soft) into a clause sink
// (engine/clause_sink.hpp): the portfolio, or a test's recorder.
//
// Two WCNF dialects are accepted:
// - classic: a "p wcnf VARIABLES CLAUSES TOP" header, then clause lines that
//   start with their weight; weight 1 is soft, every other weight hard;
// - headerless (MaxSAT Evaluations since 2022): no header, hard clauses start
//   with "h", every other clause line with the weight of a soft clause. A file
//   with a header that marks hard clauses with "h" is read this way too, its
//   header giving only the variable count and the top weight (a weight equal
//   to it is hard).
// How the weights are read depends on the program:
// - readWcnf (the fixed programs): soft clauses of one common weight are the
//   unweighted problem, and the costs a program reports are counts times
//   that weight; soft clauses with different weights are refused, and in the
//   classic dialect every weight other than 1 is hard.
// - readWeightedWcnf (pelun): every soft clause keeps its weight, a positive
//   integer below 2^64. Classic: a weight at or above the top weight is hard,
//   and without a top weight ("p wcnf VARIABLES CLAUSES") every clause is
//   soft; a "p cnf" header makes every clause soft with weight 1. A clause
//   of weight 0 costs nothing and is dropped, though its variables belong to
//   the problem. The weights may add up to more than 2^64 (see
//   engine/cost.hpp).
//
// FILE may be "-" for standard input, and may be compressed (gzip, xz,
// bzip2; see byte_source.hpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/cost.hpp"
#include "engine/clause_sink.hpp"
#include "engine/types.hpp"

namespace pelun {

enum InputFormat : int { SoftCnf = 1, Wcnf = 2 };

// Variable indices above this are rejected: the engines size several arrays
// by the largest index, and no real instance comes near it.
constexpr uint32_t kMaxVariableIndex = uint32_t(1) << 27;

// Soft weights times the number of soft clauses must stay below this, as the
// evaluations' format requires, so that every cost fits in 63 bits.
constexpr uint64_t kMaxTotalSoftWeight = (uint64_t(1) << 63) - 1;

struct ReadDiagnostics {
  enum Status { Ok, Unsatisfiable, CannotOpen, Malformed };
  enum Dialect { Classic, Headerless };
  Status status = Ok;
  uint32_t line = 0;                  // line of a Malformed error; 0 when it concerns the whole file
  std::string message;                // what is wrong, for Malformed
  std::vector<std::string> warnings;  // "FILE:LINE: ..." or "FILE: ..." texts

  Dialect dialect = Classic;  // Headerless also when a header comes with "h" lines
  bool hasHeader = false;
  bool hasTopWeight = false;     // a "p wcnf" header with its top weight
  uint32_t headerVariables = 0;  // the header's variable count, 0 without one
  // Largest problem variable in a clause. Only variables up to here have a
  // state in the solver; triggers and everything added later lie above.
  uint32_t usedVariables = 0;
  // The range of the "v " line: the header's count or usedVariables,
  // whichever is larger. Variables above usedVariables occur in no clause.
  uint32_t largestVariable = 0;
  // The common weight of the soft clauses (1 in the classic dialect and when
  // there are no soft clauses); reported costs are counts times this.
  uint64_t softWeight = 1;
};

// Hands every clause to `sink` as soon as its terminating 0 has been read;
// each soft clause gets a fresh trigger variable as its first literal, and the
// triggers are returned in file order. `variableCount` receives the header's
// variable count (0 without a header). Returns true when the whole file was
// read; false when the sink refused a clause as unsatisfiable (status
// Unsatisfiable), the file could not be opened or read (CannotOpen) or is
// malformed or corrupt (Malformed, with line and message).
//
// WCNF input is read twice: a first pass finds the largest variable the
// clauses use and the dialect, so that triggers never collide with problem
// variables and no solver state is made for variables the header merely
// announces. Input that cannot be read twice (a pipe) is kept in memory, as
// the raw (possibly compressed) bytes, for the second pass.
bool readWcnf(const std::string& path, uint32_t& variableCount, std::vector<uint32_t>& triggers,
              ClauseSink& sink, InputFormat format, ReadDiagnostics& diagnostics);

// As readWcnf for WCNF input, with every soft clause's weight: `weights`
// receives one weight per trigger, in the same order, and every soft clause
// (an empty one too) is added with addSoftClause and its weight.
// diagnostics.softWeight stays 1.
bool readWeightedWcnf(const std::string& path, uint32_t& variableCount, std::vector<uint32_t>& triggers,
                      std::vector<Weight>& weights, ClauseSink& sink, ReadDiagnostics& diagnostics);

// How readWeightedWcnf hands soft clauses to a search that assumes soft
// literals.
struct WeightedReading {
  // A unit soft clause is its own literal: no trigger, no clause (only the
  // first one on each variable; a later unit on the same variable, of either
  // sign, gets a trigger as usual).
  bool unitsAsLiterals = false;
  // Protect only the soft literals' variables (triggers and unit literals)
  // from simplification; the literals of longer soft clauses stay within
  // its reach, their values coming back with the model's extension.
  bool freezeSoftLiteralsOnly = false;
};

// How pelun's core-boosted search reads a file: unit soft clauses as their
// own literals, and only the soft literals protected from simplification.
inline constexpr WeightedReading kSoftLiteralReading{true, true};

// As above, with soft literals: `softLiterals` receives, per soft clause in
// file order, the literal that is true when the clause is satisfied (the
// negated trigger, or with `unitsAsLiterals` a unit clause's own literal);
// `weights` is in the same order. Every soft clause has a record in the
// sink (addSoftClause, or addSoftLiteral without a trigger).
bool readWeightedSoftLiterals(const std::string& path, uint32_t& variableCount, std::vector<Literal>& softLiterals,
                              std::vector<Weight>& weights, ClauseSink& sink, ReadDiagnostics& diagnostics,
                              const WeightedReading& reading);

}  // namespace pelun
