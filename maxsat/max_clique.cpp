// Greedy partition into cliques, largest first; see max_clique.hpp.
#include "maxsat/max_clique.hpp"

#include <algorithm>
#include <queue>

namespace pelun {

namespace {

// Bit sets over the positions 0..n-1 of one neighbourhood.
using Bits = std::vector<uint64_t>;

bool empty(const Bits& b) {
  for (uint64_t w : b)
    if (w != 0) return false;
  return true;
}

// A small graph's adjacency as bit rows in one array: row i holds
// `words` words from i * words on.
struct BitRows {
  size_t vertices = 0;
  size_t words = 0;
  std::vector<uint64_t> bits;
  void reset(size_t n) {
    vertices = n;
    words = (n + 63) / 64;
    bits.assign(n * words, 0);
  }
  uint64_t* row(size_t i) { return &bits[i * words]; }
  const uint64_t* row(size_t i) const { return &bits[i * words]; }
  bool test(size_t i, size_t j) const { return (row(i)[j / 64] >> (j % 64)) & 1; }
};

// Maximum clique among some vertices of a graph given as adjacency bit
// rows (`words` words per row).
class CliqueBranchAndBound {
 public:
  CliqueBranchAndBound(const uint64_t* rows, size_t words, uint64_t nodeLimit)
      : rows_(rows), words_(words), nodeLimit_(nodeLimit) {}

  // The largest clique among `candidates` found within the node limit,
  // at least as large as `greedyStart` (a clique among them).
  std::vector<uint32_t> run(const Bits& candidates, const std::vector<uint32_t>& greedyStart) {
    best_ = greedyStart;
    expand(candidates);
    return best_;
  }

  uint64_t nodes() const { return nodes_; }

 private:
  void expand(Bits candidates) {
    if (++nodes_ > nodeLimit_) return;
    // Greedy colouring: the vertices of one colour are pairwise
    // non-adjacent, so a clique takes at most one of each; a vertex's colour
    // number bounds the clique among it and the vertices before it.
    std::vector<uint32_t> order;
    std::vector<uint32_t> colour;
    Bits uncoloured = candidates;
    uint32_t k = 0;
    while (!empty(uncoloured)) {
      ++k;
      Bits open = uncoloured;
      for (size_t w = 0; w < words_; ++w) {
        while (open[w] != 0) {
          const uint32_t v = uint32_t(w * 64 + __builtin_ctzll(open[w]));
          open[w] &= open[w] - 1;
          // Later vertices of this colour must not be adjacent to v.
          const uint64_t* row = rows_ + size_t(v) * words_;
          for (size_t x = w; x < words_; ++x) open[x] &= ~row[x];
          uncoloured[w] &= ~(uint64_t(1) << (v % 64));
          order.push_back(v);
          colour.push_back(k);
        }
      }
    }
    for (size_t i = order.size(); i-- > 0;) {
      if (current_.size() + colour[i] <= best_.size() || nodes_ > nodeLimit_) return;
      const uint32_t v = order[i];
      current_.push_back(v);
      Bits next(words_);
      const uint64_t* row = rows_ + size_t(v) * words_;
      for (size_t w = 0; w < words_; ++w) next[w] = candidates[w] & row[w];
      if (empty(next)) {
        if (current_.size() > best_.size()) best_ = current_;
      } else {
        expand(std::move(next));
      }
      current_.pop_back();
      candidates[v / 64] &= ~(uint64_t(1) << (v % 64));
    }
  }

  const uint64_t* rows_;
  size_t words_;
  uint64_t nodeLimit_;
  uint64_t nodes_ = 0;
  std::vector<uint32_t> current_;
  std::vector<uint32_t> best_;
};

class CliquePartition {
 public:
  CliquePartition(const std::vector<std::vector<uint32_t>>& adjacent, const CliqueSettings& settings)
      : adjacent_(adjacent),
        settings_(settings),
        grouped_(adjacent.size(), 0),
        touched_(adjacent.size(), 0),
        cached_(adjacent.size()) {
    uint64_t entries = 0;
    for (const auto& list : adjacent) entries += list.size();
    workBudget_ = std::max(settings.workFloor, settings.workPerEntry * entries);
    // The branch and bound colours vertices in the order of their ranks:
    // most neighbours first, ties by number. In that order its colouring
    // bounds are tight (on css-refactoring archlinux's exclusion graphs, in
    // the order of the vertex numbers, it took five times the nodes).
    const uint32_t n = uint32_t(adjacent.size());
    rank_.resize(n);
    std::vector<uint32_t> byRank(n);
    for (uint32_t v = 0; v < n; ++v) byRank[v] = v;
    std::stable_sort(byRank.begin(), byRank.end(),
                     [&](uint32_t a, uint32_t b) { return adjacent[a].size() > adjacent[b].size(); });
    for (uint32_t r = 0; r < n; ++r) rank_[byRank[r]] = r;
    if (n <= settings.bitRowLimit) {
      words_ = (n + 63) / 64;
      rows_.assign(size_t(n) * words_, 0);
      localMask_.assign(words_, 0);
      vertexAt_ = std::move(byRank);
      for (uint32_t v = 0; v < n; ++v)
        for (uint32_t w : adjacent[v]) rows_[size_t(rank_[v]) * words_ + rank_[w] / 64] |= uint64_t(1) << (rank_[w] % 64);
    }
  }

  std::vector<std::vector<uint32_t>> run() {
    for (uint32_t v = 0; v < adjacent_.size(); ++v)
      if (!adjacent_[v].empty()) queue_.push({uint32_t(adjacent_[v].size() + 1), v, 0});
    std::vector<std::vector<uint32_t>> groups;
    while (!queue_.empty()) {
      const Entry top = queue_.top();
      queue_.pop();
      if (grouped_[top.vertex]) continue;
      if (top.computedAt == 0 || touched_[top.vertex] >= top.computedAt) {
        // Stale (or only the degree bound so far): compute and requeue.
        // Past the work budget a stale clique is only mended: its grouped
        // members go and ungrouped neighbours join greedily.
        cached_[top.vertex] = top.computedAt != 0 && workUsed_ >= workBudget_
                                  ? mendedClique(top.vertex, cached_[top.vertex], top.size)
                                  : largestCliqueThrough(top.vertex);
        if (cached_[top.vertex].size() >= 2)
          queue_.push({uint32_t(cached_[top.vertex].size()), top.vertex, generation_ + 1});
        continue;
      }
      std::vector<uint32_t> clique = std::move(cached_[top.vertex]);
      ++generation_;
      for (uint32_t u : clique) {
        grouped_[u] = 1;
        for (uint32_t w : adjacent_[u]) touched_[w] = generation_;
      }
      groups.push_back(std::move(clique));
    }
    return groups;
  }

 private:
  struct Entry {
    uint32_t size;
    uint32_t vertex;
    uint64_t computedAt;  // generation after which it was computed; 0: degree bound only
    bool operator<(const Entry& other) const {
      if (size != other.size) return size < other.size;
      return vertex > other.vertex;
    }
  };

  // The largest clique among v and its ungrouped neighbours that the
  // budgets let the search find (vertex numbers, v first).
  std::vector<uint32_t> largestCliqueThrough(uint32_t v) {
    std::vector<uint32_t> local;  // position -> vertex
    for (uint32_t w : adjacent_[v])
      if (!grouped_[w]) {
        local.push_back(w);
        workUsed_ += adjacent_[w].size();
      }
    std::vector<uint32_t> clique{v};
    if (local.empty()) return clique;
    // Their degrees among each other, for the greedy clique.
    std::vector<uint32_t> degree(local.size(), 0);
    mark_.resize(adjacent_.size(), 0);
    for (uint32_t i = 0; i < local.size(); ++i) mark_[local[i]] = i + 1;
    const bool bitRows = !rows_.empty();
    if (bitRows) {
      for (uint32_t w : local) localMask_[rank_[w] / 64] |= uint64_t(1) << (rank_[w] % 64);
      for (uint32_t i = 0; i < local.size(); ++i) {
        const uint64_t* row = rowOf(local[i]);
        for (size_t x = 0; x < words_; ++x) degree[i] += bitCount(row[x] & localMask_[x]);
      }
    } else {
      for (uint32_t i = 0; i < local.size(); ++i)
        for (uint32_t w : adjacent_[local[i]])
          if (mark_[w] != 0) ++degree[i];
    }
    std::vector<uint32_t> byDegree(local.size());
    for (uint32_t i = 0; i < local.size(); ++i) byDegree[i] = i;
    std::stable_sort(byDegree.begin(), byDegree.end(), [&](uint32_t a, uint32_t b) { return degree[a] > degree[b]; });

    std::vector<uint32_t> found;  // positions
    if (local.size() <= settings_.denseLimit && nodesUsed_ < settings_.totalNodes) {
      // The branch and bound colours the neighbours in the order of their
      // ranks. With bit rows it runs on the graph's own rows under the
      // neighbourhood's mask, without a copy of the neighbourhood (building
      // one, bit by bit in the order of the degrees among the neighbours,
      // was three quarters of the partition's time on a refactoring
      // formula's dense neighbourhoods). Without them, the neighbourhood's
      // rows are built with positions in the order of the ranks, so that
      // both find the same cliques.
      const uint64_t* rows;
      size_t words;
      Bits candidates;
      std::vector<uint32_t> byRank, position;  // without bit rows: position -> local index, and back
      auto adjacentPositions = [&](uint32_t i, uint32_t j) {
        return bitRows ? isNeighbour(rowOf(local[i]), local[j]) : localRows_.test(position[i], position[j]);
      };
      if (bitRows) {
        rows = rows_.data();
        words = words_;
        candidates = localMask_;
      } else {
        byRank.resize(local.size());
        for (uint32_t i = 0; i < local.size(); ++i) byRank[i] = i;
        std::sort(byRank.begin(), byRank.end(), [&](uint32_t a, uint32_t b) { return rank_[local[a]] < rank_[local[b]]; });
        position.resize(local.size());
        for (uint32_t p = 0; p < local.size(); ++p) position[byRank[p]] = p;
        BitRows& adjacency = localRows_;
        adjacency.reset(local.size());
        for (uint32_t i = 0; i < local.size(); ++i) {
          uint64_t* localRow = adjacency.row(position[i]);
          for (uint32_t w : adjacent_[local[i]])
            if (mark_[w] != 0) {
              const uint32_t j = position[mark_[w] - 1];
              localRow[j / 64] |= uint64_t(1) << (j % 64);
            }
        }
        rows = adjacency.bits.data();
        words = adjacency.words;
        candidates.assign(words, 0);
        for (uint32_t p = 0; p < local.size(); ++p) candidates[p / 64] |= uint64_t(1) << (p % 64);
      }
      // The greedy clique takes the most connected neighbours first.
      std::vector<uint32_t> greedy;
      for (uint32_t i : byDegree) {
        bool all = true;
        for (uint32_t j : greedy)
          if (!adjacentPositions(i, j)) {
            all = false;
            break;
          }
        if (all) greedy.push_back(i);
      }
      for (uint32_t& p : greedy) p = bitRows ? rank_[local[p]] : position[p];
      CliqueBranchAndBound search(rows, words, settings_.nodesPerSearch);
      found = search.run(candidates, greedy);
      nodesUsed_ += search.nodes();
      for (uint32_t& p : found) p = bitRows ? mark_[vertexAt_[p]] - 1 : byRank[p];
    } else {
      for (uint32_t i : byDegree) {
        bool all = true;
        for (uint32_t j : found)
          if (!std::binary_search(adjacent_[local[i]].begin(), adjacent_[local[i]].end(), local[j])) {
            all = false;
            break;
          }
        if (all) found.push_back(i);
      }
    }
    for (uint32_t w : local) mark_[w] = 0;
    if (bitRows)
      for (uint32_t w : local) localMask_[rank_[w] / 64] = 0;
    for (uint32_t p : found) clique.push_back(local[p]);
    return clique;
  }

  // `old` (v first) without its grouped members, then every ungrouped
  // neighbour of v adjacent to all members so far, up to `limit` members:
  // a clique through v, found without looking at the neighbours'
  // neighbourhoods. The limit is the size it was queued with, which must
  // stay an upper bound: a neighbour left out for a member since grouped
  // elsewhere could join now, and a mended clique grow past it.
  std::vector<uint32_t> mendedClique(uint32_t v, const std::vector<uint32_t>& old, uint32_t limit) {
    std::vector<uint32_t> clique;
    for (uint32_t u : old)
      if (!grouped_[u]) clique.push_back(u);
    if (!rows_.empty()) {
      // The same, with the neighbours adjacent to every member so far as
      // a mask (no vertex is its own neighbour, so the members are not in
      // it): one test per neighbour, one AND of rows per member, instead of
      // a search of a neighbour's list per member.
      std::vector<uint64_t>& open = localMask_;
      for (size_t x = 0; x < words_; ++x) open[x] = rowOf(v)[x];
      for (size_t i = 1; i < clique.size(); ++i)
        for (size_t x = 0; x < words_; ++x) open[x] &= rowOf(clique[i])[x];
      for (uint32_t w : adjacent_[v]) {
        if (clique.size() >= limit) break;
        if (grouped_[w] || !isNeighbour(open.data(), w)) continue;
        clique.push_back(w);
        for (size_t x = 0; x < words_; ++x) open[x] &= rowOf(w)[x];
      }
      std::fill(open.begin(), open.end(), 0);
      return clique;
    }
    mark_.resize(adjacent_.size(), 0);
    for (uint32_t u : clique) mark_[u] = 1;
    for (uint32_t w : adjacent_[v]) {
      if (clique.size() >= limit) break;
      if (grouped_[w] || mark_[w]) continue;
      bool all = true;
      for (size_t i = 1; i < clique.size() && all; ++i)
        all = std::binary_search(adjacent_[w].begin(), adjacent_[w].end(), clique[i]);
      if (all) {
        clique.push_back(w);
        mark_[w] = 1;
      }
    }
    for (uint32_t u : clique) mark_[u] = 0;
    return clique;
  }

  const std::vector<std::vector<uint32_t>>& adjacent_;
  const CliqueSettings& settings_;
  std::vector<uint8_t> grouped_;
  std::vector<uint64_t> touched_;              // generation in which a neighbour was last grouped
  std::vector<std::vector<uint32_t>> cached_;  // per vertex: the clique its fresh queue entry stands for
  std::vector<uint32_t> mark_;
  std::priority_queue<Entry> queue_;
  uint64_t generation_ = 0;
  uint64_t nodesUsed_ = 0;
  uint64_t workUsed_ = 0;  // neighbourhood entries read by largestCliqueThrough
  uint64_t workBudget_ = 0;
  // With at most `bitRowLimit` vertices, the adjacency also as one bit row
  // per vertex, and the ungrouped neighbourhood being searched as a mask.
  size_t words_ = 0;
  std::vector<uint64_t> rows_;
  std::vector<uint64_t> localMask_;
  // Per vertex its rank; per rank the vertex (with bit rows). The rows and
  // masks are over ranks.
  std::vector<uint32_t> rank_;
  std::vector<uint32_t> vertexAt_;
  const uint64_t* rowOf(uint32_t v) const { return &rows_[size_t(rank_[v]) * words_]; }
  bool isNeighbour(const uint64_t* row, uint32_t w) const { return (row[rank_[w] / 64] >> (rank_[w] % 64)) & 1; }
  BitRows localRows_;  // the neighbourhood being searched, reused
};

}  // namespace

std::vector<std::vector<uint32_t>> partitionIntoCliques(const std::vector<std::vector<uint32_t>>& adjacent,
                                                        const CliqueSettings& settings) {
  return CliquePartition(adjacent, settings).run();
}

}  // namespace pelun
