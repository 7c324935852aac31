"""run.py --slurm and --collect without a cluster: the scheduler's answers
(sacct, squeue, sbatch) are stood in for, the files of the tasks written as a
task writes them. test_slurm.py runs the same against a real Slurm."""

import atexit
import contextlib
import csv
import io
import json
import os
import shutil
import sys
import tempfile
import unittest
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))

import run  # noqa: E402
import slurm  # noqa: E402
import solvers  # noqa: E402

SUITE = os.path.join(HERE, "fixtures", "suite")
TWO = os.path.join(SUITE, "opt", "two_of_three.wcnf")
CLASH = os.path.join(SUITE, "unsat", "clash.wcnf")
TINY = os.path.join(HERE, "fixtures", "tiny.wcnf")


def temporary_folder(prefix="bench-slurm-"):
    folder = tempfile.mkdtemp(prefix=prefix)
    atexit.register(shutil.rmtree, folder, True)
    return folder


class States(unittest.TestCase):
    def test_lines_of_sacct_and_squeue(self):
        cases = [
            # (lines, {job: {task: state}})
            (["12_0|COMPLETED", "12_1|RUNNING"], {"12": {0: "COMPLETED", 1: "RUNNING"}}),
            # pending tasks collapsed into a range, with a limit of concurrent ones
            (["12_[2-4,7%2]|PENDING"], {"12": {2: "PENDING", 3: "PENDING", 4: "PENDING",
                                              7: "PENDING"}}),
            # sacct: "CANCELLED by 0"; the steps do not override the allocation
            (["12_3|CANCELLED by 0", "12_3.batch|CANCELLED", "12_3.extern|COMPLETED"],
             {"12": {3: "CANCELLED"}}),
            # an out-of-memory step marks its task, whatever the allocation says
            (["12_5|FAILED", "12_5.batch|OUT_OF_MEMORY", "12_5.extern|COMPLETED"],
             {"12": {5: "OUT_OF_MEMORY"}}),
            (["12_6|OUT_OF_MEMORY", "12_6.batch|FAILED"], {"12": {6: "OUT_OF_MEMORY"}}),
            (["12_7.batch|OUT_OF_MEMORY", "12_7|FAILED"], {"12": {7: "OUT_OF_MEMORY"}}),
            # not array tasks, or not state lines: left out
            (["13|COMPLETED", "", "garbage"], {}),
        ]
        for lines, expected in cases:
            with self.subTest(lines=lines):
                self.assertEqual(slurm.parse_states(lines), expected)

    def test_chunks(self):
        # (limit, runs, largest array, requested) -> runs per task
        cases = [((3600, 5000, 1001, None), 5), ((600, 50, 1001, None), 1),
                 ((10, 50, 1001, None), 27), ((60, 50, 1001, None), 4),
                 ((10, 50, 1001, 1), 1), ((3600, 10000, 1001, 2), 10)]
        for args, expected in cases:
            with self.subTest(args=args):
                self.assertEqual(slurm.chunk_size(*args), expected)

    def test_tasks_share_the_runs_out(self):
        # (instance of each run in the campaign's order, runs per task) -> tasks
        cases = [
            ([0, 1, 2, 3, 4], 2, [[0, 3], [1, 4], [2]]),
            ([0, 1, 2, 3, 4], 1, [[0], [1], [2], [3], [4]]),
            # an instance's runs together, at most two at once
            ([0, 0, 0, 1, 1, 1], 2, [[0, 1], [2, 5], [3, 4]]),
            ([0, 0, 1, 1], 4, [[0, 1, 2, 3]]),
            ([0, 0, 0], 1, [[0], [1], [2]]),
        ]
        for instances, chunk, expected in cases:
            with self.subTest(instances=instances, chunk=chunk):
                pairs = [(i, 0) for i in instances]
                tasks = slurm.deal(pairs, chunk)
                self.assertEqual(tasks, expected)
                self.assertEqual(sorted(n for t in tasks for n in t), list(range(len(pairs))))


def write_submission(out, number, job, instances, solver_names, tasks, rows):
    """A submission folder as _submit and the tasks leave it. rows:
    {task: [(pair, row or None, notes), ...]} or a raw text."""
    pairs = [pair for task in tasks for pair in task]
    numbers = iter(range(len(pairs)))
    tasks = [[next(numbers) for _ in task] for task in tasks]
    sub = os.path.join(out, slurm.SUBMISSIONS, "%04d" % number)
    os.makedirs(os.path.join(sub, "rows"))
    with open(os.path.join(sub, "campaign.json"), "w") as f:
        json.dump({"cwd": os.getcwd(), "out": out, "bin_dir": "/nonexistent",
                   "timeout": 10, "memory_bytes": 0, "solvers": solver_names,
                   "instances": instances, "pairs": pairs, "tasks": tasks}, f)
    if job:
        with open(os.path.join(sub, "job_id"), "w") as f:
            f.write(job + "\n")
    for t, lines in rows.items():
        with open(os.path.join(sub, "rows", "%d.jsonl" % t), "w") as f:
            if isinstance(lines, str):
                f.write(lines)
                continue
            for pair, row, notes in lines:
                f.write(json.dumps({"pair": pair, "row": row, "notes": notes}) + "\n")
    return sub


def row(solver, instance, status, cost="", label=""):
    return {"solver": solver, "instance": instance, "status": status,
            "reported_cost": cost, "verified_cost": cost, "wall_s": "0.100",
            "cpu_s": "0.090", "peak_mib": "5.0", "label": label}


def read_results(out):
    with open(os.path.join(out, "results.csv"), newline="") as f:
        reader = csv.DictReader(f)
        assert reader.fieldnames == run.COLUMNS
        return list(reader)


class Collect(unittest.TestCase):
    def setUp(self):
        self.out = temporary_folder()
        instances = [["a.wcnf", "2"], ["b.wcnf", "UNSAT"], ["c.wcnf", ""]]
        opt = row("x", "a.wcnf", "OPT", "2", "2")
        # Job 7: six tasks of the pairs of three instances and two solvers,
        # one or two pairs a task.
        write_submission(self.out, 1, "7", instances, ["x", "y"],
                         [[[0, 0], [0, 1]], [[1, 0]], [[1, 1], [2, 0]], [[2, 1]], [], []],
                         {0: [([0, 0], opt, []),
                              ([0, 1], None, ["y a.wcnf: skipped (unweighted reading): why"])],
                          # the task ran out of memory after its first run; the
                          # line of its second was cut short
                          2: json.dumps({"pair": [1, 1], "row": row("y", "b.wcnf", "UNSAT",
                                                                    label="UNSAT"),
                                         "notes": []}) + '\n{"pair": [2, 0], "ro'})
        # Job 8, forgotten by Slurm: an ERROR row, not a lost one.
        write_submission(self.out, 2, "8", [["d.wcnf", ""]], ["x"], [[[0, 0]]], {})
        self.states = {"7": {0: "COMPLETED", 1: "RUNNING", 2: "OUT_OF_MEMORY",
                             3: "CANCELLED", 5: "PENDING"}}

    def collect(self, states=None):
        with mock.patch.object(slurm, "job_states", lambda jobs: states or self.states):
            return slurm.collect(self.out)

    def test_every_run_that_ended_has_a_row(self):
        got = self.collect()
        rows = {(r["solver"], r["instance"]): r for r in read_results(self.out)}
        self.assertEqual({k: r["status"] for k, r in rows.items()}, {
            ("x", "a.wcnf"): "OPT",
            ("y", "b.wcnf"): "UNSAT",
            ("x", "c.wcnf"): "MEMOUT",      # its task ran out of memory
            ("y", "c.wcnf"): "CANCELLED",   # its task was cancelled
            ("x", "d.wcnf"): "ERROR",       # its job is not known any more
        })
        self.assertEqual(rows[("x", "a.wcnf")], row("x", "a.wcnf", "OPT", "2", "2"))
        self.assertEqual(rows[("y", "c.wcnf")]["label"], "")
        self.assertEqual(rows[("y", "b.wcnf")]["label"], "UNSAT")
        self.assertEqual(got.in_flight, {("x", "b.wcnf")})
        self.assertEqual(got.skipped, {("y", "a.wcnf")})
        with open(os.path.join(self.out, "notes.txt")) as f:
            notes = f.read()
        self.assertIn("y a.wcnf: skipped (unweighted reading): why", notes)
        self.assertIn("x c.wcnf MEMOUT: task 7_2 ended OUT_OF_MEMORY", notes)
        self.assertIn("y c.wcnf CANCELLED: task 7_3 ended CANCELLED", notes)
        self.assertIn("x d.wcnf ERROR: task 8_0 is not known to Slurm", notes)
        # collecting again changes nothing, and notes are not repeated
        self.collect()
        self.assertEqual({(r["solver"], r["instance"]): r for r in read_results(self.out)},
                         rows)
        with open(os.path.join(self.out, "notes.txt")) as f:
            self.assertEqual(f.read(), notes)

    def test_task_gone_while_its_siblings_are_known_was_cancelled_pending(self):
        # Without accounting, scancel of a pending array task leaves no trace.
        states = dict(self.states)
        states["7"] = {k: v for k, v in states["7"].items() if k != 3}
        self.collect(states)
        rows = {(r["solver"], r["instance"]): r["status"] for r in read_results(self.out)}
        self.assertEqual(rows[("y", "c.wcnf")], "CANCELLED")

    def test_a_later_submission_replaces_a_row(self):
        self.collect()
        again = row("y", "c.wcnf", "OPT", "0")
        write_submission(self.out, 3, "9", [["c.wcnf", ""]], ["y"], [[[0, 0]]],
                         {0: [([0, 0], again, [])]})
        states = dict(self.states, **{"9": {0: "COMPLETED"}})
        self.collect(states)
        rows = read_results(self.out)
        self.assertEqual([(r["solver"], r["instance"]) for r in rows],
                         [("x", "a.wcnf"), ("y", "b.wcnf"), ("x", "c.wcnf"), ("y", "c.wcnf"),
                          ("x", "d.wcnf")], "rows keep their places")
        self.assertEqual(rows[3], again)


class Task(unittest.TestCase):
    def test_a_task_started_again_runs_only_what_it_had_not_finished(self):
        out = temporary_folder()
        fake = os.path.join(HERE, "fixtures", "fake_solver.py")
        known = {"fake": solvers.Solver("fake", sys.executable, lambda f: [fake, "opt", f],
                                        expected_exit=solvers.PELUN_EXIT)}
        earlier = row("fake", TWO, "OPT", "2", "2")
        earlier["wall_s"] = "9.999"
        # the first start finished TWO and was ended while writing CLASH's row
        sub = write_submission(out, 1, "5", [[TWO, "2"], [CLASH, "UNSAT"]], ["fake"],
                               [[[0, 0], [1, 0]]],
                               {0: json.dumps({"pair": [0, 0], "row": earlier, "notes": []})
                                + '\n{"pair": [1, 0], "row": {"sol'})
        with mock.patch.object(solvers, "definitions", lambda bin_dir: known), \
                mock.patch.dict(os.environ, {"SLURM_ARRAY_TASK_ID": "0"}), \
                contextlib.redirect_stderr(io.StringIO()):
            self.assertEqual(slurm.task(sub), 0)
        got = slurm.task_rows(sub, 0)
        self.assertEqual(got[(0, 0)], (earlier, []))
        self.assertEqual(got[(1, 0)][0]["status"], "UNSAT")
        self.assertEqual(got[(1, 0)][0]["label"], "UNSAT")
        self.assertTrue(os.path.isfile(os.path.join(out, "logs", "fake", run.log_name(CLASH)
                                                    + ".out")))


class Submit(unittest.TestCase):
    """What a submission asks sbatch for, with a stand-in for sbatch."""

    def setUp(self):
        self.out = temporary_folder()
        self.known = {n: solvers.Solver(n, sys.executable, lambda f: [f])
                      for n in ("x", "y")}
        self.sbatch = []

    def submit(self, *options, states=None):
        def command(args, check=True):
            if args[0] == "sbatch":
                self.sbatch.append(args)
                return 0, "%d;cluster\n" % (40 + len(self.sbatch)), ""
            raise AssertionError("unexpected command %s" % args)
        err = io.StringIO()
        with mock.patch.object(solvers, "definitions", lambda bin_dir: self.known), \
                mock.patch.object(slurm, "_command", command), \
                mock.patch.object(slurm, "max_array_size", lambda: 3), \
                mock.patch.object(slurm, "job_states", lambda jobs: states or {}), \
                contextlib.redirect_stderr(err):
            code = run.main(["--slurm", "--solvers", "x,y", "--timeout", "600",
                             "--memory", "2", "--out", self.out] + list(options)
                            + [SUITE, TINY])
        self.assertEqual(code, 0, err.getvalue())
        return err.getvalue()

    def test_a_submission_sbatch_refused_leaves_nothing_behind(self):
        def command(args, check=True):
            raise slurm.SlurmError("sbatch failed (1): invalid partition")
        err = io.StringIO()
        with mock.patch.object(solvers, "definitions", lambda bin_dir: self.known), \
                mock.patch.object(slurm, "_command", command), \
                mock.patch.object(slurm, "max_array_size", lambda: 3), \
                mock.patch.object(slurm, "job_states", lambda jobs: {}), \
                contextlib.redirect_stderr(err):
            code = run.main(["--slurm", "--solvers", "x", "--out", self.out, TINY])
        self.assertEqual(code, 1)
        self.assertIn("invalid partition", err.getvalue())
        self.assertEqual(os.listdir(os.path.join(self.out, slurm.SUBMISSIONS)), [])
        # and the next submission asks for every run again
        self.submit()
        self.assertEqual(len(self.pairs(1)), 6)

    def campaign(self, number):
        with open(os.path.join(self.out, slurm.SUBMISSIONS, "%04d" % number,
                               "campaign.json")) as f:
            return json.load(f)

    def pairs(self, number):
        c = self.campaign(number)
        return [(c["solvers"][s], c["instances"][i][0]) for i, s in c["pairs"]]

    def test_array_of_every_run_then_only_the_missing_ones(self):
        self.submit("--partition", "short", "--account", "group", "--array-limit", "2",
                    "--sbatch=--qos=long")
        command = self.sbatch[0]
        c = self.campaign(1)
        # six runs; the largest array here has three tasks: two runs a task
        self.assertEqual([len(t) for t in c["tasks"]], [2, 2, 2])
        self.assertIn("--array=0-2%2", command)
        self.assertIn("--partition=short", command)
        self.assertIn("--account=group", command)
        self.assertIn("--qos=long", command)
        self.assertIn("--mem=%dM" % (2048 + slurm.HARNESS_MIB), command)
        self.assertEqual(self.pairs(1), [(s, i) for i in (TWO, CLASH, TINY) for s in "xy"])
        self.assertEqual(c["instances"], [[TWO, "2"], [CLASH, "UNSAT"], [TINY, ""]])
        with open(command[-1]) as f:
            script = f.read()
        self.assertIn("--cpus-per-task=1", script)
        self.assertIn("--slurm-task", script)

        # Nothing has ended yet: all queued, nothing to submit.
        queued = {"41": {0: "RUNNING", 1: "PENDING", 2: "PENDING"}}
        err = self.submit(states=queued)
        self.assertIn("nothing to submit", err)
        self.assertEqual(len(self.sbatch), 1)

        # Task 0 gave its rows (x on TWO skipped), task 1 was cancelled, task 2
        # is still running: the cancelled runs are only submitted again on
        # request.
        sub = os.path.join(self.out, slurm.SUBMISSIONS, "0001")
        with open(os.path.join(sub, "rows", "0.jsonl"), "w") as f:
            f.write(json.dumps({"pair": [0, 0], "row": None, "notes": []}) + "\n")
            f.write(json.dumps({"pair": [0, 1], "row": row("y", TWO, "OPT", "2", "2"),
                                "notes": []}) + "\n")
        ended = {"41": {0: "COMPLETED", 1: "CANCELLED", 2: "RUNNING"}}
        self.assertIn("nothing to submit", self.submit(states=ended))
        self.assertEqual(len(self.sbatch), 1)
        self.submit("--rerun", "cancelled", states=ended)
        self.assertEqual(len(self.sbatch), 2)
        self.assertEqual(self.pairs(2), [("x", CLASH), ("y", CLASH)])


if __name__ == "__main__":
    unittest.main()
