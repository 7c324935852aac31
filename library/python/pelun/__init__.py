"""pelun, a weighted partial MaxSAT solver.

Clauses are lists of non-zero ints (v: variable v true, -v: false), as in
PySAT. A MaxSAT object keeps its hard clauses and what it has learnt between
calls to solve():

    import pelun
    solver = pelun.MaxSAT()
    solver.add_hard([-1, -2])
    solver.add_soft([1], weight=4)
    solver.add_soft([2], weight=5)
    solver.solve()                 # Status.OPTIMUM
    solver.cost, solver.model      # 4, [-1, 2]
    for model, cost in solver.enumerate():
        ...                        # every optimal model once

The types are described in __init__.pyi (the package is marked py.typed).
"""

from pelun._pelun import MaxSAT, OptimalModels, Status, __version__

__all__ = ["MaxSAT", "Status"]
