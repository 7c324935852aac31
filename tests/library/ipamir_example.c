/* An application of the incremental MaxSAT interface, in C, as the
 * evaluations' incremental track writes them: it knows nothing of pelun but
 * ipamir.h. It lists the solutions of a small weighted problem cheapest
 * first, forbidding each optimum with a hard clause before the next call,
 * solves under assumptions on the side, changes a weight, and checks every
 * answer against its own enumeration of the problem. Then the interface's
 * errors: each must give its documented answer, never a crash.
 *
 * Exit status 0 when every check held; the failed checks are printed. */
#include <stdint.h>
#include <stdio.h>

#include "ipamir.h"

#define VARIABLES 8
#define MAX_CLAUSES 300 /* the hard clauses and at most 2^8 blocking clauses */
#define MAX_LENGTH VARIABLES

static int clauses[MAX_CLAUSES][MAX_LENGTH + 1]; /* 0-terminated */
static int clauseCount = 0;
static uint64_t weightIfTrue[VARIABLES + 1]; /* the objective: w * lit, per positive literal */
static int failures = 0;

static void check(int ok, const char* what, int call) {
  if (!ok) {
    printf("FAILED (call %d): %s\n", call, what);
    ++failures;
  }
}

static void addHard(void* solver, const int* literals) {
  int i = 0;
  for (; literals[i] != 0; ++i) {
    ipamir_add_hard(solver, literals[i]);
    clauses[clauseCount][i] = literals[i];
  }
  ipamir_add_hard(solver, 0);
  clauses[clauseCount][i] = 0;
  ++clauseCount;
}

static int isTrue(unsigned bits, int literal) {
  const int v = literal > 0 ? literal : -literal;
  const int value = (bits >> (v - 1)) & 1u;
  return literal > 0 ? value : !value;
}

/* The least cost of a model with the assumed literal true (0: none);
 * -1 when there is none. */
static int64_t bruteForce(int assumed) {
  int64_t best = -1;
  for (unsigned bits = 0; bits < (1u << VARIABLES); ++bits) {
    int ok = assumed == 0 || isTrue(bits, assumed);
    for (int c = 0; ok && c < clauseCount; ++c) {
      int satisfied = 0;
      for (int i = 0; clauses[c][i] != 0; ++i) satisfied |= isTrue(bits, clauses[c][i]);
      ok = satisfied;
    }
    if (!ok) continue;
    int64_t cost = 0;
    for (int v = 1; v <= VARIABLES; ++v)
      if (isTrue(bits, v)) cost += (int64_t)weightIfTrue[v];
    if (best < 0 || cost < best) best = cost;
  }
  return best;
}

/* Checks the solver's model: the hard clauses hold, and ipamir_val_obj is
 * its cost. Returns the model as bits. */
static unsigned checkModel(void* solver, int call) {
  unsigned bits = 0;
  for (int v = 1; v <= VARIABLES; ++v) {
    const int32_t value = ipamir_val_lit(solver, v);
    check(value == v || value == -v, "ipamir_val_lit gives the literal or its negation", call);
    if (value == v) bits |= 1u << (v - 1);
  }
  for (int c = 0; c < clauseCount; ++c) {
    int satisfied = 0;
    for (int i = 0; clauses[c][i] != 0; ++i) satisfied |= isTrue(bits, clauses[c][i]);
    check(satisfied, "the model satisfies every hard clause", call);
  }
  uint64_t cost = 0;
  for (int v = 1; v <= VARIABLES; ++v)
    if (isTrue(bits, v)) cost += weightIfTrue[v];
  check(ipamir_val_obj(solver) == cost, "ipamir_val_obj is the model's cost", call);
  return bits;
}

static int stopAtOnce(void* state) {
  ++*(int*)state;
  return 1;
}

int main(void) {
  printf("%s\n", ipamir_signature());
  void* solver = ipamir_init();
  /* Eight tasks; choosing task v costs weightIfTrue[v]. At least three of
   * tasks 1..4 and at least one of 5..8 must be chosen; 1 excludes 2. */
  static const int hard[][MAX_LENGTH + 1] = {
      {1, 2, 3, 0}, {1, 2, 4, 0}, {1, 3, 4, 0}, {2, 3, 4, 0}, {5, 6, 7, 8}, {-1, -2, 0}, {-5, 3, 0}};
  for (unsigned i = 0; i < sizeof hard / sizeof hard[0]; ++i) addHard(solver, hard[i]);
  static const uint64_t weights[VARIABLES + 1] = {0, 4, 3, 7, 2, 9, 1, 6, 5};
  for (int v = 1; v <= VARIABLES; ++v) {
    weightIfTrue[v] = weights[v];
    ipamir_add_soft_lit(solver, v, weights[v]);
  }

  int call = 0;
  for (;; ++call) {
    /* Every other call also asks for the cheapest solution with task 8. */
    if (call % 2 == 1) {
      ipamir_assume(solver, 8);
      const int32_t answer = ipamir_solve(solver);
      const int64_t best = bruteForce(8);
      check(answer == (best < 0 ? 20 : 30), "the answer under an assumption", call);
      if (answer == 30) {
        const unsigned bits = checkModel(solver, call);
        check(isTrue(bits, 8), "the model satisfies the assumption", call);
        check(ipamir_val_obj(solver) == (uint64_t)best, "the optimum under an assumption", call);
      }
    }
    /* Halfway, task 6 becomes dearer: the weight is set anew. */
    if (call == 4) {
      weightIfTrue[6] = 10;
      ipamir_add_soft_lit(solver, 6, 10);
    }
    const int32_t answer = ipamir_solve(solver);
    const int64_t best = bruteForce(0);
    if (best < 0) {
      check(answer == 20, "no solution is left", call);
      break;
    }
    check(answer == 30, "an optimum", call);
    if (answer != 30) break;
    const unsigned bits = checkModel(solver, call);
    check(ipamir_val_obj(solver) == (uint64_t)best, "the optimum", call);
    /* Forbid this solution. */
    int block[VARIABLES + 1];
    for (int v = 1; v <= VARIABLES; ++v) block[v - 1] = isTrue(bits, v) ? -v : v;
    block[VARIABLES] = 0;
    addHard(solver, block);
  }
  check(call > 10, "the problem has more than ten solutions", call);
  printf("%d solutions listed\n", call);

  /* A terminate callback that stops at once: no optimum is claimed unless the
   * search was already done, and the solver stays usable. */
  void* other = ipamir_init();
  for (int v = 1; v <= 40; ++v) {
    ipamir_add_hard(other, v);
    ipamir_add_hard(other, v % 40 + 1);
    ipamir_add_hard(other, 0);
    ipamir_add_soft_lit(other, v, (uint64_t)v);
  }
  int polls = 0;
  ipamir_set_terminate(other, &polls, stopAtOnce);
  const int32_t stopped = ipamir_solve(other);
  check(stopped == 0 || stopped == 10 || stopped == 30, "a stopped call answers 0, 10 or 30", -1);
  ipamir_set_terminate(other, NULL, NULL);
  check(ipamir_solve(other) == 30, "after the stop, an optimum", -1);
  /* 20 variables of 40 in a cycle, every other one, cheapest the odd ones. */
  check(ipamir_val_obj(other) == 400, "the cycle's optimum", -1);

  /* Errors: a literal 0 where a literal is needed puts the handle into its
   * error state; a released handle is ignored. */
  ipamir_add_soft_lit(other, 0, 5);
  check(ipamir_solve(other) == 40, "a soft literal 0 is an error", -1);
  check(ipamir_solve(other) == 40, "the error state stays", -1);
  void* third = ipamir_init();
  ipamir_add_hard(third, 1);
  check(ipamir_solve(third) == 40, "an unfinished clause at solve is an error", -1);
  void* fourth = ipamir_init();
  ipamir_assume(fourth, 0);
  check(ipamir_solve(fourth) == 40, "assuming 0 is an error", -1);
  ipamir_release(third);
  ipamir_release(fourth);
  ipamir_release(other);
  ipamir_release(solver);
  ipamir_add_hard(solver, 1);
  check(ipamir_solve(solver) == 40, "a released handle answers 40", -1);
  check(ipamir_val_lit(solver, 1) == 0, "a released handle has no values", -1);
  ipamir_release(solver);

  if (failures == 0) printf("all checks passed\n");
  return failures == 0 ? 0 : 1;
}
