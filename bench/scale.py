#!/usr/bin/env python3
"""Scale benchmark: large generated instances (bench/gen_scale.py), time to
the first "o" line, time to the optimum and peak memory per solver.

    bench/scale.py [--timeout S] [--solvers pelun,pelun_seq2,clasp]
                   [--set small|full] [--work DIR] [--bin-dir DIR]

Instances are generated into the work folder (default /tmp/pelun-scale) once
and reused. Each run is timed from the start of the process; the first "o"
line and the final verdict are stamped as they arrive on the solver's output.
Every printed model is checked against the file (hard clauses satisfied,
recomputed cost equal to the claimed one). Peak memory is the maximum
resident size of the process (from wait4).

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

# (name, variables, hard clauses, soft units, kind)
SMALL = [
    ("n1e4-s1e3-planted", 10000, 20000, 1000, "planted"),
    ("n1e4-s1e3-random", 10000, 20000, 1000, "random"),
    ("n1e5-s1e4-planted", 100000, 200000, 10000, "planted"),
    ("n2e5-s2e4-random", 200000, 400000, 20000, "random"),
]
FULL = SMALL + [
    ("n1e6-s1e5-planted", 1000000, 2000000, 100000, "planted"),
    ("n1e6-s1e5-random", 1000000, 2000000, 100000, "random"),
    ("n2e6-s2e5-planted", 2000000, 4000000, 200000, "planted"),
    ("n2e6-s2e5-random", 2000000, 4000000, 200000, "random"),
]


def generate(work, spec):
    name, n, m, s, kind = spec
    path = os.path.join(work, name + ".wcnf")
    if not os.path.exists(path):
        tmp = path + ".part"
        with open(tmp, "w") as out:
            subprocess.run([sys.executable, os.path.join(HERE, "gen_scale.py"), str(n), str(m), str(s), kind, "1"],
                           stdout=out, check=True)
        os.rename(tmp, path)
    return path


def command(solver, path, bin_dir, work):
    if solver in ("pelun", "pelun_seq1", "pelun_seq2"):
        return [os.path.join(bin_dir, solver), path]
    if solver == "clasp":
        return ["clasp", "--outf=1", "--quiet=1,0", "--parallel-mode=1", "--opt-strategy=usc", path]
    raise SystemExit("scale.py: unknown solver " + solver)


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
    ap.add_argument("--solvers", default="pelun,pelun_seq2,clasp")
    ap.add_argument("--set", choices=("small", "full"), default="full")
    ap.add_argument("--only", default="", help="comma-separated instance names")
    ap.add_argument("--work", default="/tmp/pelun-scale")
    ap.add_argument("--bin-dir", default=os.environ.get("PELUN_BIN_DIR", os.path.join(os.path.dirname(HERE), "build")))
    args = ap.parse_args()
    os.makedirs(args.work, exist_ok=True)
    specs = SMALL if args.set == "small" else FULL
    if args.only:
        wanted = set(args.only.split(","))
        specs = [s for s in specs if s[0] in wanted]
    print("| instance | solver | first o (s) | optimum (s) | best cost | peak MiB | check |")
    print("|---|---|---:|---:|---:|---:|---|")
    for spec in specs:
        path = generate(args.work, spec)
        runs = []
        for solver in args.solvers.split(","):
            runs.append((solver,) + run(command(solver, path, args.bin_dir, args.work), args.timeout, args.work))
        inst = checker.parse_wcnf(path)
        for solver, text, first_o, end, peak, timed_out in runs:
            result = checker.classify(inst, text, timed_out=timed_out)
            optimal = result.status in (checker.OPT, checker.UNSAT)
            cost = result.verified_cost if result.verified_cost is not None else ""
            print("| %s | %s | %s | %s | %s | %.0f | %s |" % (
                spec[0], solver, "%.2f" % first_o if first_o is not None else "-",
                "%.2f" % end if optimal else result.status, cost, peak,
                "ok" if result.status != checker.WRONG else "WRONG: " + "; ".join(result.reasons)), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
