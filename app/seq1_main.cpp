// pelun_seq1: one WCNF file, the settings of profile seq1 (engine/profiles.hpp).
#include "app/program.hpp"

int main(int argc, char** argv) {
  return pelun::runProgram(argc, argv, "pelun_seq1", pelun::Profile::Seq1);
}
