// The check deliberately shares no code with the reader: it tokenises the
// file on its own, so that a fault in the reader cannot hide itself.
#include "app/self_check.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <vector>

namespace pelun {

namespace {

struct Tokens {
  FILE* file;
  int c;
  uint64_t line = 1;

  // Reads the next integer token on the current line; false at the end of
  // the line (the newline is left unread) or of the file.
  bool next(int64_t& value, bool& ok) {
    while (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') c = getc_unlocked(file);
    if (c == '\n' || c == EOF) return false;
    bool negative = false;
    if (c == '-') {
      negative = true;
      c = getc_unlocked(file);
    }
    uint64_t v = 0;
    bool digits = false;
    while (c >= '0' && c <= '9') {
      v = v * 10 + uint64_t(c - '0');
      if (v > (uint64_t(1) << 62)) v = uint64_t(1) << 62;  // weights may be huge; only 1 vs other matters
      digits = true;
      c = getc_unlocked(file);
    }
    if (!digits) ok = false;
    value = negative ? -int64_t(v) : int64_t(v);
    return true;
  }
};

}  // namespace

SelfCheckResult checkModel(const std::string& path, const Model& model, uint32_t printedVariables,
                           uint32_t optimum) {
  SelfCheckResult result;
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    result.message = "the input is not a regular file and cannot be read again";
    return result;
  }
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) {
    result.message = "the input cannot be opened again";
    return result;
  }
  std::setvbuf(file, nullptr, _IOFBF, 1 << 20);

  auto isTrue = [&](int64_t literal) {
    const uint64_t v = uint64_t(literal < 0 ? -literal : literal);
    if (v == 0 || v > printedVariables || v >= model.size()) return false;
    return model[v] == (literal < 0 ? negative(uint32_t(v)) : positive(uint32_t(v)));
  };

  // A clause holding a literal and its negation is satisfied by every
  // extension of the printed assignment, even when its variable has no value
  // (the second program leaves variables out that occur only in such
  // clauses); `marks` finds such pairs, one entry per variable.
  std::vector<uint8_t> marks;
  std::vector<uint32_t> marked;
  auto mark = [&](int64_t literal) {
    const uint64_t v = uint64_t(literal < 0 ? -literal : literal);
    if (v >= (uint64_t(1) << 31)) return false;
    if (v >= marks.size()) marks.resize(size_t(v) + 1, 0);
    const uint8_t bit = literal < 0 ? 2 : 1;
    if (marks[v] == 0) marked.push_back(uint32_t(v));
    marks[v] |= bit;
    return marks[v] == 3;
  };

  Tokens tokens{file, getc_unlocked(file)};
  bool ok = true;
  uint64_t cost = 0;
  while (tokens.c != EOF && ok) {
    if (tokens.c == 'c' || tokens.c == '%' || tokens.c == 'p') {
      while (tokens.c != '\n' && tokens.c != EOF) tokens.c = getc_unlocked(file);
    } else {
      const uint64_t startLine = tokens.line;
      int64_t weight = 0, literal = 0;
      bool clauseOpen = false, satisfied = false, ended = false;
      // A clause may span lines; it ends with its 0.
      while (!ended && tokens.c != EOF && ok) {
        if (!tokens.next(clauseOpen ? literal : weight, ok)) {
          // An empty line keeps its newline for the loop below, which would
          // otherwise skip the next line as if it were this one's rest.
          if (tokens.c == '\n' && clauseOpen) {
            ++tokens.line;
            tokens.c = getc_unlocked(file);
            continue;
          }
          break;
        }
        if (!clauseOpen) {
          clauseOpen = true;
          if (weight == 0) {  // ignored line
            while (tokens.c != '\n' && tokens.c != EOF) tokens.c = getc_unlocked(file);
            clauseOpen = false;
            break;
          }
          continue;
        }
        if (literal == 0) {
          ended = true;
        } else if (isTrue(literal) || mark(literal)) {
          satisfied = true;
        }
      }
      for (uint32_t v : marked) marks[v] = 0;
      marked.clear();
      if (ended && !satisfied) {
        if (weight == 1) {
          ++cost;
        } else {
          result.status = SelfCheckResult::Failed;
          result.message = "hard clause on line " + std::to_string(startLine) + " is not satisfied by the model";
          std::fclose(file);
          return result;
        }
      }
      while (tokens.c != '\n' && tokens.c != EOF) tokens.c = getc_unlocked(file);
    }
    if (tokens.c == '\n') {
      ++tokens.line;
      tokens.c = getc_unlocked(file);
    }
  }
  std::fclose(file);
  if (!ok) {
    result.message = "the input could not be tokenised again";
    return result;
  }
  result.cost = cost;
  if (cost != optimum) {
    result.status = SelfCheckResult::Failed;
    result.message = "the model violates " + std::to_string(cost) + " soft clauses, not " + std::to_string(optimum);
    return result;
  }
  result.status = SelfCheckResult::Verified;
  return result;
}

}  // namespace pelun
