"""CBC as a MaxSAT peer (cbc_maxsat.py): the 0-1 program of a WCNF file
against the file itself, CBC's answers translated back, and the peer in the
harness.

The conversion is checked without CBC: the program's rows and objective are
read back by a small LP reader here and evaluated on every assignment of
small files, against the checker's cost of the same assignment. With CBC
installed, its optimum on the same files must be the brute-force optimum of
tests/oracle.py and its model must pass the checker; a SIGTERM to the whole
process group, as the harness sends at its limit, must still give CBC's best
model."""

import contextlib
import csv
import io
import itertools
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
BENCH = os.path.dirname(HERE)
sys.path.insert(0, HERE)
sys.path.insert(0, BENCH)

import cbc_maxsat  # noqa: E402
import checker  # noqa: E402
import oracle  # noqa: E402
import run  # noqa: E402
import solvers  # noqa: E402

TINY = os.path.join(HERE, "fixtures", "tiny.wcnf")
HAVE_CBC = shutil.which("cbc") is not None

# Small files in both dialects: name, text. Optima come from the oracle.
FILES = [
    ("classic, unit and non-unit soft clauses", open(TINY).read()),
    ("header-less, the same clauses", open(os.path.join(HERE, "fixtures", "tiny_h.wcnf")).read()),
    # Positive and negative units on one variable, a unit repeated, and a
    # weight at the top: hard.
    ("units both ways on one variable",
     "p wcnf 3 6 100\n7 1 0\n5 -1 0\n5 -1 0\n100 1 2 3 0\n3 -2 0\n2 -3 0\n"),
    # Duplicate literals, a tautology (hard and soft), an empty soft clause
    # (always violated), a variable only in soft clauses.
    ("duplicates, tautologies, empty soft clause",
     "h 1 1 -2 0\nh 2 -2 0\n4 -1 -1 0\n9 3 -3 0\n6 0\n2 2 3 0\n1 -3 0\n"),
    # Weights far from one another, as the weighted families have them.
    ("weights up to 10^6",
     "h 1 2 3 0\nh -1 -2 0\n1000000 -1 0\n999999 -2 0\n1 -3 0\n500000 1 3 0\n"),
    # Costs near 10^15, exact in a double.
    ("costs near 10^15",
     "p wcnf 2 3 %d\n%d 1 2 0\n%d -1 0\n%d -2 0\n" % (2 * 10 ** 15, 2 * 10 ** 15,
                                                      10 ** 15 - 1, 10 ** 15 - 3)),
    ("infeasible", "p wcnf 2 5 10\n10 1 2 0\n10 -1 0\n10 -2 0\n1 1 0\n3 -2 0\n"),
    ("empty hard clause", "h 0\n1 1 0\n"),
    ("no soft clauses", "p wcnf 3 2 5\n5 1 2 0\n5 -1 -3 0\n"),
]

# Costs just below 2^53 are still exact in the program; CBC 2.10.8 itself
# claims such programs infeasible once the optimum passes about 10^15 (see
# cbc_maxsat.py), so only the conversion is checked on this one.
NEAR_2_53 = ("costs near 2^53",
             "p wcnf 2 3 %d\n%d 1 2 0\n%d -1 0\n%d -2 0\n" % (
                 (1 << 53) + 1, (1 << 53) + 1, (1 << 52) + 1, (1 << 52) - 1))


def random_file(rng):
    """A small random instance in either dialect: clauses of 0 to 3
    literals, repeated literals and tautologies now and then, weights of
    three regimes."""
    nvars = rng.randint(2, 7)
    regime = rng.choice([lambda: 1, lambda: rng.randint(1, 10 ** 6),
                         lambda: rng.choice([1, 1000, 10 ** 6, 10 ** 9])])

    def clause(width):
        lits = [rng.choice([1, -1]) * rng.randint(1, nvars) for _ in range(width)]
        if lits and rng.random() < 0.1:
            lits.append(lits[0] if rng.random() < 0.5 else -lits[0])
        return lits

    hard = [clause(rng.randint(2, 3)) for _ in range(rng.randint(0, 2 * nvars))]
    soft = [(regime(), clause(rng.choice([0, 1, 1, 1, 2, 2, 3]) if rng.random() > 0.03 else 0))
            for _ in range(rng.randint(1, 3 * nvars))]
    if rng.random() < 0.5:
        top = sum(w for w, _ in soft) + 1
        lines = ["p wcnf %d %d %d" % (nvars, len(hard) + len(soft), top)]
        lines += ["%d %s0" % (top, "".join("%d " % l for l in c)) for c in hard]
    else:
        lines = ["h %s0" % "".join("%d " % l for l in c) for c in hard]
    lines += ["%d %s0" % (w, "".join("%d " % l for l in c)) for w, c in soft]
    return "\n".join(lines) + "\n"


# --- a second reading of the LP text ---------------------------------------

_TERM = re.compile(r"([+-])\s*(?:(\d+)\s+)?([A-Za-z_][A-Za-z0-9_]*)")


def read_lp(text):
    """(objective {name: coef}, rows [(terms {name: coef}, rhs)], fixed
    names, binaries) of the LP text the converter writes."""
    section, objective, rows, fixed, binaries = None, {}, [], set(), set()
    current = []
    logical = []
    for line in text.splitlines():
        if line.startswith("\\"):
            continue
        if line.startswith("   "):
            logical[-1] += " " + line.strip()
        else:
            logical.append(line)
    for line in logical:
        word = line.strip()
        if word in ("Minimize", "Subject To", "Bounds", "Binaries", "End"):
            section = word
            continue
        body = word.split(":", 1)[1] if ":" in word and section != "Bounds" else word
        if section == "Minimize":
            for sign, size, name in _TERM.findall(body):
                objective[name] = objective.get(name, 0) + (-1 if sign == "-" else 1) * int(size or 1)
        elif section == "Subject To":
            left, rhs = body.split(">=")
            left = left.strip()
            terms = {}
            for sign, size, name in _TERM.findall(left if left[0] in "+-" else "+ " + left):
                terms[name] = terms.get(name, 0) + (-1 if sign == "-" else 1) * int(size or 1)
            rows.append((terms, int(rhs)))
        elif section == "Bounds":
            name, value = [t.strip() for t in body.split("=")]
            assert value == "0", line
            fixed.add(name)
        elif section == "Binaries":
            binaries.update(body.split())
    return objective, rows, fixed, binaries


def lp_cost(program, literals):
    """(feasible, objective + offset) of the program at the assignment of
    the x columns, the relaxation columns at their cheapest values."""
    objective, rows, fixed, binaries = read_lp(program.lp)
    value = {"x%d" % abs(l): 1 if l > 0 else 0 for l in literals}
    value.update({name: 0 for name in fixed})
    relax = [n for n in binaries if n.startswith("r")]
    for name in relax:
        # each relaxation column costs its weight and lives in one row
        assert objective.get(name, 0) > 0, name
        assert sum(1 for terms, _ in rows if name in terms) == 1, name
        value[name] = 0
    for terms, rhs in rows:
        free = [n for n in terms if n in relax]
        if free and sum(c * value[n] for n, c in terms.items()) < rhs:
            value[free[0]] = 1
    feasible = all(sum(c * value[n] for n, c in terms.items()) >= rhs for terms, rhs in rows)
    return feasible, sum(c * value[n] for n, c in objective.items()) + program.offset


class Conversion(unittest.TestCase):
    def check_file(self, text):
        inst = checker.parse_wcnf_text(text)
        program = cbc_maxsat.to_program(inst)
        n = max(inst.nvars, inst.max_var)
        _, _, fixed, binaries = read_lp(program.lp)
        self.assertEqual(fixed, {"zero"})
        used = {abs(l) for _, c in inst.clauses for l in c}
        self.assertEqual({b for b in binaries if b.startswith("x")}, {"x%d" % v for v in used})
        for bits in itertools.product((False, True), repeat=n):
            model = [v if b else -v for v, b in enumerate(bits, 1)]
            violated, cost, _ = checker.evaluate(inst, model)
            feasible, objective = lp_cost(program, model)
            self.assertEqual(feasible, violated is None, (text, model))
            if feasible:
                self.assertEqual(objective, cost, (text, model))

    def test_every_assignment_of_the_table(self):
        for name, text in FILES + [NEAR_2_53]:
            with self.subTest(name):
                self.check_file(text)

    def test_every_assignment_of_random_files(self):
        rng = random.Random(7)
        for i in range(60):
            text = random_file(rng)
            with self.subTest(i=i, text=text):
                self.check_file(text)

    def test_costs_beyond_2_53_are_refused(self):
        at = "p wcnf 2 3 %d\n%d 1 2 0\n%d -1 0\n%d -2 0\n" % (
            (1 << 53) + 1, (1 << 53) + 1, 1 << 52, 1 << 52)
        self.assertIsNone(cbc_maxsat.refusal(checker.parse_wcnf_text(at)))
        beyond = at.replace("%d -2 0" % (1 << 52), "%d -2 0" % ((1 << 52) + 1))
        inst = checker.parse_wcnf_text(beyond)
        self.assertIn("2^53", cbc_maxsat.refusal(inst))
        with self.assertRaises(ValueError):
            cbc_maxsat.to_program(inst)


# --- CBC's answers -----------------------------------------------------------

# tiny.wcnf (x5 in no clause) as the converter makes it: offset 3, the
# objective of a model is its cost minus 3. CBC prints the status line, then
# its columns (here all; by default it leaves out zeros).
TINY_COLUMNS = """      0 x1                     1                      -1
      1 x2                     0                      -1
      2 x3                     0                       1
      3 x4                     0                      -1
      4 r1                     0                       2
      5 r6                     0                       1
"""
NONZERO_ONLY = "      0 x1                     1                      -1\n"

# name, solution file, expected status, reported cost, model for the oracle
ANSWERS = [
    ("optimal", "Optimal - objective value -1.00000000\n" + TINY_COLUMNS,
     "OPT", 2, [1, -2, -3, -4, -5]),
    ("optimal, zero columns left out", "Optimal - objective value -1.00000000\n" + NONZERO_ONLY,
     "OPT", 2, [1, -2, -3, -4, -5]),
    ("stopped on time with a solution", "Stopped on time - objective value 1.00000000\n"
     "      0 x1                     1                      -1\n"
     "      2 x3                     1                       1\n"
     "      4 r1                     1                       2\n", "SAT", 4, [1, -2, 3, -4, -5]),
    ("stopped by SIGINT", "Stopped on iterations - objective value -1.00000000\n" + NONZERO_ONLY,
     "SAT", 2, [1, -2, -3, -4, -5]),
    ("objective off by a rounding error", "Optimal - objective value -0.99999999\n" + NONZERO_ONLY,
     "OPT", 2, [1, -2, -3, -4, -5]),
    ("objective that the model does not have", "Optimal - objective value -2.00000000\n"
     + NONZERO_ONLY, "WRONG", 1, [1, -2, -3, -4, -5]),
    ("model that breaks a hard clause", "Optimal - objective value -2.00000000\n"
     "      0 x1                     1                      -1\n"
     "      1 x2                     1                      -1\n", "WRONG", 1, None),
    ("infeasible", "Infeasible - objective value 0.00000000\n", "UNSAT", None, None),
    ("integer infeasible", "Integer infeasible - objective value 0.00000000\n",
     "UNSAT", None, None),
    ("stopped without an integer solution",
     "Stopped on time (no integer solution - continuous used) - objective value -1.5\n"
     "      0 x1                   0.5                      -1\n", "ERROR", None, None),
    ("fractional values", "Optimal - objective value -1.00000000\n"
     "      0 x1                   0.5                      -1\n", "ERROR", None, None),
    ("no solution file", "", "ERROR", None, None),
]


class Answers(unittest.TestCase):
    def test_table(self):
        inst = checker.parse_wcnf(TINY)
        program = cbc_maxsat.to_program(inst)
        self.assertEqual(program.offset, 3)
        problem = oracle.read_weighted(TINY)
        for name, solution, status, reported, model in ANSWERS:
            with self.subTest(name):
                text, code = cbc_maxsat.maxsat_lines(program, cbc_maxsat.read_solution(solution))
                result = checker.classify(inst, text, exit_status=code,
                                          expected_exit=solvers.COMPETITION_EXIT)
                self.assertEqual(result.status, status, (result.reasons, text))
                self.assertEqual(result.reported_cost, reported)
                if model is not None:
                    true = set(model)
                    expected = sum(w for w, c in problem[2] if not oracle.holds(c, true))
                    self.assertEqual(result.verified_cost, expected)


# --- CBC itself ----------------------------------------------------------------

def run_peer(path, *options):
    proc = subprocess.run([sys.executable, cbc_maxsat.__file__] + list(options) + [path],
                          capture_output=True, text=True, timeout=120)
    return proc.stdout, proc.returncode


@unittest.skipUnless(HAVE_CBC, "cbc is not installed (Debian: coinor-cbc)")
class WithCbc(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="bench-cbc-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def solve_and_check(self, text, tag):
        path = os.path.join(self.folder, "%s.wcnf" % tag)
        with open(path, "w") as f:
            f.write(text)
        best, _ = oracle.weighted_optimum(oracle.read_weighted(path))
        stdout, code = run_peer(path, "--seconds", "60")
        result = checker.classify(checker.parse_wcnf(path), stdout,
                                  label=checker.UNSAT if best is None else best,
                                  exit_status=code, expected_exit=solvers.COMPETITION_EXIT)
        if best is None:
            self.assertEqual(result.status, "UNSAT", (result.reasons, stdout[-300:]))
        else:
            self.assertEqual((result.status, result.verified_cost), ("OPT", best),
                             (result.reasons, stdout[-300:]))

    def test_optima_of_the_table_and_random_files(self):
        for i, (name, text) in enumerate(FILES):
            with self.subTest(name):
                self.solve_and_check(text, "table%d" % i)
        rng = random.Random(11)
        for i in range(20):
            text = random_file(rng)
            with self.subTest(i=i, text=text):
                self.solve_and_check(text, "random%d" % i)

    def test_sigterm_to_the_group_still_gives_the_best_model(self):
        # A weighted max-cut that CBC does not close within seconds: stopped
        # by SIGTERM to the process group once it has a solution, it must
        # print that solution.
        rng = random.Random(3)
        n = 120
        lines = []
        for u in range(1, n + 1):
            for v in range(u + 1, n + 1):
                if rng.random() < 6.0 / n:
                    w = rng.randint(1, 10 ** 6)
                    lines += ["%d %d %d 0" % (w, u, v), "%d %d %d 0" % (w, -u, -v)]
        path = os.path.join(self.folder, "maxcut.wcnf")
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        proc = subprocess.Popen([sys.executable, cbc_maxsat.__file__, path],
                                stdout=subprocess.PIPE, text=True, start_new_session=True)
        # CBC's first heuristics find a cut at once; its output reaches the
        # pipe only in blocks, so the test waits rather than reads.
        time.sleep(4)
        os.killpg(proc.pid, signal.SIGTERM)
        stdout, _ = proc.communicate(timeout=30)
        result = checker.classify(checker.parse_wcnf(path), stdout, exit_status=proc.returncode)
        self.assertIn("ctrl-c", stdout)
        self.assertEqual(result.status, "SAT", (result.reasons, stdout[-500:]))
        self.assertIsNotNone(result.verified_cost)
        self.assertEqual(result.reported_cost, result.verified_cost)


class InTheHarness(unittest.TestCase):
    def test_command_and_refusal(self):
        cbc = solvers.definitions("/nowhere")["cbc"]
        self.assertEqual(cbc.command("X.wcnf", 12.5),
                         [sys.executable, solvers.CBC_MAXSAT, "--seconds", "13", "X.wcnf"])
        self.assertEqual((cbc.input_kind, cbc.reading, cbc.expected_exit),
                         (solvers.GIVEN, checker.WEIGHTED, solvers.COMPETITION_EXIT))
        # Without the cbc program the peer is not installed.
        with mock.patch.object(shutil, "which", lambda name: None):
            self.assertIsNone(solvers.resolve(cbc))
        # A file whose costs pass 2^53 gets an ERROR row with the reason,
        # and CBC is never started; the other file is solved.
        folder = tempfile.mkdtemp(prefix="bench-cbc-run-")
        self.addCleanup(shutil.rmtree, folder, True)
        big = (1 << 52) + 1
        with open(os.path.join(folder, "big.wcnf"), "w") as f:
            f.write("h 1 2 0\n%d -1 0\n%d -2 0\n" % (big, big))
        shutil.copy(TINY, os.path.join(folder, "tiny.wcnf"))
        cbc.requires = ()       # so that it runs where cbc is missing too
        if not HAVE_CBC:
            os.unlink(os.path.join(folder, "tiny.wcnf"))
        out = os.path.join(folder, "out")
        with mock.patch.object(solvers, "definitions", lambda bin_dir: {"cbc": cbc}), \
                contextlib.redirect_stderr(io.StringIO()):
            self.assertEqual(run.main(["--solvers", "cbc", "--timeout", "30", "--out", out,
                                       folder]), 0)
        with open(os.path.join(out, "results.csv"), newline="") as f:
            rows = {os.path.basename(r["instance"]): r for r in csv.DictReader(f)}
        self.assertEqual(rows["big.wcnf"]["status"], "ERROR")
        self.assertEqual(rows["big.wcnf"]["wall_s"], "")
        with open(os.path.join(out, "notes.txt")) as f:
            self.assertIn("big.wcnf ERROR: refused: the soft weights add up to", f.read())
        if HAVE_CBC:
            self.assertEqual((rows["tiny.wcnf"]["status"], rows["tiny.wcnf"]["verified_cost"]),
                             ("OPT", str(oracle.weighted_optimum(oracle.read_weighted(TINY))[0])))
        # The program refuses it by itself too.
        stdout, code = run_peer(os.path.join(folder, "big.wcnf"))
        self.assertEqual(code, 2)
        self.assertIn("s UNKNOWN", stdout)


if __name__ == "__main__":
    unittest.main()
