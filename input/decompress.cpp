// gzip, xz and bzip2 decoding through Debian's zlib, liblzma and libbz2.
//
// All three accept several compressed streams one after the other, as
// `cat a.gz b.gz`, pigz, pbzip2 and xz -T produce them: gzip and bzip2 start
// a fresh decoder when a stream ends and more bytes follow, liblzma does so
// itself (LZMA_CONCATENATED). Anything after the last stream that is not
// another stream is corruption, not silently ignored trailing data.
#include "input/decompress.hpp"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <cstdint>

namespace pelun {

struct Decoder {
  ByteSource::Compression compression = ByteSource::Plain;
  z_stream gzip{};
  lzma_stream xz = LZMA_STREAM_INIT;
  bz_stream bzip2{};
  bool betweenStreams = false;  // a stream ended; more may follow
};

namespace {

bool startStream(Decoder& d) {
  switch (d.compression) {
    case ByteSource::Gzip:
      return inflateInit2(&d.gzip, 16 + MAX_WBITS) == Z_OK;  // 16: expect the gzip wrapper
    case ByteSource::Xz:
      return lzma_stream_decoder(&d.xz, UINT64_MAX, LZMA_CONCATENATED) == LZMA_OK;
    case ByteSource::Bzip2:
      return BZ2_bzDecompressInit(&d.bzip2, 0, 0) == BZ_OK;
    case ByteSource::Plain:
      break;
  }
  return false;
}

void endStream(Decoder& d) {
  switch (d.compression) {
    case ByteSource::Gzip:
      inflateEnd(&d.gzip);
      break;
    case ByteSource::Xz:
      lzma_end(&d.xz);
      break;
    case ByteSource::Bzip2:
      BZ2_bzDecompressEnd(&d.bzip2);
      break;
    case ByteSource::Plain:
      break;
  }
}

const char* xzProblem(lzma_ret r) {
  switch (r) {
    case LZMA_FORMAT_ERROR:
      return "not in the xz format";
    case LZMA_OPTIONS_ERROR:
      return "unsupported xz options";
    case LZMA_MEM_ERROR:
      return "out of memory";
    default:
      return "";
  }
}

const char* bzip2Problem(int r) {
  switch (r) {
    case BZ_DATA_ERROR_MAGIC:
      return "not in the bzip2 format";
    case BZ_MEM_ERROR:
      return "out of memory";
    default:
      return "";
  }
}

}  // namespace

Decoder* newDecoder(ByteSource::Compression compression, std::string& error) {
  Decoder* d = new Decoder;
  d->compression = compression;
  if (!startStream(*d)) {
    error = std::string("cannot start the ") + ByteSource::name(compression) + " decoder";
    delete d;
    return nullptr;
  }
  return d;
}

void deleteDecoder(Decoder* decoder) {
  if (decoder == nullptr) return;
  endStream(*decoder);
  delete decoder;
}

DecodeStep decode(Decoder& d, const unsigned char*& in, size_t& inLength, bool inputEnded, unsigned char* out,
                  size_t capacity, size_t& produced, std::string& error) {
  produced = 0;
  if (d.betweenStreams) {
    if (inLength == 0) return inputEnded ? DecodeStep::Finished : DecodeStep::Running;
    if (d.compression == ByteSource::Gzip) {
      inflateReset(&d.gzip);
    } else {
      endStream(d);
      if (!startStream(d)) {
        error = "cannot restart the decoder";
        return DecodeStep::Failed;
      }
    }
    d.betweenStreams = false;
  }
  // Our buffers are far below the libraries' 32-bit length limits.
  const unsigned inAvailable = unsigned(inLength);
  const unsigned outAvailable = unsigned(capacity);
  bool streamEnded = false;
  switch (d.compression) {
    case ByteSource::Gzip: {
      z_stream& z = d.gzip;
      z.next_in = const_cast<Bytef*>(in);
      z.avail_in = inAvailable;
      z.next_out = out;
      z.avail_out = outAvailable;
      const int r = inflate(&z, Z_NO_FLUSH);
      in += inAvailable - z.avail_in;
      inLength = z.avail_in;
      produced = outAvailable - z.avail_out;
      if (r == Z_STREAM_END) {
        streamEnded = true;
      } else if (r != Z_OK && r != Z_BUF_ERROR) {  // Z_BUF_ERROR: no progress without more input
        error = z.msg != nullptr ? z.msg : "";
        return DecodeStep::Failed;
      }
      break;
    }
    case ByteSource::Xz: {
      lzma_stream& x = d.xz;
      x.next_in = in;
      x.avail_in = inAvailable;
      x.next_out = out;
      x.avail_out = outAvailable;
      const lzma_ret r = lzma_code(&x, inputEnded ? LZMA_FINISH : LZMA_RUN);
      in += inAvailable - x.avail_in;
      inLength = x.avail_in;
      produced = outAvailable - x.avail_out;
      if (r == LZMA_STREAM_END) return DecodeStep::Finished;  // the decoder itself handles several streams
      if (r != LZMA_OK && r != LZMA_BUF_ERROR) {
        error = xzProblem(r);
        return DecodeStep::Failed;
      }
      break;
    }
    case ByteSource::Bzip2: {
      bz_stream& b = d.bzip2;
      b.next_in = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
      b.avail_in = inAvailable;
      b.next_out = reinterpret_cast<char*>(out);
      b.avail_out = outAvailable;
      const int r = BZ2_bzDecompress(&b);
      in += inAvailable - b.avail_in;
      inLength = b.avail_in;
      produced = outAvailable - b.avail_out;
      if (r == BZ_STREAM_END) {
        streamEnded = true;
      } else if (r != BZ_OK) {
        error = bzip2Problem(r);
        return DecodeStep::Failed;
      }
      break;
    }
    case ByteSource::Plain:
      error = "no decoder for plain data";
      return DecodeStep::Failed;
  }
  if (streamEnded) {
    d.betweenStreams = true;
    if (inLength == 0 && inputEnded) return DecodeStep::Finished;
  }
  return DecodeStep::Running;
}

}  // namespace pelun
