/*
 * Compresses a whole string in one call each with zlib, liblzma or bzip2; the output buffer is
 * sized for the worst case first and cut to the written length afterwards, and a library error
 * aborts the test program.
 */
#include "tests/support/compress.hpp"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <cstdlib>
#include <vector>

namespace pelun::test {

std::string gzipBytes(const std::string& data) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  if (deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  std::string out(deflateBound(&z, uLong(data.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  // A single call with Z_FINISH returns Z_STREAM_END only when all input was consumed and the
  // output fitted.
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string xzBytes(const std::string& data) {
  std::string out(lzma_stream_buffer_bound(data.size()), '\0');
  size_t written = 0;
  if (lzma_easy_buffer_encode(1, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                              reinterpret_cast<uint8_t*>(out.data()), &written, out.size()) != LZMA_OK)
    std::abort();
  out.resize(written);
  return out;
}

std::string bzip2Bytes(const std::string& data) {
  // Room for incompressible input: 1000 bytes get 1000 + 10 + 600 = 1610. The call then overwrites
  // length with the size used.
  unsigned length = unsigned(data.size() + data.size() / 100 + 600);
  std::string out(length, '\0');
  if (BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(data.data()), unsigned(data.size()), 1, 0, 0) !=
      BZ_OK)
    std::abort();
  out.resize(length);
  return out;
}

}  // namespace pelun::test
