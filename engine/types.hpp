// Shared vocabulary of the engine, the Simplifier and everything above them.
//
// A literal is 2 * variable + sign (sign 1 = negative); variables start at 1,
// so literal 0 never names anything and terminates every literal array.
#pragma once

#include <cstdint>
#include <vector>

namespace pelun {

using Literal = uint32_t;

// Result codes shared by the engine, the front, the Simplifier drivers and
// the MaxSAT driver (and the process exit status).
constexpr uint32_t kSatisfiable = 10;
constexpr uint32_t kUnsatisfiable = 20;
constexpr uint32_t kNoAnswer = 0;

inline uint32_t var(Literal l) { return l >> 1; }
inline Literal positive(uint32_t v) { return v << 1; }
inline Literal negative(uint32_t v) { return (v << 1) | 1u; }
inline bool isNegative(Literal l) { return (l & 1u) != 0; }

// DIMACS form of a literal for messages: -v for a negative literal.
inline int64_t dimacs(Literal l) { return isNegative(l) ? -int64_t(var(l)) : int64_t(var(l)); }

// A stored clause (three or more literals) is named by the position of its
// first literal in the engine's clause arena (clause_arena.hpp). Positions
// are even and never 0, which leaves 0 for "no clause".
using ClauseRef = uint32_t;
constexpr ClauseRef kNoClause = 0;

// Why a variable was assigned: 0 (none), the reference of a stored clause
// (even, non-zero), or the odd tag 2*l+1 for a binary clause whose other
// literal l is false. Literals stay below 2^31, so the tag fits.
using Reason = uint32_t;
constexpr Reason kNoReason = 0;

inline Reason clauseReason(ClauseRef clause) { return clause; }
inline Reason binaryReason(Literal other) { return (other << 1) | 1u; }
inline bool isBinaryReason(Reason r) { return (r & 1u) != 0; }
inline Literal binaryReasonLiteral(Reason r) { return r >> 1; }
inline ClauseRef reasonClause(Reason r) { return r; }

// The header of a stored clause: it lies in the arena right in front of the
// clause's literals, which end with a 0. lbd 1 = problem clause, >= 2
// learnt, 0 = deleted. `size` counts the literals without the terminator;
// propagation may end a clause early by writing a 0 in place and leaves
// `size` alone until the next cleaning. `signature` belongs to the
// Simplifier (0 until it computes one).
struct ClauseRecord {
  uint32_t size = 0;
  uint32_t lbd = 1;
  uint32_t flags = 0;       // ClauseFlags bits
  float activity = 0.0f;    // bumped when the clause takes part in an analysis
  uint64_t signature = 0;

  Literal* literals() { return reinterpret_cast<Literal*>(this + 1); }
  const Literal* literals() const { return reinterpret_cast<const Literal*>(this + 1); }
};

// Watch-list entry, 8 bytes. kNoClause means a binary clause whose other
// literal is the blocker; otherwise the blocker is some literal of the
// clause that, when true, lets propagation skip the clause without touching
// it.
struct Watch {
  Literal blocker = 0;
  ClauseRef clause = kNoClause;

  bool isBinary() const { return clause == kNoClause; }
};

using Clause = std::vector<Literal>;
using Model = std::vector<uint32_t>;

}  // namespace pelun
