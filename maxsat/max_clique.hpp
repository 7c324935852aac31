// A partition of part of a graph's vertices into large cliques.
//
// The at-most-one groups of the core-boosted search are cliques of the
// exclusion graph of its soft literals, and a group of k members raises the
// lower bound by k - 1: what counts is the number of grouped vertices minus
// the number of groups, so the partition should take the largest cliques
// first. `partitionIntoCliques` does that greedily, largest first:
//
// - The largest clique through a vertex v lies in v's closed neighbourhood.
//   A branch and bound (colouring bound, as in Tomita's MCQ) finds it on the
//   neighbourhood's adjacency as bit sets, within a node budget; a search
//   stopped by the budget keeps the best clique it has seen, so every result
//   is a clique, if not always the largest. It colours the vertices in one
//   order for the whole graph, most neighbours first, so that with bit rows
//   it runs on the graph's own rows under the neighbourhood's mask.
// - Every vertex's best clique sits in a priority queue by size. Grouping a
//   clique removes its vertices, which can only shrink the cliques through
//   their neighbours: those entries are marked stale and computed again when
//   they come to the top (a stale size is an upper bound of the fresh one,
//   so the first fresh entry on top is the largest of all).
//
// Work grows with the edges around the grouped vertices and the node
// budgets, never with the square of the vertex count; a neighbourhood above
// `denseLimit` vertices is searched greedily (most neighbours first).
#pragma once

#include <cstdint>
#include <vector>

namespace pelun {

struct CliqueSettings {
  // Branch-and-bound nodes per neighbourhood and in all; past the total,
  // every search is greedy.
  uint64_t nodesPerSearch = 20000;
  uint64_t totalNodes = 20000000;
  // Larger neighbourhoods are searched greedily.
  uint32_t denseLimit = 2048;
  // Finding a vertex's best clique reads its neighbours' adjacency lists.
  // On a dense graph each group makes most vertices stale, and computing
  // them again took most of the partition's time (a refactoring formula's
  // 810 soft clauses with 60,000 exclusions: 110 million entries read in
  // 3,000 searches). Past `workPerEntry` entries read per entry of the
  // graph (at least `workFloor`), a stale clique is mended instead: its
  // grouped members leave and ungrouped neighbours join greedily.
  uint64_t workPerEntry = 200;
  uint64_t workFloor = 5000000;
  // Up to this many vertices the graph is also kept as bit rows (n^2 / 8
  // bytes: 2 MB at the limit), and a neighbourhood's degrees and adjacency
  // come from ANDing rows with the neighbourhood's mask instead of reading
  // every neighbour's list with a lookup per entry: on that refactoring
  // formula, where neighbourhoods of 200 vertices read 40,000 entries
  // each, this was most of the partition's time. A mended clique's new
  // members, too, come from ANDing the members' rows (there, binary
  // searches of the neighbours' lists were a fifth of the partition), and
  // the branch and bound runs on the rows themselves (copying a
  // neighbourhood's rows was then three quarters of it).
  uint32_t bitRowLimit = 4096;
};

// The number of set bits. The baseline x86-64 target has no popcount
// instruction, and there the compiler's builtin is a library call per word;
// this is the usual bit-parallel sum, inlined.
inline uint32_t bitCount(uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ULL);
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
  return uint32_t((x * 0x0101010101010101ULL) >> 56);
}

// `adjacent[v]` lists v's neighbours (sorted, no duplicates, symmetric).
// Returns disjoint cliques of at least two vertices each, largest first.
std::vector<std::vector<uint32_t>> partitionIntoCliques(const std::vector<std::vector<uint32_t>>& adjacent,
                                                        const CliqueSettings& settings = {});

}  // namespace pelun
