"""A deliberately simple second reading of small WCNF files, used as the
oracle in the tests: brute force over every assignment, no shared code with
the checker. read() reads a file as the fixed programs do (weight 1 soft),
read_weighted() as pelun and the peers do, for the two dialects of the
fixtures (header-less, and "p wcnf" with a top weight)."""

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


def read_weighted(path):
    """(number of variables, hard clauses, soft clauses as (weight, clause)):
    "h", or a weight of at least the header's top weight, is hard."""
    nvars, top, hard, soft = 0, None, [], []
    with open(path) as f:
        for line in f:
            words = line.split()
            if not words or words[0].startswith("c"):
                continue
            if words[0] == "p":
                nvars, top = int(words[2]), int(words[4])
                continue
            lits = [int(w) for w in words[1:]]
            assert lits[-1] == 0
            clause = lits[:-1]
            if words[0] == "h" or (top is not None and int(words[0]) >= top):
                hard.append(clause)
            elif int(words[0]) > 0:
                soft.append((int(words[0]), clause))
            nvars = max([nvars] + [abs(l) for l in clause])
    return nvars, hard, soft


def weighted_optimum(problem):
    """(optimum, an optimal model) or (None, None), for read_weighted."""
    nvars, hard, soft = problem
    best = (None, None)
    for bits in itertools.product((False, True), repeat=nvars):
        true = {v if b else -v for v, b in enumerate(bits, 1)}
        if all(holds(c, true) for c in hard):
            c = sum(w for w, clause in soft if not holds(clause, true))
            if best[0] is None or c < best[0]:
                best = (c, sorted(true, key=abs))
    return best
