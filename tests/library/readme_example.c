/*
 * Solves a two-variable MaxSAT instance through the IPAMIR C interface, then again on the same
 * solver under an assumption.
 */
#include <stdio.h>
#include "ipamir.h"

int main(void) {
  void *solver = ipamir_init();
  /* Literal 0 ends each clause; together the two clauses make exactly one of x1 and x2 true. */
  ipamir_add_hard(solver, -1); ipamir_add_hard(solver, -2); ipamir_add_hard(solver, 0);
  ipamir_add_hard(solver, 1); ipamir_add_hard(solver, 2); ipamir_add_hard(solver, 0);
  ipamir_add_soft_lit(solver, 1, 3);  /* x1 true costs 3 */
  ipamir_add_soft_lit(solver, 2, 5);  /* x2 true costs 5 */
  if (ipamir_solve(solver) == 30)     /* 30: optimum */
    printf("cost %llu, x1 = %d\n", (unsigned long long)ipamir_val_obj(solver), ipamir_val_lit(solver, 1));
  /* Forces x1 false, so the optimum rises from 3 to 5. */
  ipamir_assume(solver, 2);           /* for the next call only */
  if (ipamir_solve(solver) == 30)
    printf("cost %llu with x2\n", (unsigned long long)ipamir_val_obj(solver));
  ipamir_release(solver);
  return 0;
}
