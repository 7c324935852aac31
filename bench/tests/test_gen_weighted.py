"""gen_weighted_families.py: every file is a classic "p wcnf" file whose top
weight is the sum of the soft weights plus one (as the peers that read only
that dialect need), with the weight regime its name says; labels.csv lists
every file; the set is the same for a seed. Run on two instances per family,
the smallest and the largest."""

import csv
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

import checker  # noqa: E402
from generated import generated_files  # noqa: E402
import gen_weighted_families as gen  # noqa: E402


def generate(seed):
    return generated_files(gen.main, ["--per-family", "2", "--seed", str(seed)], "bench-genw-")


class WeightedFamilies(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.files = generate(1)

    def test_files_headers_and_weights(self):
        with_labels = dict(self.files)
        labels = with_labels.pop("labels.csv")
        rows = list(csv.DictReader(labels.splitlines()))
        self.assertEqual(sorted(r["instance"] for r in rows), sorted(with_labels))
        self.assertEqual({r["optimum"] for r in rows}, {"unknown"})
        self.assertEqual({p.split(os.sep)[0] for p in with_labels}, set(gen.FAMILIES))
        for path, text in sorted(with_labels.items()):
            with self.subTest(path):
                inst = checker.parse_wcnf_text(text)
                self.assertFalse(inst.header_less)
                self.assertEqual(inst.top, inst.soft_weight_sum + 1)
                self.assertEqual(inst.nvars, inst.max_var)
                self.assertGreater(inst.hard_count + inst.soft_count, 0)
                weights = inst.soft_weights
                self.assertTrue(1 <= weights[0] and weights[-1] <= gen.MAX_WEIGHT, weights)
                if path.endswith("-few.wcnf"):
                    self.assertLessEqual(set(weights), set(gen.FEW_WEIGHTS) if
                                         not path.startswith("facility-location")
                                         else {10 ** i for i in range(7)})
                else:
                    self.assertGreater(len(weights), 50, "many distinct weights")

    def test_sizes_grow_and_the_seed_decides(self):
        for family in gen.FAMILIES:
            with self.subTest(family):
                small, large = ["%s/%s-%02d-%s.wcnf" % (family, family, k, regime)
                                for k, regime in ((0, "many"), (1, "few"))]
                self.assertLess(len(self.files[small]), len(self.files[large]))
        self.assertEqual(generate(1), self.files)
        self.assertNotEqual(generate(2), self.files)


if __name__ == "__main__":
    unittest.main()
