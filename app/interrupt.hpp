// Signals: a segmentation fault ends the run with "s UNKNOWN"; SIGTERM and
// SIGINT (what harnesses send at a time limit) end it with the best model
// found so far ("s SATISFIABLE" and its "v " line) or "s UNKNOWN" without one.
//
// The handlers only write bytes prepared beforehand, with write(), and end
// with _exit. The best model's lines are kept in two buffers: the search
// fills the one not on display and then switches, so a handler never sees a
// buffer being written.
//
// Interruptions are handled on the main thread alone, which writes every
// result line with them blocked: a handler never meets half a line or a
// model being published. Other threads are started with the signals blocked
// (startThreadsWithoutInterruptions) and keep them so; one that prints lines
// while the search runs does so through writeSideLine, which an interruption
// or the verdict closes before they write.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/output_format.hpp"

namespace pelun {

class ProofLog;

// Also makes a failed allocation, on any thread, end the run with
// "c error: out of memory" and "s UNKNOWN".
void installSignalHandlers();

// How an interruption reports the model (the "v " line's tail) and which exit
// status it ends with. Classic unless set; set before the first model.
void setInterruptionFormat(OutputFormat format);

// Makes `text` (the "v ...\n" line, without the tail below) the answer an
// interruption prints. If `costLine` is not empty it is written first, and
// both happen with the interruption signals blocked, so the last "o " line on
// the output and the model an interruption prints always agree.
void publishBestModel(const std::string& text, const std::string& costLine);

// Variables first..last occur in no clause and have no state in the solver
// (a header announced them); they are printed as false after the published
// line's values: "-first ... -last " in the classic format, a '0' each in
// the mse format. last < first: none. Set once, before the first model is
// published.
void setModelTail(uint32_t first, uint32_t last);

// Writes that tail to standard output, in pieces, without building it in
// memory; safe inside a signal handler.
void writeModelTail();

// An interruption first closes this proof (whole lines, then a comment
// saying that it certifies only the logged models' costs); null: none.
void setInterruptionProof(ProofLog* proof);

// From here on the program prints its own verdict: interruptions are held
// back until the process ends, and writeSideLine writes nothing more.
void blockInterruptions();

// Runs `start` on the calling (main) thread with the interruption signals
// blocked; the threads it starts inherit that and never run a handler.
void startThreadsWithoutInterruptions(const std::function<void()>& start);

// For a thread other than the main one: writes `line` (ending with '\n') as
// writeLine does, unless the verdict or an interruption's output has begun;
// false then. Those wait for a line in progress to be complete.
bool writeSideLine(std::string_view line);

}  // namespace pelun
