"""The checker against a table of solver outputs on a tiny instance, and its
two readings of WCNF files against a table of files.

Expected costs of the output table come from tests/oracle.py, which reads the
file on its own (as the fixed programs read it) and brute-forces the optimum;
the table states only which status each output must get. The reading table
states every clause's meaning by hand. The files of gen_weighted_scale.py are
checked here too, through the checker's reading of them."""

import gzip
import io
import os
import random
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))

import checker  # noqa: E402
import gen_weighted_scale  # noqa: E402
import oracle  # noqa: E402

TINY = os.path.join(HERE, "fixtures", "tiny.wcnf")
TINY_H = os.path.join(HERE, "fixtures", "tiny_h.wcnf")
PELUN_EXIT = {"OPT": 10, "UNSAT": 20}

# Models of tiny.wcnf as DIMACS literals.
OPTIMAL = "1 -2 -3 -4 -5"          # cost 2
COST4 = "1 -2 3 -4"                # cost 4, x5 left without a value
BREAKS_AT_MOST_ONE = "1 2 3 4"     # violates hard -1 -2
BREAKS_WEIGHT_2 = "1 -2 -3 4"      # violates the weight-2 clause 3 -4
NO_X2 = "1 -3 -4"                  # x2 has no value: hard -1 -2 fails
NO_X3 = "1 -2 -4"                  # x3 has no value: softs -3 and -3 4 fail

# name, stdout, keyword arguments of classify, expected status,
# expected reported cost, model whose oracle cost is the expected verified cost
CASES = [
    ("pelun style optimum",
     "c banner\no 4\no 2\no 2\ns OPTIMUM FOUND\nv %s \n" % OPTIMAL,
     dict(exit_status=10, expected_exit=PELUN_EXIT, label=2), "OPT", 2, OPTIMAL),
    ("several v lines ending in 0",
     "o 2\ns OPTIMUM FOUND\nv 1 -2\nv -3 -4 -5 0\n", {}, "OPT", 2, OPTIMAL),
    ("model before its o line",
     "v 1 -2 -3 -4 -5 0\no 2\ns OPTIMUM FOUND\n", {}, "OPT", 2, OPTIMAL),
    ("0/1 string model", "o 2\ns OPTIMUM FOUND\nv 10000\n", {}, "OPT", 2, OPTIMAL),
    ("a 0 ends one model, the next v line starts another",
     "v 1 -2 3 -4 0\nv 1 -2 -3 -4 -5 0\no 2\ns OPTIMUM FOUND\n", {}, "OPT", 2, OPTIMAL),
    ("last of several models counts",
     "v 1 -2 3 -4 0\no 4\nv 1 -2 -3 -4 0\no 2\ns OPTIMUM FOUND\n", {}, "OPT", 2, OPTIMAL),
    ("claimed cost below the model's",
     "o 1\ns OPTIMUM FOUND\nv %s\n" % OPTIMAL, {}, "WRONG", 1, OPTIMAL),
    ("claimed cost above the model's",
     "o 3\ns OPTIMUM FOUND\nv %s\n" % OPTIMAL, {}, "WRONG", 3, OPTIMAL),
    ("consistent but not optimal, label known",
     "o 4\ns OPTIMUM FOUND\nv %s\n" % COST4, dict(label=2), "WRONG", 4, COST4),
    ("consistent but not optimal, no label",
     "o 4\ns OPTIMUM FOUND\nv %s\n" % COST4, {}, "OPT", 4, COST4),
    ("violated hard clause",
     "o 2\ns OPTIMUM FOUND\nv %s\n" % BREAKS_AT_MOST_ONE, {}, "WRONG", 2, None),
    ("weight 2 clause is hard",
     "o 1\ns OPTIMUM FOUND\nv %s\n" % BREAKS_WEIGHT_2, {}, "WRONG", 1, None),
    ("missing variable satisfies no hard literal",
     "o 2\ns OPTIMUM FOUND\nv %s\n" % NO_X2, {}, "WRONG", 2, None),
    ("missing variable satisfies no soft literal",
     "o 2\ns OPTIMUM FOUND\nv %s\n" % NO_X3, {}, "WRONG", 2, NO_X3),
    ("variable given both values",
     "o 2\ns OPTIMUM FOUND\nv -1 1 -2 -3 -4 -5\n", {}, "WRONG", 2, None),
    ("missing verdict", "o 2\nv %s\n" % OPTIMAL, dict(exit_status=0), "ERROR", 2, OPTIMAL),
    ("increasing o lines",
     "o 2\no 3\no 2\ns OPTIMUM FOUND\nv %s\n" % OPTIMAL, {}, "WRONG", 2, OPTIMAL),
    ("repeated o line before the last",
     "o 4\no 4\no 2\ns OPTIMUM FOUND\nv %s\n" % OPTIMAL, {}, "WRONG", 2, OPTIMAL),
    ("garbage", "Segmentation fault\n\x01\x02 }{ 42\n", dict(signal_number=11), "ERROR", None, None),
    ("empty output", "", dict(exit_status=0), "ERROR", None, None),
    ("garbage in the model",
     "o 2\ns OPTIMUM FOUND\nv 1 -2 x -3 -4\n", {}, "WRONG", 2, OPTIMAL),
    ("garbage o line", "o two\ns OPTIMUM FOUND\nv %s\n" % OPTIMAL, {}, "WRONG", None, OPTIMAL),
    ("unknown verdict word", "o 2\ns DONE\nv %s\n" % OPTIMAL, {}, "WRONG", 2, OPTIMAL),
    ("conflicting verdicts",
     "s UNSATISFIABLE\no 2\ns OPTIMUM FOUND\nv %s\n" % OPTIMAL, {}, "WRONG", 2, OPTIMAL),
    ("optimum without a model", "o 2\ns OPTIMUM FOUND\n", {}, "WRONG", 2, None),
    ("optimum without an o line", "s OPTIMUM FOUND\nv %s\n" % OPTIMAL, {}, "WRONG", None, OPTIMAL),
    ("UNSAT claim on a satisfiable instance",
     "s UNSATISFIABLE\n", dict(label=2), "WRONG", None, None),
    ("UNSAT claim, nothing known", "s UNSATISFIABLE\n",
     dict(exit_status=20, expected_exit=PELUN_EXIT), "UNSAT", None, None),
    ("UNSAT claim after o lines", "o 3\ns UNSATISFIABLE\n", {}, "WRONG", 3, None),
    ("UNSAT claim with a model of the hard clauses",
     "s UNSATISFIABLE\nv %s\n" % OPTIMAL, {}, "WRONG", None, OPTIMAL),
    ("optimum on an instance labelled UNSAT",
     "o 2\ns OPTIMUM FOUND\nv %s\n" % OPTIMAL, dict(label="UNSAT"), "WRONG", 2, OPTIMAL),
    ("exit status 0 after an optimum",
     "o 2\ns OPTIMUM FOUND\nv %s\n" % OPTIMAL,
     dict(exit_status=0, expected_exit=PELUN_EXIT), "WRONG", 2, OPTIMAL),
    ("exit status 10 after UNSAT", "s UNSATISFIABLE\n",
     dict(exit_status=10, expected_exit=PELUN_EXIT), "WRONG", None, None),
    ("timeout with a model",
     "o 4\nv %s 0\n" % COST4, dict(timed_out=True, label=2), "TIMEOUT", 4, COST4),
    ("timeout with bounds only", "o 5\no 4\n", dict(timed_out=True), "TIMEOUT", 4, None),
    ("timeout with a broken model",
     "o 2\nv %s 0\n" % BREAKS_AT_MOST_ONE, dict(timed_out=True), "WRONG", 2, None),
    ("timeout with a bound below the optimum",
     "o 1\n", dict(timed_out=True, label=2), "WRONG", 1, None),
    ("model better than the known optimum",
     "s SATISFIABLE\nv %s\n" % OPTIMAL, dict(label=3), "WRONG", None, OPTIMAL),
    ("satisfiable with a model", "o 4\ns SATISFIABLE\nv %s\n" % COST4, {}, "SAT", 4, COST4),
    ("bound above the printed model is tolerated without a claim",
     "o 5\ns SATISFIABLE\nv %s\n" % COST4, {}, "SAT", 5, COST4),
    ("unknown verdict with a model", "s UNKNOWN\nv %s\n" % COST4, {}, "SAT", None, COST4),
    ("unknown verdict alone", "s UNKNOWN\n", dict(exit_status=0), "ERROR", None, None),
    ("satisfiable without a model", "s SATISFIABLE\n", {}, "WRONG", None, None),
    ("out of memory", "o 5\n",
     dict(signal_number=6, stderr="terminate called after throwing an instance of "
                                  "'std::bad_alloc'\n"), "MEMOUT", 5, None),
    ("killed by a signal", "o 5\n", dict(signal_number=9), "ERROR", 5, None),
]


def literals(model):
    text = model.strip()
    if set(text) <= {"0", "1"}:
        return [v if b == "1" else -v for v, b in enumerate(text, 1)]
    return [int(t) for t in text.split()]


class CheckerTable(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The oracle reads tiny.wcnf as the fixed programs do: its weight-2
        # clause is hard.
        cls.inst = checker.parse_wcnf(TINY, checker.UNWEIGHTED)
        cls.problem = oracle.read(TINY)

    def test_oracle_agrees_on_the_fixture(self):
        self.assertEqual(oracle.optimum(self.problem)[0], 2)
        self.assertEqual(oracle.cost(self.problem, literals(OPTIMAL)), 2)
        self.assertEqual(oracle.cost(self.problem, literals(COST4)), 4)
        self.assertEqual(oracle.cost(self.problem, literals(NO_X3)), 4)

    def test_table(self):
        for name, stdout, kwargs, status, reported, model in CASES:
            with self.subTest(name):
                result = checker.classify(self.inst, stdout, **kwargs)
                self.assertEqual(result.status, status, result.reasons)
                self.assertEqual(result.reported_cost, reported)
                expected = None if model is None else oracle.cost(self.problem, literals(model))
                self.assertEqual(result.verified_cost, expected)
                if status in ("WRONG", "ERROR", "MEMOUT", "TIMEOUT"):
                    self.assertTrue(result.reasons, "a %s result says why" % status)

    def test_cost_zero_model_is_optimal(self):
        inst = checker.parse_wcnf_text("p wcnf 2 2 3\n3 1 0\n1 2 0\n")
        self.assertEqual(checker.classify(inst, "s SATISFIABLE\nv 1 2 0\n").status, "OPT")
        self.assertEqual(checker.classify(inst, "s SATISFIABLE\nv 1 -2 0\n").status, "SAT")

    def test_empty_hard_clause_makes_every_model_wrong(self):
        inst = checker.parse_wcnf_text("p wcnf 1 2 2\n2 0\n1 1 0\n")
        self.assertEqual(checker.classify(inst, "o 0\ns OPTIMUM FOUND\nv 1\n").status, "WRONG")
        self.assertEqual(checker.classify(inst, "s UNSATISFIABLE\n").status, "UNSAT")

    def test_tautology_needs_no_value(self):
        # x1 occurs only in tautologies, so a model may leave it out.
        inst = checker.parse_wcnf_text("p wcnf 2 3 9\n1 1 -1 0\n9 -1 1 2 0\n1 2 0\n")
        self.assertEqual(checker.classify(inst, "o 0\ns OPTIMUM FOUND\nv 2 \n").status, "OPT")
        self.assertEqual(checker.classify(inst, "o 0\ns OPTIMUM FOUND\nv \n").status, "WRONG")

    def test_empty_soft_clause_always_costs_one(self):
        inst = checker.parse_wcnf_text("p wcnf 0 1 2\n1 0\n")
        self.assertEqual(checker.classify(inst, "o 1\ns OPTIMUM FOUND\nv \n", label=1).status, "OPT")
        self.assertEqual(checker.classify(inst, "o 0\ns OPTIMUM FOUND\nv \n").status, "WRONG")


class Reading(unittest.TestCase):
    def clauses(self, inst):
        return ([list(c) for w, c in inst.clauses if w is None],
                [list(c) for w, c in inst.clauses if w is not None])

    def test_both_formats_give_the_oracle_clauses(self):
        for path in (TINY, TINY_H):
            with self.subTest(os.path.basename(path)):
                _, hard, soft = oracle.read(path)
                inst = checker.parse_wcnf(path, checker.UNWEIGHTED)
                self.assertEqual(self.clauses(inst), (hard, soft))
                self.assertEqual(inst.soft_weights, [1])

    def test_compressed_file(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "tiny.wcnf.gz")
            with open(TINY, "rb") as src, gzip.open(path, "wb") as dst:
                dst.write(src.read())
            for reading in checker.READINGS:
                self.assertEqual(checker.parse_wcnf(path, reading).clauses,
                                 checker.parse_wcnf(TINY, reading).clauses)

    def test_plain_copy_keeps_the_problem(self):
        # The peers read the copy with the weighted reading.
        for reading in checker.READINGS:
            with self.subTest(reading):
                inst = checker.parse_wcnf(TINY, reading)
                with tempfile.TemporaryDirectory() as tmp:
                    path = os.path.join(tmp, "copy.wcnf")
                    checker.write_plain_wcnf(inst, path)
                    with open(path) as f:
                        lines = f.read().splitlines()
                    self.assertFalse([l for l in lines if l.startswith("c")])
                    top = int(lines[0].split()[4])
                    self.assertGreater(top, inst.soft_weight_sum)
                    weights = {int(l.split()[0]) for l in lines[1:]}
                    self.assertEqual(weights, set(inst.soft_weights) | {top})
                    self.assertEqual(checker.parse_wcnf(path).clauses, inst.clauses)

    def test_rejected_inputs(self):
        for name, reading, text in [
                ("p cnf header", checker.UNWEIGHTED, "p cnf 2 1\n1 2 0\n"),
                ("second header", checker.WEIGHTED, "p wcnf 1 1 2\np wcnf 1 1 2\n"),
                ("weighted header-less", checker.UNWEIGHTED, "h 1 0\n3 -1 0\n1 1 0\n"),
                ("bad literal", checker.WEIGHTED, "p wcnf 1 1 2\n2 1a 0\n")]:
            with self.subTest(name):
                with self.assertRaises(checker.InstanceError):
                    checker.parse_wcnf_text(text, reading)

    def test_labels(self):
        for text, value in [("2", 2), ("0", 0), ("UNSAT", "UNSAT"), ("unsat", "UNSAT"),
                            ("unknown", None), ("", None), ("-3", None)]:
            with self.subTest(text):
                self.assertEqual(checker.parse_label(text), value)

W, U = checker.WEIGHTED, checker.UNWEIGHTED
H = None                            # the weight of a hard clause
BIG = 2**64 - 1                     # the largest weight
NEAR = 2**63 + 12345                # three of these add up past 2^64

# name, file text, {reading: [(weight or H, literals), ...] in file order, or
# None when that reading refuses the file}; a reading left out is expected to
# read the file as the other one does.
READINGS = [
    ("header-less, different weights", "h 1 2 0\n5 -1 0\n7 -2 0\n",
     {W: [(H, (1, 2)), (5, (-1,)), (7, (-2,))], U: None}),
    ("header-less, one weight", "h 1 2 0\n4 -1 0\n4 -2 0\n",
     {W: [(H, (1, 2)), (4, (-1,)), (4, (-2,))]}),
    ("no header, no h lines: every clause soft", "3 1 0\n1 -1 0\n",
     {W: [(3, (1,)), (1, (-1,))], U: None}),
    ("header with h lines: a weight equal to the top is hard",
     "p wcnf 2 4 10\nh 1 2 0\n10 -1 0\n3 -2 0\n12 2 0\n",
     {W: [(H, (1, 2)), (H, (-1,)), (3, (-2,)), (12, (2,))], U: None}),
    ("header with h lines and one soft weight", "p wcnf 2 3 10\nh 1 0\n10 -1 0\n3 -2 0\n",
     {W: [(H, (1,)), (H, (-1,)), (3, (-2,))]}),
    ("header with h lines, no top: every weight soft", "p wcnf 2 2\nh 1 0\n10 -1 0\n",
     {W: [(H, (1,)), (10, (-1,))]}),
    ("classic: at least the top is hard", "p wcnf 2 4 10\n10 1 2 0\n11 -1 0\n9 -2 0\n1 2 0\n",
     {W: [(H, (1, 2)), (H, (-1,)), (9, (-2,)), (1, (2,))],
      U: [(H, (1, 2)), (H, (-1,)), (H, (-2,)), (1, (2,))]}),
    ("classic without top: every clause soft", "p wcnf 2 2\n10 1 2 0\n1 -1 0\n",
     {W: [(10, (1, 2)), (1, (-1,))], U: [(H, (1, 2)), (1, (-1,))]}),
    ("classic with a top beyond every weight", "p wcnf 1 2 99999999999999999999\n%d 1 0\n3 -1 0\n" % BIG,
     {W: [(BIG, (1,)), (3, (-1,))], U: [(H, (1,)), (H, (-1,))]}),
    ("p cnf: every clause soft with weight 1", "p cnf 2 2\n1 2 0\n-1 0\n",
     {W: [(1, (1, 2)), (1, (-1,))], U: None}),
    ("weight 0 costs nothing (classic)", "p wcnf 2 3 5\n0 1 0\n5 1 2 0\n2 -2 0\n",
     {W: [(H, (1, 2)), (2, (-2,))], U: [(H, (1, 2)), (H, (-2,))]}),
    ("weight 0 costs nothing (header-less)", "h 1 0\n0 -1 0\n3 2 0\n",
     {W: [(H, (1,)), (3, (2,))]}),
    ("largest weight", "h 1 0\n%d -1 0\n" % BIG,
     {W: [(H, (1,)), (BIG, (-1,))], U: None}),       # one soft costs more than 2^63 - 1
    ("weights adding up past 2^64", "h 1 2 0\n%d -1 0\n%d -2 0\n%d -1 -2 0\n" % (NEAR, NEAR, NEAR),
     {W: [(H, (1, 2)), (NEAR, (-1,)), (NEAR, (-2,)), (NEAR, (-1, -2))], U: None}),
    ("clause over two lines, comments between", "c x\np wcnf 3 2 9\n9 1\nc inside\n 2 3 0\n%\n4 -1 0\n",
     {W: [(H, (1, 2, 3)), (4, (-1,))], U: [(H, (1, 2, 3)), (H, (-1,))]}),
    ("empty clauses", "h 0\n3 0\n", {W: [(H, ()), (3, ())]}),
    ("clause cut off by the end of the file", "h 1 0\n2 -1", {W: [(H, (1,))]}),
    ("weight 2^64", "h 1 0\n%d -1 0\n" % 2**64, {W: None, U: None}),
    ("negative weight", "p wcnf 1 1 5\n-3 1 0\n", {W: None, U: None}),
    ("fractional weight", "p wcnf 1 1 5\n1.5 1 0\n", {W: None, U: None}),
    ("weight in exponent form", "h 1 0\n1e3 -1 0\n", {W: None, U: None}),
    ("weight with a sign", "h 1 0\n+3 -1 0\n", {W: None, U: None}),
    ("h in a p cnf file", "p cnf 1 1\nh 1 0\n", {W: None, U: None}),
    ("unknown header", "p dimacs 1 1\n1 0\n", {W: None, U: None}),
    ("two clauses on a line", "h 1 0 2 0\n", {W: None, U: None}),
]


class Readings(unittest.TestCase):
    def test_table(self):
        for name, text, expected in READINGS:
            for reading in checker.READINGS:
                clauses = expected.get(reading, expected.get(W if reading == U else U))
                with self.subTest(name, reading=reading):
                    if clauses is None:
                        with self.assertRaises(checker.InstanceError):
                            checker.parse_wcnf_text(text, reading)
                        continue
                    inst = checker.parse_wcnf_text(text, reading)
                    self.assertEqual(inst.clauses, clauses)
                    self.assertEqual(inst.soft_weight_sum,
                                     sum(w for w, _ in clauses if w is not None))
                    # parse_readings gives each reading what parse_wcnf_text gives
                    both = checker.parse_readings(text)
                    self.assertEqual(both[reading].clauses, clauses)

    def test_dialect_and_variables(self):
        for text, header_less, nvars, max_var in [
                ("h 3 0\n1 -5 0\n", True, 5, 5),
                ("p wcnf 9 1 4\n4 3 0\n", False, 9, 3),
                ("p wcnf 9 2 4\nh 3 0\n4 2 0\n", True, 9, 3),
                ("p cnf 4 1\n2 0\n", False, 4, 2)]:
            with self.subTest(text):
                inst = checker.parse_wcnf_text(text)
                self.assertEqual((inst.header_less, inst.nvars, inst.max_var),
                                 (header_less, nvars, max_var))

    def test_plain_copy_of_weights_past_2_64(self):
        inst = checker.parse_wcnf_text("h 1 2 0\n%d -1 0\n%d -2 0\n%d -1 -2 0\n5 1 0\n"
                                       % (NEAR, NEAR, NEAR))
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "copy.wcnf")
            checker.write_plain_wcnf(inst, path)
            with open(path) as f:
                lines = f.read().splitlines()
        top = 3 * NEAR + 5 + 1
        self.assertGreater(top, 2**64)
        self.assertEqual(lines, ["p wcnf 2 5 %d" % top, "%d 1 2 0" % top, "%d -1 0" % NEAR,
                                 "%d -2 0" % NEAR, "%d -1 -2 0" % NEAR, "5 1 0"])


# x1 must be true (hard); soft: -1 (NEAR), -2 (NEAR), -1 -2 (NEAR), 2 (7).
HUGE = "h 1 0\n%d -1 0\n%d -2 0\n%d -1 -2 0\n7 2 0\n" % (NEAR, NEAR, NEAR)
HUGE_OPT = NEAR + 7                 # x1, -x2
HUGE_X2 = 3 * NEAR                  # x1, x2: past 2^64


class WeightedCosts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.inst = checker.parse_wcnf_text(HUGE)

    def test_costs_are_sums_of_weights(self):
        self.assertGreater(HUGE_X2, 2**64)
        for model, cost in [((1, -2), HUGE_OPT), ((1, 2), HUGE_X2), ((1,), HUGE_X2 + 7)]:
            with self.subTest(model):
                self.assertEqual(checker.evaluate(self.inst, model), (None, cost, None))
        self.assertEqual(checker.evaluate(self.inst, (-1, -2))[0], 1)

    def test_answers(self):
        # Off-by-one errors in the exact costs must show: a float would not see them.
        for name, stdout, label, status in [
                ("optimum", "o %d\no %d\ns OPTIMUM FOUND\nv 1 -2\n" % (HUGE_X2, HUGE_OPT),
                 HUGE_OPT, "OPT"),
                ("claim one above the model", "o %d\ns OPTIMUM FOUND\nv 1 -2\n" % (HUGE_OPT + 1),
                 None, "WRONG"),
                ("claim past 2^64 one below the model",
                 "o %d\ns OPTIMUM FOUND\nv 1 2\n" % (HUGE_X2 - 1), None, "WRONG"),
                ("model past 2^64, label lower", "o %d\ns OPTIMUM FOUND\nv 1 2\n" % HUGE_X2,
                 HUGE_OPT, "WRONG"),
                ("bound one below the label", "o %d\n" % (HUGE_OPT - 1), HUGE_OPT, "WRONG"),
                ("model past 2^64 without a claim", "o %d\ns SATISFIABLE\nv 1 2\n" % HUGE_X2,
                 HUGE_OPT, "SAT")]:
            with self.subTest(name):
                result = checker.classify(self.inst, stdout, label=label, exit_status=0)
                self.assertEqual(result.status, status, result.reasons)

    def test_fixed_programs_read_a_common_header_less_weight(self):
        # Costs are counts times the weight.
        inst = checker.parse_wcnf_text("h 1 2 0\n6 -1 0\n6 -2 0\n", checker.UNWEIGHTED)
        self.assertEqual(checker.classify(inst, "o 6\ns OPTIMUM FOUND\nv 1 -2\n").status, "OPT")
        self.assertEqual(checker.classify(inst, "o 1\ns OPTIMUM FOUND\nv 1 -2\n").status, "WRONG")


class BitModels(unittest.TestCase):
    def test_bit_strings(self):
        inst = checker.parse_wcnf_text("p wcnf 12 3 9\n9 1 12 0\n1 -1 0\n1 -12 0\n")
        for name, stdout, status, cost in [
                ("one line", "o 1\ns OPTIMUM FOUND\nv 100000000000\n", "OPT", 1),
                ("cut over two v lines", "o 1\ns OPTIMUM FOUND\nv 0000000\nv 00001\n", "OPT", 1),
                # x1, x3 true, x2 false, x12 without a value
                ("a literal above every variable is a bit string", "v 101\ns SATISFIABLE\n",
                 "SAT", 2),
                ("an o line ends a bit string", "v 000000000001\no 1\nv 100000000000\n"
                 "s OPTIMUM FOUND\n", "OPT", 1),
                ("literal model", "o 1\ns OPTIMUM FOUND\nv 12 -1\n", "OPT", 1)]:
            with self.subTest(name):
                result = checker.classify(inst, stdout)
                self.assertEqual((result.status, result.verified_cost), (status, cost),
                                 result.reasons)


class WeightedScaleFiles(unittest.TestCase):
    """bench/gen_weighted_scale.py's files as the checker reads them."""

    def generate(self, *arguments):
        out = io.StringIO()
        gen_weighted_scale.write(out, *arguments)
        return out.getvalue()

    def test_shapes_and_weights(self):
        n, m, s, seed = 60, 120, 50, 7
        for shape, scheme in [(a, b) for a in gen_weighted_scale.SHAPES
                              for b in gen_weighted_scale.WEIGHT_SCHEMES]:
            with self.subTest(shape=shape, weights=scheme):
                text = self.generate(n, m, s, shape, scheme, seed)
                self.assertEqual(text, self.generate(n, m, s, shape, scheme, seed))
                self.assertNotEqual(text, self.generate(n, m, s, shape, scheme, seed + 1))
                inst = checker.parse_wcnf_text(text)
                self.assertTrue(inst.header_less)
                self.assertEqual((inst.hard_count, inst.soft_count), (m, s))
                hard = [c for w, c in inst.clauses if w is None]
                soft = [(w, c) for w, c in inst.clauses if w is not None]
                self.assertEqual(inst.clauses[:m], [(None, c) for c in hard])
                # The planted assignment satisfies every hard clause.
                hidden = gen_weighted_scale.planted(random.Random(seed), n)
                model = [v if hidden[v] else -v for v in range(1, n + 1)]
                violated, _, _ = checker.evaluate(inst, model)
                self.assertIsNone(violated)
                for clause in hard:
                    self.assertEqual(len({abs(l) for l in clause}), 3)
                for _, clause in soft:
                    self.assertEqual(len({abs(l) for l in clause}), len(clause))
                    self.assertTrue(1 <= len(clause) <= (1 if shape == "units" else 3))
                if shape == "units":
                    self.assertEqual(len({abs(c[0]) for _, c in soft}), s)
                weights = inst.soft_weights
                if scheme == "few":
                    self.assertLessEqual(set(weights), set(gen_weighted_scale.FEW))
                    self.assertGreater(len(weights), 1)
                else:
                    self.assertTrue(1 <= weights[0] and weights[-1] <= gen_weighted_scale.UNIFORM_MAX)
                    self.assertGreater(len(weights), s // 2)


if __name__ == "__main__":
    unittest.main()
