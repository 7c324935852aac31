#!/usr/bin/env python3
"""Per-family table of runs of bench/run.py, on CPU time, with the share of
that time spent in the Simplifier (from bench/simplifier_share.py).

usage: bench/seq_table.py --timeout S --root FOLDER [--root FOLDER...]
                          [--baseline LABEL]
                          LABEL=RESULTS_CSV:SOLVER[:SHARE_CSV]...

Each column LABEL is SOLVER's rows of RESULTS_CSV (run.py's results.csv),
so that two builds of one program, run into two result folders, can stand
side by side. Solved = OPT or UNSAT as run.py verified them. PAR-2 is the
mean CPU time, counting every unsolved run as twice the timeout. The
Simplifier's share is its CPU time over the family's total CPU time, both
taken from SHARE_CSV. Families are the first folder below the --root that
holds the instance.

Below the table: the instances that the baseline LABEL (default: the first)
solves within one CPU second on which a column with a SHARE_CSV spends more
CPU time in the Simplifier than outside it.
"""

import argparse
import csv
import os
import sys

SOLVED = ("OPT", "UNSAT")


def family(instance, roots):
    path = os.path.abspath(instance)
    for root in roots:
        root = os.path.abspath(root)
        if path.startswith(root + os.sep):
            return os.path.relpath(path, root).split(os.sep)[0]
    return "?"


def load_results(path, solver):
    rows = {}
    with open(path, newline="") as f:
        for row in csv.DictReader(f):
            if row["solver"] == solver:
                rows[os.path.abspath(row["instance"])] = row
    return rows


def load_shares(path):
    shares = {}
    with open(path, newline="") as f:
        for row in csv.DictReader(f):
            shares[os.path.abspath(row["instance"])] = (
                float(row["cpu_s"]), float(row["preprocess"]) + float(row["inprocess"]))
    return shares


def parse_column(text):
    label, _, rest = text.partition("=")
    parts = rest.split(":")
    if len(parts) < 2:
        raise SystemExit("seq_table.py: column %r is not LABEL=RESULTS_CSV:SOLVER[:SHARE_CSV]" % text)
    return label, load_results(parts[0], parts[1]), load_shares(parts[2]) if len(parts) > 2 else None


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--timeout", type=float, required=True)
    parser.add_argument("--root", action="append", required=True)
    parser.add_argument("--baseline")
    parser.add_argument("columns", nargs="+")
    args = parser.parse_args(argv)
    columns = [parse_column(c) for c in args.columns]
    baseline = args.baseline or columns[0][0]

    instances = sorted(set().union(*(rows.keys() for _, rows, _ in columns)))
    families = sorted(set(family(i, args.root) for i in instances))
    header = ["family", "instances"]
    for label, _, shares in columns:
        header += ["%s solved" % label, "%s PAR-2 cpu s" % label]
        if shares is not None:
            header.append("%s Simplifier share" % label)
    print("| " + " | ".join(header) + " |")
    print("|" + "|".join(["---"] + ["---:"] * (len(header) - 1)) + "|")
    for fam in families + ["all"]:
        members = [i for i in instances if fam == "all" or family(i, args.root) == fam]
        line = [fam, str(len(members))]
        for _, rows, shares in columns:
            solved = 0
            par2 = 0.0
            for i in members:
                row = rows.get(i)
                if row is not None and row["status"] in SOLVED:
                    solved += 1
                    par2 += float(row["cpu_s"])
                else:
                    par2 += 2 * args.timeout
            line += [str(solved), "%.2f" % (par2 / len(members))]
            if shares is not None:
                total = sum(shares[i][0] for i in members if i in shares)
                simplifier = sum(shares[i][0] * shares[i][1] for i in members if i in shares)
                line.append("%.1f%%" % (100 * simplifier / total) if total > 0 else "-")
        print("| " + " | ".join(line) + " |")

    base = dict((label, rows) for label, rows, _ in columns)[baseline]
    quick = [i for i in instances if i in base and base[i]["status"] in SOLVED and float(base[i]["cpu_s"]) <= 1.0]
    print()
    print("%d instances solved by %s within one CPU second." % (len(quick), baseline))
    for label, rows, shares in columns:
        if shares is None:
            continue
        worse = []
        for i in quick:
            if i not in shares:
                continue
            cpu, share = shares[i]
            if share > 0.5:
                worse.append("%s (%.2f s of %.2f s)" % (os.path.relpath(i), cpu * share, cpu))
        print("%s: Simplifier above the rest on %d of them%s" % (label, len(worse), (": " + ", ".join(worse)) if worse else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
