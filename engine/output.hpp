// Result lines go to standard output as whole lines, each with one write.
//
// Writing a line in one piece while the interruption signals are blocked
// means that a SIGTERM or SIGINT arriving mid-line can never leave half a
// line in front of the final verdict the signal handler prints.
#pragma once

#include <string_view>

namespace pelun {

// Writes `line` (which must end with '\n') to standard output.
void writeLine(std::string_view line);

}  // namespace pelun
