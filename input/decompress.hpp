// The decompressors behind ByteSource: one step of gzip (zlib), xz
// (liblzma) or bzip2 (libbz2) decoding between two buffers.
#pragma once

#include <cstddef>
#include <string>

#include "input/byte_source.hpp"

namespace pelun {

enum class DecodeStep { Running, Finished, Failed };

// Nullptr when the library cannot set up a decoder (then `error` says why).
Decoder* newDecoder(ByteSource::Compression compression, std::string& error);
void deleteDecoder(Decoder* decoder);

// Decodes from `in` (`inLength` bytes, both advanced past what was consumed)
// into `out` and sets `produced`. `inputEnded` says that no raw bytes follow
// the ones given. Running: call again, with more input once `inLength` is 0.
// Finished: the data ended properly (`produced` may still hold the last
// bytes). Failed: the data is corrupt; `error` says how, when the library
// tells more than that.
DecodeStep decode(Decoder& decoder, const unsigned char*& in, size_t& inLength, bool inputEnded, unsigned char* out,
                  size_t capacity, size_t& produced, std::string& error);

}  // namespace pelun
