"""certify.py with a stand-in solver and checker: the rows keep the set's
order whatever order the jobs finish in, each row carries its own
instance's verdicts, and a proof without an optimum is checked within
--bound-check-timeout (a checker that takes longer gives "check timeout")
while an optimum's proof gets --check-timeout."""

import csv
import os
import stat
import subprocess
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CERTIFY = os.path.join(os.path.dirname(HERE), "certify.py")

# The stand-in solver: the instance's first line says what it answers and
# how long it takes; with --proof it writes a proof naming the instance.
SOLVER = textwrap.dedent("""\
    #!/usr/bin/env python3
    import sys, time
    args = sys.argv[1:]
    path = args[-1]
    verdict, cost, seconds = open(path).readline().split()[1:4]
    time.sleep(float(seconds))
    if "--proof" in args:
        with open(args[args.index("--proof") + 1], "w") as f:
            f.write("proof of %s %s\\n" % (path, verdict))
    print("o " + cost)
    print("s " + {"opt": "OPTIMUM FOUND", "sat": "SATISFIABLE"}[verdict])
""")

# The stand-in checker (python3 -m veripb): rejects a proof that says
# "reject", takes 3 s over one without an optimum, accepts the rest.
CHECKER = textwrap.dedent("""\
    import sys, time
    proof = open(sys.argv[-1]).read()
    if "reject" in proof:
        sys.exit(1)
    if " sat" in proof:
        time.sleep(3)
    sys.exit(0)
""")

# name, answer, cost, solve seconds, expected checker verdict
TABLE = [
    ("a_slow.wcnf", "opt", "5", "0.6", "verified"),
    ("b_fast.wcnf", "opt", "2", "0.0", "verified"),
    ("c_bound.wcnf", "sat", "9", "0.0", "check timeout"),
    ("d_reject.wcnf", "opt", "1", "0.2", "REJECTED"),
    ("e_fast.wcnf", "opt", "0", "0.0", "verified"),
]


class CertifyTest(unittest.TestCase):
    def test_jobs_keep_order_and_limits(self):
        with tempfile.TemporaryDirectory() as folder:
            solver = os.path.join(folder, "pelun")
            with open(solver, "w") as f:
                f.write(SOLVER)
            os.chmod(solver, os.stat(solver).st_mode | stat.S_IEXEC)
            checker = os.path.join(folder, "checker")
            os.makedirs(os.path.join(checker, "veripb", "optimized"))
            open(os.path.join(checker, "veripb", "optimized", "pybindings.so"), "w").close()
            open(os.path.join(checker, "veripb", "__init__.py"), "w").close()
            with open(os.path.join(checker, "veripb", "__main__.py"), "w") as f:
                f.write(CHECKER)
            instances = os.path.join(folder, "set")
            os.makedirs(instances)
            for name, answer, cost, seconds, _ in TABLE:
                with open(os.path.join(instances, name), "w") as f:
                    f.write("c %s %s %s %s\n" % (answer, cost, seconds, "reject" if "reject" in name else ""))
            table = os.path.join(folder, "table.csv")
            done = subprocess.run([sys.executable, CERTIFY, "--jobs", "3", "--check-timeout", "30",
                                   "--bound-check-timeout", "1", "--pelun", solver, "--checker", checker,
                                   "--csv", table, instances], capture_output=True, text=True, timeout=120)
            self.assertEqual(done.returncode, 1, done.stdout + done.stderr)  # one proof rejected
            rows = list(csv.DictReader(open(table)))
            self.assertEqual([r["instance"] for r in rows], [t[0] for t in TABLE])
            for row, (name, answer, cost, _, verdict) in zip(rows, TABLE):
                self.assertEqual(row["checker"], verdict, name)
                self.assertEqual(row["cost"], cost, name)
                self.assertEqual(row["cost_proof"], cost, name)
                self.assertEqual(row["verdict_proof"], {"opt": "OPTIMUM FOUND", "sat": "SATISFIABLE"}[answer])
            self.assertIn("1 rejected: d_reject.wcnf", done.stdout)


if __name__ == "__main__":
    unittest.main()
