"""A deliberately simple second reading of small WCNF files, used as the
oracle in the tests: brute force over every assignment, no shared code with
the checker."""

import itertools


def read(path):
    """(number of variables, hard clauses, soft clauses) of a small file in
    either format; weight 1 is soft, "h" and every other weight hard."""
    nvars, hard, soft = 0, [], []
    with open(path) as f:
        for line in f:
            words = line.split()
            if not words or words[0].startswith("c"):
                continue
            if words[0] == "p":
                nvars = int(words[2])
                continue
            lits = [int(w) for w in words[1:]]
            assert lits[-1] == 0
            clause = lits[:-1]
            (soft if words[0] == "1" else hard).append(clause)
            nvars = max([nvars] + [abs(l) for l in clause])
    return nvars, hard, soft


def holds(clause, true_literals):
    return any(l in true_literals for l in clause)


def cost(problem, literals):
    """Cost of a (possibly partial) model, or None if a hard clause fails.
    A variable without a literal satisfies nothing."""
    _, hard, soft = problem
    true = set(literals)
    if not all(holds(c, true) for c in hard):
        return None
    return sum(1 for c in soft if not holds(c, true))


def optimum(problem):
    """(optimum, an optimal model) or (None, None) when unsatisfiable."""
    nvars = problem[0]
    best = (None, None)
    for bits in itertools.product((False, True), repeat=nvars):
        model = [v if b else -v for v, b in enumerate(bits, 1)]
        c = cost(problem, model)
        if c is not None and (best[0] is None or c < best[0]):
            best = (c, model)
    return best
