// The clause arena: every stored clause of an engine in one array of 32-bit
// words.
//
// A clause occupies a header (ClauseRecord, six words), its literals and a
// terminating 0, padded to an even number of words. Clauses are named by
// the position of their first literal (ClauseRef), so a reference reaches
// the literals without touching the header, and a watch or a reason fits
// in 32 bits. New clauses are appended; a released clause keeps its words
// until the next compaction, which copies the live clauses, in the order
// of the engine's clause list, into a fresh array (SearchEngine::
// compactClauses in reduce.cpp). Until then a reference stays valid, and
// a released reference is never handed out again.
//
// Pointers into the arena (literals(), record()) are valid only until the
// next allocation or compaction; hold references across those.
#pragma once

#include <cassert>
#include <cstdint>
#include <vector>

#include "engine/types.hpp"

namespace pelun {

enum ClauseFlags : uint32_t {
  kClauseUsed = 3u,   // two-bit count of recent uses in conflict analysis
  kClauseMoved = 4u,  // set in the old copy during compaction
  kClauseVivified = 8u,  // vivification tried this learnt clause (vivify.cpp)
  // Root-false literals have left the clause: it is no longer the clause a
  // proof holds (proof_log.hpp), so its deletion is not written there.
  kClauseStrengthened = 16u,
};

struct ClauseArena {
  static constexpr uint32_t kHeaderWords = uint32_t(sizeof(ClauseRecord) / sizeof(uint32_t));
  static_assert(sizeof(ClauseRecord) == 24, "the header is six words");

  // Words a clause of `size` literals occupies.
  static uint64_t footprint(uint32_t size) { return (uint64_t(kHeaderWords) + size + 2) & ~uint64_t(1); }

  // A reference names a clause inside the arena: even, past a header,
  // before the end (checked in debug builds).
  bool holds(ClauseRef c) const { return c % 2 == 0 && c >= kHeaderWords && c < words.size(); }
  ClauseRecord& record(ClauseRef c) {
    assert(holds(c));
    return *reinterpret_cast<ClauseRecord*>(words.data() + (c - kHeaderWords));
  }
  const ClauseRecord& record(ClauseRef c) const {
    assert(holds(c));
    return *reinterpret_cast<const ClauseRecord*>(words.data() + (c - kHeaderWords));
  }
  Literal* literals(ClauseRef c) {
    assert(holds(c));
    return words.data() + c;
  }
  const Literal* literals(ClauseRef c) const {
    assert(holds(c));
    return words.data() + c;
  }

  // Appends a clause of `count` literals with the given lbd.
  ClauseRef allocate(const Literal* literals, uint32_t count, uint32_t lbd);
  // The clause's words become garbage; its header stays readable until the
  // next compaction.
  void release(ClauseRef c) {
    released += footprint(record(c).size);
    assert(released <= words.size());
  }
  // True when released clauses take more than a quarter of the arena.
  bool compactionDue() const { return released * 4 > words.size(); }

  std::vector<uint32_t> words;
  uint64_t released = 0;  // words of released clauses
};

}  // namespace pelun
