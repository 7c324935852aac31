// ProofLog: a pseudo-Boolean proof (format "pseudo-Boolean proof version
// 1.2", as VeriPB reads it) written while the search runs.
//
// The proof refers to the instance as a checker reads a classic WCNF file:
// constraints 1..N are the file's clauses in file order, soft clause k
// carries the relaxation literal x(NV+k), and the objective is the sum of
// the soft weights times those literals. Every line that adds a constraint
// gets the next constraint number, which the writing call returns, so that
// later cutting-plane steps can name it.
//
// Lines go through a buffer straight to the file: memory stays the same
// however long the proof grows (the buffer only grows past its 1 MiB for a
// single longer line, a solution over millions of variables). The file only
// ever receives whole lines, and `committed` marks the whole lines in the
// buffer, so that an interruption at any moment can close the file with
// whole lines (closeOnInterruption, which only calls write and close and is
// safe inside a signal handler). Writing to the file and growing the buffer
// happen with signals blocked, so a handler never sees either half done.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cost.hpp"
#include "engine/types.hpp"

namespace pelun {

class ProofLog {
 public:
  ProofLog() = default;
  ProofLog(const ProofLog&) = delete;
  ProofLog& operator=(const ProofLog&) = delete;
  ~ProofLog() { close(); }

  // Creates `path` and writes the header for a formula of `constraints`
  // constraints. False (with errno's text in `error`) when it cannot.
  bool open(const std::string& path, uint64_t constraints, std::string& error);
  bool isOpen() const { return fd >= 0; }

  // A clause derived by reverse unit propagation.
  uint64_t rupClause(const Literal* literals, size_t count);
  uint64_t rupClause(const std::vector<Literal>& literals) { return rupClause(literals.data(), literals.size()); }
  // The engine's learnt clause: `asserting` and the rest.
  void learnt(Literal asserting, const std::vector<Literal>& rest);
  // Deletes a clause the proof holds, found by its literals (in any order).
  void deleteClause(const Literal* literals, size_t count);

  // A constraint sum(coefficient * literal) >= degree introduced by
  // redundance with the witness that sets `variable` to `value`.
  struct Term {
    uint64_t coefficient;
    Literal literal;
  };
  uint64_t redundant(const std::vector<Term>& terms, uint64_t degree, uint32_t variable, bool value);

  // A cutting-plane derivation in reverse Polish notation, built with the
  // helpers below ("pol" and the final newline are added by polEnd).
  void polBegin();
  void polConstraint(uint64_t id);
  void polLiteralAxiom(Literal l);     // l >= 0
  void polMultiply(Cost factor);       // factor must be >= 2 to be useful
  void polDivide(uint64_t divisor);
  void polAdd();
  void polSaturate();
  uint64_t polEnd();

  // A solution over variables 1..maxVariable (entries 2v / 2v+1 as in a
  // Model); the checker adds "objective <= its value - 1", whose number
  // is returned.
  uint64_t solution(const Model& model, uint32_t maxVariable);
  void contradiction(uint64_t id);
  void comment(std::string_view text);

  // Flushes and closes; a no-op when not open.
  void close();
  // For a signal handler: writes the complete lines still in the buffer and
  // `note` (a whole comment line), then closes. Async-signal-safe.
  void closeOnInterruption(const char* note);

  uint64_t nextId = 1;  // the number the next added constraint gets
  uint64_t bytesWritten = 0;

 private:
  void put(char c) {
    if (size == buffer.size()) grow();
    buffer[size++] = c;
  }
  void grow();
  void put(std::string_view text);
  void putUnsigned(Cost value);
  void putLiteral(Literal l);
  // " 1 l" for each literal, then " >= 1 ;": the clause as a constraint.
  void putClauseTerms(const Literal* literals, size_t count);
  void endLine();
  void flush();

  static constexpr size_t kBufferSize = size_t(1) << 20;
  int fd = -1;
  std::vector<char> buffer;
  size_t size = 0;
  // Bytes of `buffer` that form complete lines; what an interruption writes.
  std::atomic<size_t> committed{0};
};

}  // namespace pelun
