#!/usr/bin/env python3
"""Checks the proofs of `pelun --proof` with the VeriPB checker.

    proof_test.py PELUN CHECKER_SOURCE CHECKER_DIR CASES

CHECKER_SOURCE is the checker's build script (build.sh of the copy next to
the checkout); it is built into CHECKER_DIR once, under a lock, so that
tests running in parallel share it. Without the script, or when its build
fails, the test is skipped (exit status 77) with the reason. CASES:

- random: small random instances, weighted and unweighted: the optimum pelun
  prints equals brute force, its model satisfies the hard clauses and costs
  that, the last solution logged in the proof costs that too, and the
  checker verifies the proof;
- edges: no soft clause, an empty soft clause, unsatisfiable hard clauses,
  an empty hard clause, weights past 2^63 adding up past 2^64, every soft
  clause satisfiable, a soft clause and its negation, an instance that the
  local search and hardening settle without a core, a header-less file
  and one without a top weight (both checked against the classic copy
  pelun writes beside the proof);
- teeth: proofs the checker must reject: the core replaced by a tautology
  (the lower bound loses its reason), a relaxation literal of the last
  logged solution flipped, the sum of objective bound and cores that
  hardening units rest on replaced by a tautology, a learnt clause of an
  unsatisfiable instance's refutation dropped;
- interrupted: SIGTERM once the proof holds a solution: the proof ends with
  the comment that it certifies only the logged solutions, and the checker
  accepts it without --requireUnsat (and not with it);
- hardening: heavy soft clauses (some in conflict, so that cores raise the
  lower bound first) next to many light ones, so that the gap between the
  bounds falls below the heavy weights: everything the random case checks,
  and that literals were hardened (the search's trace at --verbosity 2),
  also by the sum of cores (a lower bound above 0), and every model the
  local search found is an "o" line of the proof;
- local_search: random weighted instances whose first model is far from the
  optimum: everything the random case checks, and every model the local
  search reports (at --verbosity 2) is an "o" line of the proof, in at
  least one of them;
- groups: weighted and unweighted independent-set instances, whose cliques
  of vertices propagation makes exclusive: everything the random case
  checks, at-most-one groups formed, and the proof rejected with one of a
  group's exclusions replaced by a tautology or its new literal's defining
  constraint weakened by one;
- core_extraction: random instances checked as in the random case, where
  the propagation sweep, minimisation and shuffled re-extraction each find
  or shrink a core in at least one of them;
- deletions: pigeonhole formulas (unsatisfiable, and weighted with a known
  optimum) whose searches delete learnt clauses: the proofs delete them
  too and verify, and are rejected with every deletion moved up to right
  after the step that learnt its clause.
"""
import fcntl
import itertools
import os
import random
import re
import signal
import subprocess
import sys
import tempfile

SKIP = 77


def skip(reason):
    print("SKIPPED: " + reason)
    sys.exit(SKIP)


def build_checker(script, directory):
    if not os.path.isfile(script):
        skip("no proof checker at %s (the veripb copy next to the checkout)" % script)
    os.makedirs(directory, exist_ok=True)
    # The script copies the checker's sources again on every call, which a
    # test that runs the checker meanwhile may read half-written: once built,
    # the copy stays as it is.
    built = os.path.join(directory, ".built")
    with open(os.path.join(directory, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(built):
            return
        done = subprocess.run(["bash", script, directory], capture_output=True, text=True)
        if done.returncode != 0:
            skip("the proof checker did not build (needs g++ python3-dev pybind11-dev libgmp-dev):\n" +
                 done.stdout + done.stderr)
        open(built, "w").close()


class Checker:
    def __init__(self, directory):
        # build.sh builds the checker's core for Debian's interpreter.
        self.python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
        self.env = dict(os.environ, PYTHONPATH=directory)

    def check(self, wcnf, proof, require_unsat=True):
        command = [self.python, "-m", "veripb", "--wcnf"]
        if require_unsat:
            command.append("--requireUnsat")
        done = subprocess.run(command + [wcnf, proof], capture_output=True, text=True, env=self.env)
        return done.returncode, done.stdout + done.stderr


def write_wcnf(path, variables, hard, soft, top=None):
    if top is None:
        top = sum(w for w, _ in soft) + 1
    with open(path, "w") as f:
        f.write("p wcnf %d %d %d\n" % (variables, len(hard) + len(soft), top))
        for c in hard:
            f.write("%d %s0\n" % (top, "".join("%d " % l for l in c)))
        for w, c in soft:
            f.write("%d %s0\n" % (w, "".join("%d " % l for l in c)))


def satisfied(clause, values):
    return any(values[abs(l)] == (l > 0) for l in clause)


def brute_force(variables, hard, soft):
    best = None
    for bits in itertools.product([False, True], repeat=variables):
        values = (None,) + bits
        if all(satisfied(c, values) for c in hard):
            cost = sum(w for w, c in soft if not satisfied(c, values))
            best = cost if best is None else min(best, cost)
    return best


def run_pelun(pelun, wcnf, proof, extra=(), verbosity=0):
    done = subprocess.run([pelun, "--verbosity", str(verbosity), "--proof", proof, *extra, wcnf],
                          capture_output=True, text=True, timeout=300)
    return done.returncode, done.stdout


def logged_costs(proof, variables, soft):
    """The objective values of the "o" lines, read as the checker does."""
    costs = []
    with open(proof) as f:
        for line in f:
            if line.startswith("o "):
                true = {int(word[1:]) for word in line.split()[1:] if word.startswith("x")}
                costs.append(sum(w for k, (w, _) in enumerate(soft) if variables + k + 1 in true))
    return costs


def last_logged_cost(proof, variables, soft):
    costs = logged_costs(proof, variables, soft)
    return costs[-1] if costs else None


class Failures:
    def __init__(self):
        self.messages = []

    def expect(self, condition, message):
        if not condition:
            self.messages.append(message)
            print("FAIL: " + message)


KNOWN_UNSAT = "unsatisfiable"


def solve_and_check(ctx, name, variables, hard, soft, top=None, verbosity=0, known=None):
    """Runs pelun --proof on the instance, checks everything against brute
    force (or the `known` optimum, KNOWN_UNSAT for unsatisfiable hard
    clauses, where brute force cannot go) and the checker's verdict.
    Returns the files and pelun's output."""
    pelun, checker, folder, failures = ctx
    wcnf = os.path.join(folder, name + ".wcnf")
    proof = os.path.join(folder, name + ".pbp")
    write_wcnf(wcnf, variables, hard, soft, top)
    status, out = run_pelun(pelun, wcnf, proof, verbosity=verbosity)
    if known is None:
        expected = brute_force(variables, hard, soft)
    else:
        expected = None if known == KNOWN_UNSAT else known
    lines = out.splitlines()
    if expected is None:
        failures.expect(status == 20 and "s UNSATISFIABLE" in lines, "%s: expected UNSATISFIABLE, got\n%s" % (name, out))
    else:
        failures.expect(status == 10 and "s OPTIMUM FOUND" in lines, "%s: expected an optimum, got\n%s" % (name, out))
        costs = [int(l[2:]) for l in lines if l.startswith("o ")]
        failures.expect(costs and costs[-1] == expected,
                        "%s: optimum %s, brute force %d" % (name, costs[-1] if costs else None, expected))
        model = [l for l in lines if l.startswith("v ")]
        if model:
            values = [None] * (variables + 1)
            for word in model[0].split()[1:]:
                values[abs(int(word))] = int(word) > 0
            failures.expect(all(satisfied(c, values) for c in hard), "%s: the model violates a hard clause" % name)
            failures.expect(sum(w for w, c in soft if not satisfied(c, values)) == expected,
                            "%s: the printed model does not cost the optimum" % name)
        failures.expect(last_logged_cost(proof, variables, soft) == expected,
                        "%s: the last logged solution costs %s, the optimum is %d" %
                        (name, last_logged_cost(proof, variables, soft), expected))
    code, text = checker.check(wcnf, proof)
    failures.expect(code == 0, "%s: the checker rejects the proof (%d):\n%s" % (name, code, text[-2000:]))
    return wcnf, proof, out


def random_instance(rng, weighted):
    variables = rng.randint(2, 8)

    def clause(length):
        chosen = rng.sample(range(1, variables + 1), min(length, variables))
        return [v if rng.random() < 0.5 else -v for v in chosen]

    hard = [clause(rng.randint(1, 3)) for _ in range(rng.randint(0, variables))]
    soft = []
    for _ in range(rng.randint(1, 3 * variables)):
        w = rng.choice([1, 2, 3, 5, 8, 13, 100]) if weighted else 1
        soft.append((w, clause(rng.randint(1, 3))))
    return variables, hard, soft


def case_random(ctx):
    rng = random.Random(34)
    for i in range(40):
        weighted = i % 2 == 1
        variables, hard, soft = random_instance(rng, weighted)
        solve_and_check(ctx, "random%d" % i, variables, hard, soft)


def case_edges(ctx):
    big = 2**63 + 11
    table = [
        ("no_soft", 3, [[1, 2], [-1, 3]], []),
        ("empty_soft", 2, [[1]], [(5, []), (2, [-1]), (3, [2])]),
        ("unsat_hard", 2, [[1], [-1, 2], [-2]], [(1, [1])]),
        ("empty_hard", 2, [[]], [(1, [1])]),
        ("unsat_no_soft", 1, [[1], [-1]], []),
        ("weights_past_2_63", 3, [[-1, -2], [-2, -3]], [(big, [1]), (big + 2, [2]), (big + 4, [3])]),
        ("all_soft_satisfiable", 3, [[1, 2]], [(4, [1]), (7, [2, 3]), (1, [-3, 1])]),
        ("soft_and_negation", 1, [], [(3, [1]), (5, [-1]), (2, [1])]),
        ("unit_softs_same_variable", 2, [[1, 2]], [(2, [-1]), (2, [-1]), (3, [-2]), (1, [1])]),
        ("tautologies", 2, [[1, -1]], [(4, [2, -2]), (3, [-1]), (1, [1])]),
        # The local search's model and the objective bound alone fix the
        # heavy literals, and the hard clauses then refute any better model.
        ("hardening_alone", 4, [[1, 2], [-1, -2], [3, 4], [-3, -4], [1, 3]],
         [(3, [-1]), (2, [-2]), (5, [-3]), (1, [-4]), (4, [-1, -3])]),
    ]
    for name, variables, hard, soft in table:
        top = 2**64 - 1 if name == "weights_past_2_63" else None
        solve_and_check(ctx, name, variables, hard, soft, top)
    case_headerless(ctx)


def case_headerless(ctx):
    """A header-less file: the proof refers to the classic copy pelun writes
    beside it."""
    pelun, checker, folder, failures = ctx
    wcnf = os.path.join(folder, "headerless.wcnf")
    proof = os.path.join(folder, "headerless.pbp")
    with open(wcnf, "w") as f:
        f.write("c hard clauses anywhere, soft ones with their weights\n3 -1 0\nh 1 2 0\n5 -2 0\nh -3 1 2 0\n"
                "2 3 0\n7 -2 -3 0\n")
    status, out = run_pelun(pelun, wcnf, proof)
    failures.expect(status == 10 and "o 3" in out.splitlines(), "headerless: expected optimum 3, got\n" + out)
    code, text = checker.check(proof + ".wcnf", proof)
    failures.expect(code == 0, "headerless: the checker rejects the proof (%d):\n%s" % (code, text[-2000:]))
    # A "p wcnf" header without a top weight (every clause soft), which the
    # checker misreads: a classic copy too.
    with open(wcnf, "w") as f:
        f.write("p wcnf 2 3\n3 -1 0\n5 1 2 0\n2 -2 0\n")
    status, out = run_pelun(pelun, wcnf, proof)
    failures.expect(status == 10 and "o 2" in out.splitlines(), "no top weight: expected optimum 2, got\n" + out)
    code, text = checker.check(proof + ".wcnf", proof)
    failures.expect(code == 0, "no top weight: the checker rejects the proof (%d):\n%s" % (code, text[-2000:]))


def rewrite(proof, target, change):
    with open(proof) as f:
        lines = f.read().splitlines()
    lines = change(lines)
    with open(target, "w") as f:
        f.write("\n".join(lines) + "\n")


def case_teeth(ctx):
    pelun, checker, folder, failures = ctx
    # A weighted instance whose optimum needs cores of three literals: one
    # of each triple of variables holds, and each variable costs its
    # weight. The local search finds the optimum at once, but the lower
    # bound needs every triple's core, and the hardening units their sum.
    # No two literals of a triple exclude each other, so these are cores,
    # not at-most-one groups.
    triple_weights = [(3, 2, 4), (5, 4, 6), (2, 2, 2), (3, 3, 1), (6, 1, 2)]
    n = 3 * len(triple_weights)
    hard, soft = [], []
    for i, weights in enumerate(triple_weights):
        hard.append([3 * i + 1, 3 * i + 2, 3 * i + 3])
        soft += [(w, [-3 * i - 1 - j]) for j, w in enumerate(weights)]
    wcnf, proof, _ = solve_and_check(ctx, "teeth", n, hard, soft)
    lines = open(proof).read().splitlines()
    failures.expect(any(l.startswith("red ") for l in lines), "teeth: the proof defines no totalizer output")

    def replace_first_core(ls):
        # The first core is the first RUP step that follows a logged solution's
        # search and is referenced by a cutting-plane step; here: the first
        # "rup" line over positive relaxation literals only (variables above
        # n; a hardening unit is negative).
        for i, l in enumerate(ls):
            if l.startswith("rup ") and all(x.startswith("x") and int(x[1:]) > n for x in l.split()[2:-3:2]):
                return ls[:i] + ["rup 1 x1 1 ~x1 >= 1 ;"] + ls[i + 1:]
        failures.expect(False, "teeth: no core in the proof")
        return ls

    def flip_relaxation(ls):
        last = max(i for i, l in enumerate(ls) if l.startswith("o "))
        words = ls[last].split()
        for j, w in enumerate(words):
            if j > 0 and int(w.lstrip("~x")) == n + 1:
                words[j] = w[1:] if w.startswith("~") else "~" + w
        return ls[:last] + [" ".join(words)] + ls[last + 1:]

    def drop_first_sum(ls):
        # The first hardening unit that rests on the sum of the objective
        # bound and the cores: the sum becomes a tautology. Its literals'
        # weights do not exceed the gap of the objective bound alone.
        for i, l in enumerate(ls):
            if re.fullmatch(r"rup 1 ~x\d+ >= 1 ;", l) and ls[i - 1].startswith("pol "):
                return ls[:i - 1] + ["rup 1 x1 1 ~x1 >= 1 ;"] + ls[i:]
        failures.expect(False, "teeth: no hardening by the sum of the cores in the proof")
        return ls

    for label, change in [("core replaced by a tautology", replace_first_core),
                          ("relaxation literal of the last solution flipped", flip_relaxation)]:
        spoilt = os.path.join(folder, "teeth_spoilt.pbp")
        rewrite(proof, spoilt, change)
        code, text = checker.check(wcnf, spoilt)
        failures.expect(code != 0, "teeth: the checker accepts a proof with the %s" % label)
    # Hardening by the sum of the cores, on an instance where the checker's
    # propagation cannot find the hardened units without that sum (on the
    # one above it can).
    rng = random.Random(3)
    variables, hard, soft = hardening_instance(rng, 40, 2, 50)
    wcnf, proof, _ = solve_and_check(ctx, "teeth_hardening", variables, hard, soft)
    spoilt = os.path.join(folder, "teeth_spoilt.pbp")
    rewrite(proof, spoilt, drop_first_sum)
    code, text = checker.check(wcnf, spoilt)
    failures.expect(code != 0, "teeth: the checker accepts a proof with the sum before the hardening units replaced "
                    "by a tautology")

    # Unsatisfiable hard clauses whose refutation needs learnt clauses (the
    # pigeonhole principle, 4 pigeons in 3 holes): dropping the learnt clauses
    # (kept as tautologies so that the numbering stays) must break it.
    pigeons, holes = 4, 3
    var = lambda p, h: p * holes + h + 1
    php = [[var(p, h) for h in range(holes)] for p in range(pigeons)]
    php += [[-var(p, h), -var(q, h)] for h in range(holes) for p in range(pigeons) for q in range(p + 1, pigeons)]
    wcnf, proof, _ = solve_and_check(ctx, "pigeonhole", pigeons * holes, php, [(1, [1])])
    learnt = [l for l in open(proof).read().splitlines() if l.startswith("rup ") and l != "rup >= 1 ;"]
    failures.expect(len(learnt) > 0, "pigeonhole: no learnt clause in the proof")
    spoilt = os.path.join(folder, "pigeonhole_spoilt.pbp")
    rewrite(proof, spoilt, lambda ls: [("rup 1 x1 1 ~x1 >= 1 ;" if l in learnt else l) for l in ls])
    code, text = checker.check(wcnf, spoilt)
    failures.expect(code != 0, "pigeonhole: the checker accepts the refutation without its learnt clauses")


def case_interrupted(ctx):
    pelun, checker, folder, failures = ctx
    # Random max-3-SAT far beyond what the certified search finishes in
    # seconds: it is interrupted as soon as its proof logs a solution.
    rng = random.Random(7)
    variables = 120
    soft = [(1, [v if rng.random() < 0.5 else -v for v in rng.sample(range(1, variables + 1), 3)])
            for _ in range(1200)]
    wcnf = os.path.join(folder, "interrupted.wcnf")
    proof = os.path.join(folder, "interrupted.pbp")
    write_wcnf(wcnf, variables, [], soft)
    process = subprocess.Popen([pelun, "--verbosity", "0", "--proof", proof, wcnf], stdout=subprocess.PIPE, text=True)
    # The first "o " line comes after its solution is in the proof.
    first = process.stdout.readline()
    if not first.startswith("o "):
        process.kill()
        process.wait()
        failures.expect(False, "interrupted: the first line is %r, not an \"o \" line" % first)
        return
    process.send_signal(signal.SIGTERM)
    out, _ = process.communicate(timeout=60)
    failures.expect(process.returncode == 0, "interrupted: exit status %d" % process.returncode)
    failures.expect("s SATISFIABLE" in out.splitlines(), "interrupted: no s SATISFIABLE line:\n" + out)
    lines = open(proof).read().splitlines()
    failures.expect(lines[-1].startswith("* interrupted"), "interrupted: the proof ends with %r" % lines[-1])
    code, text = checker.check(wcnf, proof, require_unsat=False)
    failures.expect(code == 0, "interrupted: the checker rejects the interrupted proof:\n" + text[-2000:])
    code, text = checker.check(wcnf, proof, require_unsat=True)
    failures.expect(code != 0, "interrupted: the checker finds a contradiction in an interrupted proof")


def hardening_instance(rng, heavy, pairs, light):
    """Soft clauses of weight `heavy` over `pairs` variables, each variable
    wanted both ways (a core per pair), heavy unit clauses on other
    variables, and `light` random soft clauses of weights 1 to 3."""
    variables = 10
    soft = []
    for v in range(1, pairs + 1):
        soft += [(heavy, [v]), (heavy, [-v])]
    for v in range(pairs + 1, pairs + 3):
        soft.append((heavy, [v if rng.random() < 0.5 else -v]))
    hard = [[-1, 2, 3]]
    for _ in range(light):
        chosen = rng.sample(range(1, variables + 1), rng.randint(1, 3))
        soft.append((rng.randint(1, 3), [v if rng.random() < 0.5 else -v for v in chosen]))
    return variables, hard, soft


def case_hardening(ctx):
    pelun, checker, folder, failures = ctx
    table = [
        # name, seed, heavy weight, conflicting pairs, light clauses
        ("heavy_no_pair", 1, 1000, 0, 30),
        ("heavy_one_pair", 2, 500, 1, 40),
        ("heavy_two_pairs", 3, 40, 2, 50),
        ("heavy_past_2_63", 4, 2**63 + 5, 1, 40),
        ("medium_weights", 5, 12, 2, 60),
    ]
    by_cores = 0
    for name, seed, heavy, pairs, light in table:
        rng = random.Random(seed)
        variables, hard, soft = hardening_instance(rng, heavy, pairs, light)
        top = 2**64 - 1 if heavy > 2**62 else None
        wcnf, proof, out = solve_and_check(ctx, name, variables, hard, soft, top, verbosity=2)
        hardened = [re.match(r"c certified hardening: (\d+) literals, upper bound (\d+), lower bound (\d+)", l)
                    for l in out.splitlines()]
        hardened = [m for m in hardened if m]
        failures.expect(hardened and all(int(m.group(1)) > 0 for m in hardened),
                        "%s: nothing hardened:\n%s" % (name, out))
        by_cores += sum(1 for m in hardened if int(m.group(3)) > 0)
        # Every model the local search reports is logged in the proof.
        logged = logged_costs(proof, variables, soft)
        for l in out.splitlines():
            m = re.match(r"c certified local search: \d+ flips, a model of cost (\d+)", l)
            if m:
                failures.expect(int(m.group(1)) in logged,
                                "%s: the local search's model of cost %s is not in the proof" % (name, m.group(1)))
        failures.expect(any(re.fullmatch(r"rup 1 ~x\d+ >= 1 ;", l) for l in open(proof).read().splitlines()),
                        "%s: no hardening unit in the proof" % name)
    failures.expect(by_cores > 0, "hardening: never by a sum with cores (lower bound 0 every time)")


def case_local_search(ctx):
    """Random weighted instances where the first model is far from the
    optimum: the local search's models are logged and check."""
    pelun, checker, folder, failures = ctx
    rng = random.Random(12)
    found = 0
    for i in range(6):
        variables = 12
        hard = [[v if rng.random() < 0.5 else -v for v in rng.sample(range(1, variables + 1), 3)]
                for _ in range(4)]
        soft = [(rng.randint(1, 20), [v if rng.random() < 0.5 else -v for v in rng.sample(range(1, variables + 1), 2)])
                for _ in range(60)]
        name = "local%d" % i
        wcnf, proof, out = solve_and_check(ctx, name, variables, hard, soft, verbosity=2)
        logged = logged_costs(proof, variables, soft)
        for l in out.splitlines():
            m = re.match(r"c certified local search: \d+ flips, a model of cost (\d+)", l)
            if m:
                found += 1
                failures.expect(int(m.group(1)) in logged,
                                "%s: the local search's model of cost %s is not in the proof" % (name, m.group(1)))
    failures.expect(found > 0, "local search: no model from the local search in any of the instances")


def traced_counts(out):
    """The certified search's closing trace line (--verbosity 2) as numbers."""
    for l in out.splitlines():
        m = re.match(r"c certified search: (\d+) cores \((\d+) by the sweep\), (\d+) literals "
                     r"minimised away, (\d+) re-extractions \((\d+) smaller\), (\d+) at-most-one groups of (\d+) "
                     r"literals, (\d+) hardened", l)
        if m:
            keys = ["cores", "swept", "minimised", "reextractions", "smaller", "groups", "grouped",
                    "hardened"]
            return dict(zip(keys, map(int, m.groups())))
    return None


def group_instance(rng, vertices, density, weights, extra):
    """Weighted independent set: a soft unit per vertex, a hard clause per
    edge (so that propagation makes the vertices of a clique exclusive), and
    `extra` random soft clauses of two literals."""
    hard = [[-u, -v] for u in range(1, vertices + 1) for v in range(u + 1, vertices + 1) if rng.random() < density]
    soft = [(rng.choice(weights), [v]) for v in range(1, vertices + 1)]
    for _ in range(extra):
        chosen = rng.sample(range(1, vertices + 1), 2)
        soft.append((rng.choice(weights), [v if rng.random() < 0.5 else -v for v in chosen]))
    return vertices, hard, soft


def case_groups(ctx):
    """At-most-one groups: everything the random case checks, groups formed
    (the trace), and teeth: the proof is rejected when one exclusion of a
    group is replaced by a tautology, or when the definition of a group's
    literal is weakened by one."""
    pelun, checker, folder, failures = ctx
    table = [
        # name, seed, vertices, edge density, weights, extra soft clauses,
        # whether the proof's end rests on the groups (with weights past
        # 2^62 the checker's propagation on the objective bound alone fixes
        # what the groups' bound hardened: no tooth there)
        ("clique_unweighted", 1, 10, 0.8, [1], 0, True),
        ("dense_weighted", 2, 11, 0.7, [1, 2, 3, 5], 0, True),
        ("sparse_weighted", 3, 12, 0.4, [2, 3, 7, 10], 4, True),
        ("heavy_weights", 4, 10, 0.6, [2**62 + 1, 2**62 + 3, 5], 0, False),
        ("with_extra_clauses", 5, 11, 0.6, [1, 4, 9], 10, True),
    ]
    grouped = 0
    for name, seed, vertices, density, weights, extra, teeth in table:
        rng = random.Random(seed)
        variables, hard, soft = group_instance(rng, vertices, density, weights, extra)
        top = 2**64 - 1 if max(weights) > 2**61 else None
        wcnf, proof, out = solve_and_check(ctx, name, variables, hard, soft, top, verbosity=2)
        counts = traced_counts(out)
        if counts is None or counts["groups"] == 0:
            continue
        grouped += 1
        if not teeth:
            continue
        lines = open(proof).read().splitlines()
        starts = [i for i, l in enumerate(lines) if l.startswith("* at-most-one group of ")]

        # Every group spoilt the same way: the lower bound rests on all of
        # them together.
        def spoil_pair(ls):
            ls = list(ls)
            for start in starts:
                failures.expect(ls[start + 1].startswith("rup "), "%s: a group does not open with its exclusions" % name)
                ls[start + 1] = "rup 1 x1 1 ~x1 >= 1 ;"
            return ls

        def weaken_definition(ls):
            ls = list(ls)
            for start in starts:
                i = next(j for j in range(start, len(ls)) if ls[j].startswith("red "))
                words = ls[i].split()
                degree = words.index(">=") + 1
                words[degree] = str(int(words[degree]) - 1)
                ls[i] = " ".join(words)
            return ls

        for label, change in [("an exclusion replaced by a tautology", spoil_pair),
                              ("the group literal's definition weakened", weaken_definition)]:
            spoilt = os.path.join(folder, name + "_spoilt.pbp")
            rewrite(proof, spoilt, change)
            code, text = checker.check(wcnf, spoilt)
            failures.expect(code != 0, "%s: the checker accepts a proof with %s" % (name, label))
    failures.expect(grouped >= 4, "groups: at-most-one groups in only %d of %d instances" % (grouped, len(table)))


def case_core_extraction(ctx):
    """Cores found by the propagation sweep, shrunk by minimisation and found
    again under shuffled assumptions: random instances
    (max-2-SAT-like, with and without weights, hard clauses that propagate)
    checked as in the random case, and each of these ways of finding cores
    at work in at least one of them (the trace)."""
    pelun, checker, folder, failures = ctx
    rng = random.Random(2027)
    totals = {}
    for i in range(16):
        variables = 10
        hard = [[v if rng.random() < 0.5 else -v for v in rng.sample(range(1, variables + 1), 2)]
                for _ in range(rng.randint(0, 4))]
        weights = [1] if i % 2 == 0 else [1, 2, 3, 8]
        soft = [(rng.choice(weights), [v if rng.random() < 0.5 else -v for v in rng.sample(range(1, variables + 1), k)])
                for k in [1] * 8 + [2] * rng.randint(30, 50)]
        wcnf, proof, out = solve_and_check(ctx, "extraction%d" % i, variables, hard, soft, verbosity=2)
        counts = traced_counts(out)
        if counts:
            for key, value in counts.items():
                totals[key] = totals.get(key, 0) + value
    for key, label in [("swept", "cores from the propagation sweep"), ("minimised", "literals minimised away"), ("smaller", "smaller cores by re-extraction")]:
        failures.expect(totals.get(key, 0) > 0, "core extraction: no %s in any instance (%s)" % (label, totals))


def pigeonhole(pigeons, holes):
    """Variables p * holes + h + 1 (pigeon p in hole h); the hard clauses
    put at most one pigeon in a hole."""
    var = lambda p, h: p * holes + h + 1
    hard = [[-var(p, h), -var(q, h)] for h in range(holes) for p in range(pigeons) for q in range(p + 1, pigeons)]
    places = [[var(p, h) for h in range(holes)] for p in range(pigeons)]
    return pigeons * holes, hard, places


def case_deletions(ctx):
    """Learnt clauses the engine deletes are deleted in the proof: on
    pigeonhole formulas whose refutations reduce the learnt clauses, the
    proofs hold deletions and verify, against answers known without brute
    force; tooth: every deletion moved up to right after the step that
    learnt its clause (deleting clauses the engine still uses) is rejected."""
    pelun, checker, folder, failures = ctx
    variables, hard, places = pigeonhole(9, 8)
    weights = [3 + (5 * p) % 7 for p in range(9)]
    table = [
        # name, hard clauses, soft clauses, known answer
        ("pigeons_unsatisfiable", hard + places, [(1, [1])], KNOWN_UNSAT),
        # Every pigeon wants a hole: the lightest one is left out.
        ("pigeons_weighted", hard, list(zip(weights, places)), min(weights)),
    ]

    def literals(line):
        return frozenset(w for w in line.split() if w.lstrip("~").startswith("x"))

    def delete_early(ls):
        deletions = {}
        for l in ls:
            if l.startswith("del find "):
                deletions.setdefault(literals(l), []).append(l)
        moved = []
        for l in ls:
            if l.startswith("del find "):
                continue
            moved.append(l)
            if l.startswith("rup ") and deletions.get(literals(l)):
                moved.append(deletions[literals(l)].pop())
        return moved

    for name, hard_clauses, soft, known in table:
        wcnf, proof, _ = solve_and_check(ctx, name, variables, hard_clauses, soft, known=known)
        lines = open(proof).read().splitlines()
        failures.expect(any(l.startswith("del find ") for l in lines), "%s: the proof deletes nothing" % name)
        spoilt = os.path.join(folder, name + "_spoilt.pbp")
        rewrite(proof, spoilt, delete_early)
        code, text = checker.check(wcnf, spoilt)
        failures.expect(code != 0, "%s: the checker accepts the proof with every deletion moved up" % name)


def main():
    pelun, script, directory, case = sys.argv[1:5]
    build_checker(script, directory)
    checker = Checker(directory)
    failures = Failures()
    with tempfile.TemporaryDirectory() as folder:
        {"random": case_random, "edges": case_edges, "teeth": case_teeth,
         "interrupted": case_interrupted, "hardening": case_hardening,
         "local_search": case_local_search, "groups": case_groups,
         "core_extraction": case_core_extraction, "deletions": case_deletions}[case]((pelun, checker, folder, failures))
    if failures.messages:
        print("%d failure(s)" % len(failures.messages))
        return 1
    print("all proofs checked")
    return 0


if __name__ == "__main__":
    sys.exit(main())
