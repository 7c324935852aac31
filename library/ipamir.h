/* The incremental MaxSAT interface of the MaxSAT Evaluations' incremental
 * track, as pelun provides it. An application written against this interface
 * links with libpelun (and the C++ runtime) unchanged.
 *
 * Literals are non-zero 32-bit integers in DIMACS numbering: v is variable v
 * true, -v false. A solver handle comes from ipamir_init and goes back with
 * ipamir_release.
 *
 * Errors. A literal 0 where a literal is required, a literal beyond pelun's
 * variable range, a clause left unfinished when ipamir_solve is called, or a
 * weight sum that pelun cannot represent put the handle into an error state:
 * from then on ipamir_solve returns 40 and nothing else changes the handle.
 * Calls on a handle that ipamir_release has returned (and that no later
 * ipamir_init has reused) are recognised and ignored: ipamir_solve returns
 * 40, the value functions return 0.
 */
#ifndef PELUN_IPAMIR_H
#define PELUN_IPAMIR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The solver's name and version. */
const char *ipamir_signature(void);

/* A new solver without clauses or soft literals. */
void *ipamir_init(void);

/* Frees the solver; the handle must not be used afterwards. */
void ipamir_release(void *solver);

/* Adds a literal to the hard clause being built; 0 ends the clause and adds
 * it. Hard clauses stay for every later call. */
void ipamir_add_hard(void *solver, int32_t lit_or_zero);

/* Makes `lit` a soft literal: the objective pays `weight` when lit is TRUE
 * (the solver minimises the weight of the true soft literals; this is the
 * soft clause (-lit) with that weight). Giving a literal that is already
 * soft sets its weight anew; weight 0 takes it out of the objective. A soft
 * literal may also occur in hard clauses. */
void ipamir_add_soft_lit(void *solver, int32_t lit, uint64_t weight);

/* Assumes `lit` true for the next ipamir_solve only. */
void ipamir_assume(void *solver, int32_t lit);

/* Solves the hard clauses under the assumptions, minimising the objective.
 * Returns
 *    0  stopped by the terminate callback before any model was found;
 *   10  stopped by the terminate callback with a model that is not proven
 *       optimal (ipamir_val_obj and ipamir_val_lit read it);
 *   20  the hard clauses and the assumptions have no model;
 *   30  optimum found (ipamir_val_obj and ipamir_val_lit read it);
 *   40  error (see above).
 * The assumptions are cleared in every case. */
int32_t ipamir_solve(void *solver);

/* After 10 or 30: the cost of the model, the sum of the weights of its true
 * soft literals (UINT64_MAX if it passes that). */
uint64_t ipamir_val_obj(void *solver);

/* After 10 or 30: lit if it is true in the model, -lit if false, 0 for a
 * variable the solver has never seen. */
int32_t ipamir_val_lit(void *solver, int32_t lit);

/* While ipamir_solve runs, terminate(state) is called every few
 * milliseconds, from a thread of pelun's (not the caller's); a non-zero
 * answer stops the search. A null callback removes it. */
void ipamir_set_terminate(void *solver, void *state, int (*terminate)(void *state));

#ifdef __cplusplus
}
#endif

#endif
