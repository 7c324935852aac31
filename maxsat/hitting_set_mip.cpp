#include "maxsat/hitting_set_mip.hpp"

#include <coin/CbcEventHandler.hpp>
#include <coin/CbcModel.hpp>
#include <coin/CbcSolver.hpp>
#include <coin/CoinPackedVector.hpp>
#include <coin/OsiClpSolverInterface.hpp>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

namespace pelun {

namespace {

// Asks the caller's function at every event of the search and stops it
// when that answers true; the model keeps a clone of the handler, which
// shares the function.
// and, at the first node after the root, tells `root` the bound the root's
// processing proved. The model keeps a clone of the handler, which shares
// both functions.
class StopHandler : public CbcEventHandler {
 public:
  StopHandler(const std::function<bool()>* stop, const std::function<void(double)>* root) : stop(stop), root(root) {}
  CbcAction event(CbcEvent which) override {
    if (which == node && root != nullptr && *root && !rootSeen && getModel() != nullptr) {
      rootSeen = true;
      (*root)(getModel()->getBestPossibleObjValue());
    }
    return stop != nullptr && *stop && (*stop)() ? CbcAction::stop : noAction;
  }
  CbcEventHandler* clone() const override { return new StopHandler(*this); }

 private:
  const std::function<bool()>* stop;
  const std::function<void(double)>* root;
  bool rootSeen = false;
};

void silence(OsiClpSolverInterface& lp) {
  lp.messageHandler()->setLogLevel(0);
  lp.getModelPtr()->messageHandler()->setLogLevel(0);
  lp.setHintParam(OsiDoReducePrint, true, OsiHintTry);
}

// Every row and bound of `program`, checked on the rounded solution: the
// search relies on each hitting set meeting every core.
bool feasible(const OsiClpSolverInterface& program, const std::vector<uint8_t>& solution) {
  const CoinPackedMatrix* rows = program.getMatrixByRow();
  const double* lower = program.getRowLower();
  for (int i = 0; i < program.getNumRows(); ++i) {
    const CoinShallowPackedVector row = rows->getVector(i);
    double activity = 0;
    for (int k = 0; k < row.getNumElements(); ++k)
      activity += row.getElements()[k] * solution[size_t(row.getIndices()[k])];
    if (activity < lower[i] - 1e-9) return false;
  }
  for (int j = 0; j < program.getNumCols(); ++j) {
    const double x = solution[size_t(j)];
    if (x < program.getColLower()[j] - 1e-9 || x > program.getColUpper()[j] + 1e-9) return false;
  }
  return true;
}

// Cbc's whole branch-and-cut on `program` (a copy: Cbc changes it).
HittingSetMip::Result branchAndCut(const OsiClpSolverInterface& program, double cutoff, double seconds,
                                   const std::function<bool()>& stop,
                                   const std::function<void(double)>& root = nullptr) {
  using Status = HittingSetMip::Status;
  HittingSetMip::Result result;
  const int n = program.getNumCols();
  OsiClpSolverInterface copy(program);
  silence(copy);
  CbcModel model(copy);
  StopHandler handler(&stop, &root);
  model.passInEventHandler(&handler);
  CbcSolverUsefulData data;
  data.noPrinting_ = true;
  data.useSignalHandler_ = false;
  CbcMain0(model, data);
  model.setLogLevel(0);
  model.messageHandler()->setLogLevel(0);
  const std::string cutoffText = std::to_string(cutoff);
  const std::string secondsText = std::to_string(seconds);
  std::vector<const char*> arguments = {"pelun", "-log", "0", "-slog", "0", "-cutoff", cutoffText.c_str()};
  if (seconds > 0) {
    arguments.push_back("-sec");
    arguments.push_back(secondsText.c_str());
  }
  // No cut generation: on the hitting-set programs of covering, packing,
  // cut and colouring problems it took half of CBC's time or more for little
  // (vertex cover 3.8 s -> 0.9 s, max-cut 6.2 s -> 1.6 s, weighted
  // colouring solved in 22 s instead of not in 60 s), while the search's
  // cutoff at the best model's cost already prunes the tree.
  arguments.push_back("-cuts");
  arguments.push_back("off");
  // Except probing, at the root only: fixing a column and propagating the
  // rows is what refutes pigeonhole-like programs, whose relaxation proves
  // nothing (12 pigeons into 11 holes: at the root instead of not in 20 s;
  // over 279 generated programs 225 solved instead of 221, the rest about
  // as fast).
  arguments.push_back("-probing");
  arguments.push_back("root");
  // No primal heuristics either: the search hands CBC the best model's
  // cost as the cutoff, so they rarely find anything that counts (with
  // them, weighted set covers of 4,000 and 10,000 sets took 14 s and 20 s
  // instead of 6 s; 40 covering and packing files 14 % longer). The
  // preprocessing stays, at every size: its clique merging is what solves
  // packing programs (vertex cover on a unit-disk graph of 300 vertices and
  // 2,600 edges in 0.4 s, not in 30 s without it).
  arguments.push_back("-heuristicsOnOff");
  arguments.push_back("off");
  arguments.push_back("-solve");
  arguments.push_back("-quit");
  CbcMain1(int(arguments.size()), arguments.data(), model, [](CbcModel*, int) { return 0; }, data);

  // (When preprocessing alone solves the program, Cbc counts no solution
  // but keeps one.)
  const double* best = model.bestSolution();
  if (best != nullptr) {
    result.solution.resize(size_t(n));
    for (int j = 0; j < n; ++j) result.solution[size_t(j)] = best[j] > 0.5 ? 1 : 0;
    if (!feasible(program, result.solution)) result.solution.clear();
  }
  if (model.isProvenInfeasible() && result.solution.empty()) {
    result.status = Status::NoneBelowCutoff;
    result.bound = cutoff;
  } else if (model.isProvenOptimal() && !result.solution.empty()) {
    result.status = Status::Optimal;
    result.bound = model.getBestPossibleObjValue();
  } else {
    // Stopped, or (never seen) finished without a solution it can show:
    // the search then goes on without this answer. A stopped search's
    // bound at or past the cutoff would have ended it as infeasible; such
    // a bound is not trusted.
    result.status = Status::Stopped;
    const double bound = model.getBestPossibleObjValue();
    result.bound = std::isfinite(bound) && bound < cutoff ? std::max(bound, 0.0) : 0.0;
  }
  return result;
}

}  // namespace

struct HittingSetMip::State {
  OsiClpSolverInterface lp;
  bool relaxationSolved = false;  // the basis of the last relaxation is in `lp`
  uint32_t rows = 0;
};

HittingSetMip::HittingSetMip() : state(std::make_unique<State>()) {
  silence(state->lp);
  state->lp.setObjSense(1.0);
}

HittingSetMip::~HittingSetMip() = default;

uint32_t HittingSetMip::addColumn(double cost) { return addColumns({cost}); }

namespace {

// A row "sum of the terms >= 1" as the solver takes it: sum of x over plain
// terms + sum of (1 - x) over complemented ones >= 1, that is: plain -
// complemented >= 1 - (number of complemented). False when it always holds
// (a column and its complement).
bool packRow(const std::vector<MipTerm>& terms, CoinPackedVector& row, double& lower) {
  std::vector<MipTerm> sorted = terms;
  std::sort(sorted.begin(), sorted.end(), [](const MipTerm& a, const MipTerm& b) {
    return a.column != b.column ? a.column < b.column : a.complemented < b.complemented;
  });
  row.clear();
  double complemented = 0;
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (i > 0 && sorted[i].column == sorted[i - 1].column) {
      if (sorted[i].complemented != sorted[i - 1].complemented) return false;  // x + (1 - x) >= 1 always holds
      continue;
    }
    row.insert(int(sorted[i].column), sorted[i].complemented ? -1.0 : 1.0);
    if (sorted[i].complemented) complemented += 1;
  }
  lower = 1.0 - complemented;
  return true;
}

}  // namespace

void HittingSetMip::addRow(const std::vector<MipTerm>& terms) { addRows({terms}); }

uint32_t HittingSetMip::addColumns(const std::vector<double>& costs) {
  const int first = state->lp.getNumCols();
  if (costs.empty()) return uint32_t(first);
  const int n = int(costs.size());
  std::vector<CoinPackedVector> empty(costs.size());
  std::vector<const CoinPackedVectorBase*> columns;
  for (const CoinPackedVector& c : empty) columns.push_back(&c);
  const std::vector<double> lower(costs.size(), 0.0), upper(costs.size(), 1.0);
  state->lp.addCols(n, columns.data(), lower.data(), upper.data(), costs.data());
  std::vector<int> indices(costs.size());
  for (int j = 0; j < n; ++j) indices[size_t(j)] = first + j;
  state->lp.setInteger(indices.data(), n);
  return uint32_t(first);
}

void HittingSetMip::addRows(const std::vector<std::vector<MipTerm>>& terms) {
  std::vector<CoinPackedVector> packed;
  std::vector<double> lower;
  packed.reserve(terms.size());
  lower.reserve(terms.size());
  for (const std::vector<MipTerm>& t : terms) {
    packed.emplace_back();
    double bound = 0;
    if (packRow(t, packed.back(), bound)) {
      lower.push_back(bound);
    } else {
      packed.pop_back();
    }
  }
  if (packed.empty()) return;
  std::vector<const CoinPackedVectorBase*> rows;
  for (const CoinPackedVector& r : packed) rows.push_back(&r);
  const std::vector<double> upper(packed.size(), state->lp.getInfinity());
  state->lp.addRows(int(packed.size()), rows.data(), lower.data(), upper.data());
  state->rows += uint32_t(packed.size());
}

void HittingSetMip::fixColumn(uint32_t column, bool value) {
  state->lp.setColLower(int(column), value ? 1.0 : 0.0);
  state->lp.setColUpper(int(column), value ? 1.0 : 0.0);
}

uint32_t HittingSetMip::columnCount() const { return uint32_t(state->lp.getNumCols()); }

uint32_t HittingSetMip::rowCount() const { return state->rows; }

bool HittingSetMip::solveRelaxation(Relaxation& relaxation) {
  OsiClpSolverInterface& lp = state->lp;
  if (state->relaxationSolved)
    lp.resolve();
  else
    lp.initialSolve();
  state->relaxationSolved = lp.isProvenOptimal();
  if (!lp.isProvenOptimal()) return false;
  const int n = lp.getNumCols();
  relaxation.value = lp.getObjValue();
  relaxation.reducedCosts.assign(lp.getReducedCost(), lp.getReducedCost() + n);
  relaxation.values.assign(lp.getColSolution(), lp.getColSolution() + n);
  return true;
}

HittingSetMip::Result HittingSetMip::solve(double cutoff, double seconds, const std::function<bool()>& stop) {
  return branchAndCut(state->lp, cutoff, seconds, stop);
}

// The turns. The solve runs in a child process, forked with a copy of the
// program, and the turns are the operating system's: SIGCONT when a turn
// starts, SIGSTOP when it ends. A process stops anywhere, also in Cbc's
// preprocessing, root cuts and heuristics, which reach none of Cbc's
// events (a thread could be asked to pause only at those: on a few
// thousand rows its root held a turn seconds past its end). The child
// writes to a pipe, first the bound its root proved, then its answer, and
// ends; it never prints, never takes the
// program's interruptions (SIGTERM to the whole process group leaves it to
// the parent) and dies with the thread that forked it.
struct HittingSetMip::Solve::Child {
  pid_t pid = -1;
  int fd = -1;             // the pipe's read end
  bool reaped = false;
  bool finished = false;
  std::string received;    // bytes read and not yet taken as messages
  std::string answer;      // the answer's message, once whole
  std::optional<double> rootBound;
  Result result;
  // Without a child (fork failed), the solve runs here, stopping at the
  // first pause that Cbc's events see.
  std::unique_ptr<OsiClpSolverInterface> program;
  double cutoff = 0;
};

namespace {

// Messages on the pipe: a type, the payload's length, the payload.
constexpr char kRootMessage = 'R';    // the bound the root proved (a double)
constexpr char kAnswerMessage = 'A';  // the answer (encode)

void writeMessage(int fd, char type, const std::string& payload) {
  std::string bytes(1, type);
  const uint64_t n = payload.size();
  bytes.append(reinterpret_cast<const char*>(&n), sizeof n);
  bytes += payload;
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t k = write(fd, bytes.data() + done, bytes.size() - done);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) _exit(1);
    done += size_t(k);
  }
}

// Takes the whole messages at the front of `received`.
void takeMessages(std::string& received, std::optional<double>& rootBound, std::string& answer) {
  constexpr size_t head = 1 + sizeof(uint64_t);
  size_t at = 0;
  while (received.size() - at >= head) {
    uint64_t n;
    std::memcpy(&n, received.data() + at + 1, sizeof n);
    if (received.size() - at - head < n) break;
    const char type = received[at];
    const std::string payload = received.substr(at + head, n);
    if (type == kRootMessage && n == sizeof(double)) {
      double bound;
      std::memcpy(&bound, payload.data(), sizeof bound);
      rootBound = bound;
    } else if (type == kAnswerMessage) {
      answer = payload;
    }
    at += head + n;
  }
  received.erase(0, at);
}

// The answer: status, bound, the solution's length, its values.
std::string encode(const HittingSetMip::Result& result) {
  std::string bytes;
  const uint8_t status = uint8_t(result.status);
  const uint64_t n = result.solution.size();
  bytes.append(reinterpret_cast<const char*>(&status), sizeof status);
  bytes.append(reinterpret_cast<const char*>(&result.bound), sizeof result.bound);
  bytes.append(reinterpret_cast<const char*>(&n), sizeof n);
  bytes.append(reinterpret_cast<const char*>(result.solution.data()), result.solution.size());
  return bytes;
}

bool decode(const std::string& bytes, HittingSetMip::Result& result) {
  constexpr size_t head = sizeof(uint8_t) + sizeof(double) + sizeof(uint64_t);
  if (bytes.size() < head) return false;
  uint8_t status;
  uint64_t n;
  std::memcpy(&status, bytes.data(), sizeof status);
  std::memcpy(&result.bound, bytes.data() + sizeof status, sizeof result.bound);
  std::memcpy(&n, bytes.data() + sizeof status + sizeof result.bound, sizeof n);
  if (status > uint8_t(HittingSetMip::Status::Stopped) || bytes.size() != head + n) return false;
  result.status = HittingSetMip::Status(status);
  result.solution.assign(bytes.begin() + head, bytes.end());
  return true;
}

// Waits until the child has stopped. Ended: it has ended instead, and is
// reaped; Unseen: it cannot be waited for (a caller that ignores SIGCHLD
// has no children to wait for).
enum class ChildState { Stopped, Ended, Unseen };
ChildState waitForStop(pid_t pid) {
  int status = 0;
  for (;;) {
    const pid_t answer = waitpid(pid, &status, WUNTRACED);
    if (answer == pid) return WIFSTOPPED(status) ? ChildState::Stopped : ChildState::Ended;
    if (answer < 0 && errno == EINTR) continue;
    return ChildState::Unseen;
  }
}

[[noreturn]] void childSolve(const OsiClpSolverInterface& program, double cutoff, int fd, pid_t parent) {
  signal(SIGTERM, SIG_IGN);
  signal(SIGINT, SIG_IGN);
  signal(SIGSEGV, SIG_DFL);
  signal(SIGPIPE, SIG_DFL);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(1);  // the parent ended before the line above
  const int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
  }
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);
  raise(SIGSTOP);  // until the first turn
  const std::function<void(double)> root = [fd](double bound) {
    writeMessage(fd, kRootMessage, std::string(reinterpret_cast<const char*>(&bound), sizeof bound));
  };
  writeMessage(fd, kAnswerMessage, encode(branchAndCut(program, cutoff, 0, nullptr, root)));
  _exit(0);
}

}  // namespace

HittingSetMip::Solve::Solve(const HittingSetMip& program, double cutoff) : child(std::make_unique<Child>()) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) == 0) {
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
      close(ends[0]);
      childSolve(program.state->lp, cutoff, ends[1], parent);
    }
    close(ends[1]);
    if (pid > 0) {
      // Stopped before it has done anything: only one of the two runs.
      const ChildState state = waitForStop(pid);
      if (state == ChildState::Stopped) {
        child->pid = pid;
        child->fd = ends[0];
        fcntl(child->fd, F_SETFL, O_NONBLOCK);
        return;
      }
      // It ended at once, or turns cannot be taken with it: no child.
      if (state == ChildState::Unseen) kill(pid, SIGKILL);
    }
    close(ends[0]);
  }
  child->program = std::make_unique<OsiClpSolverInterface>(program.state->lp);
  child->cutoff = cutoff;
}

HittingSetMip::Solve::~Solve() {
  if (child->pid > 0 && !child->reaped) {
    kill(child->pid, SIGKILL);
    while (waitpid(child->pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (child->fd >= 0) close(child->fd);
}

namespace {

// Reads what the pipe holds; true at its end (the child has written all it
// will and closed it).
bool drain(int fd, std::string& received) {
  char chunk[65536];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
      received.append(chunk, size_t(n));
      continue;
    }
    if (n == 0) return true;
    if (errno == EINTR) continue;
    return false;  // EAGAIN: nothing more for now
  }
}

}  // namespace

bool HittingSetMip::Solve::run(const std::function<bool()>& pause) {
  Child& c = *child;
  if (c.finished) return true;
  if (c.pid <= 0) {
    // No child: one solve here, which a pause ends for good.
    c.result = branchAndCut(*c.program, c.cutoff, 0, pause, [&c](double bound) { c.rootBound = bound; });
    c.finished = true;
    return true;
  }
  auto finish = [&c]() {
    takeMessages(c.received, c.rootBound, c.answer);
    if (!decode(c.answer, c.result)) c.result = Result{};  // it died: no answer
    if (!c.reaped) {
      kill(c.pid, SIGKILL);  // it has written all it will
      while (waitpid(c.pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      c.reaped = true;
    }
    c.finished = true;
    return true;
  };
  if (c.reaped) return finish();
  kill(c.pid, SIGCONT);
  for (;;) {
    pollfd ready{c.fd, POLLIN, 0};
    poll(&ready, 1, 5);
    if (drain(c.fd, c.received)) return finish();
    takeMessages(c.received, c.rootBound, c.answer);
    if (pause && pause()) {
      kill(c.pid, SIGSTOP);
      const ChildState state = waitForStop(c.pid);
      if (state != ChildState::Stopped) {
        if (state == ChildState::Unseen) kill(c.pid, SIGKILL);
        c.reaped = true;
        drain(c.fd, c.received);
        return finish();
      }
      return false;
    }
  }
}

const HittingSetMip::Result& HittingSetMip::Solve::result() const { return child->result; }

std::optional<double> HittingSetMip::Solve::rootBound() const { return child->rootBound; }

std::unique_ptr<HittingSetMip::Solve> HittingSetMip::startSolve(double cutoff) const {
  return std::unique_ptr<Solve>(new Solve(*this, cutoff));
}

}  // namespace pelun
