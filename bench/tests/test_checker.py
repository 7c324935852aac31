"""The checker against a table of solver outputs on a tiny instance.

Expected costs come from tests/oracle.py, which reads the file on its own and
brute-forces the optimum; the table states only which status each output
must get."""

import gzip
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))

import checker  # noqa: E402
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
        cls.inst = checker.parse_wcnf(TINY)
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
        return ([list(c) for h, c in inst.clauses if h], [list(c) for h, c in inst.clauses if not h])

    def test_both_formats_give_the_oracle_clauses(self):
        for path in (TINY, TINY_H):
            with self.subTest(os.path.basename(path)):
                _, hard, soft = oracle.read(path)
                self.assertEqual(self.clauses(checker.parse_wcnf(path)), (hard, soft))

    def test_compressed_file(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "tiny.wcnf.gz")
            with open(TINY, "rb") as src, gzip.open(path, "wb") as dst:
                dst.write(src.read())
            self.assertEqual(self.clauses(checker.parse_wcnf(path)),
                             self.clauses(checker.parse_wcnf(TINY)))

    def test_plain_copy_keeps_the_problem(self):
        inst = checker.parse_wcnf(TINY)
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "copy.wcnf")
            checker.write_plain_wcnf(inst, path)
            with open(path) as f:
                lines = f.read().splitlines()
            self.assertFalse([l for l in lines if l.startswith("c")])
            top = int(lines[0].split()[4])
            self.assertGreater(top, inst.soft_count)
            weights = {int(l.split()[0]) for l in lines[1:]}
            self.assertEqual(weights, {1, top})
            self.assertEqual(self.clauses(checker.parse_wcnf(path)), self.clauses(inst))

    def test_rejected_inputs(self):
        for name, text in [("p cnf header", "p cnf 2 1\n1 2 0\n"),
                           ("second header", "p wcnf 1 1 2\np wcnf 1 1 2\n"),
                           ("weighted header-less", "h 1 0\n3 -1 0\n"),
                           ("bad literal", "p wcnf 1 1 2\n2 1a 0\n")]:
            with self.subTest(name):
                with self.assertRaises(checker.InstanceError):
                    checker.parse_wcnf_text(text)

    def test_labels(self):
        for text, value in [("2", 2), ("0", 0), ("UNSAT", "UNSAT"), ("unsat", "UNSAT"),
                            ("unknown", None), ("", None), ("-3", None)]:
            with self.subTest(text):
                self.assertEqual(checker.parse_label(text), value)


if __name__ == "__main__":
    unittest.main()
