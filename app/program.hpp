// A whole run of a program: everything main does.
#pragma once

#include "engine/types.hpp"

namespace pelun {

struct ProgramHooks {
  // Test seam: changes the model just before it is checked and printed.
  void (*alterModel)(Model& model) = nullptr;
};

int runProgram(int argc, char** argv, const ProgramHooks& hooks = {});

}  // namespace pelun
