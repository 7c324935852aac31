// The input bytes: plain and compressed data, from files and from pipes, read
// once or twice, give back exactly what was written; corrupt and cut-off
// compressed data is reported, never passed on as if it were complete; read
// a byte at a time or a span at a time alike.
#include "input/byte_source.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>

#include "tests/support/compress.hpp"
#include "tests/support/fifo.hpp"
#include "tests/support/test_support.hpp"

namespace pelun::test {
namespace {

// One way of encoding a text and the compression ByteSource must report for it. The name is more
// than a label for traces: the corruption test searches for it in the error text, so it has to
// match the spelling used there.
struct Encoding {
  const char* name;
  ByteSource::Compression compression;
  std::function<std::string(const std::string&)> encode;
};

// Built on the first call and shared by the tests. Plain is an identity encoding, so one loop
// covers uncompressed input too; tests about compressed streams skip that entry.
const std::vector<Encoding>& encodings() {
  static const std::vector<Encoding> all = {
      {"plain", ByteSource::Plain, [](const std::string& s) { return s; }},
      {"gzip", ByteSource::Gzip, gzipBytes},
      {"xz", ByteSource::Xz, xzBytes},
      {"bzip2", ByteSource::Bzip2, bzip2Bytes},
  };
  return all;
}

// WCNF-like text of about `bytes` bytes, varied enough not to compress to
// nothing, so that compressed input also spans several buffers.
std::string sampleText(size_t bytes, uint64_t seed) {
  // The engine's output is fixed by the C++ standard and is reduced with % instead of a library
  // distribution, so a seed gives the same text everywhere and a failure can be repeated.
  std::mt19937_64 rng(seed);
  std::string text = "c sample\n";
  while (text.size() < bytes) {
    text += rng() % 3 == 0 ? "h" : std::to_string(1 + rng() % 4);
    // Runs one to six times, since a draw of 0 still gives one literal. The cast comes before the
    // subtraction because the draw is unsigned and would wrap; the values are -100000 to 99999. A
    // literal can be 0, so the text only resembles WCNF.
    for (int i = int(rng() % 6); i >= 0; --i) {
      text += ' ';
      text += std::to_string(int64_t(rng() % 200000) - 100000);
    }
    text += " 0\n";
  }
  return text;
}

std::string readAll(ByteSource& source) {
  std::string out;
  // The result is kept in an int so that EOF stays distinct from the byte 255.
  for (int c; (c = source.next()) != EOF;) out += char(c);
  return out;
}

// Bytes one at a time and whole spans by turns, as a scanner may mix them;
// after the end both stay at the end.
std::string readMixed(ByteSource& source) {
  std::string out;
  // Starts with a single byte, so every span is taken from a position that next() has already
  // moved.
  for (bool byte = true;; byte = !byte) {
    if (byte) {
      const int c = source.next();
      if (c == EOF) break;
      out += char(c);
    } else {
      const unsigned char* position = nullptr;
      const unsigned char* end = nullptr;
      // The first byte comes back as the return value and the span holds only what follows it, so
      // both must be appended; the span may be empty.
      const int first = source.take(position, end);
      if (first == EOF) break;
      out += char(first);
      out.append(reinterpret_cast<const char*>(position), size_t(end - position));
    }
  }
  EXPECT_EQ(source.next(), EOF);
  const unsigned char* position = nullptr;
  const unsigned char* end = nullptr;
  EXPECT_EQ(source.take(position, end), EOF);
  EXPECT_EQ(position, nullptr);
  return out;
}

// Numbers files and pipes alike, so that no two names built from it clash within one run.
int counter = 0;
// Returns the path of a new file that the caller must remove. The suffix lets a test give a file a
// misleading name.
std::string fixture(const std::string& bytes, const char* suffix = ".bin") {
  return writeTempFile("bytes_" + std::to_string(counter++) + suffix, bytes);
}

TEST(ByteSource, EveryEncodingReadsBackExactlyFromFilesAndPipesTwice) {
  // No bytes, one byte, a last line without newline, and 5 << 19 = 2621440 bytes, which is meant
  // to span several buffers.
  const std::vector<std::string> texts = {"", "1", "p wcnf 1 1 2\n1 1 0", sampleText(5 << 19, 7)};
  for (const Encoding& e : encodings()) {
    for (const std::string& text : texts) {
      SCOPED_TRACE(std::string(e.name) + ", " + std::to_string(text.size()) + " bytes");
      const std::string bytes = e.encode(text);
      const std::string path = fixture(bytes);
      {
        // The inner block ends this source's life before the file is removed.
        ByteSource source;
        ASSERT_TRUE(source.open(path, false));
        EXPECT_TRUE(source.isRegularFile());
        EXPECT_EQ(source.compression,
                  text.empty() && e.compression == ByteSource::Plain ? ByteSource::Plain : e.compression);
        EXPECT_EQ(readAll(source), text);
        EXPECT_EQ(source.status, ByteSource::Ok) << source.error;
        ASSERT_TRUE(source.rewind());  // a regular file can always be read again
        EXPECT_EQ(readAll(source), text);
        ASSERT_TRUE(source.rewind());
        // A third pass over the same file, now mixing next() and take(), must give the same bytes
        // as next() alone.
        EXPECT_EQ(readMixed(source), text);
      }
      std::remove(path.c_str());
      FifoFeeder pipe("bytes_pipe_" + std::to_string(counter++), bytes);
      ByteSource source;
      // Passing true asks the source to keep what it reads, since a pipe cannot be read again.
      // That pays for exactly one rewind, as the end of this block checks.
      ASSERT_TRUE(source.open(pipe.path(), true));
      EXPECT_FALSE(source.isRegularFile());
      EXPECT_EQ(readAll(source), text);
      ASSERT_TRUE(source.rewind());
      EXPECT_EQ(readAll(source), text);
      EXPECT_EQ(source.status, ByteSource::Ok) << source.error;
      EXPECT_FALSE(source.rewind());  // what was kept went as it was read again
    }
  }
}

TEST(ByteSource, APipeReadOnceCannotStartAgain) {
  FifoFeeder pipe("bytes_once", gzipBytes("10 1 0\n"));
  ByteSource source;
  // With false nothing is kept, so the rewind below has to fail even though the read itself went
  // well.
  ASSERT_TRUE(source.open(pipe.path(), false));
  EXPECT_EQ(readAll(source), "10 1 0\n");
  EXPECT_FALSE(source.rewind());
}

TEST(ByteSource, ConcatenatedStreamsAreOneInput) {
  const std::string a = sampleText(200000, 1), b = sampleText(1000, 2);
  for (const Encoding& e : encodings()) {
    if (e.compression == ByteSource::Plain) continue;
    SCOPED_TRACE(e.name);
    // The last stream holds no data: the source must get through it and end with Ok, neither
    // stopping after the first stream nor taking the empty one for damage.
    const std::string path = fixture(e.encode(a) + e.encode(b) + e.encode(""));
    ByteSource source;
    ASSERT_TRUE(source.open(path, false));
    EXPECT_EQ(readAll(source), a + b);
    EXPECT_EQ(source.status, ByteSource::Ok) << source.error;
    std::remove(path.c_str());
  }
}

TEST(ByteSource, CompressionIsRecognisedByContentNotByName) {
  const std::string text = "h 1 2 0\n";
  const std::string plainNamedGz = fixture(text, ".wcnf.gz");
  const std::string xzNamedWcnf = fixture(xzBytes(text), ".wcnf");
  const std::string gzipNamedBz2 = fixture(gzipBytes(text), ".bz2");
  // Each name promises something other than the content, so a choice made by suffix would fail in
  // all three cases.
  for (const auto& [path, compression] :
       {std::pair{plainNamedGz, ByteSource::Plain}, std::pair{xzNamedWcnf, ByteSource::Xz},
        std::pair{gzipNamedBz2, ByteSource::Gzip}}) {
    ByteSource source;
    ASSERT_TRUE(source.open(path, false));
    EXPECT_EQ(source.compression, compression) << path;
    EXPECT_EQ(readAll(source), text) << path;
    std::remove(path.c_str());
  }
}

TEST(ByteSource, CorruptAndCutOffDataIsReported) {
  const std::string text = sampleText(300000, 3);
  for (const Encoding& e : encodings()) {
    if (e.compression == ByteSource::Plain) continue;
    const std::string good = e.encode(text);
    std::string flipped = good;
    // Changes eight bytes from one third of the way in. XOR with a nonzero mask alters each of
    // them for certain, which overwriting with a constant would not.
    for (size_t i = flipped.size() / 3; i < flipped.size() / 3 + 8; ++i) flipped[i] = char(flipped[i] ^ 0x5a);
    // Six bytes are the whole xz magic number, but less than gzip's ten-byte header. The last
    // entry is a complete stream followed by bytes that start no new one.
    const std::vector<std::pair<std::string, std::string>> damaged = {
        {"cut off in the middle", good.substr(0, good.size() / 2)},
        {"last bytes missing", good.substr(0, good.size() - 3)},
        {"only the magic number", good.substr(0, 6)},
        {"bytes changed in the middle", flipped},
        {"garbage after the end", good + "garbage after the data"},
    };
    for (const auto& [what, bytes] : damaged) {
      SCOPED_TRACE(std::string(e.name) + ": " + what);
      const std::string path = fixture(bytes);
      ByteSource source;
      // Opening succeeds even for damaged data; the damage shows in the status only once the
      // source has been read, so the read has to come before the checks.
      ASSERT_TRUE(source.open(path, false));
      const std::string read = readAll(source);
      EXPECT_EQ(source.status, ByteSource::Corrupt);
      EXPECT_NE(source.error.find(e.name), std::string::npos) << source.error;
      // Bytes decoded before the damage was noticed may have been handed out, so only an upper
      // bound holds. With garbage after the end that can be the whole text.
      EXPECT_LE(read.size(), text.size());
      EXPECT_EQ(source.next(), EOF);  // and stays at the end
      std::remove(path.c_str());
    }
  }
}

TEST(ByteSource, InputThatIsNoFileCannotBeOpened) {
  // One path does not exist and the other is a directory; both must give CannotOpen, not an empty
  // input.
  for (const char* path : {"/nonexistent/file.wcnf", "/tmp"}) {
    ByteSource source;
    EXPECT_FALSE(source.open(path, true)) << path;
    EXPECT_EQ(source.status, ByteSource::CannotOpen) << path;
  }
}

}  // namespace
}  // namespace pelun::test
