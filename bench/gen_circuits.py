#!/usr/bin/env python3
"""Structured CNF families for the engine benchmark: arithmetic circuits in
Tseitin form (multiplier equivalence checks, factoring) and Tseitin parity
formulas on random graphs. Standard library only; imported by gen_cnf.py.

Every gate output is a fresh variable tied to its inputs by the usual
Tseitin clauses, so a formula has one variable per gate and a handful of
clauses per gate. Inputs that are constants are folded away while the
circuit is built, which keeps factoring instances free of trivial units.
"""


class Circuit:
    """Gates over variables; True and False stand for constant signals."""

    def __init__(self):
        self.variables = 0
        self.clauses = []

    def fresh(self):
        self.variables += 1
        return self.variables

    def inputs(self, count):
        return [self.fresh() for _ in range(count)]

    @staticmethod
    def neg(a):
        if isinstance(a, bool):
            return not a
        return -a

    def and2(self, a, b):
        if a is False or b is False:
            return False
        if a is True:
            return b
        if b is True:
            return a
        if a == b:
            return a
        if a == -b:
            return False
        o = self.fresh()
        self.clauses += [[-o, a], [-o, b], [o, -a, -b]]
        return o

    def or2(self, a, b):
        return self.neg(self.and2(self.neg(a), self.neg(b)))

    def xor2(self, a, b):
        if isinstance(a, bool):
            return self.neg(b) if a else b
        if isinstance(b, bool):
            return self.neg(a) if b else a
        if a == b:
            return False
        if a == -b:
            return True
        o = self.fresh()
        self.clauses += [[-o, a, b], [-o, -a, -b], [o, -a, b], [o, a, -b]]
        return o

    def full_adder(self, a, b, c):
        t = self.xor2(a, b)
        return self.xor2(t, c), self.or2(self.and2(a, b), self.and2(t, c))

    def ripple_add(self, xs, ys):
        """Sum of two little-endian bit vectors, one bit longer than the
        longer of them."""
        width = max(len(xs), len(ys))
        xs = xs + [False] * (width - len(xs))
        ys = ys + [False] * (width - len(ys))
        carry, out = False, []
        for x, y in zip(xs, ys):
            s, carry = self.full_adder(x, y, carry)
            out.append(s)
        return out + [carry]

    def array_multiply(self, a, b):
        """Shift-and-add: one ripple-carry adder per bit of b."""
        acc = [False] * len(a)
        out = []
        for j, bj in enumerate(b):
            row = [self.and2(ai, bj) for ai in a]
            total = self.ripple_add(acc, row)
            out.append(total[0])
            acc = total[1:]
        return out + acc

    def wallace_multiply(self, a, b):
        """Column compression with full and half adders (a Wallace tree),
        then one ripple-carry adder for the last two rows."""
        width = len(a) + len(b)
        columns = [[] for _ in range(width + 1)]
        for i, ai in enumerate(a):
            for j, bj in enumerate(b):
                columns[i + j].append(self.and2(ai, bj))
        while max(len(c) for c in columns) > 2:
            nxt = [[] for _ in range(width + 1)]
            for k, column in enumerate(columns):
                i = 0
                while len(column) - i >= 3:
                    s, c = self.full_adder(column[i], column[i + 1], column[i + 2])
                    nxt[k].append(s)
                    if k + 1 <= width:
                        nxt[k + 1].append(c)
                    i += 3
                if len(column) - i == 2 and len(column) > 2:
                    s, c = self.full_adder(column[i], column[i + 1], False)
                    nxt[k].append(s)
                    if k + 1 <= width:
                        nxt[k + 1].append(c)
                    i += 2
                nxt[k].extend(column[i:])
            columns = nxt
        xs = [c[0] if len(c) > 0 else False for c in columns]
        ys = [c[1] if len(c) > 1 else False for c in columns]
        return self.ripple_add(xs, ys)[:width]

    def assert_true(self, a):
        if a is True:
            return
        if a is False:
            self.clauses.append([])  # never produced by the families below
            return
        self.clauses.append([a])

    def assert_any_different(self, xs, ys):
        """Miter: some pair of bits differs."""
        diffs = [self.xor2(x, y) for x, y in zip(xs, ys)]
        diffs = [d for d in diffs if d is not False]
        if any(d is True for d in diffs):
            return
        self.clauses.append(diffs)


def multiplier_miter(bits):
    """An array multiplier against a Wallace-tree multiplier on the same
    inputs, outputs asserted different: unsatisfiable."""
    c = Circuit()
    a, b = c.inputs(bits), c.inputs(bits)
    c.assert_any_different(c.array_multiply(a, b), c.wallace_multiply(a, b))
    return c.variables, c.clauses


def commutativity_miter(bits):
    """a * b against b * a with the same array multiplier: unsatisfiable."""
    c = Circuit()
    a, b = c.inputs(bits), c.inputs(bits)
    c.assert_any_different(c.array_multiply(a, b), c.array_multiply(b, a))
    return c.variables, c.clauses


def factoring(number, bits_a, bits_b):
    """a * b = number with a and b both at least 2 (a has bits_a bits, b has
    bits_b): satisfiable exactly when number has such a factorisation."""
    c = Circuit()
    a, b = c.inputs(bits_a), c.inputs(bits_b)
    product = c.array_multiply(a, b)
    for k, p in enumerate(product):
        c.assert_true(p if (number >> k) & 1 else c.neg(p))
    if number >> len(product):
        c.clauses.append([])
    c.clauses.append(a[1:])  # a != 0, 1
    c.clauses.append(b[1:])
    return c.variables, c.clauses


def tseitin_parity(vertices, degree, rng):
    """A random graph of the given degree (a union of random perfect
    matchings, repeated edges dropped); one variable per edge and, at every
    vertex, the parity of its edges fixed. The charges add up to an odd
    number, so on a connected graph the formula is unsatisfiable."""
    edges = set()
    for _ in range(degree):
        order = list(range(vertices))
        rng.shuffle(order)
        for i in range(0, vertices - 1, 2):
            a, b = order[i], order[i + 1]
            edges.add((min(a, b), max(a, b)))
    edge_list = sorted(edges)
    incident = [[] for _ in range(vertices)]
    for index, (a, b) in enumerate(edge_list):
        incident[a].append(index + 1)
        incident[b].append(index + 1)
    charges = [rng.below(2) for _ in range(vertices)]
    if sum(charges) % 2 == 0:
        charges[0] ^= 1
    clauses = []
    for v in range(vertices):
        variables = incident[v]
        k = len(variables)
        for bits in range(1 << k):
            # rules out the assignment with the set bits true when its
            # parity is the wrong one
            if bin(bits).count("1") % 2 == charges[v]:
                continue
            clauses.append([-x if (bits >> i) & 1 else x for i, x in enumerate(variables)])
    return len(edge_list), clauses
