#!/usr/bin/env python3
"""Differential campaign: random WCNF instances of growing size, all three
programs (pelun_seq1, pelun_seq2 and pelun with its default search).

Each program is checked on the problem it reads from the file:

  pelun         the weighted reading. Without a "p" line, or when a clause
                line starts with "h", the header-less dialect: "h" is hard,
                every other weight soft, and a weight equal to the top weight
                of a "p wcnf NV NC TOP" header hard too. Otherwise a weight of
                at least TOP is hard and a smaller one soft with its weight;
                "p wcnf NV NC" without TOP makes every clause soft; "p cnf"
                every clause soft with weight 1.
  pelun_seq1,   the unweighted reading: a classic file's weight 1 is soft and
  pelun_seq2    every other weight hard; a header-less file's soft clauses
                share one weight (costs are counts times it).

Weights are below 2^64, weight 0 lines cost nothing, costs are exact sums. A
share of the instances (--weighted-share) are weighted ones, for pelun only:
weights 1..10, 1..10^6, two or three distinct values, or values near 2^63
whose sum passes 2^64, in every dialect above. The other instances go to all
three programs; most of them mean the same in both readings, some (a classic
file with weights below its top, a header without top) do not, and then each
program is held to its own reading.

Instance i of a campaign is a pure function of (seed, i), so any finding can be
regenerated with --start i --count 1. Every answer is checked on its own (the
verdict matches the exit status, the "o " lines fall strictly and the last one
is repeated before the verdict, the "v " line satisfies every hard clause of
the file and its recomputed cost equals the reported optimum) and against an
oracle: exhaustive search for instances with at most --brute-max variables,
clasp for larger ones (when clasp is installed and the weights are small
enough for it). Programs that read the same problem must agree. The first
disagreement stops the campaign and the instance is saved with a note of
what went wrong.

A run that exceeds --timeout is counted as a timeout, not as a fault; so is an
oracle (clasp) timeout or a missing oracle, in which case the programs are
still compared with each other.
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

# ---------------------------------------------------------------- instances


WEIGHTED = "weighted"          # how pelun reads a file
UNWEIGHTED = "unweighted"      # how pelun_seq1 and pelun_seq2 read it
PROGRAMS = (("pelun_seq1", UNWEIGHTED), ("pelun_seq2", UNWEIGHTED), ("pelun", WEIGHTED))
# pelun's other searches over soft literals, each held to the weighted
# reading like its default: the hitting-set search alone (clauses over soft
# literals in the 0-1 program, or the whole formula), and in turns with the
# core-boosted search in slices short enough to cut both many times.
PELUN_VARIANTS = (
    ("pelun --mode hitting-set", ["--mode", "hitting-set", "--whole-program-literals", "0"]),
    ("pelun --mode hitting-set (whole program)", ["--mode", "hitting-set", "--whole-program-literals", "100000"]),
    ("pelun --hitting-set-share 0.5", ["--hitting-set-share", "0.5"]),
)
WEIGHT_LIMIT = 2**64           # every weight is below this
UNWEIGHTED_COST_LIMIT = 2**63 - 1


class Unreadable(Exception):
    """A file that one reading refuses."""


class Instance:
    def __init__(self):
        self.declared = 0          # the header's variable count (0 = none)
        self.clauses = []          # (weight, [literals]) in file order; weight an int or "h"
        self.top = None            # header top weight, None = left out
        self.header = "wcnf"       # "wcnf", "cnf" (no weight column) or None
        self.layout = "plain"      # plain | messy (tabs, CRLF, comments, split lines)
        self.weighted = False      # made for pelun only

    def header_less(self):
        return self.header is None or (self.header == "wcnf" and any(w == "h" for w, _ in self.clauses))

    def meaning(self, reading):
        """(hard clauses, soft clauses as (weight, literals)) in the given
        reading; raises Unreadable when that reading refuses the file."""
        hard, soft = [], []
        if self.header == "cnf":
            if reading == UNWEIGHTED:
                raise Unreadable("a 'p cnf' file")
            return hard, [(1, lits) for _, lits in self.clauses]
        header_less = self.header_less()
        for w, lits in self.clauses:
            if w == 0:
                continue
            if header_less:
                is_hard = w == "h" or w == self.top
            elif reading == UNWEIGHTED:
                is_hard = w != 1
            else:
                is_hard = self.top is not None and w >= self.top
            if is_hard:
                hard.append(lits)
            else:
                soft.append((w, lits))
        if reading == UNWEIGHTED and header_less and soft:
            weights = {w for w, _ in soft}
            if len(weights) > 1:
                raise Unreadable("soft clauses of different weights")
            if len(soft) * soft[0][0] > UNWEIGHTED_COST_LIMIT:
                raise Unreadable("soft weights adding up past 2^63 - 1")
        return hard, soft

    def used_variables(self):
        return sorted({abs(l) for w, lits in self.clauses if w != 0 for l in lits})

    def text(self, rng):
        out = []
        messy = self.layout == "messy"
        nl = "\r\n" if messy and rng.random() < 0.3 else "\n"
        if messy:
            out.append("c generated" + nl + "%" + nl + nl)
        if self.header:
            parts = ["p", self.header, str(self.declared), str(len(self.clauses))]
            if self.top is not None:
                parts.append(str(self.top))
            out.append(" ".join(parts) + nl)
        for w, lits in self.clauses:
            tokens = ([] if self.header == "cnf" else [str(w)]) + [str(l) for l in lits] + ["0"]
            # A weight-0 line is skipped as a line, so its clause is never split.
            if messy and w != 0 and len(tokens) > 3 and rng.random() < 0.2:
                cut = rng.randrange(1, len(tokens) - 1)  # weight stays on the first line
                line = " ".join(tokens[:cut]) + nl + "  " + "\t".join(tokens[cut:])
            elif messy and rng.random() < 0.2:
                line = "\t " + "  ".join(tokens) + " \t"
            else:
                line = " ".join(tokens)
            out.append(line + nl)
            if messy and rng.random() < 0.05:
                out.append("c between clauses" + nl + nl)
        return "".join(out)


# Size classes in the order they are unlocked; (name, variables low, high).
SIZE_CLASSES = [
    ("tiny", 1, 6),
    ("small", 5, 12),
    ("brute", 10, 16),
    ("medium", 20, 60),
    ("large", 60, 200),
    ("xlarge", 200, 600),
]


def size_class(i):
    unlocked = min(len(SIZE_CLASSES), 1 + i // 40)
    return i % unlocked


def random_literal(rng, variables):
    v = rng.choice(variables)
    return v if rng.random() < 0.5 else -v


def random_clause(rng, variables, length):
    lits = [random_literal(rng, variables) for _ in range(length)]
    r = rng.random()
    if r < 0.06 and lits:
        lits.append(lits[0])                  # duplicate literal
    elif r < 0.10 and lits:
        lits.append(-lits[0])                 # tautology
    rng.shuffle(lits)
    return lits


def clause_length(rng, unit_share=0.15):
    r = rng.random()
    if r < unit_share:
        return 1
    if r < 0.45:
        return 2
    if r < 0.80:
        return 3
    return rng.randrange(4, 9)


def add_structure(rng, inst, n, variables, hard_weight, soft_weight, hard=True):
    """Hard clauses (binary chains, random clauses) and soft clauses over
    `variables`, with weights from the two functions; without hard clauses
    when `hard` is false."""
    family = rng.random()
    # Enough hard clauses to constrain, few enough that most instances have
    # models (units are rarer among hard clauses for the same reason).
    hard_ratio = rng.uniform(0.3, 2.5) if n > 16 else rng.uniform(0.2, 3.0)
    soft_ratio = rng.uniform(0.3, 2.0)
    if hard and family < 0.2:
        # Many binary clauses and equivalence chains x_a = x_b = ...
        chain_count = rng.randint(1, 3)
        for _ in range(chain_count):
            k = rng.randint(2, max(2, min(len(variables), 12)))
            chain = rng.sample(variables, min(k, len(variables)))
            for a, b in zip(chain, chain[1:]):
                sa = 1 if rng.random() < 0.7 else -1   # x_a = x_b or x_a = -x_b
                inst.clauses.append((hard_weight(), [-a, sa * b]))
                inst.clauses.append((hard_weight(), [a, -sa * b]))
        for _ in range(int(n * hard_ratio * 0.5)):
            inst.clauses.append((hard_weight(), random_clause(rng, variables, 2)))
    if hard:
        for _ in range(int(n * hard_ratio * (0.5 if family < 0.2 else 1.0))):
            length = 3 if family > 0.8 else clause_length(rng, 0.04)
            inst.clauses.append((hard_weight(), random_clause(rng, variables, length)))
    for _ in range(max(1, int(n * soft_ratio))):
        inst.clauses.append((soft_weight(), random_clause(rng, variables, clause_length(rng))))
    if rng.random() < 0.15 and inst.header != "cnf":
        for _ in range(rng.randint(1, 3)):
            inst.clauses.append((soft_weight(), []))   # empty soft clause: always violated
    if rng.random() < 0.1 and inst.header != "cnf":
        inst.clauses.append((0, random_clause(rng, variables, 2)))   # weight 0: ignored
    if hard and rng.random() < 0.06:
        v = rng.choice(variables)                     # contradicting hard units
        inst.clauses.append((hard_weight(), [v]))
        inst.clauses.append((hard_weight(), [-v]))
    if hard and rng.random() < 0.01:
        inst.clauses.append((hard_weight(), []))      # empty hard clause
    rng.shuffle(inst.clauses)


def unweighted_instance(rng, inst, n, variables):
    """For all three programs: soft clauses of one weight. Most mean the same
    in both readings; a header without top, or hard weights below the top
    (legacy files), make a weighted problem for pelun."""
    top_kind = rng.random()
    if top_kind < 0.1:
        inst.top = None
    elif top_kind < 0.2:
        inst.top = rng.choice([2, 3, 100, 2**40, 2**63])
    else:
        inst.top = rng.randint(2, 10**6)
    legacy = rng.random() < 0.15
    soft = 1
    if rng.random() < 0.08:
        # The header-less dialect, sometimes under a header with a top
        # weight; the soft clauses share one weight.
        inst.header = "wcnf" if rng.random() < 0.3 else None
        if inst.header is None:
            inst.top = None
        soft = rng.choice([1, 1, 5, 2**40])
        if soft == inst.top:
            soft = 1 if inst.top != 1 else 2

        def hard_weight():
            return inst.top if inst.top is not None and rng.random() < 0.3 else "h"
    else:
        def hard_weight():
            if inst.top is not None and rng.random() < 0.8:
                return inst.top
            if legacy or inst.top is None:
                return rng.choice([2, 3, 7, 10**9, 2**40])   # other weights are hard too
            above = [w for w in (inst.top + 1, 10**9, 2**40, 2**63, WEIGHT_LIMIT - 1) if w > inst.top]
            return rng.choice(above) if above else inst.top

    add_structure(rng, inst, n, variables, hard_weight, lambda: soft)
    if soft != 1 or any(w == "h" for w, _ in inst.clauses):
        needs_h_line(inst, variables)


def needs_h_line(inst, variables):
    """A file meant as header-less dialect under a header needs an "h" line,
    or it would be read as the classic dialect: a hard tautology if none."""
    if inst.header == "wcnf" and not any(w == "h" for w, _ in inst.clauses):
        inst.clauses.insert(0, ("h", [variables[0], -variables[0]]))


WEIGHT_SCHEMES = ("1-10", "1-10^6", "distinct", "near-2^63")
NEAR = 2**63
NEAR_SPREAD = 2**20


def weighted_instance(rng, inst, n, variables):
    """For pelun only: weights of one scheme, in one of the dialects."""
    inst.weighted = True
    scheme = rng.choice(WEIGHT_SCHEMES)
    if scheme == "1-10":
        largest = 10

        def soft_weight():
            return rng.randint(1, 10)
    elif scheme == "1-10^6":
        largest = 10**6

        def soft_weight():
            return rng.randint(1, 10**6)
    elif scheme == "distinct":
        values = rng.sample([1, 2, 3, 5, 10, 100, 1000, 10**6, 2**32], rng.choice([2, 3]))
        largest = max(values)

        def soft_weight():
            return rng.choice(values)
    else:
        largest = NEAR + NEAR_SPREAD
        forced = [3]            # at least three near 2^63: their sum passes 2^64

        def soft_weight():
            if forced[0] > 0 or rng.random() < 0.7:
                forced[0] -= 1
                return NEAR + rng.randint(-NEAR_SPREAD, NEAR_SPREAD)
            return rng.randint(1, 10)

    r = rng.random()
    hard = True
    if r < 0.35:
        inst.header, inst.top = None, None

        def hard_weight():
            return "h"
    elif r < 0.7:
        # classic: every soft weight below the top, hard ones at or above it
        inst.top = rng.choice([largest + 1, rng.randint(largest + 1, WEIGHT_LIMIT - 1), WEIGHT_LIMIT - 1])

        def hard_weight():
            return inst.top if rng.random() < 0.7 else rng.randint(inst.top, WEIGHT_LIMIT - 1)
    elif r < 0.8:
        # a header with "h" lines: a weight equal to the top is hard, one
        # above it soft; the top may equal one of the soft weights
        inst.top = rng.choice([largest, rng.randint(1, largest), rng.randint(1, WEIGHT_LIMIT - 1)])

        def hard_weight():
            return "h" if rng.random() < 0.7 else inst.top
    elif r < 0.9:
        inst.top = None         # "p wcnf NV NC": every clause soft
        hard = False
        hard_weight = None
    else:
        inst.header, inst.top = "cnf", None      # every clause soft with weight 1
        hard = False
        hard_weight = None

        def soft_weight():
            return 1
    add_structure(rng, inst, n, variables, hard_weight, soft_weight, hard)
    if 0.7 <= r < 0.8:
        needs_h_line(inst, variables)


def generate(seed, i, weighted_share=0.4):
    rng = random.Random(seed * 1000003 + i)
    weighted = random.Random("%d/%d/weighted" % (seed, i)).random() < weighted_share
    cls = size_class(i)
    name, low, high = SIZE_CLASSES[cls]
    n = rng.randint(low, high)
    inst = Instance()
    # Some declared variables appear in no clause: a gap in the middle and a
    # tail above the last used one.
    unused = set()
    if n > 2 and rng.random() < 0.3:
        unused = set(rng.sample(range(1, n + 1), max(1, n // 8)))
    variables = [v for v in range(1, n + 1) if v not in unused] or [1]
    inst.declared = n + (rng.randrange(0, 5) if rng.random() < 0.3 else 0)
    inst.layout = "messy" if rng.random() < 0.25 else "plain"
    if weighted:
        weighted_instance(rng, inst, n, variables)
    else:
        unweighted_instance(rng, inst, n, variables)
    return inst, name, rng


# ---------------------------------------------------------------- oracles


def brute_force(hard, soft, used):
    """Minimum cost over all assignments of the variables `used`, None if the
    hard clauses have no model. Bit-parallel over all 2^n assignments: bit a
    of a mask is assignment a; the cost of every assignment is kept as a
    bit-sliced binary number, so weights of any size add exactly."""
    index = {v: k for k, v in enumerate(used)}
    n = len(used)
    size = 1 << n
    full = (1 << size) - 1
    tables = []
    for k in range(n):
        # bit a of tables[k] = value of variable k in assignment a
        block = (1 << (1 << k)) - 1
        period = 1 << (k + 1)
        pattern = 0
        for start in range(1 << k, size, period):
            pattern |= block << start
        tables.append(pattern)

    def satisfied(lits):
        s = 0
        for l in lits:
            t = tables[index[abs(l)]]
            s |= t if l > 0 else full & ~t
        return s

    models = full
    for lits in hard:
        models &= satisfied(lits)
        if not models:
            return None
    counter = []            # counter[b]: bit b of each assignment's cost
    for weight, lits in soft:
        violated = full & ~satisfied(lits)
        if not violated:
            continue
        for b in range(weight.bit_length()):
            if not (weight >> b) & 1:
                continue
            carry, k = violated, b
            while carry:
                while k >= len(counter):
                    counter.append(0)
                counter[k], carry = counter[k] ^ carry, counter[k] & carry
                k += 1
    # The least cost among the models, bit by bit from the top.
    cost = 0
    for b in range(len(counter) - 1, -1, -1):
        zeros = models & ~counter[b]
        if zeros:
            models = zeros
        else:
            cost |= 1 << b
    return cost


# clasp 3.3 refuses clause weights of 2^31 and more, the hard clauses' top
# weight included.
CLASP_WEIGHT_LIMIT = 2**31


def clasp_oracle(hard, soft, nvars, timeout, workdir):
    """(status, cost): status 'opt', 'unsat', 'timeout' or 'none' (no clasp,
    or weights too large for it)."""
    if any(len(c) == 0 for c in hard):
        return "unsat", None
    top = sum(w for w, _ in soft) + 1
    if not shutil.which("clasp") or top >= CLASP_WEIGHT_LIMIT:
        return "none", None
    path = os.path.join(workdir, "clasp.wcnf")
    with open(path, "w") as f:
        f.write("p wcnf %d %d %d\n" % (max(nvars, 1), len(hard) + len(soft), top))
        for c in hard:
            f.write("%d %s 0\n" % (top, " ".join(map(str, c))))
        for w, c in soft:
            f.write("%d %s 0\n" % (w, " ".join(map(str, c))))
    try:
        r = subprocess.run(["clasp", "--outf=1", "--quiet=1,0", "--opt-strategy=usc", path],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=timeout, text=True)
    except subprocess.TimeoutExpired:
        return "timeout", None
    costs = [int(l[2:]) for l in r.stdout.splitlines() if l.startswith("o ")]
    if "s UNSATISFIABLE" in r.stdout.splitlines():
        return "unsat", None
    if "s OPTIMUM FOUND" in r.stdout.splitlines():
        return "opt", costs[-1] if costs else 0
    if not soft and "s SATISFIABLE" in r.stdout.splitlines():  # nothing to optimise
        return "opt", 0
    raise RuntimeError("clasp gave no verdict:\n" + r.stdout)


# ---------------------------------------------------------------- checking one run


def check_run(inst, meaning, out, status):
    """Returns (verdict, cost) or raises Fault with what is wrong; meaning is
    (hard, soft) as the program reads the instance."""
    lines = out.splitlines()
    s_lines = [l for l in lines if l.startswith("s ")]
    v_lines = [l for l in lines if l.startswith("v ")]
    o_lines = [l for l in lines if l.startswith("o ")]
    for l in lines:
        if l and not (l.startswith("c ") or l.startswith("s ") or l.startswith("o ") or l.startswith("v ")):
            raise Fault("stray output line %r" % l)
    if len(s_lines) != 1:
        raise Fault("expected one s line, got %r" % s_lines)
    verdict = s_lines[0]
    if verdict == "s UNSATISFIABLE":
        if status != 20:
            raise Fault("s UNSATISFIABLE with exit status %d" % status)
        if v_lines:
            raise Fault("v line after s UNSATISFIABLE")
        return "unsat", None
    if verdict != "s OPTIMUM FOUND":
        errors = [l for l in lines if l.startswith("c error")]
        raise Fault("verdict %r (exit %d) %s" % (verdict, status, errors))
    if status != 10:
        raise Fault("s OPTIMUM FOUND with exit status %d" % status)
    if lines.index(verdict) != len(lines) - 2 or len(v_lines) != 1 or lines[-1] != v_lines[0]:
        raise Fault("the verdict is not followed by exactly one v line at the end")
    costs = []
    for l in o_lines:
        if not re.fullmatch(r"o (0|[1-9][0-9]*)", l):
            raise Fault("malformed o line %r" % l)
        costs.append(int(l[2:]))
    if not costs:
        raise Fault("no o line")
    if lines[lines.index(verdict) - 1] != o_lines[-1]:
        raise Fault("the last o line does not stand right before the verdict")
    improving = costs[:-1]
    if any(b >= a for a, b in zip(improving, improving[1:])):
        raise Fault("o lines do not fall strictly: %r" % costs)
    if not improving or improving[-1] != costs[-1]:
        raise Fault("the final o line does not repeat the last cost: %r" % costs)
    cost = costs[-1]
    v = v_lines[0]
    if not re.fullmatch(r"v ((-?[1-9][0-9]*) )*", v):
        raise Fault("malformed v line %r" % v[:200])
    limit = max([inst.declared] + inst.used_variables() + [0])
    value = {}
    for tok in v[2:].split():
        x = int(tok)
        if abs(x) in value:
            raise Fault("variable %d twice on the v line" % abs(x))
        if abs(x) > limit:
            raise Fault("variable %d on the v line is above every problem variable" % abs(x))
        value[abs(x)] = x > 0

    # A tautology is satisfied by every extension of the printed assignment,
    # also when its variable was left out.
    def true_in(lits):
        return (any(abs(l) in value and value[abs(l)] == (l > 0) for l in lits)
                or any(-l in lits for l in lits))

    hard, soft = meaning
    for c in hard:
        if not true_in(c):
            raise Fault("hard clause %r not satisfied by the v line" % c)
    recomputed = sum(w for w, c in soft if not true_in(c))
    if recomputed != cost:
        raise Fault("the v line costs %d but the last o line says %d" % (recomputed, cost))
    if "c verified: hard clauses satisfied, cost %d" % cost not in lines:
        raise Fault("no 'c verified' line for cost %d" % cost)
    return "opt", cost


class Fault(Exception):
    pass


def run_program(command, path, timeout):
    try:
        r = subprocess.run(command + [path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout,
                           text=True, errors="replace")
    except subprocess.TimeoutExpired:
        return None
    return r


# ---------------------------------------------------------------- campaign


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(os.path.dirname(here))
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--minutes", type=float, default=30.0, help="wall-clock budget")
    ap.add_argument("--bin-dir", default=os.path.join(root, "build"), help="holds pelun_seq1, pelun_seq2 and pelun")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--start", type=int, default=0, help="first instance index")
    ap.add_argument("--count", type=int, default=0, help="stop after this many instances (0 = budget only)")
    ap.add_argument("--timeout", type=float, default=20.0, help="seconds per program or clasp run")
    ap.add_argument("--brute-max", type=int, default=16, help="largest variable count for exhaustive search")
    ap.add_argument("--weighted-share", type=float, default=0.4,
                    help="share of weighted instances, which only pelun gets (default 0.4; 0: none)")
    ap.add_argument("--findings", default=os.path.join(here, "findings"))
    ap.add_argument("--keep-going", action="store_true", help="record faults and go on instead of stopping")
    ap.add_argument("--no-variants", action="store_true",
                    help="only the three programs' defaults, not pelun's other searches over soft literals")
    args = ap.parse_args()

    # (name, command without the file, reading)
    programs = [(p, [os.path.join(args.bin_dir, p)], reading) for p, reading in PROGRAMS]
    if not args.no_variants:
        programs += [(name, [os.path.join(args.bin_dir, "pelun")] + options, WEIGHTED)
                     for name, options in PELUN_VARIANTS]
    for _, command, _ in programs:
        if not os.access(command[0], os.X_OK):
            sys.exit("missing program %s (build it, or pass --bin-dir)" % command[0])
    if not shutil.which("clasp"):
        print("note: no clasp: instances above %d variables are checked without an oracle" % args.brute_max,
              flush=True)

    columns = ("tried", "weighted", "timeouts", "no oracle", "unsat", "faults")
    stats = {name: dict.fromkeys(columns, 0) for name, _, _ in SIZE_CLASSES}
    deadline = time.time() + args.minutes * 60
    faults = 0
    i = args.start
    with tempfile.TemporaryDirectory(prefix="pelun_diff_") as work:
        path = os.path.join(work, "instance.wcnf")
        while time.time() < deadline and (args.count == 0 or i < args.start + args.count):
            inst, cls, rng = generate(args.seed, i, args.weighted_share)
            text = inst.text(rng)
            with open(path, "w", newline="") as f:
                f.write(text)
            st = stats[cls]
            st["tried"] += 1
            st["weighted"] += inst.weighted
            used = inst.used_variables()
            expected = {}          # reading -> (verdict, cost) or None (no oracle)

            def oracle_for(meaning):
                hard, soft = meaning
                if any(len(c) == 0 for c in hard):
                    return ("unsat", None), "the empty hard clause"
                if len(used) <= args.brute_max:
                    cost = brute_force(hard, soft, used)
                    return (("unsat", None) if cost is None else ("opt", cost)), "brute force"
                answer = clasp_oracle(hard, soft, max([inst.declared] + used), args.timeout, work)
                if answer[0] in ("timeout", "none"):
                    st["no oracle"] += 1
                    return None, "clasp"
                return answer, "clasp"

            answers = {}           # program -> (answer, meaning)
            problem = None
            for name, command, reading in programs:
                if inst.weighted and reading != WEIGHTED:
                    continue       # weighted instances are for pelun only
                try:
                    meaning = inst.meaning(reading)
                except Unreadable:
                    continue
                if reading not in expected:
                    expected[reading] = oracle_for(meaning)
                    if expected[reading][0] is not None and expected[reading][0][0] == "unsat":
                        st["unsat"] += 1
                want, oracle = expected[reading]
                r = run_program(command, path, args.timeout)
                if r is None:
                    st["timeouts"] += 1
                    continue
                try:
                    if r.returncode < 0:
                        raise Fault("killed by signal %d; stderr: %s" % (-r.returncode, r.stderr[-2000:]))
                    if r.stderr.strip():
                        raise Fault("wrote to stderr: %s" % r.stderr[-2000:])
                    answer = check_run(inst, meaning, r.stdout, r.returncode)
                    answers[name] = (answer, meaning)
                    if want is not None and answer != want:
                        raise Fault("answered %r, %s says %r (%s reading)" % (answer, oracle, want, reading))
                except Fault as e:
                    problem = "%s: %s" % (name, e)
                    break
            if problem is None:
                # Programs that read the same problem must agree.
                for a, (answer_a, meaning_a) in answers.items():
                    for b, (answer_b, meaning_b) in answers.items():
                        if a < b and meaning_a == meaning_b and answer_a != answer_b:
                            problem = "%s and %s disagree: %r against %r" % (a, b, answer_a, answer_b)
            if problem is not None:
                faults += 1
                st["faults"] += 1
                os.makedirs(args.findings, exist_ok=True)
                base = os.path.join(args.findings, "seed%d_%d" % (args.seed, i))
                with open(base + ".wcnf", "w", newline="") as f:
                    f.write(text)
                with open(base + ".txt", "w") as f:
                    f.write("instance %d of seed %d (%s%s): %s\n" % (
                        i, args.seed, cls, ", weighted" if inst.weighted else "", problem))
                print("FAULT at instance %d (%s%s): %s\n  saved %s.wcnf" % (
                    i, cls, ", weighted" if inst.weighted else "", problem, base), flush=True)
                if not args.keep_going:
                    i += 1
                    break
            i += 1
            if (i - args.start) % 200 == 0:
                print("... %d instances, %d faults" % (i - args.start, faults), flush=True)

    print("instances %d..%d, seed %d" % (args.start, i - 1, args.seed))
    print("%-8s" % "class" + "".join(" %9s" % c for c in columns))
    for name, _, _ in SIZE_CLASSES:
        print("%-8s" % name + "".join(" %9d" % stats[name][c] for c in columns))
    print("%d passed, %d failed" % (i - args.start - faults, faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
