/*
 * Runs a program as a child process and gathers its output, errors and way of ending into a
 * ProcessResult. Standard output comes through a pipe read to its end before the child is waited
 * for, since a child blocked on a full pipe would never exit. Standard error goes to a temporary
 * file instead, so only one pipe needs draining, and is collected last. A child that could not be
 * started leaves status -1 and signal 0.
 */
#include "tests/support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

extern char** environ;

namespace pelun::test {

namespace {

// The child's standard error goes to an unlinked temporary file, read once
// the child has ended.
int errorFile() {
  // An array, not a string constant, because mkostemp writes the chosen name into it.
  char name[] = "/tmp/pelun_stderr_XXXXXX";
  const int fd = mkostemp(name, O_CLOEXEC);
  // The name goes at once, but the file lives until its last descriptor closes, so nothing is left
  // behind even if the test dies.
  if (fd >= 0) unlink(name);
  return fd;
}

// Keeps what the child wrote to standard error in `result` and passes it on,
// so that a sanitizer's report still reaches the test log.
void collectErrors(int fd, ProcessResult& result) {
  if (fd < 0) return;
  // The child's descriptor is a duplicate sharing this file offset, which its writes have moved to
  // the end.
  lseek(fd, 0, SEEK_SET);
  char buffer[65536];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) result.err.append(buffer, size_t(n));
  close(fd);
  for (size_t at = 0; at < result.err.size();) {
    const ssize_t n = write(STDERR_FILENO, result.err.data() + at, result.err.size() - at);
    if (n <= 0) break;
    at += size_t(n);
  }
}

// Returns the child's pid, or -1 on failure. With errorFd -1 the child keeps the test's own
// standard error.
pid_t start(const std::string& program, const std::vector<std::string>& arguments, int& readEnd, int errorFd,
            bool ownGroup = false) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The actions run in the child in this order: the pipe must be duplicated onto 1 before its
  // original descriptors are closed.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  if (errorFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, errorFd, 2);
    posix_spawn_file_actions_addclose(&actions, errorFd);
  }
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (ownGroup) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose id equals the child's pid, which lets runAndSignal address
    // it as -pid.
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ) != 0) pid = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held this write end, reading would never reach the end of the output.
  close(fds[1]);
  readEnd = fds[0];
  return pid;
}

// Reaps the child. An exit with 10 gives status 10 and signal 0; a death by SIGKILL leaves status
// -1 and sets signal 9.
void finish(pid_t pid, ProcessResult& result) {
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
}

// Appends one read's worth to `out`, blocking until there is some; false at the end of the output
// or on an error.
bool readSome(int fd, std::string& out) {
  char buffer[65536];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n <= 0) return false;
  out.append(buffer, size_t(n));
  return true;
}

}  // namespace

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments) {
  ProcessResult result;
  int fd = -1;
  const int errorFd = errorFile();
  const pid_t pid = start(program, arguments, fd, errorFd);
  if (pid >= 0) {
    while (readSome(fd, result.out)) {
    }
    result.outBytes = result.out.size();
    close(fd);
    finish(pid, result);
  }
  collectErrors(errorFd, result);
  return result;
}

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const ProcessOptions& options) {
  ProcessResult result;
  int fds[2];
  if (pipe(fds) != 0) return result;
  // Built before the fork, so that the child makes only system calls before execv and allocates
  // nothing.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const int errorFd = errorFile();
  // fork rather than posix_spawn: the limit must be set in the child alone.
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(options.standardInput.c_str(), O_RDONLY);
    // _exit skips the exit handlers and stdio buffers copied from the test. Setup failures and a
    // failed execv all show up as status 127.
    if (in < 0 || dup2(in, 0) < 0 || dup2(fds[1], 1) < 0) _exit(127);
    if (errorFd >= 0 && dup2(errorFd, 2) < 0) _exit(127);
    close(fds[0]);
    close(fds[1]);
    if (errorFd >= 0) close(errorFd);
    if (options.addressSpaceLimit != 0) {
      // Soft and hard limit are equal, so an unprivileged child cannot raise it again; it survives
      // execv.
      const struct rlimit limit = {options.addressSpaceLimit, options.addressSpaceLimit};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    collectErrors(errorFd, result);
    return result;
  }
  std::string chunk;
  while (readSome(fds[0], chunk)) {
    result.outBytes += chunk.size();
    // With keptOutput 4 and chunks "abcdef" and "gh", `out` stays "abcd", `outEnd` goes from
    // "cdef" to "efgh", and outBytes reaches 8.
    if (result.out.size() < options.keptOutput)
      result.out.append(chunk, 0, std::min(chunk.size(), options.keptOutput - result.out.size()));
    result.outEnd += chunk;
    if (result.outEnd.size() > options.keptOutput) result.outEnd.erase(0, result.outEnd.size() - options.keptOutput);
    // readSome appends, so a chunk left in place would be counted again.
    chunk.clear();
  }
  close(fds[0]);
  int status = 0;
  struct rusage usage;
  // wait4 rather than waitpid: it also reports this child's resource usage, where Linux gives
  // ru_maxrss in kilobytes.
  if (wait4(pid, &status, 0, &usage) == pid) {
    result.peakKilobytes = uint64_t(usage.ru_maxrss);
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  }
  collectErrors(errorFd, result);
  return result;
}

ProcessResult runAndSignal(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& marker, int signal, bool wholeGroup) {
  ProcessResult result;
  int fd = -1;
  const int errorFd = errorFile();
  const pid_t pid = start(program, arguments, fd, errorFd, wholeGroup);
  if (pid >= 0) {
    bool sent = false;
    for (;;) {
      // The whole output so far is searched, so a marker split between two reads is still found.
      // The child is not yet reaped, so its pid cannot have passed to another process.
      if (!sent && !result.out.empty() && (marker.empty() || result.out.find(marker) != std::string::npos)) {
        kill(wholeGroup ? -pid : pid, signal);
        sent = true;
      }
      if (!readSome(fd, result.out)) break;
    }
    close(fd);
    finish(pid, result);
  }
  collectErrors(errorFd, result);
  return result;
}

// A final newline adds no empty line: "a\n\nb\n" gives "a", "" and "b", and empty text gives none.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace pelun::test
