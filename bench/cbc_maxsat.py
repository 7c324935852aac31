#!/usr/bin/env python3
"""CBC, the COIN-OR branch-and-cut MIP solver, as a MaxSAT peer: the WCNF
file becomes a 0-1 linear program, CBC solves it, and its answer is printed
back in MaxSAT evaluation style ("o", "s", "v" lines) over the original
variables, so that bench/checker.py verifies its models like any solver's.

usage: cbc_maxsat.py FILE [--seconds S] [--cbc PROGRAM] [--keep DIR]

FILE is read as pelun and the other peers read it (checker.WEIGHTED: both
dialects, also compressed). The program:

  variables    x<v> binary for every variable v of the file; r<j> binary for
               the j-th soft clause of two or more literals (1: violated);
               "zero", fixed at 0, so that an empty hard clause is a row
               that no solution satisfies;
  rows         every hard clause, and every soft clause of two or more
               literals together with its r<j>: sum of x over the positive
               literals minus sum of x over the negative ones >= 1 minus the
               number of negative literals;
  objective    the sum of weight times violation, where a soft unit clause
               is its own violation term: -v costs w * x<v>, v costs
               w - w * x<v>; the constant part (and the weights of empty soft
               clauses, always violated) is added back to CBC's objective.

Duplicate literals are merged and clauses holding a literal and its negation
(always satisfied) are left out. CBC computes in doubles, which hold every
integer up to 2^53 exactly: a file whose soft weights add up to more is
refused (a "c" line saying why, "s UNKNOWN", exit status 2), since its costs
could be rounded. Below that the program is exact, but CBC 2.10.8 is not
reliable near the top of that range: on "x1 or x2" with both costs above 10^15
it reports the program infeasible. The harness's checks show such answers
(an UNSAT claim beside another run's model is WRONG in the report); the
weighted sets of this project stay far below.

CBC runs serially (threads 0, its default) with its own wall-clock limit
(-timeMode elapsed) a little below S, so that it stops by itself and writes
its best solution before a harness's limit. When SIGTERM comes first, CBC
gets SIGINT, on which it stops its search and still writes its best
solution; it ignores the SIGTERM that a harness sends to the whole process
group, so that this program can wait for that solution.

Its answer: "Optimal" gives "s OPTIMUM FOUND" (exit 30), "Infeasible" or
"Integer infeasible" "s UNSATISFIABLE" (exit 20), a stopped search with an
integer solution "s SATISFIABLE" (exit 10) with that solution, without one
"s UNKNOWN" (exit 0). The "o" line is CBC's objective value, rounded, plus
the constant; the "v" line gives every variable 1 .. nvars, those CBC does
not print (its solution lists nonzero columns) false.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import checker  # noqa: E402

# The largest total of soft weights whose every partial sum a double holds
# exactly.
EXACT_LIMIT = 1 << 53
# Seconds kept back from the limit for CBC to stop, write its solution, and
# for this program to translate it.
MARGIN_S = 2.0
TERMS_PER_LINE = 8


class Program:
    """The 0-1 program of an instance: LP text and what the answer needs."""

    def __init__(self, lp, offset, nvars, relaxations):
        self.lp = lp                  # CPLEX LP format text
        self.offset = offset          # exact int added to CBC's objective
        self.nvars = nvars
        self.relaxations = relaxations


def refusal(inst):
    """Why CBC cannot take the instance exactly, or None."""
    total = inst.soft_weight_sum
    if total > EXACT_LIMIT:
        return ("the soft weights add up to %d, more than 2^53: CBC's doubles "
                "would not hold every cost exactly" % total)
    return None


def _normal(lits):
    """The clause's distinct literals in order, or None for a tautology."""
    seen = set()
    out = []
    for lit in lits:
        if -lit in seen:
            return None
        if lit not in seen:
            seen.add(lit)
            out.append(lit)
    return out


def _terms(pairs):
    """'+ 3 x1 - x2 ...' from (coefficient, name) pairs, wrapped in lines."""
    parts = []
    for coef, name in pairs:
        sign = "-" if coef < 0 else "+"
        size = abs(coef)
        parts.append("%s %s%s" % (sign, "" if size == 1 else "%d " % size, name))
    lines = [" ".join(parts[i:i + TERMS_PER_LINE])
             for i in range(0, len(parts), TERMS_PER_LINE)]
    return "\n   ".join(lines)


def _row(name, lits, extra=None):
    """A clause as a row: sum(x over positive) - sum(x over negative)
    [+ extra] >= 1 - #negative."""
    pairs = [(1 if l > 0 else -1, "x%d" % abs(l)) for l in lits]
    if extra:
        pairs.append((1, extra))
    rhs = 1 - sum(1 for l in lits if l < 0)
    return " %s: %s >= %d" % (name, _terms(pairs), rhs)


def to_program(inst):
    """The 0-1 program of a checker.Instance (weighted reading)."""
    why = refusal(inst)
    if why:
        raise ValueError(why)
    nvars = max(inst.nvars, inst.max_var)
    coef = {}               # variable -> objective coefficient of x<v>
    offset = 0
    rows = []
    relax = []              # (name, weight)
    hard_n = soft_n = 0
    for weight, lits in inst.clauses:
        lits = _normal(lits)
        if weight is None:
            hard_n += 1
            if lits is None:
                continue
            if lits:
                rows.append(_row("h%d" % hard_n, lits))
            else:
                rows.append(" h%d: zero >= 1" % hard_n)
            continue
        soft_n += 1
        if lits is None:
            continue
        if not lits:
            offset += weight
        elif len(lits) == 1:
            v = abs(lits[0])
            if lits[0] < 0:
                coef[v] = coef.get(v, 0) + weight
            else:
                coef[v] = coef.get(v, 0) - weight
                offset += weight
        else:
            name = "r%d" % soft_n
            relax.append((name, weight))
            rows.append(_row("s%d" % soft_n, lits, name))
    objective = [(c, "x%d" % v) for v, c in sorted(coef.items()) if c != 0]
    objective += [(w, name) for name, w in relax]
    # Every column appears in the objective, so that the reader knows it
    # before the Binaries section (a zero coefficient where it costs nothing).
    used = {abs(l) for w, lits in inst.clauses for l in lits}
    objective += [(0, "x%d" % v) for v in sorted(used) if coef.get(v, 0) == 0]
    objective.append((0, "zero"))
    text = ["\\ MaxSAT instance as a 0-1 program; objective offset %d" % offset,
            "Minimize",
            " cost: " + _terms(objective),
            "Subject To"]
    text += rows or [" none: zero >= 0"]
    text += ["Bounds", " zero = 0", "Binaries"]
    names = ["x%d" % v for v in sorted(used)] + [name for name, _ in relax]
    for i in range(0, len(names), 16):
        text.append(" " + " ".join(names[i:i + 16]))
    text.append("End")
    return Program("\n".join(text) + "\n", offset, nvars, len(relax))


# --- CBC's answer -----------------------------------------------------------
# The solution file's first line is the status, as "Optimal - objective value
# 2.00000000", "Infeasible - objective value ...", "Stopped on time -
# objective value ...", or, when a stopped search has no integer solution,
# "Stopped on time (no integer solution - continuous used) - objective value
# ..."; then one line per column: index, name, value, objective coefficient
# (a "**" in front marks a value outside its bounds).

_STATUS = re.compile(r"^\s*(.*?)\s+-\s+objective value\s+(\S+)\s*$")
_COLUMN = re.compile(r"^\s*(?:\*\*\s*)?\d+\s+(\S+)\s+(\S+)")
INTEGRAL = 1e-6


class Answer:
    def __init__(self, status, objective=None, values=None):
        self.status = status          # "optimal", "infeasible", "stopped", "none"
        self.objective = objective    # float, or None
        self.values = values or {}    # column name -> float


def read_solution(text):
    """An Answer from CBC's solution file text."""
    lines = text.splitlines()
    if not lines:
        return Answer("none")
    m = _STATUS.match(lines[0])
    head = (m.group(1) if m else lines[0]).strip()
    low = head.lower()
    try:
        objective = float(m.group(2)) if m else None
    except ValueError:
        objective = None
    values = {}
    for line in lines[1:]:
        c = _COLUMN.match(line)
        if c:
            try:
                values[c.group(1)] = float(c.group(2))
            except ValueError:
                pass
    if low.startswith("optimal"):
        status = "optimal"
    elif "infeasible" in low and "no integer solution" not in low:
        status = "infeasible"
    elif low.startswith("stopped") and "no integer solution" not in low:
        status = "stopped"
    else:
        status = "none"
    return Answer(status, objective, values)


def maxsat_lines(program, answer):
    """(MaxSAT evaluation output, exit status) for CBC's answer."""
    out = []
    if answer.status == "infeasible":
        return "s UNSATISFIABLE\n", 20
    if answer.status in ("optimal", "stopped") and answer.objective is not None:
        fractional = [n for n, x in answer.values.items()
                      if n.startswith("x") and abs(x - round(x)) > INTEGRAL]
        if fractional:
            out.append("c CBC's solution is fractional in %s" % fractional[0])
        else:
            cost = int(round(answer.objective)) + program.offset
            model = [v if answer.values.get("x%d" % v, 0.0) > 0.5 else -v
                     for v in range(1, program.nvars + 1)]
            out.append("o %d" % cost)
            if answer.status == "optimal":
                out.append("s OPTIMUM FOUND")
            else:
                out.append("s SATISFIABLE")
            out.append("v " + " ".join(map(str, model)))
            return "\n".join(out) + "\n", 30 if answer.status == "optimal" else 10
    out.append("s UNKNOWN")
    return "\n".join(out) + "\n", 0


# --- the program ---------------------------------------------------------------

def _ignore_sigterm():
    # An ignored signal stays ignored across exec: CBC survives the SIGTERM
    # sent to the whole group and is stopped with SIGINT instead.
    signal.signal(signal.SIGTERM, signal.SIG_IGN)


def solve(path, seconds, cbc="cbc", keep=None):
    started = time.monotonic()
    inst = checker.parse_wcnf(path, checker.WEIGHTED)
    why = refusal(inst)
    if why:
        print("c cbc_maxsat: refused: %s" % why)
        print("s UNKNOWN")
        return 2
    program = to_program(inst)
    work = keep or tempfile.mkdtemp(prefix="cbc-maxsat-")
    os.makedirs(work, exist_ok=True)
    try:
        lp = os.path.join(work, "program.lp")
        sol = os.path.join(work, "solution.txt")
        with open(lp, "w") as f:
            f.write(program.lp)
        print("c cbc_maxsat: %d variables, %d relaxation variables, offset %d"
              % (program.nvars, program.relaxations, program.offset), flush=True)
        command = [cbc, lp]
        if seconds is not None:
            left = seconds - (time.monotonic() - started) - MARGIN_S
            command += ["-sec", "%.1f" % max(1.0, left), "-timeMode", "elapsed"]
        command += ["-solve", "-solu", sol]
        # A SIGTERM from here on stops CBC's search, not this program.
        stopped = []
        children = []

        def stop(signum, frame):
            stopped.append(signum)
            for child in children:
                try:
                    child.send_signal(signal.SIGINT)
                except OSError:
                    pass

        signal.signal(signal.SIGTERM, stop)
        child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                 stdin=subprocess.DEVNULL, preexec_fn=_ignore_sigterm)
        children.append(child)
        if stopped:
            child.send_signal(signal.SIGINT)
        for line in child.stdout:
            sys.stdout.write("c | " + line.decode("latin-1"))
        child.wait()
        sys.stdout.flush()
        text = ""
        if os.path.exists(sol):
            with open(sol, encoding="latin-1") as f:
                text = f.read()
        lines, code = maxsat_lines(program, read_solution(text))
        sys.stdout.write(lines)
        sys.stdout.flush()
        return code
    finally:
        if keep is None:
            shutil.rmtree(work, ignore_errors=True)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("file")
    ap.add_argument("--seconds", type=float, default=None,
                    help="the caller's wall-clock limit; CBC gets a little less")
    ap.add_argument("--cbc", default="cbc", help="the CBC program (default: cbc on PATH)")
    ap.add_argument("--keep", default=None, metavar="DIR",
                    help="write the program and CBC's solution into DIR and keep them")
    args = ap.parse_args(argv)
    return solve(args.file, args.seconds, args.cbc, args.keep)


if __name__ == "__main__":
    sys.exit(main())
