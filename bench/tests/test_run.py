"""run.py driving stand-in solvers (fixtures/fake_solver.py) over the bundled
suite: limits, measurements, labels and the results table."""

import contextlib
import csv
import io
import os
import sys
import tempfile
import unittest
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))

import checker  # noqa: E402
import oracle  # noqa: E402
import run  # noqa: E402
import solvers  # noqa: E402

SUITE = os.path.join(HERE, "fixtures", "suite")
FAKE = os.path.join(HERE, "fixtures", "fake_solver.py")
TWO_OF_THREE = os.path.join(SUITE, "opt", "two_of_three.wcnf")
CLASH = os.path.join(SUITE, "unsat", "clash.wcnf")


def fake(mode, plain_copy=False):
    return solvers.Solver("fake_" + mode, sys.executable,
                          lambda f: [FAKE, mode, f], plain_copy=plain_copy,
                          expected_exit=solvers.PELUN_EXIT)


def run_fakes(modes, instances, *options, plain_copy=False):
    """Runs run.main with the given fake solvers; returns (rows, out folder)."""
    known = {"fake_" + m: fake(m, plain_copy) for m in modes}
    out = tempfile.mkdtemp(prefix="bench-test-")
    argv = ["--solvers", ",".join(known), "--out", out] + list(options) + instances
    with mock.patch.object(solvers, "definitions", lambda bin_dir: known), \
            contextlib.redirect_stderr(io.StringIO()):
        code = run.main(argv)
    assert code == 0
    with open(os.path.join(out, "results.csv"), newline="") as f:
        reader = csv.DictReader(f)
        assert reader.fieldnames == run.COLUMNS, reader.fieldnames
        rows = list(reader)
    return rows, out


class RunHarness(unittest.TestCase):
    def test_answers_are_checked_against_labels(self):
        rows, out = run_fakes(["opt", "wrong_cost"], [SUITE], plain_copy=True)
        got = {(r["solver"], os.path.basename(r["instance"])): r for r in rows}
        best = oracle.optimum(oracle.read(TWO_OF_THREE))[0]
        self.assertEqual(got[("fake_opt", "two_of_three.wcnf")]["status"], "OPT")
        self.assertEqual(got[("fake_opt", "two_of_three.wcnf")]["verified_cost"], str(best))
        self.assertEqual(got[("fake_opt", "clash.wcnf")]["status"], "UNSAT")
        self.assertEqual(got[("fake_wrong_cost", "two_of_three.wcnf")]["status"], "WRONG")
        self.assertEqual(got[("fake_wrong_cost", "two_of_three.wcnf")]["reported_cost"],
                         str(best - 1))
        for r in rows:
            self.assertTrue(r["instance"].startswith(SUITE), "path as given")
            self.assertGreater(float(r["wall_s"]), 0)
            self.assertGreater(float(r["cpu_s"]), 0)
            self.assertGreater(float(r["peak_mib"]), 0)
        with open(os.path.join(out, "notes.txt")) as f:
            self.assertIn("two_of_three.wcnf WRONG", f.read())

    def test_limits(self):
        rows, _ = run_fakes(["sleep", "stubborn", "hog", "crash"], [TWO_OF_THREE],
                            "--timeout", "1", "--memory", "0.5")
        status = {r["solver"]: r for r in rows}
        self.assertEqual(status["fake_sleep"]["status"], "TIMEOUT")
        self.assertEqual(status["fake_sleep"]["reported_cost"], "3")
        self.assertEqual(status["fake_stubborn"]["status"], "TIMEOUT")
        self.assertEqual(status["fake_hog"]["status"], "MEMOUT")
        self.assertEqual(status["fake_crash"]["status"], "ERROR")

    def test_peak_memory_is_the_solvers_own(self):
        # A child forked from a large parent inherits the parent's peak; the
        # harness must not report this process's size for a small solver.
        ballast = bytearray(300 << 20)
        for i in range(0, len(ballast), 4096):
            ballast[i] = 1
        rows, _ = run_fakes(["opt"], [TWO_OF_THREE])
        self.assertLess(float(rows[0]["peak_mib"]), 200)
        del ballast

    def test_instances_and_labels_are_found(self):
        found = run.find_instances([SUITE])
        self.assertEqual([os.path.relpath(p, SUITE) for p, _ in found],
                         ["opt/two_of_three.wcnf", "unsat/clash.wcnf"])
        self.assertEqual([label for _, label in found], [2, checker.UNSAT])
        # a subfolder uses the labels.csv of the folder above it
        self.assertEqual(run.find_instances([os.path.join(SUITE, "unsat")]),
                         [(os.path.join(SUITE, "unsat", "clash.wcnf"), checker.UNSAT)])

    def test_missing_solver_is_skipped(self):
        known = {"absent": solvers.Solver("absent", "/nonexistent/solver", lambda f: [f], False)}
        err = io.StringIO()
        with mock.patch.object(solvers, "definitions", lambda bin_dir: known), \
                contextlib.redirect_stderr(err):
            code = run.main(["--solvers", "absent", "--out", tempfile.mkdtemp(), SUITE])
        self.assertEqual(code, 2)
        self.assertIn("absent not found", err.getvalue())


if __name__ == "__main__":
    unittest.main()
