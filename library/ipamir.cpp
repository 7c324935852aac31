// The evaluations' incremental C interface over pelun::MaxSat.
//
// A handle is a Handle made by ipamir_init. Live handles are listed, so that
// a call with a released (or never issued) handle is recognised and ignored
// instead of reading freed memory. No exception leaves this file: the C++
// object's errors put the handle into its error state.
#include "library/ipamir.h"

#include <cstdint>
#include <exception>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "library/pelun.hpp"

namespace {

struct Handle {
  pelun::MaxSat solver;
  std::vector<int32_t> clause;  // the hard clause being built
  bool failed = false;          // an error was made: every later solve answers 40
  void* terminateState = nullptr;
  int (*terminate)(void*) = nullptr;
};

std::mutex registryMutex;
std::unordered_set<void*>& registry() {
  static std::unordered_set<void*> handles;
  return handles;
}

Handle* live(void* solver) {
  std::lock_guard<std::mutex> lock(registryMutex);
  return registry().count(solver) ? static_cast<Handle*>(solver) : nullptr;
}

// Runs `action` on a live handle that has made no error; an exception
// records one.
template <typename Action>
void guarded(void* solver, Action action) {
  Handle* h = live(solver);
  if (h == nullptr || h->failed) return;
  try {
    action(*h);
  } catch (...) {
    h->failed = true;
  }
}

}  // namespace

extern "C" {

const char* ipamir_signature(void) { return "pelun 0.9.0 (core-boosted MaxSAT)"; }

void* ipamir_init(void) {
  try {
    Handle* h = new Handle();
    std::lock_guard<std::mutex> lock(registryMutex);
    registry().insert(h);
    return h;
  } catch (...) {
    return nullptr;
  }
}

void ipamir_release(void* solver) {
  Handle* h = nullptr;
  {
    std::lock_guard<std::mutex> lock(registryMutex);
    if (registry().erase(solver) == 0) return;
    h = static_cast<Handle*>(solver);
  }
  delete h;
}

void ipamir_add_hard(void* solver, int32_t lit_or_zero) {
  guarded(solver, [&](Handle& h) {
    if (lit_or_zero != 0) {
      h.clause.push_back(lit_or_zero);
      return;
    }
    std::vector<int32_t> clause;
    clause.swap(h.clause);
    h.solver.addHard(clause);
  });
}

void ipamir_add_soft_lit(void* solver, int32_t lit, uint64_t weight) {
  guarded(solver, [&](Handle& h) { h.solver.setSoftLiteral(lit, weight); });
}

void ipamir_assume(void* solver, int32_t lit) {
  guarded(solver, [&](Handle& h) { h.solver.assume(lit); });
}

int32_t ipamir_solve(void* solver) {
  int32_t answer = 40;
  guarded(solver, [&](Handle& h) {
    if (!h.clause.empty()) {
      h.failed = true;
      return;
    }
    pelun::MaxSat::Limits limits;
    if (h.terminate != nullptr) {
      int (*terminate)(void*) = h.terminate;
      void* state = h.terminateState;
      limits.terminate = [terminate, state] { return terminate(state) != 0; };
    }
    answer = int32_t(h.solver.solve(limits));
  });
  return answer;
}

uint64_t ipamir_val_obj(void* solver) {
  Handle* h = live(solver);
  if (h == nullptr) return 0;
  const pelun::Cost cost = h->solver.cost();
  return cost > pelun::Cost(UINT64_MAX) ? UINT64_MAX : uint64_t(cost);
}

int32_t ipamir_val_lit(void* solver, int32_t lit) {
  Handle* h = live(solver);
  if (h == nullptr || lit == 0) return 0;
  try {
    return h->solver.value(lit);
  } catch (...) {
    return 0;
  }
}

void ipamir_set_terminate(void* solver, void* state, int (*terminate)(void* state)) {
  Handle* h = live(solver);
  if (h == nullptr) return;
  h->terminate = terminate;
  h->terminateState = state;
}

}  // extern "C"
