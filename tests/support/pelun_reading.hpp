// A WCNF text read as pelun reads it for the core-boosted search: soft
// literals (a unit soft clause as its own literal), only those protected
// from simplification.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "front/portfolio_solver.hpp"
#include "input/wcnf_reader.hpp"
#include "tests/support/test_support.hpp"

namespace pelun::test {

inline bool readAsPelun(const std::string& text, PortfolioSolver& solver, std::vector<Literal>& softLiterals,
                        std::vector<Weight>& weights) {
  static int counter = 0;
  const std::string path = writeTempFile("pelun_reading_" + std::to_string(counter++) + ".wcnf", text);
  uint32_t variableCount = 0;
  ReadDiagnostics diagnostics;
  const bool read =
      readWeightedSoftLiterals(path, variableCount, softLiterals, weights, solver, diagnostics, kSoftLiteralReading);
  std::remove(path.c_str());
  EXPECT_NE(diagnostics.status, ReadDiagnostics::Malformed) << diagnostics.message;
  return read;
}

}  // namespace pelun::test
