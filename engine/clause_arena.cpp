/*
 * Appends one clause record to the word array and names it by its first literal's position.
 */
#include "engine/clause_arena.hpp"

#include <algorithm>
#include <new>

namespace pelun {

ClauseRef ClauseArena::allocate(const Literal* literals, uint32_t count, uint32_t lbd) {
  const size_t at = words.size();
  // The zero fill already supplies the terminating 0 and any padding.
  words.resize(at + footprint(count), 0);
  ClauseRecord* header = new (words.data() + at) ClauseRecord;
  header->size = count;
  header->lbd = lbd;
  std::copy(literals, literals + count, header->literals());
  return ClauseRef(at + kHeaderWords);
}

}  // namespace pelun
