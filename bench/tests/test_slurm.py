"""run.py --slurm on a real Slurm of this one machine (bench/slurm_local.py:
Debian's slurm-wlm and munge, started as root), against the local run of the
same campaign: the same rows, verdicts and order; a second submission submits
nothing; a task cancelled while its solver runs gives a CANCELLED row.

Needs root, the Slurm and munge packages, and pelun and pelun_seq1 in
PELUN_BIN_DIR (CTest sets it) or build/. Without root or packages the test
is skipped with the reason, and run as a script it then exits with 77, which
CTest reports as skipped. With both, a Slurm that does not start is a failure.
"""

import atexit
import csv
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
BENCH = os.path.dirname(HERE)
REPO = os.path.dirname(BENCH)
sys.path.insert(0, BENCH)

import slurm_local  # noqa: E402

sys.path.insert(0, HERE)
from processes import processes_naming  # noqa: E402

BIN_DIR = os.path.abspath(os.environ.get("PELUN_BIN_DIR") or os.path.join(REPO, "build"))
SUITE = os.path.join(HERE, "fixtures", "suite")
INSTANCES = [SUITE, os.path.join(HERE, "fixtures", "tiny.wcnf"),
             os.path.join(HERE, "fixtures", "tiny_h.wcnf"),
             os.path.join(REPO, "examples", "small.wcnf"),
             os.path.join(REPO, "examples", "weighted.wcnf")]
# Generous limits: the runs take milliseconds, but a sanitizer build is slow
# and may share the machine with the rest of the suite.
CAMPAIGN = ["--solvers", "pelun,pelun_seq1", "--timeout", "120",
            # no address-space limit: a sanitizer build reserves terabytes
            "--memory", "0"]
WAIT_LIMIT_S = 120.0


def missing():
    """Why this test cannot run here, or None."""
    for name in ("pelun", "pelun_seq1"):
        if not os.access(os.path.join(BIN_DIR, name), os.X_OK):
            return "no %s in %s" % (name, BIN_DIR)
    if os.geteuid() != 0:
        return "Slurm's slurmd runs jobs only as root, and this is uid %d" % os.geteuid()
    programs = slurm_local.missing_programs()
    if programs:
        return "Slurm or munge is not installed (%s missing; apt-get install " \
               "slurm-wlm munge)" % ", ".join(programs)
    return None


def temporary_folder(prefix):
    folder = tempfile.mkdtemp(prefix=prefix)
    atexit.register(shutil.rmtree, folder, True)
    return folder


def read_rows(out):
    with open(os.path.join(out, "results.csv"), newline="") as f:
        return list(csv.DictReader(f))


@unittest.skipIf(missing(), "Slurm test skipped: %s" % missing())
class SlurmCampaign(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = temporary_folder("bench-slurm-")
        cluster = os.path.join(cls.folder, "cluster")
        cls.env = dict(os.environ)
        cls.env["PYTHONDONTWRITEBYTECODE"] = "1"
        # two CPUs whatever the machine has, so that tasks run side by side
        cls.env["SLURM_CONF"] = slurm_local.start(cluster, cpus=2, memory_mib=2048)
        cls.addClassCleanup(slurm_local.stop, cluster)

    def run_py(self, *args, check=True):
        proc = subprocess.run([sys.executable, os.path.join(BENCH, "run.py")] + list(args),
                              capture_output=True, text=True, env=self.env, cwd=self.folder,
                              timeout=600)
        if check:
            self.assertEqual(proc.returncode, 0, proc.stderr)
        return proc

    def slurm(self, *args):
        return subprocess.run(list(args), capture_output=True, text=True, env=self.env,
                              check=True).stdout

    def all_jobs(self):
        return sorted(self.slurm("squeue", "-h", "-r", "--states=all", "-o", "%i").split())

    def test_campaign_equals_the_local_run_and_resumes(self):
        local = os.path.join(self.folder, "local")
        self.run_py(*CAMPAIGN, "--jobs", "2", "--bin-dir", BIN_DIR, "--out", local,
                    *INSTANCES)
        cluster = os.path.join(self.folder, "cluster-run")
        # two runs a task: some tasks hold runs of two solvers or instances
        self.run_py("--slurm", "--wait", "--chunk", "2", *CAMPAIGN, "--bin-dir", BIN_DIR,
                    "--out", cluster, *INSTANCES)
        expected, got = read_rows(local), read_rows(cluster)
        verdict = ("solver", "instance", "status", "reported_cost", "verified_cost", "label")
        self.assertEqual([[r[c] for c in verdict] for r in got],
                         [[r[c] for c in verdict] for r in expected])
        self.assertGreaterEqual(len(got), 8)
        self.assertIn("UNSAT", {r["status"] for r in got})
        # Times are measured (a run on a tiny file may round to 0.000 s).
        for r in got:
            self.assertGreaterEqual(float(r["wall_s"]), 0, r)
            self.assertGreater(float(r["peak_mib"]), 0, r)
        self.assertGreater(sum(float(r["wall_s"]) for r in got), 0)
        # The skipped runs (weighted files for pelun_seq1) are noted alike.
        with open(os.path.join(local, "notes.txt")) as f:
            local_notes = {line for line in f if "skipped" in line}
        with open(os.path.join(cluster, "notes.txt")) as f:
            cluster_notes = {line for line in f if "skipped" in line}
        self.assertTrue(local_notes)
        self.assertEqual(cluster_notes, local_notes)
        # report.py reads it as it reads a local run's
        proc = subprocess.run([sys.executable, os.path.join(BENCH, "report.py"),
                               os.path.join(cluster, "results.csv"),
                               "--out", os.path.join(self.folder, "report")],
                              capture_output=True, text=True, env=self.env)
        self.assertEqual(proc.returncode, 0, proc.stderr)

        # The same campaign again submits nothing.
        jobs = self.all_jobs()
        proc = self.run_py("--slurm", *CAMPAIGN, "--bin-dir", BIN_DIR, "--out", cluster,
                           *INSTANCES)
        self.assertIn("nothing to submit", proc.stderr)
        self.assertEqual(self.all_jobs(), jobs)
        self.assertEqual(read_rows(cluster), got)

        # Asked to, it runs the UNSAT runs again, and only them.
        proc = self.run_py("--slurm", "--wait", "--rerun", "UNSAT", "--chunk", "1", *CAMPAIGN,
                           "--bin-dir", BIN_DIR, "--out", cluster, *INSTANCES)
        new = [j for j in self.all_jobs() if j not in jobs]
        self.assertEqual(len(new), sum(r["status"] == "UNSAT" for r in got), new)
        again = read_rows(cluster)
        self.assertEqual([[r[c] for c in verdict] for r in again],
                         [[r[c] for c in verdict] for r in expected])

    def test_a_cancelled_task_has_a_cancelled_row(self):
        # "pelun" here never answers; pelun_seq1 is the real one.
        bin_dir = os.path.join(self.folder, "sleeper-bin")
        os.makedirs(bin_dir)
        with open(os.path.join(bin_dir, "pelun"), "w") as f:
            # one process, whose command line names bin_dir
            f.write("#!%s\nimport time\ntime.sleep(1000)\n" % sys.executable)
        os.chmod(os.path.join(bin_dir, "pelun"), 0o755)
        os.symlink(os.path.join(BIN_DIR, "pelun_seq1"), os.path.join(bin_dir, "pelun_seq1"))
        out = os.path.join(self.folder, "cancelled")
        instance = os.path.join(SUITE, "opt", "two_of_three.wcnf")
        self.run_py("--slurm", "--chunk", "1", "--solvers", "pelun,pelun_seq1",
                    "--timeout", "900", "--memory", "0", "--bin-dir", bin_dir,
                    "--out", out, instance)
        with open(os.path.join(out, "slurm", "0001", "job_id")) as f:
            job = f.read().strip()
        # Task 0 runs the sleeper: wait until the sleeper runs (not only the
        # launcher whose command line names it), then cancel it.
        sleeper = (sys.executable + "\0" + os.path.join(bin_dir, "pelun") + "\0").encode()
        deadline = time.monotonic() + WAIT_LIMIT_S
        while not [c for c in self.sleepers(bin_dir).values() if c.startswith(sleeper)]:
            self.assertLess(time.monotonic(), deadline, "task %s_0 did not start" % job)
            time.sleep(0.2)
        self.slurm("scancel", "%s_0" % job)
        self.run_py("--collect", "--wait", "--out", out)
        rows = {r["solver"]: r for r in read_rows(out)}
        self.assertEqual(rows["pelun"]["status"], "CANCELLED", rows)
        self.assertEqual(rows["pelun"]["label"], "2")
        self.assertEqual(rows["pelun_seq1"]["status"], "OPT", rows)
        with open(os.path.join(out, "notes.txt")) as f:
            self.assertIn("task %s_0 ended CANCELLED" % job, f.read())
        # Slurm ended the task's processes, the solver's with them.
        deadline = time.monotonic() + WAIT_LIMIT_S
        while self.sleepers(bin_dir):
            self.assertLess(time.monotonic(), deadline,
                            "the solver outlived its task: %s" % self.sleepers(bin_dir))
            time.sleep(0.2)

    @staticmethod
    def sleepers(bin_dir):
        """{pid: command line} of the processes whose command line names
        bin_dir: the stand-in solver and its launcher."""
        return processes_naming(bin_dir)

if __name__ == "__main__":
    result = unittest.main(exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(77 if result.skipped and not result.testsRun - len(result.skipped) else 0)
