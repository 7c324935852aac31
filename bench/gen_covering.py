#!/usr/bin/env python3
"""Covering and packing instances in the shapes users bring them, wider than
the development families: vertex cover, independent set and set cover on
graphs and set systems of several models, densities, sizes and weight
regimes, weighted and unweighted.

    gen_covering.py OUT_DIR [--seed S] [--families A,B,...] [--scale F]

These are the problems where a linear program's relaxation is a strong lower
bound and cores are weak ones; the set exists to measure the hitting-set
search against MIP solvers and core-guided peers on shapes nobody tuned for.
One folder per family; each instance is one point of the family's grid
below (graph model x size x density x weight regime), named after it, e.g.
vertex-cover/vc-geo-n600-d8-w100.wcnf. --scale multiplies every size.

Graph models:
  gnp   Erdos-Renyi G(n, p) with the given expected degree;
  geo   random geometric: points in the unit square, an edge between points
        closer than the radius that gives the expected degree (unit-disk
        graphs: many triangles and cliques, as in wireless and map problems);
  ba    Barabasi-Albert preferential attachment with d/2 edges per new
        vertex (a few hubs of high degree, as in social and web graphs).
Set systems (set cover): "orlib" as in Beasley's OR-Library sets, every
element in at least two sets and each set covering a density fraction of the
elements; "unicost" the same with unit costs; "steiner"-like sparse systems
where every element lies in exactly three sets (hard for every method: a
few small ones only).

Weight regimes: w1 (unweighted: every soft clause weighs 1, written as
such), w100 (uniform 1..100), w1e6 (uniform 1..10^6), deg (a vertex weighs
its degree plus a random 1..10: weights that correlate with the structure).

Encodings, those of the MaxSAT Evaluations:
  vertex cover     hard (u or v) per edge, soft (-v) with the vertex's weight;
  independent set  hard (-u or -v) per edge, soft (v) with the weight;
  set cover        hard: each element in a chosen set (s_1 or ... or s_k),
                   soft (-s) with the set's cost.

Files are classic "p wcnf NV NC TOP" with TOP the soft weights' sum plus 1;
OUT_DIR/labels.csv lists each with an unknown optimum. Deterministic for a
seed; standard library only.
"""

import argparse
import math
import os
import random


def weights(rng, regime, n, degree):
    if regime == "w1":
        return [1] * n
    if regime == "w100":
        return [rng.randint(1, 100) for _ in range(n)]
    if regime == "w1e6":
        return [rng.randint(1, 10 ** 6) for _ in range(n)]
    if regime == "deg":
        return [degree[v] + rng.randint(1, 10) for v in range(n)]
    raise ValueError(regime)


def gnp(rng, n, d):
    p = min(1.0, d / (n - 1))
    edges = []
    # Geometric skipping: O(edges) rather than O(n^2) draws.
    if p <= 0:
        return edges
    lp = math.log(1.0 - p) if p < 1 else None
    v, w = 1, -1
    while v < n:
        if lp is None:
            w += 1
        else:
            w += 1 + int(math.log(1.0 - rng.random()) / lp)
        while w >= v and v < n:
            w -= v
            v += 1
        if v < n:
            edges.append((w, v))
    return edges


def geometric(rng, n, d):
    pts = [(rng.random(), rng.random()) for _ in range(n)]
    r = math.sqrt(d / (math.pi * (n - 1)))
    cells = {}
    for i, (x, y) in enumerate(pts):
        cells.setdefault((int(x / r), int(y / r)), []).append(i)
    edges = []
    for i, (x, y) in enumerate(pts):
        cx, cy = int(x / r), int(y / r)
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                for j in cells.get((cx + dx, cy + dy), ()):
                    if j > i and (pts[j][0] - x) ** 2 + (pts[j][1] - y) ** 2 < r * r:
                        edges.append((i, j))
    return edges


def barabasi_albert(rng, n, d):
    m = max(1, int(round(d / 2)))
    targets = list(range(m))
    repeated = []
    edges = set()
    for v in range(m, n):
        for t in set(targets):
            edges.add((min(t, v), max(t, v)))
        repeated.extend(targets)
        repeated.extend([v] * m)
        chosen = set()
        while len(chosen) < m:
            chosen.add(rng.choice(repeated))
        targets = list(chosen)
    return sorted(edges)


GRAPHS = {"gnp": gnp, "geo": geometric, "ba": barabasi_albert}


def write(path, nvars, hard, soft, comment):
    top = sum(w for w, _ in soft) + 1
    with open(path, "w") as out:
        out.write("c %s\n" % comment)
        out.write("p wcnf %d %d %d\n" % (nvars, len(hard) + len(soft), top))
        for clause in hard:
            out.write("%d %s 0\n" % (top, " ".join(map(str, clause))))
        for w, clause in soft:
            out.write("%d %s 0\n" % (w, " ".join(map(str, clause))))


def graph_instance(rng, family, model, n, d, regime):
    edges = GRAPHS[model](rng, n, d)
    degree = [0] * n
    for u, v in edges:
        degree[u] += 1
        degree[v] += 1
    w = weights(rng, regime, n, degree)
    if family == "vertex-cover":
        hard = [[u + 1, v + 1] for u, v in edges]
        soft = [(w[v], [-(v + 1)]) for v in range(n)]
    else:
        hard = [[-(u + 1), -(v + 1)] for u, v in edges]
        soft = [(w[v], [v + 1]) for v in range(n)]
    return n, hard, soft, "%s on %s, %d vertices, %d edges, weights %s" % (
        family, model, n, len(edges), regime)


def set_cover_instance(rng, system, elements, sets, density, regime):
    members = [[] for _ in range(elements)]  # sets covering each element
    if system == "steiner":
        # every element in exactly three random sets
        for e in range(elements):
            members[e] = rng.sample(range(sets), 3)
    else:
        per_set = max(2, int(round(density * elements)))
        for s in range(sets):
            for e in rng.sample(range(elements), per_set):
                members[e].append(s)
        for e in range(elements):  # at least two sets, as in the OR-Library
            while len(set(members[e])) < 2:
                members[e].append(rng.randrange(sets))
    degree = [0] * sets
    for m in members:
        for s in set(m):
            degree[s] += 1
    w = weights(rng, "w1" if system == "unicost" else regime, sets, degree)
    hard = [sorted(set(s + 1 for s in m)) for m in members]
    soft = [(w[s], [-(s + 1)]) for s in range(sets)]
    return sets, hard, soft, "set cover (%s), %d elements, %d sets, density %g, weights %s" % (
        system, elements, sets, density, "w1" if system == "unicost" else regime)


def grid(scale):
    """(family, name, builder) for every point of the grid."""
    def sz(n):
        return max(10, int(round(n * scale)))

    points = []
    for family, short in (("vertex-cover", "vc"), ("independent-set", "is")):
        for model, sizes, degrees in (("gnp", (150, 400, 1000), (4, 12)),
                                      ("geo", (300, 1000), (8, 20)),
                                      ("ba", (500, 2000), (6,))):
            for n in sizes:
                for d in degrees:
                    for regime in ("w1", "w100", "w1e6", "deg"):
                        if regime == "deg" and model != "ba":
                            continue
                        name = "%s-%s-n%d-d%d-%s" % (short, model, sz(n), d, regime)
                        points.append((family, name, ("graph", family, model, sz(n), d, regime)))
    for system, shapes in (("orlib", ((200, 1000, 0.02), (300, 3000, 0.02), (400, 4000, 0.05),
                                      (500, 5000, 0.01), (1000, 10000, 0.01))),
                           ("unicost", ((200, 1000, 0.02), (300, 3000, 0.02), (500, 5000, 0.01))),
                           ("steiner", ((60, 40, 0.0), (120, 80, 0.0)))):
        for elements, sets, density in shapes:
            regimes = ("w100", "w1e6") if system == "orlib" else ("w1",)
            for regime in regimes:
                name = "sc-%s-m%d-n%d-%s" % (system, sz(elements), sz(sets), regime)
                points.append(("set-cover", name, ("sets", system, sz(elements), sz(sets), density, regime)))
    return points


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("out")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--families", default="vertex-cover,independent-set,set-cover")
    ap.add_argument("--scale", type=float, default=1.0)
    args = ap.parse_args(argv)
    wanted = set(args.families.split(","))
    labels = []
    for family, name, spec in grid(args.scale):
        if family not in wanted:
            continue
        rng = random.Random("%d/%s" % (args.seed, name))
        if spec[0] == "graph":
            nvars, hard, soft, comment = graph_instance(rng, *spec[1:])
        else:
            nvars, hard, soft, comment = set_cover_instance(rng, *spec[1:])
        folder = os.path.join(args.out, family)
        os.makedirs(folder, exist_ok=True)
        write(os.path.join(folder, name + ".wcnf"), nvars, hard, soft, comment)
        labels.append("%s/%s.wcnf,unknown" % (family, name))
    with open(os.path.join(args.out, "labels.csv"), "w") as out:
        out.write("instance,optimum\n")
        out.write("\n".join(labels) + "\n")


if __name__ == "__main__":
    main()
