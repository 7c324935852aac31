#include "app/run_monitor.hpp"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "app/interrupt.hpp"

namespace pelun {

namespace {

using Clock = std::chrono::steady_clock;

// Set before main runs, so that the time limit counts from the start.
const Clock::time_point programStart = Clock::now();

Clock::time_point secondsAfterStart(double seconds) {
  return programStart + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

double secondsSinceStart() {
  return std::chrono::duration<double>(Clock::now() - programStart).count();
}

RunMonitor::RunMonitor(double limit, bool progress) : timeLimit(limit), progressLines(progress) {}

RunMonitor::~RunMonitor() {
  stop();
}

void RunMonitor::start() {
  thread = std::thread([this] { run(); });
}

void RunMonitor::watch(const SearchBounds* searchBounds, const std::atomic<uint64_t>* conflictCount, Cost unit) {
  std::lock_guard<std::mutex> lock(mutex);
  bounds = searchBounds;
  conflicts = conflictCount;
  costUnit = unit;
}

void RunMonitor::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
  }
  wake.notify_all();
  if (thread.joinable()) thread.join();
}

void RunMonitor::run() {
  std::unique_lock<std::mutex> lock(mutex);
  double nextProgress = kProgressInterval;
  bool limitReached = false;
  while (!stopping) {
    double next = progressLines ? nextProgress : 0;
    if (timeLimit > 0 && !limitReached && (next == 0 || timeLimit < next)) next = timeLimit;
    if (next == 0) {
      wake.wait(lock, [this] { return stopping; });
      break;
    }
    if (wake.wait_until(lock, secondsAfterStart(next), [this] { return stopping; })) break;
    const double now = secondsSinceStart();
    // A progress line that is due comes first, even when this thread woke late.
    if (progressLines && now >= nextProgress) {
      if (bounds != nullptr) printProgress();
      while (nextProgress <= now) nextProgress += kProgressInterval;
    }
    if (timeLimit > 0 && !limitReached && now >= timeLimit) {
      // To the process, not this thread: the main thread, the only one that
      // takes interruptions, prints the best model and ends the run.
      kill(getpid(), SIGTERM);
      limitReached = true;
    }
  }
}

void RunMonitor::printProgress() {
  const SearchBounds::Snapshot now = bounds->read();
  char elapsed[32];
  std::snprintf(elapsed, sizeof elapsed, "%.1f", secondsSinceStart());
  std::string line = "c progress ";
  line += elapsed;
  line += " s: lower bound " + costString(now.lower * costUnit);
  if (now.haveHittingSetLower) line += " (hitting sets " + costString(now.hittingSetLower * costUnit) + ")";
  line += ", upper bound " + (now.haveUpper ? costString(now.upper * costUnit) : std::string("none"));
  line += ", conflicts " + std::to_string(conflicts->load(std::memory_order_relaxed)) + "\n";
  writeSideLine(line);
}

}  // namespace pelun
