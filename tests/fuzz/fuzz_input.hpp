// What both fuzz targets do with libFuzzer's bytes before the reader sees
// them: skip inputs that would only measure memory, and hand the rest over as
// a file, since the reader takes a path.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace pelun::fuzz {

// The reader sizes the engine by the header's variable count and by the
// largest variable used, up to kMaxVariableIndex; each variable costs about
// a hundred bytes, so a 20-byte header can legitimately ask for gigabytes and
// libFuzzer would report that as out-of-memory. Numbers in (limit, 2^27] are
// therefore skipped; larger numbers are still read, since they exercise the
// limit checks without allocating.
inline bool asksForHugeSizes(const uint8_t* data, size_t size, uint64_t limit) {
  constexpr uint64_t kReaderLimit = uint64_t(1) << 27;
  for (size_t i = 0; i < size;) {
    if (data[i] < '0' || data[i] > '9') {
      ++i;
      continue;
    }
    uint64_t value = 0;
    bool beyondReaderLimit = false;
    for (; i < size && data[i] >= '0' && data[i] <= '9'; ++i) {
      value = value * 10 + uint64_t(data[i] - '0');
      if (value > kReaderLimit) beyondReaderLimit = true;
      if (beyondReaderLimit) value = kReaderLimit + 1;
    }
    if (value > limit && !beyondReaderLimit) return true;
  }
  return false;
}

// One anonymous in-memory file per process, rewritten for every input; the
// reader opens it through /proc like any other path.
inline std::string inputFile(const uint8_t* data, size_t size) {
  static const int fd = [] {
    const int f = memfd_create("pelun_fuzz_input", 0);
    if (f < 0) std::abort();
    return f;
  }();
  if (ftruncate(fd, 0) != 0) std::abort();
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(fd, data + done, size - done, off_t(done));
    if (n <= 0) std::abort();
    done += size_t(n);
  }
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace pelun::fuzz
