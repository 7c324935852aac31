"""small_instances.py with stand-in solvers: only instances the peer solves
are rows, compressed files reach the solvers decompressed, rows are relative
to the folder above the given one, a fast build is OK and an answer that
differs from the peer's is flagged; parse and limit on their own."""

import contextlib
import io
import lzma
import os
import shutil
import stat
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

import small_instances  # noqa: E402

# A stand-in solver: reads its last argument (which must be plain text),
# answers with the status and cost written in the file's "c answer" line,
# the cost shifted by the amount it was made with.
STAND_IN = """#!%s
import sys
text = open(sys.argv[-1], encoding="ascii").read()
status, cost = text.split("c answer ")[1].split("\\n")[0].split(",")
if cost != "-":
    print("o %%d" %% (int(cost) + %d))
print("s " + status)
"""


class SmallInstances(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="bench-small-")
        self.addCleanup(shutil.rmtree, self.folder)
        sets = os.path.join(self.folder, "set", "family")
        os.makedirs(sets)
        files = {"a.wcnf": "OPTIMUM FOUND,7", "b.wcnf.xz": "OPTIMUM FOUND,3", "c.wcnf": "UNKNOWN,9",
                 "d.wcnf": "UNSATISFIABLE,-"}
        for name, answer in files.items():
            text = "c answer %s\np wcnf 1 1 2\n1 1 0\n" % answer
            path = os.path.join(sets, name)
            if name.endswith(".xz"):
                with lzma.open(path, "wb") as f:
                    f.write(text.encode())
            else:
                with open(path, "w") as f:
                    f.write(text)
        self.peer = self.stand_in("peer", 0)
        self.same = self.stand_in("same", 0)
        self.off = self.stand_in("off", 1)

    def stand_in(self, name, shift):
        path = os.path.join(self.folder, name)
        with open(path, "w") as f:
            f.write(STAND_IN % (sys.executable, shift))
        os.chmod(path, os.stat(path).st_mode | stat.S_IEXEC)
        return path

    def test_rows(self):
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            small_instances.main([os.path.join(self.folder, "set"), "--peer", self.peer, "--peer-args", "",
                                  "--pelun", "same=" + self.same, "--pelun", "off=" + self.off, "--runs", "2"])
        lines = out.getvalue().splitlines()
        rows = {line.split()[0]: line.split() for line in lines if not line.startswith("#")}
        # The peer's UNKNOWN is no solved instance: no row.
        self.assertEqual(sorted(rows), ["set/family/a.wcnf", "set/family/b.wcnf.xz", "set/family/d.wcnf"])
        for row in rows.values():
            self.assertEqual([row[1], row[3], row[5], row[7], row[8], row[9]], ["peer", "limit", "same", "OK", "SAME", "off"])
            self.assertAlmostEqual(float(row[4]), small_instances.limit(float(row[2])), places=2)
        self.assertEqual(rows["set/family/a.wcnf"][12], "DIFFERENT")
        self.assertEqual(rows["set/family/b.wcnf.xz"][12], "DIFFERENT")
        self.assertEqual(rows["set/family/d.wcnf"][12], "SAME")  # no cost to shift
        self.assertIn("# 3 instances", lines[-1])
        self.assertIn("same 3", lines[-1])

    def test_parse_and_limit(self):
        self.assertEqual(small_instances.parse("c x\no 12\no 9\ns OPTIMUM FOUND\nv 1\n"), ("OPTIMUM FOUND", "9"))
        self.assertEqual(small_instances.parse("s UNSATISFIABLE\n"), ("UNSATISFIABLE", None))
        self.assertAlmostEqual(small_instances.limit(0.033), 0.116)
        self.assertAlmostEqual(small_instances.limit(0.5, 3, 0), 1.5)


if __name__ == "__main__":
    unittest.main()
