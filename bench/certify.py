#!/usr/bin/env python3
"""Certifies pelun's answers: runs `pelun --proof` on every instance of a
folder, checks each proof with the VeriPB checker, and reports per instance
the verdict, the solve time with and without --proof, the proof's size, the
check time and the checker's verdict.

    bench/certify.py [--time-limit S] [--check-timeout S] [--pelun PATH]
                     [--checker DIR] [--csv FILE] [--jobs N]
                     [--bound-check-timeout S] SET

SET is a folder (searched recursively for .wcnf files, also compressed
.wcnf.gz/.xz/.bz2, which are decompressed first: the checker reads plain
files). The checker is built from ../shared/tools/veripb/ (its build.sh)
into --checker DIR unless DIR already holds a built copy; it runs with
Debian's interpreter, for which build.sh builds it. The proof of a
header-less file refers to the classic copy pelun writes beside it
(PROOF.wcnf), which is what the checker then reads.

With --jobs N, N instances are worked on at once (each one's two runs and
its check one after the other, so N processes at a time); the rows come
out as they finish and the CSV keeps the set's order. A proof of a run
without an optimum certifies only its logged solutions; --bound-check-timeout
gives its check a shorter limit (by default the same as --check-timeout).

Checker verdicts: "verified" (exit status 0 with --requireUnsat: the
optimum or the unsatisfiability is certified), "bound only" (an interrupted
or unfinished run: the logged solutions verify without a contradiction),
"REJECTED" (the checker found the proof wrong: a fault to report),
"check timeout", or "-" when there was nothing to check.
"""
import argparse
import bz2
import csv
import gzip
import lzma
import os
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
OPENERS = {".gz": gzip.open, ".xz": lzma.open, ".bz2": bz2.open}


def instances(folder):
    found = []
    for root, _, files in os.walk(folder):
        for name in files:
            base, ext = os.path.splitext(name)
            if name.endswith(".wcnf") or (ext in OPENERS and base.endswith(".wcnf")):
                found.append(os.path.join(root, name))
    return sorted(found)


def plain_copy(path, folder):
    """The instance as a plain file (the checker reads no compressed input)."""
    base, ext = os.path.splitext(path)
    if ext not in OPENERS:
        return path
    target = os.path.join(folder, os.path.basename(base))
    with OPENERS[ext](path, "rb") as source, open(target, "wb") as out:
        while True:
            chunk = source.read(1 << 20)
            if not chunk:
                break
            out.write(chunk)
    return target


def run_pelun(pelun, wcnf, time_limit, proof=None):
    command = [pelun, "--verbosity", "0", "--time-limit", str(time_limit)]
    if proof:
        command += ["--proof", proof]
    start = time.monotonic()
    done = subprocess.run(command + [wcnf], capture_output=True, text=True)
    seconds = time.monotonic() - start
    verdict, cost = "ERROR", ""
    for line in done.stdout.splitlines():
        if line.startswith("s "):
            verdict = line[2:]
        elif line.startswith("o "):
            cost = line[2:]
    return verdict, cost, seconds


def build_checker(directory):
    script = os.path.join(REPO, "..", "shared", "tools", "veripb", "build.sh")
    if os.path.isdir(os.path.join(directory, "veripb")) and any(
            name.startswith("pybindings") for name in os.listdir(os.path.join(directory, "veripb", "optimized"))):
        return
    if not os.path.isfile(script):
        sys.exit("certify: no checker at %s and none built in %s" % (script, directory))
    subprocess.run(["bash", script, directory], check=True, stdout=subprocess.DEVNULL)


def check(directory, wcnf, proof, timeout, require_unsat):
    python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
    env = dict(os.environ, PYTHONPATH=directory)
    command = [python, "-m", "veripb", "--wcnf"] + (["--requireUnsat"] if require_unsat else [])
    start = time.monotonic()
    try:
        done = subprocess.run(command + [wcnf, proof], capture_output=True, text=True, env=env, timeout=timeout)
    except subprocess.TimeoutExpired:
        return "check timeout", time.monotonic() - start
    seconds = time.monotonic() - start
    if done.returncode != 0:
        return "REJECTED", seconds
    return ("verified" if require_unsat else "bound only"), seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("set", help="folder of WCNF instances")
    parser.add_argument("--time-limit", type=float, default=60.0, help="pelun's --time-limit (default 60)")
    parser.add_argument("--check-timeout", type=float, default=600.0, help="seconds for one check (default 600)")
    parser.add_argument("--pelun", default=os.path.join(REPO, "build", "pelun"), help="default: build/pelun")
    parser.add_argument("--checker", default=os.path.join(REPO, "build", "veripb"),
                        help="the built checker's folder (default: build/veripb, built there when missing)")
    parser.add_argument("--csv", help="also write the table to this CSV file")
    parser.add_argument("--jobs", type=int, default=1, help="instances worked on at once (default 1)")
    parser.add_argument("--bound-check-timeout", type=float,
                        help="seconds for checking a proof without an optimum (default: --check-timeout)")
    args = parser.parse_args()
    build_checker(args.checker)

    columns = ["instance", "verdict", "cost", "seconds", "seconds_proof", "verdict_proof", "cost_proof",
               "proof_bytes", "check_seconds", "checker"]
    print("\t".join(columns), flush=True)
    with tempfile.TemporaryDirectory() as folder:
        def certify(job):
            index, path = job
            # Each job its own folder: the proof and the classic copy are
            # named after the proof.
            work = os.path.join(folder, str(index))
            os.makedirs(work)
            name = os.path.relpath(path, args.set)
            wcnf = plain_copy(path, work)
            verdict, cost, seconds = run_pelun(args.pelun, wcnf, args.time_limit)
            row = {"instance": name, "verdict": verdict, "cost": cost, "seconds": "%.2f" % seconds}
            proof = os.path.join(work, "proof.pbp")
            copy = proof + ".wcnf"  # what a header-less instance's proof refers to
            verdict_p, cost_p, seconds_p = run_pelun(args.pelun, wcnf, args.time_limit, proof)
            size = os.path.getsize(proof) if os.path.exists(proof) else 0
            if size:
                # An optimum or unsatisfiability must come with a
                # contradiction; any other run's proof certifies its logged
                # solutions only.
                final = verdict_p in ("OPTIMUM FOUND", "UNSATISFIABLE")
                limit = args.check_timeout if final or args.bound_check_timeout is None else args.bound_check_timeout
                checker, check_seconds = check(args.checker, copy if os.path.exists(copy) else wcnf, proof, limit,
                                               final)
                check_text = "%.2f" % check_seconds
            else:
                checker, check_text = "-", ""
            row.update(verdict_proof=verdict_p, cost_proof=cost_p, seconds_proof="%.2f" % seconds_p,
                       proof_bytes=str(size), check_seconds=check_text, checker=checker)
            for produced in (proof, copy):
                if os.path.exists(produced):
                    os.remove(produced)
            if wcnf != path:
                os.remove(wcnf)
            print("\t".join(row[c] for c in columns), flush=True)
            return row

        with ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            rows = list(pool.map(certify, enumerate(instances(args.set))))
    if args.csv:
        with open(args.csv, "w", newline="") as f:
            writer = csv.DictWriter(f, fieldnames=columns)
            writer.writeheader()
            writer.writerows(rows)
    rejected = [r["instance"] for r in rows if r["checker"] == "REJECTED"]
    verified = sum(1 for r in rows if r["checker"] == "verified")
    print("# %d instances, %d certified, %d rejected%s" %
          (len(rows), verified, len(rejected), (": " + " ".join(rejected)) if rejected else ""))
    return 1 if rejected else 0


if __name__ == "__main__":
    sys.exit(main())
