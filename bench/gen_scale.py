#!/usr/bin/env python3
"""Large MaxSAT instances for scale benchmarks: a planted random 3-SAT hard
part and soft unit clauses.

    gen_scale.py VARIABLES HARD SOFT KIND SEED > FILE.wcnf

Every hard clause has three distinct variables and is satisfied by a hidden
random assignment (a clause with no literal agreeing with it is redrawn), so
the hard part is satisfiable. KIND says what the soft unit clauses are:

  planted  literals of the hidden assignment on distinct variables: the
           optimum is 0 (all satisfiable together);
  random   random literals on distinct variables: the optimum is unknown.

The output is DIMACS WCNF with top weight SOFT + 1; generation is
deterministic for a seed.
"""

import random
import sys


def main():
    if len(sys.argv) != 6 or sys.argv[4] not in ("planted", "random"):
        sys.exit(__doc__)
    n, m, s = (int(x) for x in sys.argv[1:4])
    kind, seed = sys.argv[4], int(sys.argv[5])
    if s > n:
        sys.exit("gen_scale.py: more soft clauses than variables")
    rng = random.Random(seed)
    hidden = [False] + [rng.random() < 0.5 for _ in range(n)]
    top = s + 1
    out = sys.stdout
    out.write("c planted random 3-SAT, %d variables, %d hard clauses, %d %s soft units, seed %d\n"
              % (n, m, s, kind, seed))
    out.write("p wcnf %d %d %d\n" % (n, m + s, top))
    lines = []
    prefix = "%d " % top
    randint = rng.randint
    for _ in range(m):
        while True:
            a, b, c = randint(1, n), randint(1, n), randint(1, n)
            if a == b or b == c or a == c:
                continue
            sa, sb, sc = rng.random() < 0.5, rng.random() < 0.5, rng.random() < 0.5
            if sa == hidden[a] or sb == hidden[b] or sc == hidden[c]:
                break
        lines.append("%s%d %d %d 0\n" % (prefix, a if sa else -a, b if sb else -b, c if sc else -c))
        if len(lines) >= 100000:
            out.write("".join(lines))
            lines.clear()
    out.write("".join(lines))
    lines.clear()
    for v in rng.sample(range(1, n + 1), s):
        value = hidden[v] if kind == "planted" else rng.random() < 0.5
        lines.append("1 %d 0\n" % (v if value else -v))
    out.write("".join(lines))


if __name__ == "__main__":
    main()
