"""The Python module pelun: the README's example, answers against brute
force and against fresh solvers, errors as exceptions, the GIL released
while solving, and time limits.

Run by CTest with PYTHONPATH at the built module and PELUN_README at the
README (tests/CMakeLists.txt)."""

import contextlib
import io
import itertools
import os
import random
import re
import tempfile
import threading
import time
import unittest

import pelun

README = os.environ.get("PELUN_README", os.path.join(os.path.dirname(__file__), "..", "..", "..", "README.md"))


def brute_force(variables, hard, soft, assumptions=()):
    """The optimum cost, or None without a model."""
    best = None
    for values in itertools.product((False, True), repeat=variables):
        def true(literal):
            return values[abs(literal) - 1] == (literal > 0)
        if not all(any(true(l) for l in c) for c in hard):
            continue
        if not all(true(a) for a in assumptions):
            continue
        cost = sum(w for c, w in soft if not any(true(l) for l in c))
        if best is None or cost < best:
            best = cost
    return best


def check_model(test, solver, hard, soft, assumptions=()):
    model = solver.model
    true = set(model)
    test.assertEqual(len(model), len(set(abs(l) for l in model)))
    for c in hard:
        test.assertTrue(any(l in true for l in c), f"hard clause {c} violated by {model}")
    for a in assumptions:
        test.assertIn(a, true)
    test.assertEqual(solver.cost, sum(w for c, w in soft if not any(l in true for l in c)))
    test.assertLessEqual(solver.lower_bound, solver.cost)


def pigeons(solver, pigeons, holes):
    """Hard clauses: every pigeon in a hole, no two in one (unsatisfiable
    when there are more pigeons, and hard for a CDCL engine)."""
    x = lambda p, h: p * holes + h + 1
    for p in range(pigeons):
        solver.add_hard([x(p, h) for h in range(holes)])
    for h in range(holes):
        for p in range(pigeons):
            for q in range(p + 1, pigeons):
                solver.add_hard([-x(p, h), -x(q, h)])
    return pigeons * holes


def readme_python_blocks():
    """The python code blocks of the README's Python section, each with the
    lines its "# prints: " comments say it prints."""
    with open(README) as f:
        text = f.read()
    start = text.index("\n### Python\n")
    end = re.compile(r"\n##+ ").search(text, start + 1)
    section = text[start:end.start() if end else len(text)]
    blocks = re.findall(r"```python\n(.*?)```", section, re.S)
    return [(block, [line.split("# prints: ", 1)[1].strip() for line in block.splitlines() if "# prints: " in line])
            for block in blocks]


class ReadmeExample(unittest.TestCase):
    def test_the_readme_python_examples_print_what_they_say(self):
        blocks = readme_python_blocks()
        self.assertGreaterEqual(len(blocks), 2)
        for block, expected in blocks:
            self.assertGreaterEqual(len(expected), 1)
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                exec(compile(block, "README.md", "exec"), {})
            self.assertEqual(out.getvalue().splitlines(), expected)

    def test_the_readme_c_example_is_the_tested_one(self):
        with open(README) as f:
            text = f.read()
        section = text[text.index("## Library"):]
        block = re.search(r"```c\n(.*?)```", section, re.S).group(1)
        with open(os.path.join(os.path.dirname(__file__), "..", "readme_example.c")) as f:
            self.assertEqual(block, f.read())


class Answers(unittest.TestCase):
    def test_random_instances_against_brute_force(self):
        rng = random.Random(2026)
        for round in range(150):
            n = rng.randint(1, 7)
            lit = lambda: rng.choice((1, -1)) * rng.randint(1, n)
            hard = [[lit() for _ in range(rng.randint(1, 3))] for _ in range(rng.randint(0, 2 * n))]
            hard += [[v, -v] for v in range(1, n + 1)]
            big = round % 3 == 0
            soft = [([lit() for _ in range(rng.randint(1, 3))],
                     rng.randint(1, 9) + (2 ** 62 if big and rng.random() < 0.5 else 0))
                    for _ in range(rng.randint(1, 2 * n))]
            s = pelun.MaxSAT()
            for c in hard:
                s.add_hard(c)
            for c, w in soft:
                s.add_soft(c, w)
            # Every other round with the program's whole search, as a
            # final call.
            status = s.solve(final=round % 2 == 1)
            if round % 2 == 1:
                with self.assertRaises(RuntimeError):
                    s.add_hard([1])
            best = brute_force(n, hard, soft)
            if best is None:
                self.assertEqual(status, pelun.Status.UNSATISFIABLE)
                self.assertIsNone(s.cost)
                self.assertIsNone(s.model)
                continue
            self.assertEqual(status, pelun.Status.OPTIMUM)
            self.assertEqual(s.cost, best)
            check_model(self, s, hard, soft)

    def test_incremental_calls_equal_fresh_solves(self):
        rng = random.Random(7)
        for round in range(12):
            n = 6
            lit = lambda: rng.choice((1, -1)) * rng.randint(1, n)
            hard = [[v, -v] for v in range(1, n + 1)]
            soft = [([lit()], rng.randint(1, 5)) for _ in range(n)]
            s = pelun.MaxSAT()
            for c in hard:
                s.add_hard(c)
            for c, w in soft:
                s.add_soft(c, w)
            for step in range(10):
                kind = rng.randrange(3)
                if kind == 0:
                    c = [lit() for _ in range(rng.randint(1, 3))]
                    hard.append(c)
                    s.add_hard(c)
                elif kind == 1:
                    c = [lit() for _ in range(rng.randint(1, 2))]
                    w = rng.randint(1, 5)
                    soft.append((c, w))
                    s.add_soft(c, w)
                assumptions = [lit() for _ in range(rng.randint(0, 2))]
                fresh = pelun.MaxSAT()
                for c in hard:
                    fresh.add_hard(c)
                for c, w in soft:
                    fresh.add_soft(c, w)
                status = s.solve(assumptions=assumptions)
                self.assertEqual(status, fresh.solve(assumptions=assumptions))
                best = brute_force(n, hard, soft, assumptions)
                if best is None:
                    self.assertEqual(status, pelun.Status.UNSATISFIABLE)
                    continue
                self.assertEqual((s.cost, fresh.cost), (best, best))
                check_model(self, s, hard, soft, assumptions)

    def test_costs_past_two_to_the_64(self):
        s = pelun.MaxSAT()
        s.add_hard([-1, -2])
        s.add_soft([1], 2 ** 64 - 1)
        s.add_soft([2], 2 ** 64 - 1)
        s.add_soft([3], 2 ** 63)
        s.add_hard([-3])
        self.assertEqual(s.solve(), pelun.Status.OPTIMUM)
        self.assertEqual(s.cost, 2 ** 64 - 1 + 2 ** 63)

    def test_from_file(self):
        with tempfile.NamedTemporaryFile("w", suffix=".wcnf", delete=False) as f:
            f.write("c tasks\nh -1 -2 0\nh -3 1 0\n4 1 0\n5 2 0\n2 3 0\n3 -1 -3 0\n")
            path = f.name
        try:
            s = pelun.MaxSAT.from_file(path)
        finally:
            os.unlink(path)
        hard = [[-1, -2], [-3, 1]]
        soft = [([1], 4), ([2], 5), ([3], 2), ([-1, -3], 3)]
        self.assertEqual(s.solve(), pelun.Status.OPTIMUM)
        self.assertEqual(s.cost, brute_force(3, hard, soft))
        check_model(self, s, hard, soft)
        s.add_hard([2, 4])
        hard.append([2, 4])
        s.solve()
        self.assertEqual(s.cost, brute_force(4, hard, soft))
        check_model(self, s, hard, soft)


class Errors(unittest.TestCase):
    def test_mistakes_raise_clear_messages_and_leave_the_solver_usable(self):
        s = pelun.MaxSAT()
        # Reading an answer before the first solve() is a mistake too (not
        # None, which means "no model" after a solve).
        for read in (lambda: s.model, lambda: s.cost, lambda: s.lower_bound, lambda: s.status, lambda: s.value(1)):
            with self.assertRaisesRegex(RuntimeError, r"solve\(\) has not run yet"):
                read()
        s.add_hard([1, 2])
        s.add_soft([-1], 2)
        cases = [
            (ValueError, r"0 is not a literal", lambda: s.add_hard([1, 0])),
            (ValueError, r"0 is not a literal", lambda: s.add_soft([0])),
            (ValueError, r"positive integer, not -3", lambda: s.add_soft([1], -3)),
            (ValueError, r"positive integer, not 0", lambda: s.add_soft([1], 0)),
            (ValueError, r"below 2\*\*64, not 18446744073709551616", lambda: s.add_soft([1], 2 ** 64)),
            (TypeError, r"add_soft", lambda: s.add_soft([1], 1.5)),
            (TypeError, r"add_hard", lambda: s.add_hard(["x"])),
            (ValueError, r"0 is not a literal", lambda: s.solve(assumptions=[0])),
            (ValueError, r"time_limit must be a positive number", lambda: s.solve(time_limit=-1)),
            (ValueError, r"positive integer, not -1", lambda: s.set_soft_literal(2, -1)),
            (ValueError, r"limit must be None or a non-negative int", lambda: s.enumerate(limit=-1)),
            (RuntimeError, r"/nonexistent/pelun.wcnf: cannot open", lambda: pelun.MaxSAT.from_file("/nonexistent/pelun.wcnf")),
        ]
        for error, message, call in cases:
            with self.assertRaisesRegex(error, message):
                call()
        with self.assertRaises(RuntimeError):
            s.model  # no solve has run yet: the mistakes above did not
        self.assertEqual(s.solve(), pelun.Status.OPTIMUM)
        self.assertEqual((s.cost, s.model), (0, [-1, 2]))

    def test_a_released_solver_raises(self):
        s = pelun.MaxSAT()
        s.add_hard([1])
        s.release()
        for call in (lambda: s.add_hard([1]), lambda: s.add_soft([1]), lambda: s.solve(), lambda: s.cost,
                     lambda: s.model):
            with self.assertRaises(RuntimeError):
                call()

    def test_a_malformed_file_raises(self):
        with tempfile.NamedTemporaryFile("w", suffix=".wcnf", delete=False) as f:
            f.write("h 1 2 x 0\n")
            path = f.name
        try:
            with self.assertRaises(RuntimeError):
                pelun.MaxSAT.from_file(path)
        finally:
            os.unlink(path)


class Limits(unittest.TestCase):
    def test_time_limit_stops_a_long_search(self):
        s = pelun.MaxSAT()
        n = pigeons(s, 11, 10)
        for v in range(1, n + 1):
            s.add_soft([-v])
        start = time.monotonic()
        self.assertEqual(s.solve(time_limit=0.3), pelun.Status.INTERRUPTED)
        # Generous: the limit is polled every few milliseconds, but the
        # machine may be busy.
        self.assertLess(time.monotonic() - start, 20)
        self.assertIsNone(s.model)

    def test_a_stopped_satisfiable_search_has_a_checked_model(self):
        rng = random.Random(3)
        s = pelun.MaxSAT()
        hard = [[rng.choice((1, -1)) * rng.randint(1, 50) for _ in range(3)] for _ in range(170)]
        for c in hard:
            s.add_hard(c)
        soft = [([rng.choice((1, -1)) * v], rng.randint(1, 100)) for v in range(1, 51)]
        for c, w in soft:
            s.add_soft(c, w)
        status = s.solve(conflict_limit=1)
        self.assertIn(status, (pelun.Status.INTERRUPTED, pelun.Status.SATISFIABLE, pelun.Status.OPTIMUM))
        if status != pelun.Status.INTERRUPTED:
            check_model(self, s, hard, soft)
        self.assertEqual(s.solve(), pelun.Status.OPTIMUM)
        check_model(self, s, hard, soft)
        self.assertEqual(s.cost, s.lower_bound)

    def test_other_threads_run_while_solving(self):
        s = pelun.MaxSAT()
        pigeons(s, 11, 10)
        ticks = []
        touches = []  # (when, what a call on the solving object raised)
        running = threading.Event()
        finished = threading.Event()

        def count():
            running.set()
            while not finished.is_set():
                ticks.append(time.monotonic())
                if len(ticks) == 100:
                    when = time.monotonic()
                    try:
                        s.add_hard([1])
                        touches.append((when, None))
                    except RuntimeError:
                        touches.append((when, RuntimeError))
                time.sleep(0.001)

        counter = threading.Thread(target=count)
        counter.start()
        running.wait()
        start = time.monotonic()
        status = s.solve(time_limit=1.0)
        end = time.monotonic()
        finished.set()
        counter.join()
        self.assertEqual(status, pelun.Status.INTERRUPTED)
        # With the GIL held for the whole call the counter would stop for
        # its length; it only needs to tick a few times in it.
        during = [t for t in ticks if start < t < end]
        self.assertGreaterEqual(len(during), 10)
        # A call on the object while it solves is refused, not raced.
        for when, raised in touches:
            if start < when < end:
                self.assertIs(raised, RuntimeError)


if __name__ == "__main__":
    unittest.main()
