// The check deliberately shares no parsing code with the reader: it tokenises
// the file on its own, so that a fault in the reader cannot hide itself. Only
// the bytes come through the same ByteSource, which decompresses.
//
// The dialect decides what a clause line's first number means (classic:
// weight 1 soft, others hard; headerless: a soft clause's weight, "h" hard),
// and it is only known at the end of the file (an "h" line may come last).
// So the check settles the easy cases as it goes (an "h" clause is hard and,
// read as the fixed programs read, weight 1 is soft in both) and keeps the
// violated clauses of other weights until then: in a correct run they are
// soft clauses, and there are as many as the optimum counts. Read with
// weights, every violated clause but an "h" one waits for the end, when the
// dialect and the top weight decide whether it is hard.
#include "app/self_check.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "input/byte_source.hpp"

namespace pelun {

namespace {

bool isBlank(int c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Walks the bytes with a pointer of its own into the source's buffer, so
// that reading a byte is a compare and a load rather than a call.
struct Tokens {
  ByteSource& source;
  const unsigned char* position = nullptr;
  const unsigned char* end = nullptr;
  int c = EOF;
  uint64_t line = 1;

  explicit Tokens(ByteSource& bytes) : source(bytes) { c = get(); }

  int get() { return position != end ? *position++ : source.take(position, end); }

  void skipBlanks() {
    while (isBlank(c)) c = get();
  }

  void skipLine() {
    while (c != '\n' && c != EOF) c = get();
  }

  // Reads the next integer token on the current line; false at the end of
  // the line (the newline is left unread) or of the file. Magnitudes above
  // 2^64 - 1 stay there (the reader refuses them anyway).
  bool next(bool& negative, uint64_t& magnitude, bool& ok) {
    skipBlanks();
    if (c == '\n' || c == EOF) return false;
    negative = false;
    if (c == '-') {
      negative = true;
      c = get();
    }
    magnitude = 0;
    bool digits = false;
    while (c >= '0' && c <= '9') {
      const uint64_t digit = uint64_t(c - '0');
      // Below UINT64_MAX / 10 no digit can overflow; only longer numbers
      // pay for the exact test.
      if (magnitude < UINT64_MAX / 10)
        magnitude = magnitude * 10 + digit;
      else
        magnitude = magnitude > (UINT64_MAX - digit) / 10 ? UINT64_MAX : magnitude * 10 + digit;
      digits = true;
      c = get();
    }
    if (!digits) ok = false;
    return true;
  }
};

// The model as two bits per variable (bit 0: true, bit 1: false; neither:
// no value), read once per literal of the file: at an eighth of the model's
// own size it stays in the cache where the model, read at random places,
// would not.
class PackedModel {
 public:
  PackedModel(const Model& model, uint32_t modelVariables) {
    const uint64_t count = std::min<uint64_t>(modelVariables, model.empty() ? 0 : model.size() - 1);
    words_.assign(size_t(count / 32 + 1), 0);
    for (uint32_t v = 1; v <= count; ++v) {
      uint64_t code = 0;
      if (model[v] == positive(v))
        code = 1;
      else if (model[v] == negative(v))
        code = 2;
      words_[v / 32] |= code << (2 * (v % 32));
    }
    limit_ = count;
  }

  bool isTrue(bool negated, uint64_t v) const {
    if (v == 0 || v > limit_) return false;
    const uint64_t code = (words_[size_t(v / 32)] >> (2 * (v % 32))) & 3;
    return code == (negated ? 2u : 1u);
  }

 private:
  std::vector<uint64_t> words_;
  uint64_t limit_ = 0;
};

struct ViolatedClause {
  uint64_t weight;
  uint64_t line;
};

}  // namespace

SelfCheckResult checkModel(const std::string& path, const Model& model, uint32_t modelVariables, Cost cost,
                           WeightReading reading) {
  const bool weighted = reading == WeightReading::Weighted;
  SelfCheckResult result;
  if (path == "-") {
    result.message = "standard input cannot be read again";
    return result;
  }
  ByteSource source;
  if (!source.open(path, false)) {
    result.message = "the input cannot be opened again";
    return result;
  }
  if (!source.isRegularFile()) {
    result.message = "the input is not a regular file and cannot be read again";
    return result;
  }

  const PackedModel truth(model, modelVariables);

  // A clause holding a literal and its negation is satisfied by every
  // extension of the printed assignment, even when its variable has no value
  // (the second program leaves variables out that occur only in such
  // clauses); `marks` finds such pairs, one entry per variable. Only a
  // clause with no true literal needs the search, so its literals wait in
  // `unsatisfied` until its end.
  std::vector<uint8_t> marks;
  std::vector<uint32_t> marked;
  auto mark = [&](bool negated, uint64_t v) {
    if (v >= (uint64_t(1) << 31)) return false;
    if (v >= marks.size()) marks.resize(size_t(v) + 1, 0);
    const uint8_t bit = negated ? 2 : 1;
    if (marks[v] == 0) marked.push_back(uint32_t(v));
    marks[v] |= bit;
    return marks[v] == 3;
  };
  struct Occurrence {
    bool negated;
    uint64_t variable;
  };
  std::vector<Occurrence> unsatisfied;
  auto holdsAPair = [&]() {
    bool pair = false;
    for (const Occurrence& o : unsatisfied) pair = mark(o.negated, o.variable) || pair;
    for (uint32_t v : marked) marks[v] = 0;
    marked.clear();
    return pair;
  };

  Tokens tokens(source);
  bool ok = true;
  bool hasHeader = false, hasHardLines = false, hasTopWeight = false;
  bool plainCnf = false;  // read with weights, "p cnf": every clause soft with weight 1, no weight column
  uint64_t topWeight = 0;
  uint64_t unitCost = 0;  // violated clauses of weight 1
  std::vector<ViolatedClause> violated;
  auto hardClauseFails = [&](uint64_t line) {
    result.status = SelfCheckResult::Failed;
    result.message = "hard clause on line " + std::to_string(line) + " is not satisfied by the model";
    return result;
  };

  while (tokens.c != EOF && ok) {
    if (tokens.c == 'c' || tokens.c == '%') {
      tokens.skipLine();
    } else if (tokens.c == 'p') {
      // "p wcnf VARIABLES CLAUSES TOP": only the top weight matters here.
      hasHeader = true;
      tokens.c = tokens.get();
      tokens.skipBlanks();
      std::string word;
      while (tokens.c != '\n' && tokens.c != EOF && !isBlank(tokens.c)) {
        if (word.size() < 8) word += char(tokens.c);
        tokens.c = tokens.get();
      }
      plainCnf = weighted && word == "cnf";
      bool negated = false;
      uint64_t value = 0;
      for (int k = 0; k < 3 && tokens.next(negated, value, ok); ++k) {
        if (k == 2) {
          hasTopWeight = true;
          topWeight = value;
        }
      }
      tokens.skipLine();
    } else {
      const uint64_t startLine = tokens.line;
      bool hard = false, clauseOpen = plainCnf, satisfied = false, ended = false, negated = false;
      bool ignored = false;  // read with weights, a clause of weight 0 is read to its end and ignored
      uint64_t weight = plainCnf ? 1 : 0, value = 0;
      tokens.skipBlanks();
      if (tokens.c == 'h') {
        hard = hasHardLines = clauseOpen = true;
        tokens.c = tokens.get();
      }
      // A clause may span lines; it ends with its 0.
      while (!ended && tokens.c != EOF && ok) {
        if (!tokens.next(negated, value, ok)) {
          // An empty line keeps its newline for the loop below, which would
          // otherwise skip the next line as if it were this one's rest.
          if (tokens.c == '\n' && clauseOpen) {
            ++tokens.line;
            tokens.c = tokens.get();
            continue;
          }
          break;
        }
        if (!clauseOpen) {
          clauseOpen = true;
          weight = value;
          if (weight == 0) {  // ignored line
            tokens.skipBlanks();
            if (weighted && tokens.c != '\n' && tokens.c != EOF) {
              ignored = true;
              continue;
            }
            tokens.skipLine();
            clauseOpen = false;
            break;
          }
          continue;
        }
        if (value == 0) {
          ended = true;
        } else if (!satisfied) {
          if (truth.isTrue(negated, value))
            satisfied = true;
          else
            unsatisfied.push_back({negated, value});
        }
      }
      if (ended && !satisfied && !ignored && holdsAPair()) satisfied = true;
      unsatisfied.clear();
      if (ended && !satisfied && !ignored) {
        if (hard) return hardClauseFails(startLine);
        if (weight == 1 && !weighted) {
          ++unitCost;
        } else {
          violated.push_back({weight, startLine});
        }
      }
      tokens.skipLine();
    }
    if (tokens.c == '\n') {
      ++tokens.line;
      tokens.c = tokens.get();
    }
  }
  if (source.status != ByteSource::Ok) {
    result.message = "the input could not be read again: " + source.error;
    return result;
  }
  if (!ok) {
    result.message = "the input could not be tokenised again";
    return result;
  }

  const bool classic = hasHeader && !hasHardLines;
  Cost total = unitCost;
  for (const ViolatedClause& clause : violated) {
    bool hard;
    if (plainCnf)
      hard = false;
    else if (weighted && classic)
      hard = hasTopWeight && clause.weight >= topWeight;
    else
      hard = classic || (hasTopWeight && clause.weight == topWeight);
    if (hard) return hardClauseFails(clause.line);
    total += clause.weight;
  }
  result.cost = total;
  if (total != cost) {
    result.status = SelfCheckResult::Failed;
    result.message =
        violated.empty()
            ? "the model violates " + costString(total) + " soft clauses, not " + costString(cost)
            : "the model's violated soft clauses weigh " + costString(total) + ", not " + costString(cost);
    return result;
  }
  result.status = SelfCheckResult::Verified;
  return result;
}

}  // namespace pelun
