#!/usr/bin/env python3
"""Deterministic unweighted partial MaxSAT instances for benchmarking the
two programs where the simplifying one is weak: formulas with many binary
clauses and many soft clauses, so that the sorting network over the soft
clauses is large. Standard library only.

usage: gen_wcnf.py suite DIR            write the fixed set into DIR (one
                                        folder per family, labels.csv with
                                        every optimum unknown)
       gen_wcnf.py FAMILY SEED DIR      write one instance of FAMILY
                                        (timetabling, covering, random) of
                                        the suite's middle size with SEED

Families:
- timetabling: events get one time slot and one suitable room (exactly-one
  constraints as pairwise binary clauses); events that share students may
  not share a slot; events in the same room may not share a slot; soft
  clauses forbid each event's unwanted slots and a teacher's events in
  consecutive slots, and ask for each event's wanted slot among the first
  half of the day.
- covering: minimum set cover; every element must be covered by one of the
  sets that contain it, a few pairs of sets exclude each other, each chosen
  set costs one.
- random: random 3-SAT hard clauses below the threshold and random soft
  clauses of one or two literals.

Random numbers come from gen_cnf.py's splitmix64, so the files are the same
bit for bit on every Python version.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_cnf import Rng  # noqa: E402


class Formula:
    def __init__(self):
        self.variables = 0
        self.hard = []
        self.soft = []

    def fresh(self):
        self.variables += 1
        return self.variables

    def exactly_one(self, literals):
        self.hard.append(list(literals))
        for i in range(len(literals)):
            for j in range(i + 1, len(literals)):
                self.hard.append([-literals[i], -literals[j]])

    def text(self, name):
        top = len(self.soft) + 1
        lines = ["c %s" % name, "p wcnf %d %d %d" % (self.variables, len(self.hard) + len(self.soft), top)]
        for c in self.hard:
            lines.append("%d %s 0" % (top, " ".join(map(str, c))))
        for c in self.soft:
            lines.append("1 %s 0" % " ".join(map(str, c)))
        return "\n".join(lines) + "\n"


def distinct(rng, n, k):
    chosen = []
    while len(chosen) < k:
        x = rng.below(n)
        if x not in chosen:
            chosen.append(x)
    return chosen


def timetabling(events, slots, rooms, conflict_percent, teachers, seed):
    rng = Rng(seed)
    f = Formula()
    slot = [[f.fresh() for _ in range(slots)] for _ in range(events)]
    suitable = [sorted(distinct(rng, rooms, 2)) for _ in range(events)]
    room = [{r: f.fresh() for r in suitable[e]} for e in range(events)]
    for e in range(events):
        f.exactly_one(slot[e])
        f.exactly_one([room[e][r] for r in suitable[e]])
    # Events that share students never share a slot.
    conflicting = set()
    for a in range(events):
        for b in range(a + 1, events):
            if rng.below(100) < conflict_percent:
                conflicting.add((a, b))
                for t in range(slots):
                    f.hard.append([-slot[a][t], -slot[b][t]])
    # Two events in one room never share a slot.
    for a in range(events):
        for b in range(a + 1, events):
            if (a, b) in conflicting:
                continue
            for r in suitable[a]:
                if r not in room[b]:
                    continue
                for t in range(slots):
                    f.hard.append([-slot[a][t], -slot[b][t], -room[a][r], -room[b][r]])
    # Each event wants one of the morning slots and avoids some others; no
    # teacher teaches in two consecutive slots.
    for e in range(events):
        wanted = rng.below((slots + 1) // 2)
        f.soft.append([slot[e][wanted]])
        for t in range(slots):
            if t != wanted and rng.below(100) < 20:
                f.soft.append([-slot[e][t]])
    teacher = [rng.below(teachers) for _ in range(events)]
    for a in range(events):
        for b in range(a + 1, events):
            if teacher[a] != teacher[b]:
                continue
            for t in range(slots - 1):
                f.soft.append([-slot[a][t], -slot[b][t + 1]])
                f.soft.append([-slot[b][t], -slot[a][t + 1]])
    return f


def covering(elements, sets, per_element, exclusions, seed):
    rng = Rng(seed)
    f = Formula()
    chosen = [f.fresh() for _ in range(sets)]
    for _ in range(elements):
        f.hard.append([chosen[s] for s in sorted(distinct(rng, sets, per_element))])
    for _ in range(exclusions):
        a, b = distinct(rng, sets, 2)
        f.hard.append([-chosen[a], -chosen[b]])
    for s in range(sets):
        f.soft.append([-chosen[s]])
    return f


def random_partial(variables, hard, soft, seed):
    rng = Rng(seed)
    f = Formula()
    f.variables = variables

    def clause(width):
        return [v + 1 if rng.below(2) else -(v + 1) for v in distinct(rng, variables, width)]

    for _ in range(hard):
        f.hard.append(clause(3))
    for _ in range(soft):
        f.soft.append(clause(1 + rng.below(2)))
    return f


# The fixed set: (family, name, builder). Sizes were chosen so that the
# non-simplifying program proves some optima within a second, most within a
# minute, and misses a few.
def suite():
    out = []
    for seed in range(1, 7):
        events = 18 + 3 * seed
        out.append(("timetabling", "tt_e%d_s%d" % (events, seed),
                    lambda e=events, s=seed: timetabling(e, 8, 4, 12, e // 3, 100 + s)))
    for seed in range(1, 7):
        sets = 36 + 6 * seed
        out.append(("covering", "cover_s%d_s%d" % (sets, seed),
                    lambda n=sets, s=seed: covering(2 * n, n, 4, n // 4, 200 + s)))
    for seed in range(1, 7):
        n = 60 + 8 * seed
        out.append(("random", "rpms_v%d_s%d" % (n, seed),
                    lambda v=n, s=seed: random_partial(v, 3 * v, 2 * v, 300 + s)))
    return out


def write(path, name, formula):
    with open(path, "w") as out:
        out.write(formula.text(name))


def main(argv):
    if len(argv) == 3 and argv[1] == "suite":
        root = argv[2]
        labels = ["instance,optimum"]
        for family, name, build in suite():
            os.makedirs(os.path.join(root, family), exist_ok=True)
            write(os.path.join(root, family, name + ".wcnf"), name, build())
            labels.append("%s/%s.wcnf,unknown" % (family, name))
        with open(os.path.join(root, "labels.csv"), "w") as out:
            out.write("\n".join(labels) + "\n")
        return 0
    if len(argv) == 4 and argv[1] in ("timetabling", "covering", "random"):
        seed = int(argv[2])
        builders = {
            "timetabling": lambda: timetabling(27, 8, 4, 12, 9, seed),
            "covering": lambda: covering(108, 54, 4, 13, seed),
            "random": lambda: random_partial(84, 252, 168, seed),
        }
        os.makedirs(argv[3], exist_ok=True)
        name = "%s_seed%d" % (argv[1], seed)
        write(os.path.join(argv[3], name + ".wcnf"), name, builders[argv[1]]())
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
