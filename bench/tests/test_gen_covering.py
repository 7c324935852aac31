"""gen_covering.py: every file is a classic "p wcnf" file whose top weight is
the sum of the soft weights plus one, encoding the problem its folder names
(vertex cover: positive pairs and negative soft units; independent set: the
opposite; set cover: positive hard clauses over sets, negative soft units),
with the weights its name says; labels.csv lists every file; the set is the
same for a seed. Run at a tenth of the sizes."""

import csv
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

import checker  # noqa: E402
from generated import generated_files  # noqa: E402
import gen_covering as gen  # noqa: E402


def generate(seed):
    return generated_files(gen.main, ["--seed", str(seed), "--scale", "0.1"], "bench-genc-")


class Covering(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.files = generate(1)

    def test_encodings_headers_and_weights(self):
        files = dict(self.files)
        rows = list(csv.DictReader(files.pop("labels.csv").splitlines()))
        self.assertEqual(sorted(r["instance"] for r in rows), sorted(files))
        self.assertEqual({p.split(os.sep)[0] for p in files}, {"vertex-cover", "independent-set", "set-cover"})
        for path, text in sorted(files.items()):
            with self.subTest(path):
                inst = checker.parse_wcnf_text(text)
                self.assertFalse(inst.header_less)
                self.assertEqual(inst.top, inst.soft_weight_sum + 1)
                hard = [c for w, c in inst.clauses if w is None]
                soft = [(w, c) for w, c in inst.clauses if w is not None]
                self.assertTrue(hard)
                # one soft unit per vertex or set, each variable once
                self.assertEqual(sorted(abs(c[0]) for _, c in soft), list(range(1, inst.nvars + 1)))
                self.assertTrue(all(len(c) == 1 for _, c in soft))
                family = path.split(os.sep)[0]
                if family == "independent-set":
                    self.assertTrue(all(len(c) == 2 and c[0] < 0 and c[1] < 0 for c in hard))
                    self.assertTrue(all(c[0] > 0 for _, c in soft))
                else:
                    self.assertTrue(all(all(l > 0 for l in c) for c in hard))
                    self.assertTrue(all(c[0] < 0 for _, c in soft))
                if family == "vertex-cover":
                    self.assertTrue(all(len(c) == 2 for c in hard))
                if "-steiner-" in path:
                    self.assertTrue(all(len(c) == 3 for c in hard))
                weights = [w for w, _ in soft]
                if path.endswith("-w1.wcnf"):
                    self.assertEqual(set(weights), {1})
                elif path.endswith("-w100.wcnf"):
                    self.assertTrue(all(1 <= w <= 100 for w in weights))
                elif path.endswith("-w1e6.wcnf"):
                    self.assertTrue(all(1 <= w <= 10 ** 6 for w in weights))

    def test_the_seed_decides(self):
        self.assertEqual(generate(1), self.files)
        self.assertNotEqual(generate(2), self.files)


if __name__ == "__main__":
    unittest.main()
