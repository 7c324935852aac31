"""Translation of the peers' own output formats, in the shapes toulbar2 1.1.1
and z3 4.8.12 print them, checked through the checker on tiny.wcnf."""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))

import checker  # noqa: E402
import oracle  # noqa: E402
import solvers  # noqa: E402

TINY = os.path.join(HERE, "fixtures", "tiny.wcnf")

TB_HEAD = """c /usr/bin/toulbar2  version : 1.1.1
loading wcnf file:1.wcnf
c (Weighted) Partial Max-SAT input format
c Read 5 variables, with 2 values at most, and 8 clauses, with maximum arity 2.
Initial lower and upper bounds: [0, 6] 100.000%
"""

Z3_OPTIMAL = """sat
(define-fun k!1 () Bool
  true)
(define-fun k!2 () Bool
  false)
(define-fun k!4 () Bool
  false)
(define-fun k!3 () Bool
  false)
   2
"""

# name, adapter, raw output, expected status, reported, model for the oracle
CASES = [
    ("toulbar2 optimum", solvers.toulbar2_output,
     TB_HEAD + "New solution: 4 (0 backtracks, 5 nodes, depth 6)\n 1 0 1 0 0\n"
               "New solution: 2 (3 backtracks, 9 nodes, depth 6)\n 1 0 0 0 0\n"
               "Optimum: 2 in 3 backtracks and 9 nodes and 0.001 seconds.\nend.\n",
     "OPT", 2, [1, -2, -3, -4, -5]),
    ("toulbar2 optimum line disagreeing with its solution", solvers.toulbar2_output,
     TB_HEAD + "New solution: 2 (0 backtracks, 5 nodes, depth 6)\n 1 0 0 0 0\n"
               "Optimum: 1 in 3 backtracks and 9 nodes and 0.001 seconds.\nend.\n",
     "WRONG", 1, [1, -2, -3, -4, -5]),
    ("toulbar2 without solution", solvers.toulbar2_output,
     TB_HEAD + "No solution found by initial propagation!\nend.\n", "UNSAT", None, None),
    ("toulbar2 interrupted", solvers.toulbar2_output,
     TB_HEAD + "New solution: 4 (0 backtracks, 5 nodes, depth 6)\n 1 0 1 0 0\n"
               "\nTime limit expired... Aborting...\n", "SAT", 4, [1, -2, 3, -4, -5]),
    ("z3 optimum, undefined variable completed with false", solvers.z3_output,
     Z3_OPTIMAL, "OPT", 2, [1, -2, -3, -4, -5]),
    ("z3 unsatisfiable", solvers.z3_output, "unsat\n", "UNSAT", None, None),
    ("z3 bounds only", solvers.z3_output,
     Z3_OPTIMAL.replace("   2\n", "  [1:4]\n"), "SAT", 4, [1, -2, -3, -4, -5]),
    ("z3 interrupted", solvers.z3_output, "unknown\n  [1:5]\n", "ERROR", None, None),
]


class Adapters(unittest.TestCase):
    def test_table(self):
        inst = checker.parse_wcnf(TINY, checker.UNWEIGHTED)   # as the oracle reads it
        problem = oracle.read(TINY)
        for name, adapter, raw, status, reported, model in CASES:
            with self.subTest(name):
                result = checker.classify(inst, adapter(raw, inst.nvars), exit_status=0)
                self.assertEqual(result.status, status, result.reasons)
                self.assertEqual(result.reported_cost, reported)
                expected = None if model is None else oracle.cost(problem, model)
                self.assertEqual(result.verified_cost, expected)

    def test_inputs_readings_and_commands(self):
        # What each solver is given, how its answers are read, and its command
        # line for a 12.5 s limit (solvers with a limit of their own get 13 s).
        weighted, unweighted = checker.WEIGHTED, checker.UNWEIGHTED
        expected = {
            "pelun_seq1": (solvers.GIVEN, unweighted, ["X.wcnf"]),
            "pelun_seq2": (solvers.GIVEN, unweighted, ["X.wcnf"]),
            "pelun": (solvers.GIVEN, weighted, ["X.wcnf"]),
            "pelun_classic": (solvers.GIVEN, weighted, ["--engine", "classic", "X.wcnf"]),
            "clasp": (solvers.PLAIN, weighted, None),
            "clasp_bb": (solvers.PLAIN, weighted, None),
            "toulbar2": (solvers.PLAIN, weighted, ["X.wcnf", "-s"]),
            "z3": (solvers.PLAIN, weighted, ["-wcnf", "-model", "X.wcnf"]),
            "uwrmaxsat": (solvers.ORIGINAL, weighted, ["-m", "-v0", "X.wcnf"]),
            "evalmaxsat": (solvers.ORIGINAL, weighted, ["--old", "--TCT=13", "X.wcnf"]),
            "open-wbo": (solvers.PLAIN, weighted, ["-cpu-lim=13", "X.wcnf"]),
        }
        table = solvers.definitions("/nowhere")
        for name, solver in table.items():
            with self.subTest(name):
                command = solver.command("X.wcnf", 12.5)
                self.assertEqual(command[-1] if name != "toulbar2" else command[1], "X.wcnf")
                if name.startswith("pelun"):
                    self.assertEqual(solver.input_kind, solvers.GIVEN)
                    self.assertEqual(solver.expected_exit, solvers.PELUN_EXIT)
                    if name == "pelun_baseline":
                        # An earlier build, from the environment, never the bin folder.
                        self.assertFalse(command[0].startswith("/nowhere/"))
                    else:
                        self.assertTrue(command[0].startswith("/nowhere/pelun"))
                if name in expected:
                    kind, reading, arguments = expected[name]
                    self.assertEqual((solver.input_kind, solver.reading), (kind, reading))
                    self.assertEqual(solver.plain_copy, kind == solvers.PLAIN)
                    if arguments is not None:
                        self.assertEqual(command[1:], arguments)
                if name in ("uwrmaxsat", "evalmaxsat", "open-wbo"):
                    self.assertEqual(solver.expected_exit, solvers.COMPETITION_EXIT)
        self.assertLessEqual(set(expected), set(table))
        # Only the fixed programs keep the unweighted reading.
        self.assertEqual({n for n, s in table.items() if s.reading == unweighted},
                         {"pelun_seq1", "pelun_seq2"})

if __name__ == "__main__":
    unittest.main()
