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

// Why a variable was assigned: 0 (none), the address of a stored clause's
// literal array (even, non-zero), or the odd tag 2*l+1 for a binary clause
// whose other literal l is false. Only the low 32 bits matter for the tag.
using Reason = uint64_t;
constexpr Reason kNoReason = 0;

inline Reason clauseReason(const uint32_t* literals) { return reinterpret_cast<uintptr_t>(literals); }
inline Reason binaryReason(Literal other) { return (uint64_t(other) << 1) | 1u; }
inline bool isBinaryReason(Reason r) { return (uint32_t(r) & 1u) != 0; }
inline Literal binaryReasonLiteral(Reason r) { return uint32_t(r) >> 1; }
inline uint32_t* reasonClause(Reason r) { return reinterpret_cast<uint32_t*>(uintptr_t(r)); }

// A stored clause of three or more literals. The literal array is the
// clause's identity (watches and reasons point at it); the record carries
// the bookkeeping. lbd 1 = problem clause, >= 2 learnt, 0 = deleted.
struct ClauseRecord {
  uint32_t* literals = nullptr;
  uint32_t lbd = 1;
  uint32_t size = 0;
  uint64_t signature = 0;
};

// Watch-list entry. A null clause means a binary clause whose other literal
// is the blocker; otherwise the blocker is some literal of the clause that,
// when true, lets propagation skip the clause without touching it.
struct Watch {
  Literal blocker = 0;
  uint32_t* clause = nullptr;
};

using Clause = std::vector<Literal>;
using Model = std::vector<uint32_t>;

}  // namespace pelun
