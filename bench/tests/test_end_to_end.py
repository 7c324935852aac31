"""One quick run of bench/run.py with pelun_seq1 on the two bundled
instances. The binary's folder comes from PELUN_BIN_DIR (CTest sets it),
else build/ of the repository; without a binary the test is skipped."""

import csv
import os
import subprocess
import sys
import atexit
import shutil
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import oracle  # noqa: E402


def temporary_folder(prefix="bench-"):
    """A fresh folder, removed when the test run ends."""
    folder = tempfile.mkdtemp(prefix=prefix)
    atexit.register(shutil.rmtree, folder, True)
    return folder

BENCH = os.path.dirname(HERE)
REPO = os.path.dirname(BENCH)
SUITE = os.path.join(HERE, "fixtures", "suite")
BIN_DIR = os.environ.get("PELUN_BIN_DIR") or os.path.join(REPO, "build")
BINARY = os.path.join(BIN_DIR, "pelun_seq1")


@unittest.skipUnless(os.access(BINARY, os.X_OK), "no pelun_seq1 in %s" % BIN_DIR)
class EndToEnd(unittest.TestCase):
    def test_pelun_seq1_on_the_bundled_suite(self):
        out = temporary_folder(prefix="bench-e2e-")
        proc = subprocess.run(
            [sys.executable, os.path.join(BENCH, "run.py"), "--solvers", "pelun_seq1",
             "--bin-dir", BIN_DIR, "--timeout", "120",
             # no address-space limit: a sanitizer build reserves terabytes
             "--memory", "0", "--out", out, SUITE],
            capture_output=True, text=True)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        with open(os.path.join(out, "results.csv"), newline="") as f:
            rows = list(csv.DictReader(f))
        got = {os.path.relpath(r["instance"], SUITE): r for r in rows}
        self.assertEqual(sorted(got), ["opt/two_of_three.wcnf", "unsat/clash.wcnf"])
        for rel, row in got.items():
            with self.subTest(rel):
                best = oracle.optimum(oracle.read(os.path.join(SUITE, rel)))[0]
                if best is None:
                    self.assertEqual(row["status"], "UNSAT", row)
                else:
                    self.assertEqual(row["status"], "OPT", row)
                    self.assertEqual(row["verified_cost"], str(best))
                    self.assertEqual(row["reported_cost"], str(best))


if __name__ == "__main__":
    unittest.main()
