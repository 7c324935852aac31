"""report.py on a hand-made results table whose figures are worked out here."""

import csv
import math
import os
import statistics
import sys
import atexit
import shutil
import tempfile
import unittest
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

import report  # noqa: E402
import run  # noqa: E402


def temporary_folder(prefix="bench-"):
    """A fresh folder, removed when the test run ends."""
    folder = tempfile.mkdtemp(prefix=prefix)
    atexit.register(shutil.rmtree, folder, True)
    return folder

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
        self.tmp = temporary_folder(prefix="bench-report-")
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


# The anytime score: solver, instance, status, verified cost, label.
BIG = 2**64 + 4
ANYTIME_ROWS = [
    # solved by every solver: not counted
    ("A", "i1.wcnf", "OPT", 3, "3"), ("B", "i1.wcnf", "OPT", 3, "3"), ("C", "i1.wcnf", "OPT", 3, "3"),
    # known optimum 10
    ("A", "i2.wcnf", "SAT", 10, "10"), ("B", "i2.wcnf", "TIMEOUT", 21, "10"),
    ("C", "i2.wcnf", "TIMEOUT", None, "10"),
    # no label: the best verified cost is the reference; a WRONG model is not
    ("A", "i3.wcnf", "TIMEOUT", BIG, ""), ("B", "i3.wcnf", "SAT", BIG + 1, ""),
    ("C", "i3.wcnf", "WRONG", BIG - 4, ""),
    # labelled UNSAT
    ("A", "i4.wcnf", "UNSAT", None, "UNSAT"), ("B", "i4.wcnf", "TIMEOUT", None, "UNSAT"),
    ("C", "i4.wcnf", "UNSAT", None, "UNSAT"),
    # no label, no model anywhere
    ("A", "i5.wcnf", "UNSAT", None, ""), ("B", "i5.wcnf", "ERROR", None, ""),
    ("C", "i5.wcnf", "TIMEOUT", None, ""),
]
ANYTIME = {"A": Fraction(4), "B": Fraction(11, 22) + Fraction(BIG + 1, BIG + 2), "C": Fraction(1)}


class Anytime(unittest.TestCase):
    def write(self, rows, with_label=True):
        self.tmp = temporary_folder(prefix="bench-anytime-")
        path = os.path.join(self.tmp, "results.csv")
        columns = run.COLUMNS if with_label else [c for c in run.COLUMNS if c != "label"]
        with open(path, "w", newline="") as f:
            w = csv.DictWriter(f, fieldnames=columns)
            w.writeheader()
            for solver, inst, status, cost, label in rows:
                row = {"solver": solver, "instance": os.path.join(self.tmp, inst),
                       "status": status, "reported_cost": "",
                       "verified_cost": "" if cost is None else str(cost),
                       "wall_s": "1.000", "cpu_s": "1.000", "peak_mib": "5.0"}
                if with_label:
                    row["label"] = label
                w.writerow(row)
        return path

    def test_scores_are_exact(self):
        rows, solvers, instances = report.load([self.write(ANYTIME_ROWS)])
        scores, counted = report.anytime(rows, solvers, instances, report.Labels(rows))
        self.assertEqual(counted, 4)
        self.assertEqual(scores, ANYTIME)

    def test_column(self):
        path = self.write(ANYTIME_ROWS)
        out = os.path.join(self.tmp, "out")
        report.build([path], out)
        with open(os.path.join(out, "report.md")) as f:
            text = f.read()
        self.assertIn("anytime (4)", text)
        for s, score in ANYTIME.items():
            self.assertEqual(table_row(text, s)[13], "%.2f" % float(score))

    def test_labels_of_older_results_come_from_labels_csv(self):
        # Results without the label column: i2's optimum comes from the
        # labels.csv beside the files. It is 4 there, below every model, so
        # that the scores show it was used (A's 10 as the reference would
        # give 1 and 1/2).
        path = self.write([r for r in ANYTIME_ROWS if r[1] == "i2.wcnf"], with_label=False)
        with open(os.path.join(self.tmp, "labels.csv"), "w") as f:
            f.write("instance,optimum\ni2.wcnf,4\n")
        rows, solvers, instances = report.load([path])
        scores, counted = report.anytime(rows, solvers, instances, report.Labels(rows))
        self.assertEqual((counted, scores),
                         (1, {"A": Fraction(5, 11), "B": Fraction(5, 22), "C": Fraction(0)}))


if __name__ == "__main__":
    unittest.main()


class UnsatAgainstModels(unittest.TestCase):
    def test_an_unsat_claim_beside_a_verified_model_is_wrong(self):
        rows = {
            ("a", "x.wcnf"): {"status": "UNSAT", "verified_cost": ""},
            ("b", "x.wcnf"): {"status": "TIMEOUT", "verified_cost": "12"},
            ("a", "y.wcnf"): {"status": "UNSAT", "verified_cost": ""},
            ("b", "y.wcnf"): {"status": "UNSAT", "verified_cost": ""},
        }
        self.assertEqual(report.contradict_unsat(rows), [("a", "x.wcnf")])
        self.assertEqual(rows[("a", "x.wcnf")]["status"], "WRONG")
        self.assertEqual(rows[("a", "y.wcnf")]["status"], "UNSAT")
        self.assertEqual(rows[("b", "x.wcnf")]["status"], "TIMEOUT")

