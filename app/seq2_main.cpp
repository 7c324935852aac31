// pelun_seq2: one WCNF file, the settings of profile seq2 (engine/profiles.hpp).
#include "app/program.hpp"

int main(int argc, char** argv) {
  return pelun::runProgram(argc, argv, "pelun_seq2", pelun::Profile::Seq2);
}
