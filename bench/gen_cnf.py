#!/usr/bin/env python3
"""Deterministic CNF instances for comparing pelun_sat with other SAT solvers,
and a model checker for their answers. Standard library only.

usage: gen_cnf.py suite DIR        write the fixed benchmark set into DIR
       gen_cnf.py extended DIR     write the larger set into DIR (files that
                                   are already there are kept)
       gen_cnf.py check CNF OUT    check a solver's output against CNF:
                                   prints SAT, UNSAT or UNKNOWN, and exits 1
                                   when a claimed model violates a clause

The random numbers come from splitmix64 rather than Python's `random`, so
the instances are the same bit for bit on every Python version.
"""

import os
import sys

import gen_circuits

MASK = (1 << 64) - 1


class Rng:
    def __init__(self, seed):
        self.state = seed & MASK

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        return z ^ (z >> 31)

    def below(self, n):
        return self.next() % n

    def shuffle(self, items):
        for i in range(len(items) - 1, 0, -1):
            j = self.below(i + 1)
            items[i], items[j] = items[j], items[i]


def random_ksat(n, m, k, seed):
    rng = Rng(seed)
    clauses = []
    for _ in range(m):
        chosen = []
        while len(chosen) < k:
            v = 1 + rng.below(n)
            if v not in chosen:
                chosen.append(v)
        clauses.append([v if rng.below(2) else -v for v in chosen])
    return n, clauses


def planted_ksat(n, m, k, seed):
    """Random k-clauses, keeping only those satisfied by a hidden random
    assignment: satisfiable by construction."""
    rng = Rng(seed)
    hidden = [None] + [rng.below(2) for _ in range(n)]
    clauses = []
    while len(clauses) < m:
        chosen = []
        while len(chosen) < k:
            v = 1 + rng.below(n)
            if v not in chosen:
                chosen.append(v)
        clause = [v if rng.below(2) else -v for v in chosen]
        if any((x > 0) == bool(hidden[abs(x)]) for x in clause):
            clauses.append(clause)
    return n, clauses


def pigeonhole(holes):
    pigeons = holes + 1

    def p(i, j):
        return i * holes + j + 1

    clauses = [[p(i, j) for j in range(holes)] for i in range(pigeons)]
    for j in range(holes):
        for a in range(pigeons):
            for b in range(a + 1, pigeons):
                clauses.append([-p(a, j), -p(b, j)])
    return pigeons * holes, clauses


def xor_clauses(variables, parity):
    """Direct encoding of x1 xor ... xor xk = parity (2^(k-1) clauses)."""
    out = []
    k = len(variables)
    for bits in range(1 << k):
        # This clause rules out exactly one assignment: the variables of the
        # set bits true, the others false. Rule out those of wrong parity.
        if bin(bits).count("1") % 2 == parity:
            continue
        out.append([-v if (bits >> i) & 1 else v for i, v in enumerate(variables)])
    return out


def xor_chain_equivalence(n, seed, satisfiable):
    """Two chains of 3-input xor gates compute the parity of n inputs, taking
    the inputs in different orders; the outputs are asserted different
    (unsatisfiable) or equal (satisfiable)."""
    rng = Rng(seed)
    next_var = [n]

    def fresh():
        next_var[0] += 1
        return next_var[0]

    clauses = []

    def chain(order):
        acc = order[0]
        for x in order[1:]:
            out = fresh()
            clauses.extend(xor_clauses([acc, x, out], 0))  # out = acc xor x
            acc = out
        return acc

    first = list(range(1, n + 1))
    second = first[:]
    rng.shuffle(second)
    a = chain(first)
    b = chain(second)
    if satisfiable:
        clauses.extend([[-a, b], [a, -b]])
    else:
        clauses.extend([[a, b], [-a, -b]])
    return next_var[0], clauses


def planted_colouring(vertices, edges, colours, seed):
    """A random graph whose edges respect a hidden colouring, to be coloured
    with `colours` colours: satisfiable."""
    rng = Rng(seed)
    hidden = [rng.below(colours) for _ in range(vertices)]
    seen = set()
    edge_list = []
    while len(edge_list) < edges:
        a, b = rng.below(vertices), rng.below(vertices)
        if a == b or hidden[a] == hidden[b]:
            continue
        key = (min(a, b), max(a, b))
        if key in seen:
            continue
        seen.add(key)
        edge_list.append(key)

    def x(v, c):
        return v * colours + c + 1

    clauses = [[x(v, c) for c in range(colours)] for v in range(vertices)]
    for v in range(vertices):
        for c in range(colours):
            for d in range(c + 1, colours):
                clauses.append([-x(v, c), -x(v, d)])
    for a, b in edge_list:
        for c in range(colours):
            clauses.append([-x(a, c), -x(b, c)])
    return vertices * colours, clauses


def random_colouring(vertices, edges, colours, seed):
    """A uniformly random graph to colour: above the colourability threshold
    it is unsatisfiable."""
    rng = Rng(seed)
    seen = set()
    edge_list = []
    while len(edge_list) < edges:
        a, b = rng.below(vertices), rng.below(vertices)
        if a == b:
            continue
        key = (min(a, b), max(a, b))
        if key in seen:
            continue
        seen.add(key)
        edge_list.append(key)

    def x(v, c):
        return v * colours + c + 1

    clauses = [[x(v, c) for c in range(colours)] for v in range(vertices)]
    for a, b in edge_list:
        for c in range(colours):
            clauses.append([-x(a, c), -x(b, c)])
    return vertices * colours, clauses


def suite():
    """The fixed benchmark set: name -> (variables, clauses). Uniform random
    3-SAT at ratio 4.26 gives both answers up to 300 variables; beyond that
    its unsatisfiable instances take minutes, so the larger ones are either
    a uniform seed that turned out satisfiable or planted (satisfiable)."""
    out = {}

    def uniform(n, seed):
        out["rand3_n%d_s%d" % (n, seed)] = random_ksat(n, round(4.26 * n), 3, 1000 * n + seed)

    def planted(n, seed):
        out["planted3_n%d_s%d" % (n, seed)] = planted_ksat(n, round(4.26 * n), 3, 7000 * n + seed)

    for n in (200, 250):
        for seed in range(1, 5):
            uniform(n, seed)
    for seed in (1, 2, 3):
        uniform(300, seed)
    uniform(350, 3)
    for seed in (1, 3):
        planted(350, seed)
    for seed in (1, 2, 3):
        planted(400, seed)
    out["php_8"] = pigeonhole(8)
    out["php_9"] = pigeonhole(9)
    out["xorchain_unsat_n30"] = xor_chain_equivalence(30, 7, False)
    out["xorchain_sat_n2000"] = xor_chain_equivalence(2000, 8, True)
    out["colour_random_v300"] = random_colouring(300, 700, 3, 11)
    out["colour_planted_v1000"] = planted_colouring(1000, 2150, 3, 10)
    return out


def extended():
    """The larger set: name -> a function making (variables, clauses), so
    that an instance already on disk need not be generated again.

    - planted 3-SAT of 10^5 to 2*10^6 variables, the size and clause density
      of the hard clauses of large generated MaxSAT instances;
    - arithmetic circuits: an array multiplier against a Wallace tree and
      a * b against b * a (equivalence checks, unsatisfiable), factoring the
      prime 2^31 - 1 (unsatisfiable) and products of two primes;
    - pigeonhole and Tseitin parity formulas on random 4-regular graphs
      (unsatisfiable, hard for resolution);
    - uniform random 3-SAT at the threshold with 300 to 400 variables.
    """
    out = {}
    for n, ratio, seed in ((100000, 3.2, 1), (100000, 3.4, 2), (500000, 3.0, 3), (1000000, 2.5, 4),
                           (2000000, 2.0, 5)):
        name = "planted3_n%d_r%s" % (n, ratio)
        out[name] = (lambda n=n, ratio=ratio, seed=seed: planted_ksat(n, int(n * ratio), 3, 9000 + seed))
    for bits in (7, 8):
        out["mult_miter_%d" % bits] = lambda bits=bits: gen_circuits.multiplier_miter(bits)
        out["mult_commute_%d" % bits] = lambda bits=bits: gen_circuits.commutativity_miter(bits)
    for bits in (20, 22, 24):
        out["factor_m31_%dbit" % bits] = lambda bits=bits: gen_circuits.factoring(2**31 - 1, bits, bits)
    out["factor_sat_17bit"] = lambda: gen_circuits.factoring(65521 * 65519, 17, 17)
    out["factor_sat_19bit"] = lambda: gen_circuits.factoring(262139 * 262133, 19, 19)
    out["php_10"] = lambda: pigeonhole(10)
    for n in (28, 30):
        out["tseitin_v%d" % n] = lambda n=n: gen_circuits.tseitin_parity(n, 4, Rng(n))
    for n, seed in ((300, 11), (350, 12), (400, 13), (400, 14)):
        out["rand3_n%d_s%d" % (n, seed)] = lambda n=n, seed=seed: random_ksat(n, round(4.26 * n), 3, 1000 * n + seed)
    return out


def write_cnf(path, name, variables, clauses):
    with open(path, "w") as f:
        f.write("c %s\n" % name)
        f.write("p cnf %d %d\n" % (variables, len(clauses)))
        for c in clauses:
            f.write(" ".join(map(str, c)))
            f.write(" 0\n")


def read_cnf(path):
    clauses, current = [], []
    with open(path) as f:
        for line in f:
            if line[:1] in ("c", "p", "%"):
                continue
            for token in line.split():
                x = int(token)
                if x == 0:
                    clauses.append(current)
                    current = []
                else:
                    current.append(x)
    if current:
        clauses.append(current)
    return clauses


def check(cnf_path, output_path):
    status, values = "UNKNOWN", set()
    with open(output_path) as f:
        for line in f:
            if line.startswith("s "):
                word = line.split()[1]
                status = {"SATISFIABLE": "SAT", "UNSATISFIABLE": "UNSAT"}.get(word, "UNKNOWN")
            elif line.startswith("v "):
                values.update(int(t) for t in line.split()[1:])
    if status == "SAT":
        for i, clause in enumerate(read_cnf(cnf_path)):
            if not any(x in values for x in clause):
                print("SAT-BUT-CLAUSE-%d-FALSE" % (i + 1))
                return 1
    print(status)
    return 0


def main(argv):
    if len(argv) == 3 and argv[1] == "suite":
        os.makedirs(argv[2], exist_ok=True)
        for name, (variables, clauses) in suite().items():
            write_cnf(os.path.join(argv[2], name + ".cnf"), name, variables, clauses)
        return 0
    if len(argv) == 3 and argv[1] == "extended":
        os.makedirs(argv[2], exist_ok=True)
        for name, make in extended().items():
            path = os.path.join(argv[2], name + ".cnf")
            if not os.path.exists(path):
                variables, clauses = make()
                write_cnf(path + ".part", name, variables, clauses)
                os.replace(path + ".part", path)
        return 0
    if len(argv) == 4 and argv[1] == "check":
        return check(argv[2], argv[3])
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
