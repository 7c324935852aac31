#!/usr/bin/env python3
"""A development set of generated weighted partial MaxSAT instances in the
shapes users bring: weighted graph and covering problems, facility location,
timetabling with weighted preferences, planted weighted partial Max-3-SAT.

    gen_weighted_families.py OUT_DIR [--per-family N] [--seed S] [--families A,B,...]

One folder per family, N instances each (default 8), named
FAMILY-KK-REGIME.wcnf. Sizes grow with the index KK inside a family from the
first size to the last of the table FAMILIES below (mostly 100 to 300 nodes
or elements; fewer where the problem is hard at that size, more where it is
easy), so that each family spans easy to hard: at 30 s the baseline pelun
solves some but not all of each family. The weight regime alternates with
the index:

  many  every weight drawn uniformly from 1 .. 10^6 (nearly all distinct);
  few   every weight one of 1, 10, 100, 1000, 10^4, 10^5, 10^6 (priority
        levels: seven distinct weights).

Facility location draws its costs from distances (many distinct weights);
its "few" instances round each cost to the nearest power of ten.

Files are in the classic "p wcnf NV NC TOP" dialect with TOP the sum of the
soft weights plus one, which every peer reads. OUT_DIR/labels.csv lists every
instance with an unknown optimum (compare solvers with bench/run.py, whose
checker verifies every model). Deterministic for a seed; standard library
only.

Families:
  vertex-cover      hard u or v per edge, soft -v with the vertex's weight
  independent-set   hard -u or -v per edge, soft v with the vertex's weight
  dominating-set    hard: each closed neighbourhood holds a chosen vertex;
                    soft -v with the vertex's weight
  set-cover         hard: each element in a chosen set; soft -s with the
                    set's cost
  hitting-set       hard: each random set (3 to 6 elements) holds a chosen
                    element; soft -e with the element's weight
  facility-location uncapacitated: open_f, assign_{c,f} for the facilities
                    near client c; hard: each client assigned somewhere,
                    assign_{c,f} -> open_f; soft -open_f (opening cost) and
                    -assign_{c,f} (service cost: distance times demand)
  max-cut           soft u or v and -u or -v per edge, the edge's weight each
  timetabling       events into 8 slots and rooms (exactly one of each,
                    events sharing students or a room never in one slot; a
                    hidden timetable satisfies every hard clause); soft: a
                    wanted slot, unwanted slots, a teacher's events in
                    consecutive slots, each with its weight
  max3sat           planted hard random 3-SAT (3 clauses per variable) and
                    weighted soft random clauses of 1 to 3 literals
  colouring         a planted k-colourable graph; each vertex exactly one of
                    k colours, no edge within a colour (hard); soft: the cost
                    of each colour at each vertex (-x_{v,c})
"""

import argparse
import math
import os
import random

MANY = "many"
FEW = "few"
FEW_WEIGHTS = (1, 10, 100, 1000, 10 ** 4, 10 ** 5, 10 ** 6)
MAX_WEIGHT = 10 ** 6


class Formula:
    def __init__(self):
        self.nvars = 0
        self.hard = []
        self.soft = []          # (weight, clause)

    def fresh(self):
        self.nvars += 1
        return self.nvars

    def fresh_block(self, n):
        first = self.nvars + 1
        self.nvars += n
        return list(range(first, first + n))

    def text(self, comment):
        top = sum(w for w, _ in self.soft) + 1
        lines = ["c %s" % line for line in comment.splitlines()]
        lines.append("p wcnf %d %d %d" % (self.nvars, len(self.hard) + len(self.soft), top))
        lines += ["%d %s 0" % (top, " ".join(map(str, c))) for c in self.hard]
        lines += ["%d %s 0" % (w, " ".join(map(str, c))) for w, c in self.soft]
        return "\n".join(lines) + "\n"


def weight(rng, regime):
    if regime == MANY:
        return rng.randint(1, MAX_WEIGHT)
    return rng.choice(FEW_WEIGHTS)


def nearest_power_of_ten(value):
    return 10 ** max(0, int(round(math.log10(max(1, value)))))


def grow(k, per_family, lo, hi):
    """The size of the k-th instance: lo for the first, hi for the last."""
    if per_family <= 1:
        return lo
    return int(round(lo + (hi - lo) * k / (per_family - 1)))


def random_graph(rng, n, degree):
    """G(n, p) with expected degree `degree`, vertices 1..n."""
    p = min(1.0, degree / (n - 1))
    return [(u, v) for u in range(1, n + 1) for v in range(u + 1, n + 1) if rng.random() < p]


# --- families ------------------------------------------------------------------
# Each takes (rng, size, regime) and returns (Formula, description).

def vertex_cover(rng, n, regime):
    f = Formula()
    x = [None] + f.fresh_block(n)
    edges = random_graph(rng, n, 8.0)
    f.hard = [[x[u], x[v]] for u, v in edges]
    f.soft = [(weight(rng, regime), [-x[v]]) for v in range(1, n + 1)]
    return f, "weighted vertex cover, %d vertices, %d edges" % (n, len(edges))


def independent_set(rng, n, regime):
    f = Formula()
    x = [None] + f.fresh_block(n)
    edges = random_graph(rng, n, 12.0)
    f.hard = [[-x[u], -x[v]] for u, v in edges]
    f.soft = [(weight(rng, regime), [x[v]]) for v in range(1, n + 1)]
    return f, "weighted independent set, %d vertices, %d edges" % (n, len(edges))


def dominating_set(rng, n, regime):
    f = Formula()
    x = [None] + f.fresh_block(n)
    edges = random_graph(rng, n, 8.0)
    closed = {v: [v] for v in range(1, n + 1)}
    for u, v in edges:
        closed[u].append(v)
        closed[v].append(u)
    f.hard = [[x[u] for u in sorted(closed[v])] for v in range(1, n + 1)]
    f.soft = [(weight(rng, regime), [-x[v]]) for v in range(1, n + 1)]
    return f, "weighted dominating set, %d vertices, %d edges" % (n, len(edges))


def set_cover(rng, elements, regime):
    f = Formula()
    sets = elements // 2
    s = [None] + f.fresh_block(sets)
    for _ in range(elements):
        covering = rng.sample(range(1, sets + 1), rng.randint(3, 8))
        f.hard.append([s[i] for i in sorted(covering)])
    f.soft = [(weight(rng, regime), [-s[i]]) for i in range(1, sets + 1)]
    return f, "weighted set cover, %d elements, %d sets" % (elements, sets)


def hitting_set(rng, elements, regime):
    f = Formula()
    e = [None] + f.fresh_block(elements)
    sets = 3 * elements
    for _ in range(sets):
        members = rng.sample(range(1, elements + 1), rng.randint(3, 6))
        f.hard.append([e[i] for i in sorted(members)])
    f.soft = [(weight(rng, regime), [-e[i]]) for i in range(1, elements + 1)]
    return f, "weighted hitting set, %d elements, %d sets" % (elements, sets)


def facility_location(rng, nodes, regime):
    # Facilities and clients are points in the unit square; a client may be
    # served by its 8 nearest facilities. Service cost: distance times demand
    # (1..10), scaled so that the longest reach costs about 10^6; opening
    # costs are comparable to serving a handful of clients.
    facilities = max(5, nodes // 6)
    clients = nodes - facilities
    fp = [(rng.random(), rng.random()) for _ in range(facilities)]
    cp = [(rng.random(), rng.random()) for _ in range(clients)]
    f = Formula()
    opened = f.fresh_block(facilities)
    shape = (lambda c: c) if regime == MANY else nearest_power_of_ten
    for j in range(facilities):
        f.soft.append((shape(rng.randint(100000, MAX_WEIGHT)), [-opened[j]]))
    for i in range(clients):
        demand = rng.randint(1, 10)
        near = sorted(range(facilities), key=lambda j: math.dist(cp[i], fp[j]))[:8]
        assign = []
        for j in near:
            a = f.fresh()
            assign.append(a)
            cost = max(1, int(round(math.dist(cp[i], fp[j]) * demand * 70000)))
            f.soft.append((min(MAX_WEIGHT, shape(cost)), [-a]))
            f.hard.append([-a, opened[j]])
        f.hard.append(assign)
    return f, "uncapacitated facility location, %d facilities, %d clients" % (facilities, clients)


def max_cut(rng, n, regime):
    f = Formula()
    x = [None] + f.fresh_block(n)
    edges = random_graph(rng, n, 4.0)
    for u, v in edges:
        w = weight(rng, regime)
        f.soft += [(w, [x[u], x[v]]), (w, [-x[u], -x[v]])]
    return f, "weighted max-cut, %d vertices, %d edges" % (n, len(edges))


def exactly_one(f, lits):
    f.hard.append(list(lits))
    for i in range(len(lits)):
        for j in range(i + 1, len(lits)):
            f.hard.append([-lits[i], -lits[j]])


def timetabling(rng, events, regime):
    # As gen_wcnf.py's timetabling, with a weight on every preference and a
    # hidden timetable that satisfies every hard clause: events of one hidden
    # slot have distinct hidden rooms, and only events of different hidden
    # slots share students.
    slots = 8
    rooms = -(-events // slots) + 1
    order = list(range(events))
    rng.shuffle(order)
    hidden_slot = [0] * events
    for position, e in enumerate(order):
        hidden_slot[e] = position % slots
    hidden_room = [0] * events
    for t in range(slots):
        members = [e for e in range(events) if hidden_slot[e] == t]
        for e, r in zip(members, rng.sample(range(rooms), len(members))):
            hidden_room[e] = r
    f = Formula()
    slot = [f.fresh_block(slots) for _ in range(events)]
    suitable = []
    for e in range(events):
        other = rng.choice([r for r in range(rooms) if r != hidden_room[e]])
        suitable.append(sorted([hidden_room[e], other]))
    room = [{r: f.fresh() for r in suitable[e]} for e in range(events)]
    for e in range(events):
        exactly_one(f, slot[e])
        exactly_one(f, [room[e][r] for r in suitable[e]])
    conflicting = set()
    for a in range(events):
        for b in range(a + 1, events):
            if hidden_slot[a] != hidden_slot[b] and rng.random() < 0.2:
                conflicting.add((a, b))
                for t in range(slots):
                    f.hard.append([-slot[a][t], -slot[b][t]])
    for a in range(events):
        for b in range(a + 1, events):
            if (a, b) in conflicting:
                continue
            for r in suitable[a]:
                if r in room[b]:
                    for t in range(slots):
                        f.hard.append([-slot[a][t], -slot[b][t], -room[a][r], -room[b][r]])
    for e in range(events):
        wanted = rng.randrange((slots + 1) // 2)
        f.soft.append((weight(rng, regime), [slot[e][wanted]]))
        for t in range(slots):
            if t != wanted and rng.random() < 0.2:
                f.soft.append((weight(rng, regime), [-slot[e][t]]))
    teachers = max(2, events // 3)
    teacher = [rng.randrange(teachers) for _ in range(events)]
    for a in range(events):
        for b in range(a + 1, events):
            if teacher[a] == teacher[b]:
                w = weight(rng, regime)
                for t in range(slots - 1):
                    f.soft.append((w, [-slot[a][t], -slot[b][t + 1]]))
                    f.soft.append((w, [-slot[b][t], -slot[a][t + 1]]))
    return f, "timetabling, %d events, %d slots, %d rooms" % (events, slots, rooms)


def random_clause(rng, n, width):
    return [v if rng.random() < 0.5 else -v for v in rng.sample(range(1, n + 1), width)]


def max3sat(rng, n, regime):
    f = Formula()
    f.nvars = n
    hidden = [None] + [rng.random() < 0.5 for _ in range(n)]
    while len(f.hard) < 3 * n:
        c = random_clause(rng, n, 3)
        if any((l > 0) == hidden[abs(l)] for l in c):
            f.hard.append(c)
    for _ in range(2 * n):
        f.soft.append((weight(rng, regime), random_clause(rng, n, rng.randint(1, 3))))
    return f, "weighted partial max-3-sat, %d variables, planted hard part" % n


def colouring(rng, n, regime):
    # A hidden colouring with k colours; edges only between vertices of
    # different hidden colours, so the hard part is satisfiable.
    k = 5
    hidden = [rng.randrange(k) for _ in range(n + 1)]
    f = Formula()
    x = [None] + [f.fresh_block(k) for _ in range(n)]
    for v in range(1, n + 1):
        exactly_one(f, x[v])
    p = min(1.0, 10.0 / (n - 1))
    edges = 0
    for u in range(1, n + 1):
        for v in range(u + 1, n + 1):
            if hidden[u] != hidden[v] and rng.random() < p:
                edges += 1
                for c in range(k):
                    f.hard.append([-x[u][c], -x[v][c]])
    for v in range(1, n + 1):
        for c in range(k):
            f.soft.append((weight(rng, regime), [-x[v][c]]))
    return f, "graph colouring with colour costs, %d vertices, %d edges, %d colours" % (n, edges, k)


# name -> (builder, size of the first instance, size of the last). The size
# counts vertices, elements (set cover: elements, with half as many sets),
# facilities and clients together, events, or variables.
FAMILIES = {
    "vertex-cover": (vertex_cover, 100, 300),
    "independent-set": (independent_set, 100, 300),
    "dominating-set": (dominating_set, 150, 450),
    "set-cover": (set_cover, 200, 600),
    "hitting-set": (hitting_set, 100, 300),
    "facility-location": (facility_location, 100, 300),
    "max-cut": (max_cut, 40, 120),
    "timetabling": (timetabling, 40, 100),
    "max3sat": (max3sat, 100, 300),
    "colouring": (colouring, 50, 200),
}


def instance(family, k, per_family, seed):
    """(file name, text) of the k-th instance of a family."""
    build, lo, hi = FAMILIES[family]
    regime = MANY if k % 2 == 0 else FEW
    rng = random.Random("%d/%s/%d" % (seed, family, k))
    formula, description = build(rng, grow(k, per_family, lo, hi), regime)
    name = "%s-%02d-%s.wcnf" % (family, k, regime)
    comment = "%s\n%s weights; gen_weighted_families.py seed %d, instance %d of %d" % (
        description, regime, seed, k, per_family)
    return name, formula.text(comment)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("out")
    ap.add_argument("--per-family", type=int, default=8)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--families", default=",".join(FAMILIES),
                    help="comma-separated families (default: all)")
    args = ap.parse_args(argv)
    names = [n for n in args.families.split(",") if n]
    unknown = [n for n in names if n not in FAMILIES]
    if unknown:
        ap.error("unknown families %s (known: %s)" % (", ".join(unknown), ", ".join(FAMILIES)))
    labels = ["instance,optimum"]
    for family in names:
        folder = os.path.join(args.out, family)
        os.makedirs(folder, exist_ok=True)
        for k in range(args.per_family):
            name, text = instance(family, k, args.per_family, args.seed)
            with open(os.path.join(folder, name), "w") as f:
                f.write(text)
            labels.append("%s/%s,unknown" % (family, name))
    with open(os.path.join(args.out, "labels.csv"), "w") as f:
        f.write("\n".join(labels) + "\n")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
