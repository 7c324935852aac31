// WCNF scanner.
//
// One pass over the file, one character at a time through the stream's
// buffer, no line or token objects. Weight 1 makes a clause soft: it gets a
// fresh trigger variable as its first literal, so the solver only ever sees
// ordinary clauses and the MaxSAT driver minimises the number of true
// triggers. Every other weight makes the clause hard.
//
// The scanner is strict where leniency could change the problem silently
// (stray characters inside numbers, numbers that do not fit, text after a
// clause's 0, variables that would collide with trigger variables) and
// tolerant about layout (tabs, CR, empty lines, clauses spanning lines).
#include "input/wcnf_reader.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <limits>

namespace pelun {

namespace {

bool isBlank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigit(int c) { return c >= '0' && c <= '9'; }

std::string describe(int c) {
  if (c == EOF) return "end of file";
  if (c == '\n') return "end of line";
  if (c >= 33 && c <= 126) return std::string("'") + char(c) + "'";
  return "character code " + std::to_string(c);
}

class Scanner {
 public:
  Scanner(FILE* file, const std::string& path, uint32_t& variableCount, std::vector<uint32_t>& triggers,
          PortfolioSolver& solver, InputFormat format, ReadDiagnostics& diagnostics)
      : file_(file), path_(path), variableCount_(variableCount), triggers_(triggers), solver_(solver),
        format_(format), diagnostics_(diagnostics) {}

  uint32_t largestVariable() const { return largestVariable_; }

  bool run() {
    c_ = next();
    while (c_ != EOF) {
      if (c_ == 'c' || c_ == '%') {
        skipLine();
      } else if (c_ == 'p') {
        if (!header()) return false;
      } else if (!clauseLine()) {
        return false;
      }
    }
    if (unsupportedWeights_ > 0)
      diagnostics_.warnings.push_back(path_ + ": " + std::to_string(unsupportedWeights_) +
                                      " clause(s) with a weight other than 1 and the top weight were read as hard "
                                      "clauses (weighted soft clauses are not supported)");
    return true;
  }

 private:
  int next() { return getc_unlocked(file_); }

  bool fail(const std::string& message) {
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
    value = 0;
    while (isDigit(c_)) {
      const uint64_t digit = uint64_t(c_ - '0');
      if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10)
        return fail(std::string(what) + " does not fit in 64 bits");
      value = value * 10 + digit;
      c_ = next();
    }
    if (!isBlank(c_) && c_ != '\n' && c_ != EOF)
      return fail(std::string("unexpected ") + describe(c_) + " in " + what);
    return true;
  }

  bool header() {
    if (headerSeen_) return fail("second header line");
    if (clauseSeen_) return fail("header line after the first clause");
    headerSeen_ = true;
    c_ = next();
    skipBlanks();
    std::string word;
    while (c_ != EOF && c_ != '\n' && !isBlank(c_) && word.size() < 16) {
      word += char(c_);
      c_ = next();
    }
    const char* expected = format_ == Wcnf ? "wcnf" : "cnf";
    if (word != expected) return fail(std::string("expected the header 'p ") + expected + " ...'");
    skipBlanks();
    if (c_ == '\n' || c_ == EOF) {
      variableCount_ = largestVariable_;
      nextTrigger_ = largestVariable_ + 1;
    } else {
      uint64_t variables = 0;
      if (!number(variables, "the header's variable count")) return false;
      if (variables > kMaxVariableIndex)
        return fail("the header's variable count " + std::to_string(variables) + " exceeds the limit of " +
                    std::to_string(kMaxVariableIndex));
      variableCount_ = uint32_t(variables);
      largestVariable_ = variableCount_;
      nextTrigger_ = variableCount_ + 1;
      skipBlanks();
      if (c_ != '\n' && c_ != EOF) {
        uint64_t clauses = 0;
        if (!number(clauses, "the header's clause count")) return false;
        clauseCount_ = clauses;
        skipBlanks();
        if (c_ != '\n' && c_ != EOF && format_ == Wcnf) {
          if (!number(topWeight_, "the header's top weight")) return false;
          hasTopWeight_ = true;
        }
      }
    }
    if (!finishLine("after the header")) return false;
    if (format_ == Wcnf) {
      solver_.setMaxVariable(variableCount_);
    } else {
      if (uint64_t(variableCount_) + clauseCount_ > kMaxVariableIndex)
        return fail("too many variables and clauses for the variable limit");
      solver_.setMaxVariable(variableCount_ + uint32_t(clauseCount_));
      firstTrigger_ = variableCount_ + 1;
    }
    return true;
  }

  uint32_t newTrigger() {
    uint32_t t;
    if (format_ == Wcnf) {
      t = solver_.newVariable();
    } else {
      t = nextTrigger_++;
      if (t > solver_.engines[0]->maxVariable) solver_.setMaxVariable(t);
    }
    if (firstTrigger_ == 0) firstTrigger_ = t;
    return t;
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
    bool weightPending = format_ == Wcnf;
    if (format_ == SoftCnf) {
      trigger = newTrigger();
      buffer_.push_back(positive(trigger));
      triggers_.push_back(trigger);
    }
    for (;;) {
      skipBlanks();
      if (c_ == '\n') {  // a clause may go on on the next line
        ++line_;
        c_ = next();
        continue;
      }
      if (c_ == EOF) {
        diagnostics_.warnings.push_back(path_ + ":" + std::to_string(startLine) +
                                        ": clause cut off by the end of the file, ignored");
        // Its trigger must go too: a trigger without a clause could never be
        // counted as satisfied, and the driver would search for that forever.
        if (trigger != 0) triggers_.pop_back();
        return true;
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
          skipLine();
          return true;
        }
        break;
      }
      if (weightPending) {
        weightPending = false;
        if (negated) return fail("negative weight");
        if (value == 1) {
          trigger = newTrigger();
          buffer_.push_back(positive(trigger));
          triggers_.push_back(trigger);
        } else if (!hasTopWeight_ || value != topWeight_) {
          ++unsupportedWeights_;
        }
        continue;
      }
      if (value > kMaxVariableIndex)
        return fail("variable " + std::to_string(value) + " exceeds the limit of " +
                    std::to_string(kMaxVariableIndex));
      const uint32_t v = uint32_t(value);
      if (firstTrigger_ != 0 && v >= firstTrigger_)
        return fail("variable " + std::to_string(v) +
                    (headerSeen_ ? " is above the header's variable count"
                                 : " is above every variable before the first soft clause (there is no header)") +
                    " and would collide with a soft clause's auxiliary variable");
      if (v > largestVariable_) {
        solver_.setMaxVariable(v);
        largestVariable_ = v;
      }
      buffer_.push_back(negated ? negative(v) : positive(v));
    }
    if (!complete(trigger)) return false;
    return finishLine("after the terminating 0");
  }

  bool complete(uint32_t trigger) {
    bool accepted;
    if (trigger != 0) {
      for (Literal l : buffer_) solver_.setDontTouch(var(l), true);
      if (buffer_.size() > 1) {
        accepted = solver_.addSoftClause(buffer_);
      } else {
        // A soft clause without literals is violated in every model. Making
        // its trigger true lets the sorting network count it; left free, the
        // search would find the same cost again and again.
        accepted = solver_.addClause(buffer_);
      }
    } else {
      // A hard clause without literals (a weight and then 0) cannot be
      // satisfied: the solver records that and refuses it.
      accepted = solver_.addClause(buffer_);
    }
    if (!accepted) {
      diagnostics_.status = ReadDiagnostics::Unsatisfiable;
      return false;
    }
    return true;
  }

  FILE* file_;
  const std::string& path_;
  uint32_t& variableCount_;
  std::vector<uint32_t>& triggers_;
  PortfolioSolver& solver_;
  InputFormat format_;
  ReadDiagnostics& diagnostics_;

  int c_ = 0;
  uint32_t line_ = 1;
  Clause buffer_;
  uint32_t largestVariable_ = 0;
  uint32_t nextTrigger_ = 1;
  uint32_t firstTrigger_ = 0;
  uint64_t clauseCount_ = 0;
  uint64_t topWeight_ = 0;
  bool hasTopWeight_ = false;
  bool headerSeen_ = false;
  bool clauseSeen_ = false;
  uint64_t unsupportedWeights_ = 0;
};

}  // namespace

bool readWcnf(const std::string& path, uint32_t& variableCount, std::vector<uint32_t>& triggers,
              PortfolioSolver& solver, InputFormat format, ReadDiagnostics& diagnostics) {
  diagnostics = ReadDiagnostics();
  FILE* file = std::fopen(path.c_str(), "r");
  struct stat info;
  if (file == nullptr || fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode)) {
    if (file != nullptr) std::fclose(file);
    diagnostics.status = ReadDiagnostics::CannotOpen;
    return false;
  }
  std::setvbuf(file, nullptr, _IOFBF, 1 << 20);
  Scanner scanner(file, path, variableCount, triggers, solver, format, diagnostics);
  const bool whole = scanner.run();
  diagnostics.largestVariable = scanner.largestVariable();
  if (whole && std::ferror(file)) {
    diagnostics.status = ReadDiagnostics::CannotOpen;
    std::fclose(file);
    return false;
  }
  std::fclose(file);
  return whole;
}

}  // namespace pelun
