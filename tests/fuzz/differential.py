#!/usr/bin/env python3
"""Differential campaign: random WCNF instances of growing size, all three
programs (pelun_seq1, pelun_seq2 and pelun with its default search).

Instance i of a campaign is a pure function of (seed, i), so any finding can be
regenerated with --start i --count 1. Every answer is checked on its own (the
verdict matches the exit status, the "o " lines fall strictly and the last one
is repeated before the verdict, the "v " line satisfies every hard clause of
the file and its recomputed cost equals the reported optimum) and against an
oracle: exhaustive search for instances with at most --brute-max variables,
clasp for larger ones. The first disagreement stops the campaign and the
instance is saved with a note of what went wrong.

A run that exceeds --timeout is counted as a timeout, not as a fault; so is an
oracle (clasp) timeout, in which case the programs are still compared with
each other.
"""

import argparse
import os
import random
import re
import subprocess
import sys
import tempfile
import time

# ---------------------------------------------------------------- instances


class Instance:
    def __init__(self):
        self.declared = 0          # the header's variable count (0 = none)
        self.clauses = []          # (weight, [literals]) in file order
        self.top = None            # header top weight, None = left out
        self.header = True
        self.layout = "plain"      # plain | messy (tabs, CRLF, comments, split lines)

    def hard(self):
        return [lits for w, lits in self.clauses if w != 1 and w != 0]

    def soft(self):
        return [lits for w, lits in self.clauses if w == 1]

    def used_variables(self):
        return sorted({abs(l) for w, lits in self.clauses if w != 0 for l in lits})

    def text(self, rng):
        out = []
        messy = self.layout == "messy"
        nl = "\r\n" if messy and rng.random() < 0.3 else "\n"
        if messy:
            out.append("c generated" + nl + "%" + nl + nl)
        if self.header:
            parts = ["p", "wcnf", str(self.declared), str(len(self.clauses))]
            if self.top is not None:
                parts.append(str(self.top))
            out.append(" ".join(parts) + nl)
        for w, lits in self.clauses:
            tokens = [str(w)] + [str(l) for l in lits] + ["0"]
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


def generate(seed, i):
    rng = random.Random(seed * 1000003 + i)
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
    top_kind = rng.random()
    if top_kind < 0.1:
        inst.top = None
    elif top_kind < 0.2:
        inst.top = rng.choice([2, 3, 100, 2**40, 2**63])
    else:
        inst.top = rng.randint(2, 10**6)
    if rng.random() < 0.03:
        inst.header = False
        inst.top = None
    inst.layout = "messy" if rng.random() < 0.25 else "plain"

    def hard_weight():
        if inst.top is not None and rng.random() < 0.8:
            return inst.top
        return rng.choice([2, 3, 7, 10**9, 2**40])   # other weights are hard too

    family = rng.random()
    # Enough hard clauses to constrain, few enough that most instances have
    # models (units are rarer among hard clauses for the same reason).
    hard_ratio = rng.uniform(0.3, 2.5) if n > 16 else rng.uniform(0.2, 3.0)
    soft_ratio = rng.uniform(0.3, 2.0)
    if family < 0.2:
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
    for _ in range(int(n * hard_ratio * (0.5 if family < 0.2 else 1.0))):
        length = 3 if family > 0.8 else clause_length(rng, 0.04)
        inst.clauses.append((hard_weight(), random_clause(rng, variables, length)))
    for _ in range(max(1, int(n * soft_ratio))):
        inst.clauses.append((1, random_clause(rng, variables, clause_length(rng))))
    if rng.random() < 0.15:
        for _ in range(rng.randint(1, 3)):
            inst.clauses.append((1, []))              # empty soft clause: always violated
    if rng.random() < 0.1:
        inst.clauses.append((0, random_clause(rng, variables, 2)))   # weight 0: ignored
    if rng.random() < 0.06:
        v = rng.choice(variables)                     # contradicting hard units
        inst.clauses.append((hard_weight(), [v]))
        inst.clauses.append((hard_weight(), [-v]))
    if rng.random() < 0.01:
        inst.clauses.append((hard_weight(), []))      # empty hard clause
    rng.shuffle(inst.clauses)
    if not inst.header:
        # Without a header the reader numbers soft clauses' auxiliary
        # variables after the largest variable seen so far, so a later clause
        # may not go above it: a leading hard tautology names the largest one.
        top_var = max(variables)
        inst.clauses.insert(0, (2, [top_var, -top_var]))
    return inst, name, rng


# ---------------------------------------------------------------- oracles


def brute_force(inst):
    """Minimum cost over all assignments of the used variables, None if the
    hard clauses have no model. Bit-parallel over all 2^n assignments."""
    used = inst.used_variables()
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
    for lits in inst.hard():
        models &= satisfied(lits)
        if not models:
            return None
    counter = []                               # bit-sliced count of violated soft clauses
    for lits in inst.soft():
        carry = full & ~satisfied(lits)
        for b in range(len(counter)):
            counter[b], carry = counter[b] ^ carry, counter[b] & carry
            if not carry:
                break
        if carry:
            counter.append(carry)
    for cost in range(len(inst.soft()) + 1):
        match = models
        for b, bits in enumerate(counter):
            match &= bits if (cost >> b) & 1 else full & ~bits
        if match:
            return cost
    raise AssertionError("no cost matched")


def clasp_oracle(inst, timeout, workdir):
    """(status, cost): status 'opt', 'unsat' or 'timeout'."""
    hard = inst.hard()
    soft = inst.soft()
    if any(len(c) == 0 for c in hard):
        return "unsat", None
    n = max([inst.declared] + inst.used_variables() + [1])
    top = len(soft) + 1
    path = os.path.join(workdir, "clasp.wcnf")
    with open(path, "w") as f:
        f.write("p wcnf %d %d %d\n" % (n, len(hard) + len(soft), top))
        for c in hard:
            f.write("%d %s 0\n" % (top, " ".join(map(str, c))))
        for c in soft:
            f.write("1 %s 0\n" % " ".join(map(str, c)))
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


def check_run(inst, out, status):
    """Returns (verdict, cost) or raises Fault with what is wrong."""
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

    for c in inst.hard():
        if not true_in(c):
            raise Fault("hard clause %r not satisfied by the v line" % c)
    recomputed = sum(1 for c in inst.soft() if not true_in(c))
    if recomputed != cost:
        raise Fault("the v line costs %d but the last o line says %d" % (recomputed, cost))
    if "c verified: hard clauses satisfied, cost %d" % cost not in lines:
        raise Fault("no 'c verified' line for cost %d" % cost)
    return "opt", cost


class Fault(Exception):
    pass


def run_program(binary, path, timeout):
    try:
        r = subprocess.run([binary, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout,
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
    ap.add_argument("--findings", default=os.path.join(here, "findings"))
    ap.add_argument("--keep-going", action="store_true", help="record faults and go on instead of stopping")
    args = ap.parse_args()

    programs = [os.path.join(args.bin_dir, p) for p in ("pelun_seq1", "pelun_seq2", "pelun")]
    for p in programs:
        if not os.access(p, os.X_OK):
            sys.exit("missing program %s (build it, or pass --bin-dir)" % p)

    stats = {name: {"tried": 0, "timeouts": 0, "oracle_timeouts": 0, "unsat": 0, "faults": 0}
             for name, _, _ in SIZE_CLASSES}
    deadline = time.time() + args.minutes * 60
    faults = 0
    i = args.start
    with tempfile.TemporaryDirectory(prefix="pelun_diff_") as work:
        path = os.path.join(work, "instance.wcnf")
        while time.time() < deadline and (args.count == 0 or i < args.start + args.count):
            inst, cls, rng = generate(args.seed, i)
            text = inst.text(rng)
            with open(path, "w", newline="") as f:
                f.write(text)
            st = stats[cls]
            st["tried"] += 1
            if len(inst.used_variables()) <= args.brute_max:
                if any(len(c) == 0 for c in inst.hard()):
                    expected = ("unsat", None)
                else:
                    cost = brute_force(inst)
                    expected = ("unsat", None) if cost is None else ("opt", cost)
                oracle = "brute force"
            else:
                expected = clasp_oracle(inst, args.timeout, work)
                oracle = "clasp"
                if expected[0] == "timeout":
                    st["oracle_timeouts"] += 1
                    expected = None
            if expected is not None and expected[0] == "unsat":
                st["unsat"] += 1
            answers = {}
            problem = None
            for program in programs:
                r = run_program(program, path, args.timeout)
                name = os.path.basename(program)
                if r is None:
                    st["timeouts"] += 1
                    continue
                try:
                    if r.returncode < 0:
                        raise Fault("killed by signal %d; stderr: %s" % (-r.returncode, r.stderr[-2000:]))
                    if r.stderr.strip():
                        raise Fault("wrote to stderr: %s" % r.stderr[-2000:])
                    answers[name] = check_run(inst, r.stdout, r.returncode)
                    if expected is not None and answers[name] != expected:
                        raise Fault("answered %r, %s says %r" % (answers[name], oracle, expected))
                except Fault as e:
                    problem = "%s: %s" % (name, e)
                    break
            if problem is None and len(answers) >= 2 and len(set(answers.values())) != 1:
                problem = "the programs disagree: %r" % answers
            if problem is not None:
                faults += 1
                st["faults"] += 1
                os.makedirs(args.findings, exist_ok=True)
                base = os.path.join(args.findings, "seed%d_%d" % (args.seed, i))
                with open(base + ".wcnf", "w", newline="") as f:
                    f.write(text)
                with open(base + ".txt", "w") as f:
                    f.write("instance %d of seed %d (%s): %s\n" % (i, args.seed, cls, problem))
                print("FAULT at instance %d (%s): %s\n  saved %s.wcnf" % (i, cls, problem, base), flush=True)
                if not args.keep_going:
                    i += 1
                    break
            i += 1
            if (i - args.start) % 200 == 0:
                print("... %d instances, %d faults" % (i - args.start, faults), flush=True)

    print("instances %d..%d, seed %d" % (args.start, i - 1, args.seed))
    print("%-8s %7s %9s %15s %7s %7s" % ("class", "tried", "timeouts", "oracle timeouts", "unsat", "faults"))
    for name, _, _ in SIZE_CLASSES:
        s = stats[name]
        print("%-8s %7d %9d %15d %7d %7d" % (name, s["tried"], s["timeouts"], s["oracle_timeouts"], s["unsat"],
                                            s["faults"]))
    print("%d passed, %d failed" % (i - args.start - faults, faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
