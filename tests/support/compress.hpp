// Compressed fixtures made at run time with the same libraries the reader
// decodes with (the reader is tested against the formats, not against
// files of unknown origin).
#pragma once

#include <string>

namespace pelun::test {

std::string gzipBytes(const std::string& data);
std::string xzBytes(const std::string& data);
std::string bzip2Bytes(const std::string& data);

}  // namespace pelun::test
