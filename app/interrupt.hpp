// Signals: a segmentation fault ends the run with "s UNKNOWN"; SIGTERM and
// SIGINT (what harnesses send at a time limit) end it with the best model
// found so far ("s SATISFIABLE" and its "v " line) or "s UNKNOWN" without one.
//
// The handlers only write bytes prepared beforehand, with write(), and end
// with _exit(0). The best model's lines are kept in two buffers: the search
// fills the one not on display and then switches, so a handler never sees a
// buffer being written.
#pragma once

#include <cstdint>
#include <string>

namespace pelun {

void installSignalHandlers();

// Makes `text` (the "v ...\n" line, without the tail above) the answer an interruption
// prints. If `costLine` is not empty it is written first, and both happen
// with the interruption signals blocked, so the last "o " line on the output
// and the model an interruption prints always agree.
void publishBestModel(const std::string& text, const std::string& costLine);

// Variables first..last occur in no clause and have no state in the solver
// (a header announced them); they are printed as false ("-first ... -last ")
// after the published line's literals. last < first: none. Set once, before
// the first model is published.
void setModelTail(uint32_t first, uint32_t last);

// Writes that tail to standard output, in pieces, without building it in
// memory; safe inside a signal handler.
void writeModelTail();

// From here on the program prints its own verdict: interruptions are held
// back until the process ends.
void blockInterruptions();

}  // namespace pelun
