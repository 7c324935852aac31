#include "tests/support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

extern char** environ;

namespace pelun::test {

namespace {

pid_t start(const std::string& program, const std::vector<std::string>& arguments, int& readEnd) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  readEnd = fds[0];
  return pid;
}

void finish(pid_t pid, ProcessResult& result) {
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
}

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
  const pid_t pid = start(program, arguments, fd);
  if (pid < 0) return result;
  while (readSome(fd, result.out)) {
  }
  close(fd);
  finish(pid, result);
  return result;
}

ProcessResult runAndSignal(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& marker, int signal) {
  ProcessResult result;
  int fd = -1;
  const pid_t pid = start(program, arguments, fd);
  if (pid < 0) return result;
  bool sent = false;
  for (;;) {
    if (!sent && !result.out.empty() && (marker.empty() || result.out.find(marker) != std::string::npos)) {
      kill(pid, signal);
      sent = true;
    }
    if (!readSome(fd, result.out)) break;
  }
  close(fd);
  finish(pid, result);
  return result;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace pelun::test
