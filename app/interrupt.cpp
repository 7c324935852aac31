#include "app/interrupt.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <new>

#include "engine/output.hpp"
#include "engine/proof_log.hpp"

namespace pelun {

namespace {

// `published` is null or points to one of these two; the other may be rewritten freely while a
// handler reads.
std::string buffers[2];
std::atomic<const std::string*> published{nullptr};
std::atomic<ProofLog*> interruptedProof{nullptr};
uint32_t tailFirst = 1;
uint32_t tailLast = 0;
OutputFormat format = OutputFormat::Classic;

// The gate between side lines and the final output (sequentially consistent:
// either a side writer sees the gate closed, or the closer sees it writing).
std::atomic<bool> sideOutputClosed{false};
std::atomic<uint32_t> sideWriters{0};

// The flag goes up before the wait, so no new writer can start and the count can fall to zero. The
// caller must not itself be inside writeSideLine, or it would wait for its own count.
void closeSideOutput() {
  sideOutputClosed.store(true);
  while (sideWriters.load() != 0) {
    // A side line is being written; it is one write() and never interrupted.
  }
}

void writeAll(const char* data, size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, length);
    if (n <= 0) return;
    data += n;
    length -= size_t(n);
  }
}

void writeText(const char* text) { writeAll(text, std::strlen(text)); }

// Formats the number by hand, as the printf family is not async-signal-safe. The digits come out
// last first and are copied back in reverse.
extern "C" void onSegmentationFault(int signal) {
  char line[64] = "c segmentation fault (signal ";
  size_t n = std::strlen(line);
  char digits[12];
  size_t d = 0;
  unsigned value = unsigned(signal);
  do {
    digits[d++] = char('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (d > 0) line[n++] = digits[--d];
  line[n++] = ')';
  line[n++] = '\n';
  writeAll(line, n);
  writeText("s UNKNOWN\n");
  _exit(0);
}

extern "C" void onInterruption(int) {
  closeSideOutput();
  if (ProofLog* proof = interruptedProof.load(std::memory_order_acquire))
    proof->closeOnInterruption(
        "* interrupted before the search ended: no contradiction follows; this proof only certifies the logged "
        "solutions, the last one's cost as an upper bound of the optimum\n");
  const std::string* best = published.load(std::memory_order_acquire);
  if (best == nullptr) {
    writeText("s UNKNOWN\n");
    _exit(exitStatus(format, Verdict::Unknown));
  }
  writeText("s SATISFIABLE\n");
  // Relies on the published text ending in a newline, as modelLine's does.
  writeAll(best->data(), best->size() - 1);  // the tail goes before the newline
  writeModelTail();
  writeText("\n");
  _exit(exitStatus(format, Verdict::Satisfiable));
}

void setHandler(int signal, void (*handler)(int)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // While one handler writes, the other interruption must wait.
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaction(signal, &action, nullptr);
}

void setInterruptionsBlocked(bool blocked) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

// Whatever thread fails to allocate: the run cannot go on, and a partial
// answer could be wrong, so the verdict is unknown. Nothing here allocates.
void onOutOfMemory() {
  // Comes first, so that an interruption on this thread cannot print a verdict of its own in
  // between.
  setInterruptionsBlocked(true);
  closeSideOutput();
  writeText("c error: out of memory\ns UNKNOWN\n");
  _exit(exitStatus(format, Verdict::Unknown));
}

}  // namespace

void installSignalHandlers() {
  std::set_new_handler(onOutOfMemory);
  setHandler(SIGSEGV, onSegmentationFault);
  // A stack overflow faults on the stack itself, where no handler can run:
  // this thread's handler gets a stack of its own.
  static char alternateStack[64 * 1024];
  stack_t stack;
  std::memset(&stack, 0, sizeof stack);
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  if (sigaltstack(&stack, nullptr) == 0) {
    struct sigaction action;
    sigaction(SIGSEGV, nullptr, &action);
    action.sa_flags |= SA_ONSTACK;
    sigaction(SIGSEGV, &action, nullptr);
  }
  setHandler(SIGTERM, onInterruption);
  setHandler(SIGINT, onInterruption);
}

void setInterruptionProof(ProofLog* proof) { interruptedProof.store(proof, std::memory_order_release); }

// Calls must not overlap, as two would pick the same spare buffer. The text is copied before
// signals are blocked, since the handler still sees the old model; the cost line and the switch
// happen together, so a printed cost has its model published.
void publishBestModel(const std::string& text, const std::string& costLine) {
  const std::string* current = published.load(std::memory_order_relaxed);
  std::string& spare = current == &buffers[0] ? buffers[1] : buffers[0];
  spare = text;
  setInterruptionsBlocked(true);
  if (!costLine.empty()) writeLine(costLine);
  published.store(&spare, std::memory_order_release);
  setInterruptionsBlocked(false);
}

void blockInterruptions() {
  setInterruptionsBlocked(true);
  closeSideOutput();
}

void setInterruptionFormat(OutputFormat outputFormat) { format = outputFormat; }

// A new thread inherits its creator's signal mask, so these threads never run the handler, and it
// cannot strike one in the middle of a side line.
void startThreadsWithoutInterruptions(const std::function<void()>& start) {
  setInterruptionsBlocked(true);
  start();
  setInterruptionsBlocked(false);
}

bool writeSideLine(std::string_view line) {
  // Counting in before looking at the gate is essential: in the other order the closer could see
  // no writers while this thread, having found the gate open, is about to write.
  sideWriters.fetch_add(1);
  const bool open = !sideOutputClosed.load();
  if (open) writeLine(line);
  sideWriters.fetch_sub(1);
  return open;
}

void setModelTail(uint32_t first, uint32_t last) {
  tailFirst = first;
  tailLast = last;
}

void writeModelTail() {
  char chunk[4096];
  size_t n = 0;
  if (format == OutputFormat::Mse) {
    // A 64-bit counter, because a 32-bit one would wrap and never end with `tailLast` at
    // 4294967295. The initial range 1 to 0 writes nothing.
    for (uint64_t v = tailFirst; v <= tailLast; ++v) {
      if (n == sizeof chunk) {
        writeAll(chunk, n);
        n = 0;
      }
      chunk[n++] = '0';
    }
    writeAll(chunk, n);
    return;
  }
  for (uint64_t v = tailFirst; v <= tailLast; ++v) {
    if (n + 13 > sizeof chunk) {  // room for "-4294967295 "
      writeAll(chunk, n);
      n = 0;
    }
    char digits[10];
    size_t d = 0;
    uint64_t value = v;
    do {
      digits[d++] = char('0' + value % 10);
      value /= 10;
    } while (value != 0);
    chunk[n++] = '-';
    while (d > 0) chunk[n++] = digits[--d];
    chunk[n++] = ' ';
  }
  writeAll(chunk, n);
}

}  // namespace pelun
