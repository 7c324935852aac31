"""Signals during solve(): Ctrl-C (SIGINT, sent from another thread) ends a
long search within a second (LATENCY_LIMIT) with KeyboardInterrupt, whether the search is in
one long SAT call or between many, and the object then answers correctly;
a signal handler that does not raise runs during the search and leaves it
alone.

Every long solve has a time limit far beyond what the test waits, so that a
signal that does not stop it fails the test instead of hanging it."""

import itertools
import os
import random
import signal
import threading
import time
import unittest

import pelun

from test_pelun import brute_force, check_model, pigeons

# Long enough to be sure that the signal, not the search, ended the call.
SAFETY_LIMIT = 120
# When the signal is sent after the call began: past its start-up.
DELAY = 0.5
# How soon KeyboardInterrupt must follow the signal. The search notices the
# stop request at its next exchange point, a fraction of a second apart in a
# release build even on a loaded machine (0.3 s at most, with both cores
# busy elsewhere), but several times that in the sanitized Debug build
# (1.5 s), for which CTest sets PELUN_SANITIZED.
LATENCY_LIMIT = 5.0 if os.environ.get("PELUN_SANITIZED") else 1.0


def random_max3sat(rng, variables, clauses):
    """Soft clauses only: a model at once, an optimum that the core search
    takes minutes to prove."""
    soft = []
    for _ in range(clauses):
        picked = rng.sample(range(1, variables + 1), 3)
        soft.append(([v * rng.choice((1, -1)) for v in picked], rng.randint(1, 10)))
    return soft


def signal_main_thread():
    signal.pthread_kill(threading.main_thread().ident, signal.SIGINT)


def signal_process():
    os.kill(os.getpid(), signal.SIGINT)


class CtrlC(unittest.TestCase):
    def setUp(self):
        # Python's own Ctrl-C handler, whatever the process inherited (a
        # background job may have started with SIGINT ignored).
        self.previous = signal.signal(signal.SIGINT, signal.default_int_handler)

    def tearDown(self):
        signal.signal(signal.SIGINT, self.previous)

    def interrupt(self, solve, send):
        """Calls solve() and sends SIGINT DELAY seconds later with send();
        returns how long after the signal KeyboardInterrupt arrived."""
        sent = []
        timer = threading.Timer(DELAY, lambda: (sent.append(time.monotonic()), send()))
        timer.start()
        try:
            with self.assertRaises(KeyboardInterrupt):
                status = solve()
                self.fail(f"solve() ended with {status} before the signal")
            return time.monotonic() - sent[0]
        finally:
            timer.cancel()
            timer.join()

    def test_sigint_stops_a_search_with_models_and_the_object_solves_on(self):
        rng = random.Random(33)
        n = 80
        soft = random_max3sat(rng, n, 600)
        s = pelun.MaxSAT()
        for c, w in soft:
            s.add_soft(c, w)
        for send in (signal_main_thread, signal_process):
            with self.subTest(send=send.__name__):
                latency = self.interrupt(lambda: s.solve(time_limit=SAFETY_LIMIT), send)
                self.assertLess(latency, LATENCY_LIMIT)
                # The best model so far stays readable and checks out.
                self.assertEqual(s.status, pelun.Status.SATISFIABLE)
                check_model(self, s, [], soft)
                self.assertEqual(len(s.model), n)
        # The same object, the formula made small: all variables but 8 fixed.
        free = rng.sample(range(1, n + 1), 8)
        fixed = {v: rng.choice((v, -v)) for v in range(1, n + 1) if v not in free}
        hard = [[l] for l in fixed.values()]
        for c in hard:
            s.add_hard(c)
        self.assertEqual(s.solve(time_limit=SAFETY_LIMIT), pelun.Status.OPTIMUM)
        check_model(self, s, hard, soft)
        self.assertEqual(s.cost, optimum_with_fixed(free, fixed, soft))

    def test_sigint_stops_one_long_engine_call_and_the_object_solves_on(self):
        # Pigeons into too few holes, switched on by the assumption g: the
        # call's first check of the hard clauses under its assumptions is
        # one long engine call, and it has no model to keep.
        s = pelun.MaxSAT()
        guarded = GuardedSolver(s, guard=1000)
        pigeons(guarded, 11, 10)
        latency = self.interrupt(lambda: s.solve(time_limit=SAFETY_LIMIT, assumptions=[1000]), signal_process)
        self.assertLess(latency, LATENCY_LIMIT)
        self.assertEqual(s.status, pelun.Status.INTERRUPTED)
        self.assertIsNone(s.model)
        # The guard off, a small formula on the same object.
        s.add_hard([-1000])
        rng = random.Random(5)
        hard = [[rng.choice((1, -1)) * rng.randint(1, 6) for _ in range(3)] for _ in range(8)]
        soft = [([rng.choice((1, -1)) * rng.randint(1, 6)], rng.randint(1, 9)) for _ in range(8)]
        for c in hard:
            s.add_hard(c)
        for c, w in soft:
            s.add_soft(c, w)
        self.assertEqual(s.solve(time_limit=SAFETY_LIMIT), pelun.Status.OPTIMUM)
        self.assertEqual(s.cost, brute_force(6, hard, soft))
        model = set(s.model)
        for c in hard:
            self.assertTrue(any(l in model for l in c))

    def test_a_handler_that_does_not_raise_runs_during_the_search(self):
        ran = []
        signal.signal(signal.SIGINT, lambda number, frame: ran.append(time.monotonic()))
        s = pelun.MaxSAT()
        for c, w in random_max3sat(random.Random(8), 80, 600):
            s.add_soft(c, w)
        timer = threading.Timer(DELAY, signal_main_thread)
        timer.start()
        status = s.solve(time_limit=DELAY + 1.5)
        end = time.monotonic()
        timer.join()
        self.assertEqual(status, pelun.Status.SATISFIABLE)
        self.assertEqual(len(ran), 1)
        # It ran while the search went on, not after it.
        self.assertLess(ran[0], end - 0.5)


class GuardedSolver:
    """Adds every hard clause to `solver` with -guard in it."""

    def __init__(self, solver, guard):
        self.solver, self.guard = solver, guard

    def add_hard(self, clause):
        self.solver.add_hard(list(clause) + [-self.guard])


def optimum_with_fixed(free, fixed, soft):
    best = None
    for values in itertools.product((False, True), repeat=len(free)):
        true = set(fixed.values()) | {v if value else -v for v, value in zip(free, values)}
        cost = sum(w for c, w in soft if not any(l in true for l in c))
        best = cost if best is None else min(best, cost)
    return best


if __name__ == "__main__":
    unittest.main()
