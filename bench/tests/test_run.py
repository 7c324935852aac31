"""run.py driving stand-in solvers (fixtures/fake_solver.py) over the bundled
suite: limits, measurements, labels and the results table."""

import contextlib
import csv
import gzip
import io
import os
import sys
import atexit
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))

import checker  # noqa: E402
import oracle  # noqa: E402
from processes import processes_naming  # noqa: E402
import run  # noqa: E402
import solvers  # noqa: E402


def temporary_folder(prefix="bench-"):
    """A fresh folder, removed when the test run ends."""
    folder = tempfile.mkdtemp(prefix=prefix)
    atexit.register(shutil.rmtree, folder, True)
    return folder

SUITE = os.path.join(HERE, "fixtures", "suite")
FAKE = os.path.join(HERE, "fixtures", "fake_solver.py")
TWO_OF_THREE = os.path.join(SUITE, "opt", "two_of_three.wcnf")
CLASH = os.path.join(SUITE, "unsat", "clash.wcnf")


def fake(mode, plain_copy=False, name=None, **kwargs):
    return solvers.Solver(name or "fake_" + mode, sys.executable,
                          lambda f: [FAKE, mode, f], plain_copy=plain_copy,
                          expected_exit=solvers.PELUN_EXIT, **kwargs)


def run_fakes(modes, instances, *options, plain_copy=False, known=None):
    """Runs run.main with the given fake solvers (or the Solver table
    `known`); returns (rows, out folder)."""
    known = known or {"fake_" + m: fake(m, plain_copy) for m in modes}
    out = temporary_folder(prefix="bench-test-")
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
            code = run.main(["--solvers", "absent", "--out", temporary_folder(), SUITE])
        self.assertEqual(code, 2)
        self.assertIn("absent not found", err.getvalue())

    def test_a_terminated_campaign_ends_its_solvers(self):
        # A cancelled Slurm task or a killed campaign sends SIGTERM to the
        # harness only; its solvers run in sessions of their own. Cases: the
        # signal comes the moment a process of the run exists (its launcher,
        # stopped until the run is registered), and once the solver runs.
        for moment in ("launcher", "solver"):
            with self.subTest(moment):
                bin_dir = temporary_folder(prefix="bench-sleeper-")
                sleeper = os.path.join(bin_dir, "pelun")
                with open(sleeper, "w") as f:
                    f.write("#!%s\nimport time\ntime.sleep(1000)\n" % sys.executable)
                os.chmod(sleeper, 0o755)
                solver = (sys.executable + "\0" + sleeper + "\0").encode()
                with tempfile.TemporaryFile() as err:
                    harness = subprocess.Popen(
                        [sys.executable, os.path.join(os.path.dirname(HERE), "run.py"),
                         "--solvers", "pelun", "--timeout", "900", "--memory", "0",
                         "--bin-dir", bin_dir, "--out", temporary_folder(), TWO_OF_THREE],
                        stdout=subprocess.DEVNULL, stderr=err)
                    # the harness's own command line names bin_dir, not the sleeper
                    deadline = time.monotonic() + 60
                    while not [c for c in processes_naming(sleeper).values()
                               if moment == "launcher" or c.startswith(solver)]:
                        self.assertLess(time.monotonic(), deadline, "the run did not start")
                        self.assertIsNone(harness.poll())
                        time.sleep(0.001 if moment == "launcher" else 0.05)
                    harness.send_signal(signal.SIGTERM)
                    code = harness.wait(60)
                    err.seek(0)
                    self.assertEqual(code, 128 + signal.SIGTERM, err.read())
                deadline = time.monotonic() + 30
                while processes_naming(sleeper):
                    self.assertLess(time.monotonic(), deadline,
                                    "left behind: %s" % processes_naming(sleeper))
                    time.sleep(0.05)



# A weighted suite as a repository holds it: labels.csv names the files from
# the repository's root, "shared/bench/wsuite/...", or from its own folder.
WEIGHTED_FILES = {
    # x1 or x2; the soft clauses pull towards x1 alone: optimum 5.
    "fam/a.wcnf": "c weights differ\nh 1 2 0\n5 -1 0\n4 -2 0\n2 1 0\n",
    # At most one of x1, x2, each wanted: optimum 1 in both readings.
    "fam/b.wcnf": "p wcnf 2 3 4\n4 -1 -2 0\n1 1 0\n1 2 0\n",
    # The same with x1 wanted at weight 2, which the fixed programs read as a
    # hard clause: another problem for them.
    "fam/d.wcnf": "p wcnf 2 3 9\n9 -1 -2 0\n2 1 0\n1 2 0\n",
}
WEIGHTED_LABELS = ("instance,optimum\nshared/bench/wsuite/fam/a.wcnf,5\nfam/b.wcnf,1\n"
                   "shared/bench/wsuite/fam/c.wcnf,5\nfam/d.wcnf,1\n")


class WeightedSuite(unittest.TestCase):
    def setUp(self):
        self.repo = temporary_folder(prefix="bench-wsuite-")
        self.suite = os.path.join(self.repo, "shared", "bench", "wsuite")
        os.makedirs(os.path.join(self.suite, "fam"))
        for rel, text in WEIGHTED_FILES.items():
            with open(os.path.join(self.suite, rel), "w") as f:
                f.write(text)
        # c.wcnf.gz: a.wcnf compressed, labelled under its uncompressed name
        with gzip.open(os.path.join(self.suite, "fam", "c.wcnf.gz"), "wt") as f:
            f.write(WEIGHTED_FILES["fam/a.wcnf"])
        with open(os.path.join(self.suite, "labels.csv"), "w") as f:
            f.write(WEIGHTED_LABELS)

    def test_labels_relative_to_the_repository(self):
        found = run.find_instances([self.suite])
        self.assertEqual([(os.path.relpath(p, self.suite), label) for p, label in found],
                         [("fam/a.wcnf", 5), ("fam/b.wcnf", 1), ("fam/c.wcnf.gz", 5),
                          ("fam/d.wcnf", 1)])

    def test_each_solver_is_checked_in_its_reading(self):
        known = {
            "fixed": fake("opt", name="fixed", reading=checker.UNWEIGHTED),
            "weighted": fake("wopt", name="weighted", input_kind=solvers.ORIGINAL),
            "weighted_plain": fake("wopt", name="weighted_plain", input_kind=solvers.PLAIN),
        }
        rows, out = run_fakes([], [self.suite], known=known)
        got = {(r["solver"], os.path.basename(r["instance"])): r for r in rows}
        # The fixed program refuses a and c, and reads d as another problem:
        # it runs on b only.
        self.assertEqual(sorted(got), sorted(
            [("fixed", "b.wcnf")] + [(s, f) for s in ("weighted", "weighted_plain")
                                     for f in ("a.wcnf", "b.wcnf", "c.wcnf.gz", "d.wcnf")]))
        for key, row in got.items():
            with self.subTest(key):
                self.assertEqual(row["status"], "OPT", row)
                label = {"a.wcnf": "5", "b.wcnf": "1", "c.wcnf.gz": "5", "d.wcnf": "1"}[key[1]]
                self.assertEqual((row["verified_cost"], row["label"]), (label, label))
        with open(os.path.join(out, "notes.txt")) as f:
            notes = f.read()
        skipped = "fixed %s: skipped (unweighted reading): "
        self.assertIn(skipped % os.path.join(self.suite, "fam", "a.wcnf") + "soft clauses of 3",
                      notes)
        self.assertIn(skipped % os.path.join(self.suite, "fam", "d.wcnf") + "another problem",
                      notes)
        # The original dialect reaches the solver, decompressed.
        logs = os.path.join(out, "logs", "weighted")
        for name in os.listdir(logs):
            if name.endswith("c.wcnf.gz.out"):
                with open(os.path.join(logs, name)) as f:
                    echoed = [l[4:] for l in f.read().splitlines() if l.startswith("c | ")]
                self.assertEqual(echoed, WEIGHTED_FILES["fam/a.wcnf"].splitlines())
                break
        else:
            self.fail("no log of c.wcnf.gz in %s" % os.listdir(logs))


if __name__ == "__main__":
    unittest.main()
