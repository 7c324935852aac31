// WCNF scanner.
//
// One character at a time through the input's buffer, no line or token
// objects. A soft clause gets a fresh trigger variable as its first literal,
// so the solver only ever sees ordinary clauses and the MaxSAT driver
// minimises the number of true triggers.
//
// WCNF input is scanned twice by the same scanner. The first pass hands
// nothing to the solver; it learns the dialect (is there a header, are there
// "h" lines) and the largest variable the clauses use. The second pass loads
// the clauses knowing both: a clause line's first number is a weight whose
// meaning depends on the dialect, and the triggers are numbered above every
// problem variable of the file, whether or not a header announced it, and
// not above a header count that no clause reaches, so that solver state
// follows the variables the clauses use. A classic file whose header count is
// not above the variables it uses is loaded exactly as a one-pass scanner
// would: the header grows the solver, the triggers follow the header's count.
//
// The scanner is strict where leniency could change the problem silently
// (stray characters inside numbers, numbers that do not fit, text after a
// clause's 0, variables that would collide with trigger variables, soft
// clauses of different weights) and tolerant about layout (tabs, CR, empty
// lines, clauses spanning lines).
#include "input/wcnf_reader.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "input/byte_source.hpp"

namespace pelun {

namespace {

bool isBlank(int c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}
bool isDigit(int c) {
  return c >= '0' && c <= '9';
}

std::string describe(int c) {
  if (c == EOF) return "end of file";
  if (c == '\n') return "end of line";
  if (c >= 33 && c <= 126) return std::string("'") + char(c) + "'";
  return "character code " + std::to_string(c);
}

// What the first pass learns.
struct Survey {
  bool hasHeader = false;
  bool hasHardLines = false;
  // Largest variable in a clause before the first malformed line (the second
  // pass stops there); unknown without a first pass.
  uint32_t usedVariables = std::numeric_limits<uint32_t>::max();
};

class Scanner {
 public:
  // Without a sink the scanner surveys: it hands nothing on, reports
  // nothing, and goes on after a malformed line so that a later header or
  // "h" line still counts for the dialect.
  Scanner(ByteSource& source, const std::string& path, InputFormat format, std::vector<Weight>* weights,
          ClauseSink* sink, const Survey& survey, uint32_t& variableCount, std::vector<uint32_t>& triggers,
          ReadDiagnostics& diagnostics)
      : source_(source),
        path_(path),
        format_(format),
        weights_(weights),
        sink_(sink),
        surveying_(sink == nullptr),
        survey_(survey),
        variableCount_(variableCount),
        triggers_(triggers),
        diagnostics_(diagnostics) {
    if (surveying_) survey_ = Survey();
    dialect_ = format == Wcnf && (!survey.hasHeader || survey.hasHardLines) ? ReadDiagnostics::Headerless
                                                                            : ReadDiagnostics::Classic;
  }

  // Read with weights: soft literals (negated triggers, or a unit soft
  // clause's own literal) instead of triggers, as `reading` asks.
  void useSoftLiterals(std::vector<Literal>* softLiterals, const WeightedReading& reading) {
    softLiterals_ = softLiterals;
    reading_ = reading;
  }

  bool run() {
    c_ = next();
    if (!surveying_ && dialect_ == ReadDiagnostics::Headerless && survey_.usedVariables > 0) {
      sink_->setMaxVariable(survey_.usedVariables);
      announced_ = survey_.usedVariables;
    }
    while (c_ != EOF) {
      if (c_ == 'c' || c_ == '%') {
        skipLine();
        continue;
      }
      if (c_ == 'p' ? header() : clauseLine()) continue;
      if (!surveying_) return false;
      malformedSeen_ = true;
      skipLine();
    }
    if (weights_ == nullptr && unsupportedWeights_ > 0)
      diagnostics_.warnings.push_back(path_ + ": " + std::to_string(unsupportedWeights_) +
                                      " clause(s) with a weight other than 1 and the top weight were read as hard "
                                      "clauses (weighted soft clauses are not supported)");
    return true;
  }

  Survey survey() const {
    Survey learnt = survey_;
    learnt.usedVariables = used_;
    return learnt;
  }

  void describeInput(ReadDiagnostics& d) const {
    d.dialect = dialect_;
    d.hasHeader = headerSeen_;
    d.hasTopWeight = hasTopWeight_ && !plainCnf_;
    d.headerVariables = headerSeen_ ? variableCount_ : 0;
    d.usedVariables = used_;
    d.largestVariable = std::max(d.headerVariables, used_);
    d.softWeight = softWeight_ == 0 ? 1 : softWeight_;
  }

 private:
  // The scanner walks the source's buffer with a pointer of its own: a byte
  // is then a compare and a load, not a call through the source.
  int next() { return position_ != end_ ? *position_++ : source_.take(position_, end_); }

  bool fail(const std::string& message) {
    if (surveying_) return false;
    diagnostics_.status = ReadDiagnostics::Malformed;
    diagnostics_.line = line_;
    diagnostics_.message = message;
    return false;
  }

  // Consumes the rest of the current line including its newline.
  void skipLine() {
    while (c_ != EOF && c_ != '\n') c_ = next();
    if (c_ == '\n') {
      ++line_;
      c_ = next();
    }
  }

  void skipBlanks() {
    while (isBlank(c_)) c_ = next();
  }

  // Requires only blanks up to the end of the line and consumes them.
  bool finishLine(const char* context) {
    skipBlanks();
    if (c_ != '\n' && c_ != EOF) return fail(std::string("unexpected ") + describe(c_) + " " + context);
    if (c_ == '\n') {
      ++line_;
      c_ = next();
    }
    return true;
  }

  // Reads an unsigned decimal number that must be followed by a blank, a
  // newline or the end of the file.
  bool number(uint64_t& value, const char* what) {
    if (!isDigit(c_)) return fail(std::string("expected ") + what + ", found " + describe(c_));
    // The digits in locals: the loop then keeps them in registers.
    uint64_t v = 0;
    int c = c_;
    const unsigned char* p = position_;
    while (isDigit(c)) {
      const uint64_t digit = uint64_t(c - '0');
      // Below max / 10 no digit can overflow; only longer numbers pay for
      // the exact test.
      if (v >= std::numeric_limits<uint64_t>::max() / 10 &&
          v > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
        position_ = p;
        c_ = c;
        return fail(std::string(what) + " does not fit in 64 bits");
      }
      v = v * 10 + digit;
      if (p != end_) {
        c = *p++;
      } else {
        position_ = p;
        c = source_.take(position_, end_);
        p = position_;
      }
    }
    position_ = p;
    c_ = c;
    value = v;
    if (!isBlank(c_) && c_ != '\n' && c_ != EOF) return fail(std::string("unexpected ") + describe(c_) + " in " + what);
    return true;
  }

  bool header() {
    if (headerSeen_) return fail("second header line");
    if (clauseSeen_) return fail("header line after the first clause");
    headerSeen_ = true;
    // Only a header where one belongs makes a file classic: one after the
    // clauses is an error, and the clauses before it are read as the
    // headerless dialect up to there.
    if (surveying_) survey_.hasHeader = true;
    c_ = next();
    skipBlanks();
    std::string word;
    while (c_ != EOF && c_ != '\n' && !isBlank(c_) && word.size() < 16) {
      word += char(c_);
      c_ = next();
    }
    const char* expected = format_ == Wcnf ? "wcnf" : "cnf";
    // Read with weights, a plain CNF file is the plain Max-SAT format:
    // every clause soft with weight 1, no weight column.
    if (format_ == Wcnf && weights_ != nullptr && word == "cnf") {
      plainCnf_ = true;
    } else if (word != expected) {
      if (weights_ != nullptr) return fail("expected the header 'p wcnf ...' or 'p cnf ...'");
      return fail(std::string("expected the header 'p ") + expected + " ...'");
    }
    skipBlanks();
    if (c_ == '\n' || c_ == EOF) {
      variableCount_ = used_;
      nextTrigger_ = used_ + 1;
    } else {
      uint64_t variables = 0;
      if (!number(variables, "the header's variable count")) return false;
      if (variables > kMaxVariableIndex)
        return fail("the header's variable count " + std::to_string(variables) + " exceeds the limit of " +
                    std::to_string(kMaxVariableIndex));
      variableCount_ = uint32_t(variables);
      nextTrigger_ = variableCount_ + 1;
      skipBlanks();
      if (c_ != '\n' && c_ != EOF) {
        uint64_t clauses = 0;
        if (!number(clauses, "the header's clause count")) return false;
        clauseCount_ = clauses;
        skipBlanks();
        if (c_ != '\n' && c_ != EOF && format_ == Wcnf && !plainCnf_) {
          if (!number(topWeight_, "the header's top weight")) return false;
          hasTopWeight_ = true;
        }
      }
    }
    if (!finishLine("after the header")) return false;
    if (surveying_) return true;
    if (format_ == Wcnf) {
      // The headerless dialect announced the used variables before the
      // first line; a classic header announces its count, but never more
      // than the clauses use.
      if (dialect_ == ReadDiagnostics::Classic) {
        announced_ = std::min(variableCount_, survey_.usedVariables);
        sink_->setMaxVariable(announced_);
      }
    } else {
      announced_ = variableCount_;
      if (uint64_t(variableCount_) + clauseCount_ > kMaxVariableIndex)
        return fail("too many variables and clauses for the variable limit");
      sink_->setMaxVariable(variableCount_ + uint32_t(clauseCount_));
      firstTrigger_ = variableCount_ + 1;
    }
    return true;
  }

  uint32_t newTrigger() {
    uint32_t t;
    if (format_ == Wcnf) {
      t = sink_->newVariable();
    } else {
      t = nextTrigger_++;
      if (t > sink_->maxVariable()) sink_->setMaxVariable(t);
    }
    if (firstTrigger_ == 0) firstTrigger_ = t;
    return t;
  }

  // The first number of a clause line; false after a failure. Sets
  // `trigger` for a soft clause.
  bool weight(uint64_t value, uint32_t& trigger) {
    if (surveying_) return true;
    bool soft;
    if (weights_ != nullptr) {
      // Every soft clause keeps its weight. Classic: the top weight and
      // everything above it is hard, and without a top weight every clause
      // is soft. Headerless: only "h" lines are hard, and a weight equal to
      // the top weight of a header that came with "h" lines.
      if (dialect_ == ReadDiagnostics::Classic)
        soft = !hasTopWeight_ || value < topWeight_;
      else
        soft = !hasTopWeight_ || value != topWeight_;
      if (soft) weights_->push_back(value);
    } else if (dialect_ == ReadDiagnostics::Classic) {
      soft = value == 1;
      if (!soft && (!hasTopWeight_ || value != topWeight_)) ++unsupportedWeights_;
    } else {
      soft = !hasTopWeight_ || value != topWeight_;
      if (soft) {
        if (softWeight_ == 0) softWeight_ = value;
        if (value != softWeight_) return fail("soft clauses with different weights are not supported");
        if (softClauses_ >= kMaxTotalSoftWeight / value)
          return fail("the soft clauses' weights add up to more than 2^63 - 1");
        ++softClauses_;
      }
    }
    if (soft) {
      if (softLiterals_ != nullptr) {
        softPending_ = true;  // its trigger, if it needs one, once its literals are known
        return true;
      }
      trigger = newTrigger();
      buffer_.push_back(positive(trigger));
      triggers_.push_back(trigger);
    }
    return true;
  }

  bool clauseLine() {
    const uint32_t startLine = line_;
    skipBlanks();
    if (c_ == '\n') {  // an empty line
      ++line_;
      c_ = next();
      return true;
    }
    if (c_ == EOF) return true;
    clauseSeen_ = true;
    buffer_.clear();
    uint32_t trigger = 0;
    softPending_ = false;
    bool weightPending = format_ == Wcnf && !plainCnf_;
    bool discard = false;  // a clause of weight 0, read for its variables only
    if (plainCnf_ && !surveying_ && softLiterals_ != nullptr) {
      softPending_ = true;
      weights_->push_back(1);
    } else if (format_ == SoftCnf || (plainCnf_ && !surveying_)) {
      trigger = newTrigger();
      buffer_.push_back(positive(trigger));
      triggers_.push_back(trigger);
      if (weights_ != nullptr) weights_->push_back(1);
    }
    for (;;) {
      skipBlanks();
      if (c_ == '\n') {  // a clause may go on on the next line
        ++line_;
        c_ = next();
        continue;
      }
      if (c_ == EOF) {
        if (surveying_) return true;
        diagnostics_.warnings.push_back(path_ + ":" + std::to_string(startLine) +
                                        ": clause cut off by the end of the file, ignored");
        // Its trigger must go too: a trigger without a clause could never be
        // counted as satisfied, and the driver would search for that forever.
        if (trigger != 0 || softPending_) {
          if (trigger != 0) triggers_.pop_back();
          if (weights_ != nullptr) weights_->pop_back();
        }
        return true;
      }
      if (weightPending && c_ == 'h') {  // a hard clause of the headerless dialect
        weightPending = false;
        c_ = next();
        if (!isBlank(c_) && c_ != '\n' && c_ != EOF) return fail("unexpected " + describe(c_) + " after 'h'");
        if (surveying_) survey_.hasHardLines = true;
        continue;
      }
      bool negated = false;
      if (c_ == '-') {
        negated = true;
        c_ = next();
        if (!isDigit(c_)) return fail("expected a digit after '-', found " + describe(c_));
      }
      uint64_t value = 0;
      if (!number(value, weightPending ? "a weight" : "a literal")) return false;
      if (value == 0) {
        if (negated) return fail("malformed literal -0");
        if (weightPending) {  // weight 0 costs nothing either way; also the lone 0 of old files
          if (weights_ == nullptr) {
            skipLine();
            return true;
          }
          // Read with weights, its literals are checked like any others and
          // its variables belong to the problem (they appear in the model),
          // but the clause itself is dropped.
          skipBlanks();
          if (c_ == '\n' || c_ == EOF) return finishLine("after the weight 0");
          weightPending = false;
          discard = true;
          continue;
        }
        break;
      }
      if (weightPending) {
        weightPending = false;
        if (negated) return fail("negative weight");
        if (!weight(value, trigger)) return false;
        continue;
      }
      if (value > kMaxVariableIndex)
        return fail("variable " + std::to_string(value) + " exceeds the limit of " + std::to_string(kMaxVariableIndex));
      const uint32_t v = uint32_t(value);
      if (surveying_) {
        if (v > used_ && !malformedSeen_) used_ = v;
        continue;
      }
      if (firstTrigger_ != 0 && v >= firstTrigger_) {
        if (dialect_ == ReadDiagnostics::Classic && headerSeen_)
          return fail("variable " + std::to_string(v) +
                      " is above the header's variable count and would collide with a soft clause's auxiliary "
                      "variable");
        return fail("variable " + std::to_string(v) +
                    " is above every variable of the first reading of the input (did the file change?)");
      }
      if (v > announced_) {
        sink_->setMaxVariable(v);
        announced_ = v;
      }
      used_ = std::max(used_, v);
      buffer_.push_back(negated ? negative(v) : positive(v));
      sink_->expectLiteral(buffer_.back());
    }
    if (!surveying_ && !discard && !complete(trigger)) return false;
    return finishLine("after the terminating 0");
  }

  bool complete(uint32_t trigger) {
    bool accepted;
    if (softPending_) {
      accepted = completeSoft();
    } else if (trigger != 0) {
      for (Literal l : buffer_) sink_->setDontTouch(var(l), true);
      if (weights_ != nullptr) {
        // With weights every soft clause, an empty one too, keeps a record
        // of its weight: the cost of a model is read from the records.
        accepted = sink_->addSoftClause(buffer_, weights_->back());
      } else if (buffer_.size() > 1) {
        accepted = sink_->addSoftClause(buffer_, 1);
      } else {
        // A soft clause without literals is violated in every model. Making
        // its trigger true lets the sorting network count it; left free, the
        // search would find the same cost again and again.
        accepted = sink_->addClause(buffer_);
      }
    } else {
      // A hard clause without literals (a weight and then 0) cannot be
      // satisfied: the solver records that and refuses it.
      accepted = sink_->addClause(buffer_);
    }
    if (!accepted) {
      diagnostics_.status = ReadDiagnostics::Unsatisfiable;
      return false;
    }
    return true;
  }

  // A soft clause read into soft literals. A unit clause on a variable that
  // no soft unit has used yet is its literal, with no trigger and no clause:
  // the search assumes the literal itself. Any other soft clause (longer,
  // empty, or a unit repeating a variable, which then needs a literal of its
  // own) gets its trigger now, numbered above every problem variable.
  bool completeSoft() {
    const Weight weight = weights_->back();
    if (reading_.unitsAsLiterals && buffer_.size() == 1) {
      const uint32_t v = var(buffer_[0]);
      if (softUnitSeen_.size() <= v) softUnitSeen_.resize(v + 1, 0);
      if (!softUnitSeen_[v]) {
        softUnitSeen_[v] = 1;
        sink_->setDontTouch(v, true);
        softLiterals_->push_back(buffer_[0]);
        sink_->addSoftLiteral(buffer_[0], weight);
        return true;
      }
    }
    const uint32_t trigger = newTrigger();
    if (reading_.freezeSoftLiteralsOnly) {
      sink_->setDontTouch(trigger, true);
    } else {
      for (Literal l : buffer_) sink_->setDontTouch(var(l), true);
      sink_->setDontTouch(trigger, true);
    }
    buffer_.insert(buffer_.begin(), positive(trigger));
    softLiterals_->push_back(negative(trigger));
    return sink_->addSoftClause(buffer_, weight);
  }

  ByteSource& source_;
  const std::string& path_;
  InputFormat format_;
  std::vector<Weight>* weights_;  // read with weights (pelun): each soft clause's weight; null otherwise
  ClauseSink* sink_;
  bool surveying_;
  Survey survey_;  // surveying: what is learnt; loading: what the survey learnt
  ReadDiagnostics::Dialect dialect_;
  uint32_t& variableCount_;
  std::vector<uint32_t>& triggers_;
  ReadDiagnostics& diagnostics_;
  std::vector<Literal>* softLiterals_ = nullptr;
  WeightedReading reading_;
  bool softPending_ = false;  // the clause being read is soft, its trigger not yet made
  std::vector<uint8_t> softUnitSeen_;  // per variable: a unit soft clause is its literal

  int c_ = 0;
  const unsigned char* position_ = nullptr;  // unread part of the source's buffer
  const unsigned char* end_ = nullptr;
  uint32_t line_ = 1;
  Clause buffer_;
  uint32_t used_ = 0;       // largest problem variable in a clause so far
  uint32_t announced_ = 0;  // largest variable announced to the solver
  uint32_t nextTrigger_ = 1;
  uint32_t firstTrigger_ = 0;
  uint64_t clauseCount_ = 0;
  uint64_t topWeight_ = 0;
  bool hasTopWeight_ = false;
  bool headerSeen_ = false;
  bool clauseSeen_ = false;
  bool malformedSeen_ = false;
  bool plainCnf_ = false;  // read with weights: a "p cnf" header, every clause soft with weight 1
  uint64_t unsupportedWeights_ = 0;
  uint64_t softWeight_ = 0;  // headerless dialect: weight of the first soft clause
  uint64_t softClauses_ = 0;
};

// A failure of the input itself rather than of its contents.
bool inputFailed(const ByteSource& source, ReadDiagnostics& diagnostics) {
  if (source.status == ByteSource::Corrupt) {
    diagnostics.status = ReadDiagnostics::Malformed;
    diagnostics.line = 0;
    diagnostics.message = source.error;
  } else {
    diagnostics.status = ReadDiagnostics::CannotOpen;
    diagnostics.message = source.error;
  }
  return false;
}

}  // namespace

namespace {

bool read(const std::string& path, uint32_t& variableCount, std::vector<uint32_t>& triggers,
          std::vector<Weight>* weights, ClauseSink& sink, InputFormat format, ReadDiagnostics& diagnostics,
          std::vector<Literal>* softLiterals = nullptr, const WeightedReading& reading = {}) {
  diagnostics = ReadDiagnostics();
  ByteSource source;
  const bool twoPasses = format == Wcnf;
  if (!source.open(path, twoPasses)) return inputFailed(source, diagnostics);
  Survey survey;
  if (twoPasses) {
    uint32_t unusedCount = 0;
    std::vector<uint32_t> unusedTriggers;
    ReadDiagnostics unusedDiagnostics;
    std::vector<Weight> unusedWeights;
    Scanner first(source, path, format, weights != nullptr ? &unusedWeights : nullptr, nullptr, survey, unusedCount,
                  unusedTriggers, unusedDiagnostics);
    first.run();
    if (source.status != ByteSource::Ok || !source.rewind()) return inputFailed(source, diagnostics);
    survey = first.survey();
  }
  Scanner scanner(source, path, format, weights, &sink, survey, variableCount, triggers, diagnostics);
  if (softLiterals != nullptr) scanner.useSoftLiterals(softLiterals, reading);
  const bool whole = scanner.run();
  scanner.describeInput(diagnostics);
  if (source.status != ByteSource::Ok) return inputFailed(source, diagnostics);
  return whole;
}

}  // namespace

bool readWcnf(const std::string& path, uint32_t& variableCount, std::vector<uint32_t>& triggers,
              ClauseSink& sink, InputFormat format, ReadDiagnostics& diagnostics) {
  return read(path, variableCount, triggers, nullptr, sink, format, diagnostics);
}

bool readWeightedWcnf(const std::string& path, uint32_t& variableCount, std::vector<uint32_t>& triggers,
                      std::vector<Weight>& weights, ClauseSink& sink, ReadDiagnostics& diagnostics) {
  weights.clear();
  return read(path, variableCount, triggers, &weights, sink, Wcnf, diagnostics);
}

bool readWeightedSoftLiterals(const std::string& path, uint32_t& variableCount, std::vector<Literal>& softLiterals,
                              std::vector<Weight>& weights, ClauseSink& sink, ReadDiagnostics& diagnostics,
                              const WeightedReading& reading) {
  weights.clear();
  softLiterals.clear();
  std::vector<uint32_t> noTriggers;
  return read(path, variableCount, noTriggers, &weights, sink, Wcnf, diagnostics, &softLiterals, reading);
}

}  // namespace pelun
