#!/usr/bin/env python3
"""A development set of generated unweighted partial MaxSAT instances in
several families, for tuning and comparing solvers.

    gen_families.py OUT_DIR [--per-family N] [--seed S]

Families (one folder each): graph problems on random graphs (vertex cover,
independent set / maximum clique, dominating set, max-cut, and larger or
denser vertex cover, dominating set and max-cut), set covering,
soft pigeonhole, random max-2-SAT and max-3-SAT, random partial MaxSAT with
a planted hard part, and a small timetabling model. Sizes grow with the
instance index inside a family, so that each family spans easy to hard.
Deterministic for a seed. No optimum is known in advance: compare solvers
with bench/run.py, whose checker verifies every model.
"""

import argparse
import os
import random


def write(path, nvars, hard, soft):
    top = len(soft) + 1
    with open(path, "w") as f:
        f.write("p wcnf %d %d %d\n" % (nvars, len(hard) + len(soft), top))
        for c in hard:
            f.write("%d %s 0\n" % (top, " ".join(map(str, c))))
        for c in soft:
            f.write("1 %s 0\n" % " ".join(map(str, c)))


def random_graph(rng, n, p):
    return [(u, v) for u in range(1, n + 1) for v in range(u + 1, n + 1) if rng.random() < p]


def vertex_cover(rng, k):
    n = 40 + 15 * k
    edges = random_graph(rng, n, 6.0 / n)
    return n, [[u, v] for u, v in edges], [[-v] for v in range(1, n + 1)]


def independent_set(rng, k):
    n = 60 + 20 * k
    edges = random_graph(rng, n, 0.12)
    return n, [[-u, -v] for u, v in edges], [[v] for v in range(1, n + 1)]


def max_clique(rng, k):
    n = 40 + 10 * k
    edges = set(random_graph(rng, n, 0.75))
    hard = [[-u, -v] for u in range(1, n + 1) for v in range(u + 1, n + 1) if (u, v) not in edges]
    return n, hard, [[v] for v in range(1, n + 1)]


def dominating_set_on(rng, n, p):
    # Every closed neighbourhood holds a chosen vertex; few vertices chosen.
    edges = random_graph(rng, n, p)
    nbr = {v: [v] for v in range(1, n + 1)}
    for u, v in edges:
        nbr[u].append(v)
        nbr[v].append(u)
    return n, [sorted(nbr[v]) for v in range(1, n + 1)], [[-v] for v in range(1, n + 1)]


def dominating_set(rng, k):
    n = 40 + 12 * k
    return dominating_set_on(rng, n, 4.0 / n)


def max_cut_on(rng, n, p):
    edges = random_graph(rng, n, p)
    soft = []
    for u, v in edges:
        soft += [[u, v], [-u, -v]]
    return n, [], soft


def max_cut(rng, k):
    n = 30 + 6 * k
    return max_cut_on(rng, n, 5.0 / n)


def vertex_cover_dense(rng, k):
    # Denser and larger than vertex-cover: the lower bound comes from many
    # large groups of exclusive soft literals (cliques of the graph).
    n = 70 + 5 * k
    edges = random_graph(rng, n, 0.13)
    return n, [[u, v] for u, v in edges], [[-v] for v in range(1, n + 1)]


def dominating_set_large(rng, k):
    return dominating_set_on(rng, 110 + 5 * k, 0.035)


def max_cut_dense(rng, k):
    # Small dense graphs, like the DIMACS clique benchmarks read as max-cut.
    return max_cut_on(rng, 18 + k, 0.5)


def set_cover(rng, k):
    elements, sets = 60 + 20 * k, 30 + 8 * k
    members = {s: [e for e in range(1, elements + 1) if rng.random() < 0.08] for s in range(1, sets + 1)}
    hard = []
    for e in range(1, elements + 1):
        covering = [s for s in range(1, sets + 1) if e in members[s]] or [rng.randint(1, sets)]
        hard.append(covering)
    return sets, hard, [[-s] for s in range(1, sets + 1)]


def pigeonhole(rng, k):
    holes = 5 + k
    pigeons = holes + 1 + k % 3
    var = lambda p, h: (p - 1) * holes + h
    hard = []
    for h in range(1, holes + 1):
        for p in range(1, pigeons + 1):
            for q in range(p + 1, pigeons + 1):
                hard.append([-var(p, h), -var(q, h)])
    soft = [[var(p, h) for h in range(1, holes + 1)] for p in range(1, pigeons + 1)]
    return pigeons * holes, hard, soft


def random_ksat(rng, n, m, k):
    out = []
    for _ in range(m):
        vs = rng.sample(range(1, n + 1), k)
        out.append([v if rng.random() < 0.5 else -v for v in vs])
    return out


def max2sat(rng, k):
    n = 60 + 10 * k
    return n, [], random_ksat(rng, n, 5 * n, 2)


def max3sat(rng, k):
    n = 40 + 8 * k
    return n, [], random_ksat(rng, n, 7 * n, 3)


def partial_random(rng, k):
    n = 100 + 40 * k
    hidden = [None] + [rng.random() < 0.5 for _ in range(n)]
    hard = []
    while len(hard) < 3 * n:
        c = random_ksat(rng, n, 1, 3)[0]
        if any((l > 0) == hidden[abs(l)] for l in c):
            hard.append(c)
    return n, hard, random_ksat(rng, n, 2 * n, 2)


def timetabling(rng, k):
    # Events into time slots: each event in exactly one slot; events that
    # share a resource never in the same slot; soft: preferred slots.
    events, slots = 12 + 3 * k, 6 + k // 2
    var = lambda e, t: (e - 1) * slots + t
    hard = []
    for e in range(1, events + 1):
        hard.append([var(e, t) for t in range(1, slots + 1)])
        for t in range(1, slots + 1):
            for u in range(t + 1, slots + 1):
                hard.append([-var(e, t), -var(e, u)])
    for e in range(1, events + 1):
        for f in range(e + 1, events + 1):
            if rng.random() < 0.35:
                for t in range(1, slots + 1):
                    hard.append([-var(e, t), -var(f, t)])
    soft = []
    for e in range(1, events + 1):
        for _ in range(3):
            soft.append([var(e, rng.randint(1, slots))])
    return events * slots, hard, soft


FAMILIES = {
    "vertex-cover": vertex_cover,
    "independent-set": independent_set,
    "max-clique": max_clique,
    "dominating-set": dominating_set,
    "max-cut": max_cut,
    "vertex-cover-dense": vertex_cover_dense,
    "dominating-set-large": dominating_set_large,
    "max-cut-dense": max_cut_dense,
    "set-cover": set_cover,
    "pigeonhole": pigeonhole,
    "max2sat": max2sat,
    "max3sat": max3sat,
    "partial-random": partial_random,
    "timetabling": timetabling,
}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("out")
    ap.add_argument("--per-family", type=int, default=8)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    for name, make in FAMILIES.items():
        folder = os.path.join(args.out, name)
        os.makedirs(folder, exist_ok=True)
        for k in range(args.per_family):
            rng = random.Random("%d/%s/%d" % (args.seed, name, k))
            nvars, hard, soft = make(rng, k)
            write(os.path.join(folder, "%s-%02d.wcnf" % (name, k)), nvars, hard, soft)


if __name__ == "__main__":
    main()
