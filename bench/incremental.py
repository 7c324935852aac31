#!/usr/bin/env python3
"""Incremental use of pelun as a library against the program run afresh.

A sequence of CALLS optimisations of one WCNF instance, each after one new
hard clause that forbids the previous optimum's model (on the instance's
variables). Timed three ways:

- library, kept: one pelun.MaxSAT from the file, add_hard and solve for
  every call (the engine and what it learnt are kept);
- library, fresh: a new pelun.MaxSAT.from_file for every call, on the files
  below (in the same process: no start-up, no kept state);
- program: `pelun FILE` as a process on CALLS files, file k holding the
  instance and the first k forbidding clauses (written by this script in
  the headerless dialect).

The three ways run interleaved, call by call (kept call k, then the fresh
object and the program on file k), so that a machine shared with other work
loads them alike. Every call's optimum must be the same three ways. Run
with Debian's
python3 and the module's folder on PYTHONPATH, e.g.
  PYTHONPATH=build/python /usr/bin/python3 bench/incremental.py INSTANCE --pelun build/pelun
"""

import argparse
import csv
import os
import subprocess
import sys
import tempfile
import time

import pelun


def read_wcnf(path):
    """Hard clauses and (weight, clause) soft clauses of a WCNF file, either
    dialect (uncompressed)."""
    hard, soft, top = [], [], None
    with open(path) as f:
        for line in f:
            words = line.split()
            if not words or words[0] == "c":
                continue
            if words[0] == "p":
                top = int(words[4]) if len(words) > 4 else None
                continue
            if words[0] == "h":
                hard.append([int(x) for x in words[1:-1]])
                continue
            weight, lits = int(words[0]), [int(x) for x in words[1:-1]]
            if top is not None and weight >= top:
                hard.append(lits)
            elif weight > 0:
                soft.append((weight, lits))
    return hard, soft


def write_wcnf(path, hard, soft):
    with open(path, "w") as f:
        for c in hard:
            f.write("h " + " ".join(map(str, c)) + " 0\n")
        for w, c in soft:
            f.write(f"{w} " + " ".join(map(str, c)) + " 0\n")


def program_cost(pelun_path, path):
    out = subprocess.run([pelun_path, "--verbosity", "0", path], capture_output=True, text=True).stdout
    status = [l for l in out.splitlines() if l.startswith("s ")]
    costs = [l for l in out.splitlines() if l.startswith("o ")]
    if status == ["s OPTIMUM FOUND"]:
        return int(costs[-1].split()[1])
    return status[0] if status else "?"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("instance")
    parser.add_argument("--calls", type=int, default=100)
    parser.add_argument("--pelun", required=True, help="the pelun program")
    parser.add_argument("--csv", help="per-call figures to this file")
    args = parser.parse_args()

    hard, soft = read_wcnf(args.instance)
    variables = max([abs(l) for c in hard for l in c] + [abs(l) for _, c in soft for l in c] + [0])

    with tempfile.TemporaryDirectory() as folder:
        base = os.path.join(folder, "call000.wcnf")
        write_wcnf(base, hard, soft)

        rows = []
        blocks = []
        kept = pelun.MaxSAT.from_file(base)
        kept_total = fresh_total = program_total = 0.0
        for k in range(args.calls):
            t = time.perf_counter()
            status = kept.solve()
            kept_s = time.perf_counter() - t
            cost = kept.cost if status == pelun.Status.OPTIMUM else str(status)
            row = {"call": k, "kept_cost": cost, "kept_s": kept_s}

            path = os.path.join(folder, f"call{k:03d}.wcnf")
            write_wcnf(path, hard + blocks, soft)
            t = time.perf_counter()
            fresh = pelun.MaxSAT.from_file(path)
            fresh_status = fresh.solve()
            row["fresh_cost"] = fresh.cost if fresh_status == pelun.Status.OPTIMUM else str(fresh_status)
            row["fresh_s"] = time.perf_counter() - t

            t = time.perf_counter()
            row["program_cost"] = program_cost(args.pelun, path)
            row["program_s"] = time.perf_counter() - t
            os.remove(path)

            rows.append(row)
            kept_total += row["kept_s"]
            fresh_total += row["fresh_s"]
            program_total += row["program_s"]
            if status != pelun.Status.OPTIMUM:
                break
            block = [-l for l in kept.model[:variables]]
            blocks.append(block)
            kept.add_hard(block)

    disagreements = [r["call"] for r in rows if not (r["kept_cost"] == r["fresh_cost"] == r["program_cost"])]
    if args.csv:
        with open(args.csv, "w", newline="") as f:
            w = csv.DictWriter(f, fieldnames=list(rows[0].keys()))
            w.writeheader()
            for r in rows:
                w.writerow({k: (f"{v:.4f}" if isinstance(v, float) else v) for k, v in r.items()})
    print(f"instance {args.instance}: {len(rows)} calls, optima {rows[0]['kept_cost']} .. {rows[-1]['kept_cost']}")
    print(f"library, kept:  {kept_total:8.2f} s")
    print(f"library, fresh: {fresh_total:8.2f} s")
    print(f"program:        {program_total:8.2f} s")
    print("answers agree" if not disagreements else f"ANSWERS DIFFER at calls {disagreements}")
    return 1 if disagreements else 0


if __name__ == "__main__":
    sys.exit(main())
