#!/usr/bin/env python3
"""Scale benchmark: large generated instances (bench/gen_scale.py, and
weighted ones from bench/gen_weighted_scale.py), time to the first "o" line,
time to the optimum and peak memory per solver.

    bench/scale.py [--timeout S] [--solvers pelun,pelun_seq2,clasp]
                   [--set small|full|weighted-small|weighted] [--only NAMES]
                   [--work DIR] [--bin-dir DIR]

Instances are generated into the work folder (default /tmp/pelun-scale) once
and reused. Solvers are those of bench/solvers.py, run the same way as by
run.py (the peers that need it get the plain "p wcnf" copy, written once per
instance); the default is pelun, pelun_seq2 and clasp for the unweighted sets
and pelun, uwrmaxsat and clasp for the weighted ones. A solver whose reading
refuses an instance (the fixed programs and weights) gets a "skipped" row.
Each run is timed from the start of the process; the first "o" line and the
final verdict are stamped as they arrive on the solver's output (a peer whose
output is translated, toulbar2 or z3, shows no first "o" time). Every printed
model is checked against the file as the solver reads it (hard clauses
satisfied, recomputed cost equal to the claimed one). Peak memory is the
maximum resident size of the process (from wait4).

The table gives, per instance and solver: first o (s), optimum (s, or the
status when none was proved), the best cost, peak memory (MiB).
"""

import argparse
import os
import signal
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import checker  # noqa: E402
import solvers  # noqa: E402

# (name, generator script, its arguments before the seed)
SMALL = [
    ("n1e4-s1e3-planted", "gen_scale.py", (10000, 20000, 1000, "planted")),
    ("n1e4-s1e3-random", "gen_scale.py", (10000, 20000, 1000, "random")),
    ("n1e5-s1e4-planted", "gen_scale.py", (100000, 200000, 10000, "planted")),
    ("n2e5-s2e4-random", "gen_scale.py", (200000, 400000, 20000, "random")),
]
FULL = SMALL + [
    ("n1e6-s1e5-planted", "gen_scale.py", (1000000, 2000000, 100000, "planted")),
    ("n1e6-s1e5-random", "gen_scale.py", (1000000, 2000000, 100000, "random")),
    ("n2e6-s2e5-planted", "gen_scale.py", (2000000, 4000000, 200000, "planted")),
    ("n2e6-s2e5-random", "gen_scale.py", (2000000, 4000000, 200000, "random")),
]
# 10^5 to 10^6 weighted soft clauses over a planted 3-SAT hard part of ratio
# 2, both weight schemes; the largest files are about 75 MB.
WEIGHTED_SMALL = [
    ("w-n1e5-s1e5-units-uniform", "gen_weighted_scale.py", (100000, 200000, 100000, "units", "uniform")),
    ("w-n1e5-s1e5-units-few", "gen_weighted_scale.py", (100000, 200000, 100000, "units", "few")),
    ("w-n1e5-s2e5-short-uniform", "gen_weighted_scale.py", (100000, 200000, 200000, "short", "uniform")),
    ("w-n1e5-s2e5-short-few", "gen_weighted_scale.py", (100000, 200000, 200000, "short", "few")),
]
WEIGHTED = WEIGHTED_SMALL + [
    ("w-n5e5-s5e5-units-uniform", "gen_weighted_scale.py", (500000, 1000000, 500000, "units", "uniform")),
    ("w-n5e5-s5e5-short-few", "gen_weighted_scale.py", (500000, 1000000, 500000, "short", "few")),
    ("w-n1e6-s1e6-units-uniform", "gen_weighted_scale.py", (1000000, 2000000, 1000000, "units", "uniform")),
    ("w-n1e6-s1e6-units-few", "gen_weighted_scale.py", (1000000, 2000000, 1000000, "units", "few")),
    ("w-n1e6-s1e6-short-uniform", "gen_weighted_scale.py", (1000000, 2000000, 1000000, "short", "uniform")),
    ("w-n1e6-s1e6-short-few", "gen_weighted_scale.py", (1000000, 2000000, 1000000, "short", "few")),
]
SETS = {"small": SMALL, "full": FULL, "weighted-small": WEIGHTED_SMALL, "weighted": WEIGHTED}
DEFAULT_SOLVERS = {"small": "pelun,pelun_seq2,clasp", "full": "pelun,pelun_seq2,clasp",
                   "weighted-small": "pelun,uwrmaxsat,clasp", "weighted": "pelun,uwrmaxsat,clasp"}
SEED = 1


def generate(work, spec):
    name, script, arguments = spec
    path = os.path.join(work, name + ".wcnf")
    if not os.path.exists(path):
        tmp = path + ".part"
        with open(tmp, "w") as out:
            subprocess.run([sys.executable, os.path.join(HERE, script)]
                           + [str(a) for a in arguments] + [str(SEED)],
                           stdout=out, check=True)
        os.rename(tmp, path)
    return path


def run(cmd, timeout, work):
    """Runs cmd under /usr/bin/time; returns (stdout text, first o time,
    end time, peak MiB, timed out). The solver's peak resident size comes
    from time, which forks it: a process forked from this one would start
    from this interpreter's size."""
    peak_file = os.path.join(work, "peak.txt")
    start = time.monotonic()
    proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak_file] + cmd, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    lines = []
    first_o = [None]

    def reader():
        for raw in proc.stdout:
            line = raw.decode("latin-1")
            if first_o[0] is None and line.startswith("o "):
                first_o[0] = time.monotonic() - start
            lines.append(line)

    t = threading.Thread(target=reader)
    t.start()
    timed_out = False
    try:
        proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        timed_out = True
        # The solver (time's child) gets SIGTERM and prints its best model;
        # time itself must live on to report the peak.
        try:
            with open("/proc/%d/task/%d/children" % (proc.pid, proc.pid)) as f:
                for child in f.read().split():
                    os.kill(int(child), signal.SIGTERM)
        except OSError:
            os.killpg(proc.pid, signal.SIGTERM)
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
    end = time.monotonic() - start
    t.join()
    peak = 0.0
    try:
        with open(peak_file) as f:
            peak = float(f.read().split()[-1]) / 1024.0
    except (OSError, ValueError, IndexError):
        pass
    return "".join(lines), first_o[0], end, peak, timed_out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--timeout", type=float, default=300)
    ap.add_argument("--solvers", default=None,
                    help="comma-separated names of bench/solvers.py (default: per set)")
    ap.add_argument("--set", choices=sorted(SETS), default="full")
    ap.add_argument("--only", default="", help="comma-separated instance names")
    ap.add_argument("--work", default="/tmp/pelun-scale")
    ap.add_argument("--bin-dir", default=os.environ.get("PELUN_BIN_DIR", os.path.join(os.path.dirname(HERE), "build")))
    args = ap.parse_args()
    os.makedirs(args.work, exist_ok=True)
    specs = SETS[args.set]
    if args.only:
        wanted = set(args.only.split(","))
        specs = [s for s in specs if s[0] in wanted]
    known = solvers.definitions(args.bin_dir)
    chosen = []
    for name in (args.solvers or DEFAULT_SOLVERS[args.set]).split(","):
        if name not in known:
            raise SystemExit("scale.py: unknown solver %s (known: %s)" % (name, ", ".join(sorted(known))))
        solver = known[name]
        path = solvers.resolve(solver)
        if path is None:
            print("scale.py: note: %s not found (%s), skipped" % (name, solver.executable), file=sys.stderr)
            continue
        solver.executable = path
        chosen.append(solver)
    readings = sorted({s.reading for s in chosen})
    print("| instance | solver | first o (s) | optimum (s) | best cost | peak MiB | check |")
    print("|---|---|---:|---:|---:|---:|---|")
    for spec in specs:
        path = generate(args.work, spec)
        readable = checker.parse_readings(checker.read_text(path), readings)
        refused = {r: str(i) for r, i in readable.items() if isinstance(i, checker.InstanceError)}
        plain = None
        if any(s.plain_copy and s.reading not in refused for s in chosen):
            plain = os.path.join(args.work, spec[0] + ".plain.wcnf")
            checker.write_plain_wcnf(readable[checker.WEIGHTED], plain)
        # The parsed instance of a large file takes a gigabyte: not while
        # the solvers run. It is read again for the checks.
        del readable
        runs = []
        for solver in chosen:
            if solver.reading in refused:
                runs.append((solver, None, refused[solver.reading]))
                continue
            given = plain if solver.plain_copy else path
            runs.append((solver, run(solver.command(given, args.timeout), args.timeout, args.work), None))
        if plain is not None:
            os.unlink(plain)
        readable = checker.parse_readings(checker.read_text(path), readings)
        for solver, measured, skipped in runs:
            if measured is None:
                print("| %s | %s | - | skipped (%s reading) | | | %s |" % (
                    spec[0], solver.name, solver.reading, skipped), flush=True)
                continue
            text, first_o, end, peak, timed_out = measured
            inst = readable[solver.reading]
            normalised = solver.normalise(text, max(inst.nvars, inst.max_var))
            result = checker.classify(inst, normalised, timed_out=timed_out)
            optimal = result.status in (checker.OPT, checker.UNSAT)
            cost = result.verified_cost if result.verified_cost is not None else ""
            print("| %s | %s | %s | %s | %s | %.0f | %s |" % (
                spec[0], solver.name, "%.2f" % first_o if first_o is not None else "-",
                "%.2f" % end if optimal else result.status, cost, peak,
                "ok" if result.status != checker.WRONG else "WRONG: " + "; ".join(result.reasons)), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
