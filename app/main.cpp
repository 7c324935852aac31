/*
 * Passes the command line to runProgram and exits with the status it returns.
 */
#include "app/program.hpp"

int main(int argc, char** argv) { return pelun::runProgram(argc, argv); }
