/*
 * Turns a descriptor's bytes into a stream of plain bytes, decompressing on the way when the first
 * bytes call for it. open() picks the descriptor and start() reads enough to choose a decoder;
 * from then on refill() supplies a new buffer when the last is used up. Raw bytes come in through
 * readRaw() alone, from the descriptor or, after rewind(), from the kept chunks. The first failure
 * stays in status and ends the stream.
 */
#include "input/byte_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "input/decompress.hpp"

namespace pelun {

namespace {

// Large enough that a read or a decoder call is rare next to the per-byte
// work of the scanners.
constexpr size_t kBufferSize = size_t(1) << 20;

// Longest of the magic numbers below.
constexpr size_t kMagicLength = 6;

// Data shorter than a signature falls through to Plain: the three bytes BZh alone are Plain, while
// BZh9 is taken for bzip2.
ByteSource::Compression recognise(const unsigned char* data, size_t length) {
  if (length >= 2 && data[0] == 0x1f && data[1] == 0x8b) return ByteSource::Gzip;
  static const unsigned char xz[kMagicLength] = {0xfd, '7', 'z', 'X', 'Z', 0x00};
  if (length >= kMagicLength && std::memcmp(data, xz, kMagicLength) == 0) return ByteSource::Xz;
  if (length >= 4 && data[0] == 'B' && data[1] == 'Z' && data[2] == 'h' && data[3] >= '1' && data[3] <= '9')
    return ByteSource::Bzip2;
  return ByteSource::Plain;
}

}  // namespace

ByteSource::ByteSource() = default;

ByteSource::~ByteSource() {
  deleteDecoder(decoder_);
  if (ownsFd_) ::close(fd_);
}

const char* ByteSource::name(Compression compression) {
  switch (compression) {
    case Gzip:
      return "gzip";
    case Xz:
      return "xz";
    case Bzip2:
      return "bzip2";
    case Plain:
      break;
  }
  return "plain";
}

bool ByteSource::open(const std::string& path, bool twoPasses) {
  if (path == "-") {
    fd_ = STDIN_FILENO;
  } else {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ownsFd_ = fd_ >= 0;
  }
  struct stat info;
  // fstat() is not reached when open() failed, so errno still belongs to the call that went wrong.
  if (fd_ < 0 || fstat(fd_, &info) != 0) {
    status = CannotOpen;
    error = std::strerror(errno);
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    status = CannotOpen;
    error = "it is a directory";
    return false;
  }
  regular_ = S_ISREG(info.st_mode);
  keeping_ = twoPasses && !regular_;
  raw_.resize(kBufferSize);
  return start();
}

void ByteSource::fail(Status failure, const std::string& what) {
  if (status == Ok) {
    status = failure;
    error = what;
  }
  // An empty buffer sends next() into refill(), which returns EOF because status is no longer Ok.
  position_ = end_ = nullptr;
}

// Returns 0 both at the end of the input and after a failure, so only status tells the two apart.
size_t ByteSource::readRaw(unsigned char* into, size_t capacity) {
  if (replaying_) {
    // A chunk read for the second time is not needed again: freeing it lets
    // the solver, which grows during the second pass, take its place.
    while (replayChunk_ < kept_.size() && replayOffset_ == kept_[replayChunk_].size()) {
      std::vector<unsigned char>().swap(kept_[replayChunk_]);
      ++replayChunk_;
      replayOffset_ = 0;
    }
    if (replayChunk_ == kept_.size()) return 0;
    const std::vector<unsigned char>& chunk = kept_[replayChunk_];
    const size_t n = std::min(capacity, chunk.size() - replayOffset_);
    std::memcpy(into, chunk.data() + replayOffset_, n);
    replayOffset_ += n;
    return n;
  }
  ssize_t n;
  do {
    n = ::read(fd_, into, capacity);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    fail(ReadFailed, std::strerror(errno));
    return 0;
  }
  if (keeping_ && n > 0) {
    // Chunks of the buffer's size, so that keeping costs one copy and no
    // reallocation of what was kept before.
    if (kept_.empty() || kept_.back().size() + size_t(n) > kBufferSize) {
      // Reads of 65536 bytes fill a chunk after sixteen; the seventeenth would pass 1048576 and
      // opens a new one.
      kept_.emplace_back();
      kept_.back().reserve(kBufferSize);
    }
    kept_.back().insert(kept_.back().end(), into, into + n);
  }
  return size_t(n);
}

// Reads the first bytes, recognises the compression and sets up its decoder.
bool ByteSource::start() {
  size_t have = 0;
  // A pipe may hand over fewer than six bytes at a time, so reading goes on until the longest
  // signature fits or the input ends.
  for (;;) {
    const size_t n = readRaw(raw_.data() + have, raw_.size() - have);
    have += n;
    if (n == 0 || have >= kMagicLength) break;
  }
  if (status != Ok) return false;
  compression = recognise(raw_.data(), have);
  inputEnded_ = have == 0;
  finished_ = false;
  if (compression == Plain) {
    position_ = raw_.data();
    end_ = position_ + have;
    return true;
  }
  out_.resize(kBufferSize);
  in_ = raw_.data();
  inLength_ = have;
  position_ = end_ = nullptr;
  std::string problem;
  decoder_ = newDecoder(compression, problem);
  if (decoder_ == nullptr) {
    fail(Corrupt, problem);
    return false;
  }
  return true;
}

bool ByteSource::rewind() {
  if (status != Ok) return false;
  if (regular_) {
    if (::lseek(fd_, 0, SEEK_SET) != 0) {
      fail(ReadFailed, std::strerror(errno));
      return false;
    }
  } else if (keeping_) {
    // Switching keeping_ off makes a second rewind() of such an input return false, as its chunks
    // are freed during the replay.
    keeping_ = false;
    replaying_ = true;
    replayChunk_ = 0;
    replayOffset_ = 0;
  } else {
    return false;
  }
  deleteDecoder(decoder_);
  decoder_ = nullptr;
  return start();
}

int ByteSource::take(const unsigned char*& position, const unsigned char*& end) {
  const int first = next();
  if (first == EOF) return EOF;
  position = position_;
  end = end_;
  // Marks the whole buffer as read, so the next call refills. With five unread bytes the caller
  // gets one returned and four in the range.
  position_ = end_;
  return first;
}

int ByteSource::refill() {
  if (status != Ok || finished_) return EOF;
  if (compression == Plain) {
    const size_t n = readRaw(raw_.data(), raw_.size());
    if (n == 0) {
      finished_ = true;
      return EOF;
    }
    position_ = raw_.data();
    end_ = position_ + n;
    return *position_++;
  }
  for (;;) {
    // raw_ is overwritten only once the decoder has used all of it, because in_ points into it.
    if (inLength_ == 0 && !inputEnded_) {
      in_ = raw_.data();
      inLength_ = readRaw(raw_.data(), raw_.size());
      if (status != Ok) return EOF;
      inputEnded_ = inLength_ == 0;
    }
    const size_t before = inLength_;
    size_t produced = 0;
    std::string problem;
    const DecodeStep step = decode(*decoder_, in_, inLength_, inputEnded_, out_.data(), out_.size(), produced, problem);
    if (step == DecodeStep::Failed) {
      fail(Corrupt,
           std::string("the ") + name(compression) + " data is corrupt" + (problem.empty() ? "" : ": ") + problem);
      return EOF;
    }
    // The last step can finish and still yield bytes: they are delivered first, and the next
    // refill() returns EOF.
    if (step == DecodeStep::Finished) finished_ = true;
    if (produced > 0) {
      position_ = out_.data();
      end_ = position_ + produced;
      return *position_++;
    }
    if (finished_) return EOF;
    // The decoder has not finished but no input is left, which means the compressed data was cut
    // off.
    if (inLength_ == 0 && inputEnded_) {
      fail(Corrupt, std::string("the ") + name(compression) + " data ends too early");
      return EOF;
    }
    if (inLength_ != 0 && inLength_ == before) {  // no progress at all: never loop for ever
      fail(Corrupt, std::string("the ") + name(compression) + " decoder makes no progress");
      return EOF;
    }
  }
}

}  // namespace pelun
