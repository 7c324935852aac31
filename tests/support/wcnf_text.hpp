// An independent reading of WCNF text for oracles: the fuzz target and the
// regression test check models against the clauses of the file as this
// reads them, not as the reader under test does.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/types.hpp"

namespace pelun::test {

struct WcnfText {
  std::vector<std::vector<int64_t>> hard;
  std::vector<std::vector<int64_t>> soft;
  std::vector<uint64_t> softWeights;  // one per soft clause
};

// The format, read line by line, of an input the reader accepts: comment
// lines start with 'c' or '%', the header with 'p'; a clause is a weight (or
// 'h') and literals up to 0 and may span lines; a weight-0 line is skipped
// whole; a clause cut off by the end of the file is dropped. With a header
// and no 'h' line, weight 1 is soft and every other weight hard; otherwise
// 'h' clauses and those weighing the header's top weight are hard and every
// other weight is a soft clause's.
//
// `weighted` reads as pelun does: with a header and no 'h' line, a weight of
// at least the top weight is hard and every smaller one soft (without a top
// weight every clause is soft); a "p cnf" header makes every clause soft
// with weight 1 and no weight column; a weight-0 clause is read to its 0 and
// dropped.
inline WcnfText parseWcnfText(const std::string& text, bool weighted = false) {
  auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
  struct Read {
    bool hardMark;
    uint64_t weight;
    std::vector<int64_t> literals;
  };
  std::vector<Read> clauses;
  bool hasHeader = false, hasHardMarks = false, hasTop = false, plainCnf = false, ignored = false;
  uint64_t top = 0;
  bool inClause = false;
  Read current{};
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    std::vector<std::string> words;
    for (size_t i = 0; i < line.size();) {
      while (i < line.size() && isBlank(line[i])) ++i;
      size_t j = i;
      while (j < line.size() && !isBlank(line[j])) ++j;
      if (j > i) words.push_back(line.substr(i, j - i));
      i = j;
    }
    if (!inClause && !line.empty() && (line[0] == 'c' || line[0] == '%')) continue;
    if (!inClause && !line.empty() && line[0] == 'p') {
      // The format word may follow the p at once ("pwcnf 4 9 50"), as the
      // reader takes it: the header's fields are the words after the p.
      std::vector<std::string> fields = words;
      if (fields[0].size() > 1) fields[0].erase(0, 1);
      else fields.erase(fields.begin());
      hasHeader = true;
      plainCnf = weighted && !fields.empty() && fields[0] == "cnf";
      if (fields.size() >= 4 && !plainCnf) {
        hasTop = true;
        top = std::strtoull(fields[3].c_str(), nullptr, 10);
      }
      continue;
    }
    size_t k = 0;
    if (!inClause) {
      if (words.empty()) continue;
      current = Read{};
      ignored = false;
      if (plainCnf) {
        current.weight = 1;
        inClause = true;
      } else {
        if (words[0] == "h") {
          current.hardMark = hasHardMarks = true;
        } else {
          current.weight = std::strtoull(words[0].c_str(), nullptr, 10);
          if (current.weight == 0) {
            if (!weighted || words.size() == 1) continue;
            ignored = true;
          }
        }
        inClause = true;
        k = 1;
      }
    }
    for (; k < words.size(); ++k) {
      const long long x = std::strtoll(words[k].c_str(), nullptr, 10);
      if (x == 0) {
        if (!ignored) clauses.push_back(current);
        inClause = false;
        break;
      }
      current.literals.push_back(x);
    }
  }
  const bool classic = hasHeader && !hasHardMarks;
  WcnfText out;
  for (Read& c : clauses) {
    bool soft;
    if (plainCnf)
      soft = true;
    else if (classic)
      soft = weighted ? !hasTop || c.weight < top : c.weight == 1;
    else
      soft = !c.hardMark && !(hasTop && c.weight == top);
    if (soft) {
      out.soft.push_back(std::move(c.literals));
      out.softWeights.push_back(c.weight);
    } else {
      out.hard.push_back(std::move(c.literals));
    }
  }
  return out;
}

// True when the clause has a literal that is true in `model` (indexed by
// variable, 0 = no value), or holds a literal and its negation and so is
// satisfied by every extension of the model.
inline bool satisfiedBy(const Model& model, const std::vector<int64_t>& clause) {
  for (int64_t l : clause) {
    const uint64_t v = uint64_t(l < 0 ? -l : l);
    if (v < model.size() && model[v] != 0 && (model[v] & 1u) == (l < 0 ? 1u : 0u)) return true;
    for (int64_t k : clause)
      if (k == -l) return true;
  }
  return false;
}

}  // namespace pelun::test
