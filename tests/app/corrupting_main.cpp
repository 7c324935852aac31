// A test-only build of the program whose model is spoilt just before the
// self-check, to show that the check turns a wrong model into "s UNKNOWN".
#include <cstddef>

#include "app/program.hpp"

namespace {
void flipFirstAssignedVariable(pelun::Model& model) {
  for (std::size_t v = 1; v < model.size(); ++v) {
    if (model[v] != 0) {
      model[v] ^= 1u;
      return;
    }
  }
}
}  // namespace

int main(int argc, char** argv) {
  pelun::ProgramHooks hooks;
  hooks.alterModel = flipFirstAssignedVariable;
  return pelun::runProgram(argc, argv, "pelun_seq1", pelun::Profile::Seq1, hooks);
}
