"""report.py on a hand-made results table whose figures are worked out here."""

import csv
import math
import os
import statistics
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

import report  # noqa: E402
import run  # noqa: E402

# solver, instance (family/name), status, wall seconds
ROWS = [
    ("pelun_seq1", "fam_a/i1.wcnf", "OPT", 1.0),
    ("pelun_seq1", "fam_a/i2.wcnf", "UNSAT", 4.0),
    ("pelun_seq1", "fam_b/i3.wcnf", "TIMEOUT", 10.4),
    ("pelun_seq1", "fam_b/i4.wcnf", "OPT", 2.0),
    ("peer", "fam_a/i1.wcnf", "OPT", 2.0),
    ("peer", "fam_a/i2.wcnf", "UNSAT", 1.0),
    ("peer", "fam_b/i3.wcnf", "OPT", 3.0),
    ("peer", "fam_b/i4.wcnf", "WRONG", 0.5),
]


def table_row(text, solver):
    for line in text.splitlines():
        if line.startswith("| %s |" % solver):
            return [c.strip() for c in line.strip("|").split("|")]
    raise AssertionError("no row for %s" % solver)


class Report(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="bench-report-")
        self.root = os.path.join(self.tmp, "instances")
        self.csv = os.path.join(self.tmp, "results.csv")
        with open(self.csv, "w", newline="") as f:
            w = csv.DictWriter(f, fieldnames=run.COLUMNS)
            w.writeheader()
            for solver, inst, status, wall in ROWS:
                w.writerow({"solver": solver, "instance": os.path.join(self.root, inst),
                            "status": status, "reported_cost": "", "verified_cost": "",
                            "wall_s": "%.3f" % wall, "cpu_s": "%.3f" % wall, "peak_mib": "5.0"})

    def build(self, **kwargs):
        out = os.path.join(self.tmp, "out")
        report.build([self.csv], out, **kwargs)
        with open(os.path.join(out, "report.md")) as f:
            return out, f.read()

    def test_solver_table(self):
        _, text = self.build()
        timeout = 10.0      # largest TIMEOUT wall, rounded down
        cells = {s: table_row(text, s) for s in ("pelun_seq1", "peer")}
        par2 = {"pelun_seq1": (1.0 + 4.0 + 2 * timeout + 2.0) / 4,
                "peer": (2.0 + 1.0 + 3.0 + 2 * timeout) / 4}
        # columns: solver runs solved OPT UNSAT SAT TIMEOUT MEMOUT ERROR wrong PAR-2 median ratio
        self.assertEqual(cells["pelun_seq1"][1:3], ["4", "3"])
        self.assertEqual(cells["peer"][1:3], ["4", "3"])
        self.assertEqual(cells["peer"][9], "1")
        for s in par2:
            self.assertEqual(cells[s][10], "%.2f" % par2[s])
        # commonly solved: i1 and i2
        self.assertIn("median s (2 common)", text)
        self.assertEqual(cells["pelun_seq1"][11], "%.2f" % statistics.median([1.0, 4.0]))
        self.assertEqual(cells["peer"][11], "%.2f" % statistics.median([2.0, 1.0]))
        ratio = math.exp((math.log(2.0 / 1.0) + math.log(1.0 / 4.0)) / 2)
        self.assertEqual(cells["peer"][12], "%.2f (2)" % ratio)

    def test_timeout_option_and_families(self):
        _, text = self.build(timeout=100.0)
        self.assertIn("| peer | 4 | 3 |", text)
        self.assertIn("%.2f" % ((2.0 + 1.0 + 3.0 + 200.0) / 4), table_row(text, "peer"))
        families = text.split("## Families")[1]
        self.assertIn("| fam_a | 2 | 2 / 2.50 | 2 / 1.50 |", families)
        self.assertIn("| fam_b | 2 | 1 / 101.00 | 1 / 101.50 |", families)

    def test_wrong_answers_are_listed(self):
        _, text = self.build()
        wrong = text.split("## Wrong answers")[1].split("##")[0]
        self.assertIn("i4.wcnf", wrong)
        self.assertNotIn("i3.wcnf", wrong)
        # Instances are named below the suite folder, not by this machine's paths.
        self.assertNotIn(self.root, text)

    def test_plot_or_note(self):
        out, text = self.build()
        try:
            import matplotlib  # noqa: F401
        except ImportError:
            self.assertIn("plot skipped", text)
            return
        with open(os.path.join(out, "cactus.png"), "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        self.assertIn("cactus.png", text)


if __name__ == "__main__":
    unittest.main()
