"""MaxSAT.enumerate() against brute force: on small random weighted
formulas, the models it yields are exactly the optimal assignments, each
once, with the optimum as their cost.

A model is an assignment to the variables the solver was given (in hard or
soft clauses); the model lists every other variable below the largest as
false. The formulas have such gaps, and variables that a tautology mentions
but nothing constrains, so that both count."""

import itertools
import random
import unittest

import pelun


def optimal_assignments(hard, soft):
    """The optimum and the set of optimal assignments (frozensets of
    literals over the variables the clauses mention), or (None, set())."""
    used = sorted({abs(l) for c in hard for l in c} | {abs(l) for c, _ in soft for l in c})
    best, optimal = None, set()
    for values in itertools.product((False, True), repeat=len(used)):
        true = frozenset(v if value else -v for v, value in zip(used, values))
        if not all(any(l in true for l in c) for c in hard):
            continue
        cost = sum(w for c, w in soft if not any(l in true for l in c))
        if best is None or cost < best:
            best, optimal = cost, set()
        if cost == best:
            optimal.add(true)
    return best, optimal


def random_formula(rng):
    # Variables from 1 to n + 2, some of which may stay unused (gaps).
    n = rng.randint(1, 6)
    top = n + 2
    variables = rng.sample(range(1, top + 1), n)
    lit = lambda: rng.choice((1, -1)) * rng.choice(variables)
    hard = [[lit() for _ in range(rng.randint(1, 3))] for _ in range(rng.randint(0, n + 2))]
    if rng.random() < 0.5:
        v = rng.choice(variables)
        hard.append([v, -v])  # mentioned, unconstrained
    heavy = rng.random() < 0.2
    soft = [([lit() for _ in range(rng.randint(1, 2))],
             rng.randint(1, 4) + (2 ** 62 if heavy and rng.random() < 0.5 else 0))
            for _ in range(rng.randint(0, n + 1))]
    return hard, soft


def solver_for(hard, soft):
    s = pelun.MaxSAT()
    for c in hard:
        s.add_hard(c)
    for c, w in soft:
        s.add_soft(c, w)
    return s


class Enumerate(unittest.TestCase):
    def check(self, s, hard, soft, limit=None):
        best, optimal = optimal_assignments(hard, soft)
        used = {abs(l) for a in optimal for l in a}
        yielded = list(s.enumerate(limit=limit))
        expected = len(optimal) if limit is None else min(limit, len(optimal))
        self.assertEqual(len(yielded), expected)
        seen = set()
        for model, cost in yielded:
            self.assertEqual(cost, best)
            # Variables the formula does not mention are false.
            self.assertTrue(all(l < 0 for l in model if abs(l) not in used), model)
            assignment = frozenset(l for l in model if abs(l) in used)
            self.assertIn(assignment, optimal)
            self.assertNotIn(assignment, seen, "a model yielded twice")
            seen.add(assignment)
        return len(optimal)

    def test_every_optimal_model_once_against_brute_force(self):
        rng = random.Random(2033)
        counts = []
        for round in range(120):
            hard, soft = random_formula(rng)
            with self.subTest(round=round, hard=hard, soft=soft):
                counts.append(self.check(solver_for(hard, soft), hard, soft))
        # The rounds cover unsatisfiable formulas, unique optima and many.
        self.assertIn(0, counts)
        self.assertIn(1, counts)
        self.assertGreater(max(counts), 8)

    def test_limit_caps_the_count(self):
        rng = random.Random(17)
        for round in range(40):
            hard, soft = random_formula(rng)
            limit = rng.randint(0, 3)
            with self.subTest(round=round, limit=limit):
                self.check(solver_for(hard, soft), hard, soft, limit=limit)

    def test_the_solver_goes_on_from_where_an_enumeration_stopped(self):
        # The models yielded stay blocked (as PySAT's RC2 leaves them): a
        # second enumeration yields the rest, and once all are blocked the
        # next cost up is the optimum.
        s = solver_for([[1, 2, 3]], [([-1], 1), ([-2], 1), ([-3], 1)])
        first = list(s.enumerate(limit=2))
        rest = list(s.enumerate())
        self.assertEqual(sorted(first + rest), [([-1, -2, 3], 1), ([-1, 2, -3], 1), ([1, -2, -3], 1)])
        self.assertEqual(s.solve(), pelun.Status.OPTIMUM)
        self.assertEqual(s.cost, 2)
        self.assertEqual(sorted(s.enumerate()), [([-1, 2, 3], 2), ([1, -2, 3], 2), ([1, 2, -3], 2)])

    def test_a_formula_without_variables_has_one_model(self):
        s = pelun.MaxSAT()
        s.add_soft([], 3)
        self.assertEqual(list(s.enumerate()), [([], 3)])
        self.assertEqual(list(s.enumerate()), [])
        self.assertEqual(s.status, pelun.Status.UNSATISFIABLE)


if __name__ == "__main__":
    unittest.main()
