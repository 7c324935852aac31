#!/usr/bin/env python3
"""The Python module against the program, instance by instance.

For every WCNF file under the given folders: `pelun --verbosity 0 FILE` as a
process, and a fresh Python process that runs
    pelun.MaxSAT.from_file(FILE).solve(final=True)
(the program's whole search, as one final call), both timed as whole
processes (interpreter start and import included) under the same time
limit. Also, with --incremental, the module's incremental search
(solve() without final), which keeps the engine fit for later calls.
Prints one CSV row per instance and a summary: the answers must agree.

  PYTHONPATH=build/python /usr/bin/python3 bench/library_overhead.py ../shared/bench/real --pelun build/pelun
"""

import argparse
import csv
import os
import subprocess
import sys
import time

CHILD = """
import sys, pelun
s = pelun.MaxSAT.from_file(sys.argv[1])
st = s.solve(time_limit=float(sys.argv[2]), final=sys.argv[3] == "final")
print("OPT %d" % s.cost if st == pelun.Status.OPTIMUM else ("UNSAT" if st == pelun.Status.UNSATISFIABLE else "UNKNOWN"))
"""


def run(command, timeout):
    start = time.perf_counter()
    try:
        out = subprocess.run(command, capture_output=True, text=True, timeout=timeout + 10).stdout
    except subprocess.TimeoutExpired:
        out = ""
    return out, time.perf_counter() - start


def program(pelun_path, path, timeout):
    out, seconds = run([pelun_path, "--verbosity", "0", "--time-limit", str(timeout), path], timeout)
    lines = out.splitlines()
    if "s OPTIMUM FOUND" in lines:
        costs = [l for l in lines if l.startswith("o ")]
        return f"OPT {costs[-1].split()[1]}", seconds
    if "s UNSATISFIABLE" in lines:
        return "UNSAT", seconds
    return "UNKNOWN", seconds


def module(path, timeout, how):
    out, seconds = run([sys.executable, "-c", CHILD, path, str(timeout), how], timeout)
    return (out.strip() or "UNKNOWN"), seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folders", nargs="+")
    parser.add_argument("--pelun", required=True)
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("--incremental", action="store_true", help="also time solve() without final")
    parser.add_argument("--csv", help="write the rows here too")
    args = parser.parse_args()

    files = sorted(os.path.join(d, f) for folder in args.folders for d, _, fs in os.walk(folder) for f in fs
                   if f.endswith((".wcnf", ".wcnf.gz", ".wcnf.xz", ".wcnf.bz2")))
    rows = []
    for path in files:
        row = {"instance": path}
        row["program"], row["program_s"] = program(args.pelun, path, args.timeout)
        row["module"], row["module_s"] = module(path, args.timeout, "final")
        if args.incremental:
            row["incremental"], row["incremental_s"] = module(path, args.timeout, "incremental")
        rows.append(row)
        print(",".join(f"{v:.3f}" if isinstance(v, float) else str(v) for v in row.values()), flush=True)
    if args.csv:
        with open(args.csv, "w", newline="") as f:
            w = csv.DictWriter(f, fieldnames=list(rows[0].keys()))
            w.writeheader()
            for r in rows:
                w.writerow({k: (f"{v:.3f}" if isinstance(v, float) else v) for k, v in r.items()})

    both = [r for r in rows if r["program"] != "UNKNOWN" and r["module"] != "UNKNOWN"]
    differ = [r["instance"] for r in both if r["program"] != r["module"]]
    program_total = sum(r["program_s"] for r in both)
    module_total = sum(r["module_s"] for r in both)
    print(f"{len(rows)} instances; solved by both {len(both)}; "
          f"program only {sum(r['program'] != 'UNKNOWN' and r['module'] == 'UNKNOWN' for r in rows)}; "
          f"module only {sum(r['program'] == 'UNKNOWN' and r['module'] != 'UNKNOWN' for r in rows)}")
    print(f"on those solved by both: program {program_total:.2f} s, module {module_total:.2f} s "
          f"({100 * (module_total / program_total - 1):+.1f} %)")
    if args.incremental:
        inc = [r for r in rows if r["incremental"] != "UNKNOWN"]
        print(f"incremental search: solved {len(inc)}; differs from the program on "
              f"{sum(r['incremental'] != r['program'] and r['program'] != 'UNKNOWN' for r in inc)}")
    print("answers agree" if not differ else f"ANSWERS DIFFER: {differ}")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
