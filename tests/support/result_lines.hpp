// The result lines a program prints, read back for the process tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>

#include "engine/types.hpp"
#include "tests/support/process.hpp"

namespace pelun::test {

// The last "v " line of the output, or "" without one.
inline std::string modelLine(const ProcessResult& r) {
  std::string found;
  for (const auto& l : lines(r.out))
    if (l.rfind("v ", 0) == 0) found = l;
  return found;
}

// The "v " line in either format; entries 0 for variables it leaves out.
inline Model parseModel(const std::string& line, bool mse) {
  Model model(1, 0);
  if (mse) {
    for (size_t i = 2; i < line.size(); ++i) {
      const uint32_t v = uint32_t(i - 1);
      model.push_back(line[i] == '1' ? positive(v) : negative(v));
    }
    return model;
  }
  std::istringstream in(line.substr(std::min<size_t>(2, line.size())));
  for (int64_t x; in >> x;) {
    const uint32_t v = uint32_t(x < 0 ? -x : x);
    if (model.size() <= v) model.resize(v + 1, 0);
    model[v] = x < 0 ? negative(v) : positive(v);
  }
  return model;
}

}  // namespace pelun::test
