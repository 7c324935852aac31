/*
 * Builds proof lines in a memory buffer and writes them to the file in blocks of whole lines. Each
 * method composes its line with the put helpers and finishes it with endLine, which moves
 * `committed` up to the end of that line. Methods whose line adds a constraint also advance
 * nextId, so the numbering stays in step with the checker's only while open comes first and one
 * line is finished before another begins.
 */
#include "engine/proof_log.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pelun {

namespace {

// Blocks every signal for the lifetime of the object, on this thread.
class SignalsBlocked {
 public:
  // The previous mask is kept, so objects nest: when flush runs inside close, its destructor
  // restores a mask that still blocks everything.
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t saved;
};

// write() until everything is out or an error that retrying cannot mend.
bool writeAll(int fd, const char* data, size_t length) {
  // A short write moves on by what was taken: of 10 bytes with 4 written, the last 6 are tried
  // again.
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    length -= size_t(n);
  }
  return true;
}

}  // namespace

bool ProofLog::open(const std::string& path, uint64_t constraints, std::string& error) {
  close();
  fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  // The buffer must have its size before the first put, because grow doubles it and twice zero is
  // still zero.
  buffer.assign(kBufferSize, 0);
  size = 0;
  committed.store(0);
  bytesWritten = 0;
  put("pseudo-Boolean proof version 1.2");
  endLine();
  put("f ");
  putUnsigned(constraints);
  endLine();
  // With 10 constraints, numbers 1 to 10 belong to the formula and the first derived line gets 11.
  nextId = constraints + 1;
  return true;
}

void ProofLog::grow() {
  SignalsBlocked blocked;
  buffer.resize(buffer.size() * 2);
}

void ProofLog::put(std::string_view text) {
  for (char c : text) put(c);
}

// Digits are produced lowest first and put in reverse: 305 is stored as 5, 0, 3. The do loop makes
// zero print as "0".
void ProofLog::putUnsigned(Cost value) {
  char digits[40];
  int n = 0;
  do {
    digits[n++] = char('0' + int(value % 10));
    value /= 10;
  } while (value != 0);
  while (n > 0) put(digits[--n]);
}

void ProofLog::putLiteral(Literal l) {
  if (isNegative(l)) put('~');
  put('x');
  putUnsigned(var(l));
}

void ProofLog::endLine() {
  put('\n');
  // Stored only after the newline is in the buffer, so an interruption sees either the whole line
  // or none of it.
  committed.store(size, std::memory_order_release);
  if (size >= kBufferSize / 2) flush();
}

void ProofLog::flush() {
  if (fd < 0) return;
  SignalsBlocked blocked;
  const size_t lines = committed.load(std::memory_order_relaxed);
  writeAll(fd, buffer.data(), lines);
  bytesWritten += lines;
  // Only whole lines are written; a line in progress moves to the front.
  std::memmove(buffer.data(), buffer.data() + lines, size - lines);
  size -= lines;
  // Until this store, `committed` still counts bytes already written, and a handler running in
  // between would write them twice.
  committed.store(0, std::memory_order_release);
}

void ProofLog::putClauseTerms(const Literal* literals, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    put(" 1 ");
    putLiteral(literals[i]);
  }
  put(" >= 1 ;");
}

uint64_t ProofLog::rupClause(const Literal* literals, size_t count) {
  put("rup");
  putClauseTerms(literals, count);
  endLine();
  return nextId++;
}

// With x3 asserting and ~x5 as the rest, the line is "rup 1 x3 1 ~x5 >= 1 ;".
void ProofLog::learnt(Literal asserting, const std::vector<Literal>& rest) {
  put("rup 1 ");
  putLiteral(asserting);
  putClauseTerms(rest.data(), rest.size());
  endLine();
  ++nextId;
}

// Adds no constraint, so nextId stays.
void ProofLog::deleteClause(const Literal* literals, size_t count) {
  put("del find");
  putClauseTerms(literals, count);
  endLine();
}

uint64_t ProofLog::redundant(const std::vector<Term>& terms, uint64_t degree, uint32_t variable, bool value) {
  put("red");
  for (const Term& t : terms) {
    put(' ');
    putUnsigned(t.coefficient);
    put(' ');
    putLiteral(t.literal);
  }
  put(" >= ");
  putUnsigned(degree);
  put(" ; x");
  putUnsigned(variable);
  put(value ? " -> 1" : " -> 0");
  endLine();
  return nextId++;
}

// The steps up to polEnd share one uncommitted line, which an interruption drops whole.
// Constraints 4 and 7 added and divided by 2 give "pol 4 7 + 2 d".
void ProofLog::polBegin() { put("pol"); }

void ProofLog::polConstraint(uint64_t id) {
  put(' ');
  putUnsigned(id);
}

void ProofLog::polLiteralAxiom(Literal l) {
  put(' ');
  putLiteral(l);
}

void ProofLog::polMultiply(Cost factor) {
  put(' ');
  putUnsigned(factor);
  put(" *");
}

void ProofLog::polDivide(uint64_t divisor) {
  put(' ');
  putUnsigned(divisor);
  put(" d");
}

void ProofLog::polAdd() { put(" +"); }
void ProofLog::polSaturate() { put(" s"); }

uint64_t ProofLog::polEnd() {
  endLine();
  return nextId++;
}

uint64_t ProofLog::solution(const Model& model, uint32_t maxVariable) {
  put('o');
  for (uint32_t v = 1; v <= maxVariable; ++v) {
    put(' ');
    // Variables beyond the model's end, or without a positive entry, are written as false.
    putLiteral(v < model.size() && model[v] == positive(v) ? positive(v) : negative(v));
  }
  endLine();
  return nextId++;
}

void ProofLog::contradiction(uint64_t id) {
  put("c ");
  putUnsigned(id);
  endLine();
}

void ProofLog::comment(std::string_view text) {
  put("* ");
  put(text);
  endLine();
}

void ProofLog::close() {
  if (fd < 0) return;
  SignalsBlocked blocked;
  committed.store(size, std::memory_order_relaxed);
  flush();
  ::close(fd);
  fd = -1;
  buffer.clear();
  buffer.shrink_to_fit();
  size = 0;
}

// Leaves the buffer and its counts alone; fd = -1 then turns a later flush or close into a no-op.
void ProofLog::closeOnInterruption(const char* note) {
  if (fd < 0) return;
  writeAll(fd, buffer.data(), committed.load(std::memory_order_acquire));
  writeAll(fd, note, std::strlen(note));
  ::close(fd);
  fd = -1;
}

}  // namespace pelun
