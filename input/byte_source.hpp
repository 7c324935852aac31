// The bytes of an input file for the scanners: a file or standard input,
// plain or compressed (gzip, xz, bzip2), delivered through one buffer that a
// scanner reads a character at a time.
//
// Compression is recognised by the data's first bytes, not by the file name:
// a plain file named x.gz is read as it is, and a compressed file without a
// suffix is decompressed. Only the current buffer is held in memory, except
// for input that cannot be read twice (a pipe, a terminal), whose raw bytes
// are kept when the caller asks for a second pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pelun {

struct Decoder;  // the decompressors' state, in decompress.cpp

class ByteSource {
 public:
  enum Compression { Plain, Gzip, Xz, Bzip2 };
  enum Status { Ok, CannotOpen, Corrupt, ReadFailed };

  ByteSource();
  ~ByteSource();
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  // Opens `path`, or standard input when `path` is "-". With `twoPasses`, an
  // input that is not a regular file keeps its raw bytes in memory as they
  // are read, so that rewind() can start again. False when the input cannot
  // be opened, is a directory, or its first bytes cannot be read (status
  // CannotOpen or ReadFailed).
  bool open(const std::string& path, bool twoPasses);

  // The next byte (0..255), or EOF at the end of the data and after a
  // failure; `status` tells the two apart.
  int next() { return position_ != end_ ? *position_++ : refill(); }

  // For a scanner that walks the bytes with pointers of its own, so that a
  // byte costs it a compare and a load rather than a call: sets
  // [position, end) to the unread rest of the current buffer, refilled first
  // when nothing is left, which then counts as read, and returns its first
  // byte, with `position` past it. EOF, the pointers unchanged, at the end
  // of the data and after a failure. The bytes stay valid until the next
  // call of next() or take().
  int take(const unsigned char*& position, const unsigned char*& end);

  // Starts again at the first byte. False when the input cannot be read
  // again: it is not a regular file and was opened without `twoPasses`, or
  // its kept bytes have been read a second time already (they are freed as
  // they are).
  bool rewind();

  bool isRegularFile() const { return regular_; }
  static const char* name(Compression compression);

  Compression compression = Plain;
  Status status = Ok;
  std::string error;  // for CannotOpen, Corrupt and ReadFailed: what went wrong

 private:
  int refill();
  bool start();
  size_t readRaw(unsigned char* into, size_t capacity);
  void fail(Status failure, const std::string& what);

  int fd_ = -1;
  bool ownsFd_ = false;
  bool regular_ = false;

  // Kept raw bytes of an input that cannot be read twice, in chunks; while
  // replaying, readRaw copies from here instead of reading.
  bool keeping_ = false;
  bool replaying_ = false;
  std::vector<std::vector<unsigned char>> kept_;
  size_t replayChunk_ = 0;
  size_t replayOffset_ = 0;

  std::vector<unsigned char> raw_;     // raw input; for plain data also what the scanner reads
  std::vector<unsigned char> out_;     // decompressed data
  const unsigned char* in_ = nullptr;  // unread part of raw_ for the decoder
  size_t inLength_ = 0;
  bool inputEnded_ = false;
  bool finished_ = false;
  Decoder* decoder_ = nullptr;

  const unsigned char* position_ = nullptr;
  const unsigned char* end_ = nullptr;
};

}  // namespace pelun
