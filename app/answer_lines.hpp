// The lines that carry an answer or a reading error, shared by the default
// run and the certified one, so that both print a model and a bad file in
// exactly the same words.
#pragma once

#include <cstdint>
#include <string>

#include "app/output_format.hpp"
#include "engine/types.hpp"
#include "input/wcnf_reader.hpp"

namespace pelun {

// The "v " line of variables 1..variables. Classic: the literals with a
// value ("v -1 2 "), variables without one left out. Mse: one character per
// variable, '1' for true, '0' for false or no value ("v 10").
std::string modelLine(const Model& model, uint32_t variables, OutputFormat format);

// "c error: FILE[:LINE]: what went wrong" and "s UNKNOWN", for a file that
// cannot be opened or is malformed (the line number when the reader has
// one).
std::string readErrorLines(const std::string& path, const ReadDiagnostics& diagnostics);

}  // namespace pelun
