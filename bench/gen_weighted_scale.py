#!/usr/bin/env python3
"""Large weighted MaxSAT instances for scale benchmarks: a planted random
3-SAT hard part and many weighted soft clauses, in the header-less dialect.

    gen_weighted_scale.py VARIABLES HARD SOFT SHAPE WEIGHTS SEED > FILE.wcnf

Every hard clause has three distinct variables and is satisfied by a hidden
random assignment (a clause with no literal agreeing with it is redrawn), so
the hard part is satisfiable; keep HARD / VARIABLES below the 3-SAT threshold
(about 4.26), say at 2, so that it is not over-constrained either. The soft
clauses pull in random directions (the optimum is unknown):

  SHAPE    units   one literal each, on distinct variables (SOFT <= VARIABLES)
           short   one to three literals on distinct variables (40 % one,
                   40 % two, 20 % three), variables drawn at random
  WEIGHTS  uniform each weight uniform in 1 .. 10^6
           few     each weight one of 1, 1000 and 10^6, with equal chance:
                   few distinct weights, far apart, as stratifying solvers
                   like them

Hard clauses come first ("h a b c 0"), then the soft ones ("w l ... 0").
Generation is deterministic for a seed. Sizes: a hard clause takes about
3 * (digits + 2) + 4 bytes, a soft unit about digits + 10; 10^6 variables,
2 * 10^6 hard clauses and 10^6 short soft clauses make about 75 MB.
"""

import random
import sys

SHAPES = ("units", "short")
WEIGHT_SCHEMES = ("uniform", "few")
UNIFORM_MAX = 10**6
FEW = (1, 1000, 10**6)
CHUNK = 100000


def soft_weights(rng, scheme):
    """An endless stream of weights of the given scheme."""
    if scheme == "uniform":
        randint = rng.randint
        while True:
            yield randint(1, UNIFORM_MAX)
    choice = rng.choice
    while True:
        yield choice(FEW)


def planted(rng, n):
    """The hidden assignment: planted[v] is the value of variable v."""
    return [False] + [rng.random() < 0.5 for _ in range(n)]


def write(out, n, m, s, shape, scheme, seed):
    rng = random.Random(seed)
    hidden = planted(rng, n)
    out.write("c planted random 3-SAT, %d variables, %d hard clauses, %d soft %s, "
              "weights %s, seed %d\n" % (n, m, s, shape, scheme, seed))
    lines = []
    randint = rng.randint
    for _ in range(m):
        while True:
            a, b, c = randint(1, n), randint(1, n), randint(1, n)
            if a == b or b == c or a == c:
                continue
            sa, sb, sc = rng.random() < 0.5, rng.random() < 0.5, rng.random() < 0.5
            if sa == hidden[a] or sb == hidden[b] or sc == hidden[c]:
                break
        lines.append("h %d %d %d 0\n" % (a if sa else -a, b if sb else -b, c if sc else -c))
        if len(lines) >= CHUNK:
            out.write("".join(lines))
            lines.clear()
    out.write("".join(lines))
    lines.clear()
    weights = soft_weights(rng, scheme)
    if shape == "units":
        for v in rng.sample(range(1, n + 1), s):
            lines.append("%d %d 0\n" % (next(weights), v if rng.random() < 0.5 else -v))
            if len(lines) >= CHUNK:
                out.write("".join(lines))
                lines.clear()
    else:
        for _ in range(s):
            r = rng.random()
            k = 1 if r < 0.4 else 2 if r < 0.8 else 3
            chosen = set()
            while len(chosen) < k:
                chosen.add(randint(1, n))
            lits = " ".join(str(v if rng.random() < 0.5 else -v) for v in chosen)
            lines.append("%d %s 0\n" % (next(weights), lits))
            if len(lines) >= CHUNK:
                out.write("".join(lines))
                lines.clear()
    out.write("".join(lines))


def main(argv):
    if len(argv) != 6 or argv[3] not in SHAPES or argv[4] not in WEIGHT_SCHEMES:
        sys.exit(__doc__)
    try:
        n, m, s, seed = int(argv[0]), int(argv[1]), int(argv[2]), int(argv[5])
    except ValueError:
        sys.exit(__doc__)
    shape, scheme = argv[3], argv[4]
    if n < 3:
        sys.exit("gen_weighted_scale.py: a 3-SAT hard part needs 3 variables")
    if shape == "units" and s > n:
        sys.exit("gen_weighted_scale.py: more soft units than variables")
    write(sys.stdout, n, m, s, shape, scheme, seed)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
