// A named pipe filled by a thread: input that, unlike a file, can be read
// only once and only from the front, as a shell pipe or a socket is.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/support/test_support.hpp"

namespace pelun::test {

class FifoFeeder {
 public:
  // Creates the pipe; a thread writes `contents` into it once someone opens
  // it for reading, then closes it.
  FifoFeeder(const std::string& name, std::string contents) : contents_(std::move(contents)) {
    path_ = writeTempFile(name, "");
    ::unlink(path_.c_str());
    created_ = ::mkfifo(path_.c_str(), 0600) == 0;
    signal(SIGPIPE, SIG_IGN);  // a reader that stops early must not end the test
    writer_ = std::thread([this] {
      const int fd = created_ ? ::open(path_.c_str(), O_WRONLY) : -1;
      for (size_t at = 0; fd >= 0 && at < contents_.size();) {
        const ssize_t n = ::write(fd, contents_.data() + at, contents_.size() - at);
        if (n <= 0) break;
        at += size_t(n);
      }
      if (fd >= 0) ::close(fd);
      done_ = true;
    });
  }

  // Also when nobody read the pipe: opening and draining it lets the writer end.
  ~FifoFeeder() {
    const int fd = created_ ? ::open(path_.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    char buffer[65536];
    while (!done_) {
      if (fd < 0 || ::read(fd, buffer, sizeof buffer) <= 0) std::this_thread::yield();
    }
    writer_.join();
    if (fd >= 0) ::close(fd);
    ::unlink(path_.c_str());
  }

  FifoFeeder(const FifoFeeder&) = delete;
  FifoFeeder& operator=(const FifoFeeder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string contents_;
  std::string path_;
  bool created_ = false;
  std::atomic<bool> done_{false};
  std::thread writer_;
};

}  // namespace pelun::test
