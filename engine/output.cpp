/*
 * Sends a finished line straight to the descriptor, past the stream buffers, with SIGINT and
 * SIGTERM held back in the calling thread meanwhile.
 */
#include "engine/output.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

namespace pelun {

void writeLine(std::string_view line) {
  // Anything still buffered by the C++ or C streams goes first.
  std::cout.flush();
  std::fflush(stdout);
  sigset_t interrupts, previous;
  sigemptyset(&interrupts);
  sigaddset(&interrupts, SIGINT);
  sigaddset(&interrupts, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &interrupts, &previous);
  const char* data = line.data();
  size_t left = line.size();
  // A write may take only part of the line, so the loop resumes at the first unsent byte; any
  // error but EINTR drops the rest.
  while (left > 0) {
    const ssize_t written = ::write(STDOUT_FILENO, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      break;
    }
    data += written;
    left -= size_t(written);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace pelun
