#!/usr/bin/env python3
"""Small instances against a peer: on every instance that the peer solves
within a second, is pelun within twice the peer's time plus 0.05 s?

    small_instances.py FOLDER... [--peer PATH] [--pelun NAME=PATH]... [--runs N]

Times are CPU seconds (user + system) of the whole process, the least of
--runs runs each, one run at a time: on instances this small a loaded
machine moves wall-clock times more than the solvers differ, and the least
of a few runs is the figure least moved by it. Compressed files are
decompressed once into a temporary folder and every solver reads that
plain copy, so that no solver's time includes decompression. The peer
(UWrMaxSat by default, run as `uwrmaxsat -m -v0 FILE`) runs once on every
file, and again only where that first run took at most twice the limit.

Each row: the instance (relative to the folder above the given folder, or
to the given folders' common folder),
the peer's time, the limit (factor x peer + slack), then per pelun build
its time, OK or MISS, and SAME or DIFFERENT for its answer (status and last
cost) against the peer's. A pelun run is given `--verbosity 0`.
"""

import argparse
import gzip
import lzma
import os
import resource
import shutil
import subprocess
import sys
import tempfile

SOLVED = ("OPTIMUM FOUND", "UNSATISFIABLE")


def parse(output):
    """(status, last cost) of a solver's output in MaxSAT-evaluation style."""
    status, cost = None, None
    for line in output.splitlines():
        if line.startswith("s "):
            status = line[2:].strip()
        elif line.startswith("o "):
            cost = line.split()[1]
    return status, cost


def limit(peer_seconds, factor=2.0, slack=0.05):
    return factor * peer_seconds + slack


def cpu_run(command, timeout):
    """CPU seconds of the finished child, and its (status, cost)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    try:
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=timeout)
        output = done.stdout.decode(errors="replace")
    except subprocess.TimeoutExpired as expired:
        output = (expired.stdout or b"").decode(errors="replace")
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    seconds = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return seconds, parse(output)


def least(command, runs, timeout):
    results = [cpu_run(command, timeout) for _ in range(runs)]
    return min(r[0] for r in results), results[-1][1]


def instances(folders):
    files = []
    for folder in folders:
        if os.path.isfile(folder):
            files.append(folder)
            continue
        for root, _, names in os.walk(folder):
            files += [os.path.join(root, n) for n in names if n.endswith((".wcnf", ".wcnf.gz", ".wcnf.xz"))]
    return sorted(files)


def plain_copy(path, scratch):
    opener = {".xz": lzma.open, ".gz": gzip.open}.get(os.path.splitext(path)[1])
    if opener is None:
        return path
    copy = os.path.join(scratch, "%d-%s" % (len(os.listdir(scratch)), os.path.basename(path)[:-3]))
    with opener(path, "rb") as source, open(copy, "wb") as target:
        shutil.copyfileobj(source, target)
    return copy


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("folders", nargs="+")
    ap.add_argument("--peer", default=shutil.which("uwrmaxsat") or os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "peers", "bin", "uwrmaxsat"))
    ap.add_argument("--peer-args", default="-m -v0", help="arguments before the file (default: %(default)s)")
    ap.add_argument("--pelun", action="append", default=[], metavar="NAME=PATH",
                    help="a pelun build to time (repeatable; default: pelun=build/pelun)")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--within", type=float, default=1.0, help="peer seconds that make an instance small")
    ap.add_argument("--factor", type=float, default=2.0)
    ap.add_argument("--slack", type=float, default=0.05)
    ap.add_argument("--timeout", type=float, default=30.0, help="seconds per run")
    args = ap.parse_args(argv)
    builds = [p.split("=", 1) for p in args.pelun] or [["pelun", "build/pelun"]]
    folders = [os.path.abspath(f) for f in args.folders]
    # Rows start with the given folder's name, or with the names of the
    # given folders below their common folder.
    root = os.path.commonpath(folders) if len(folders) > 1 else os.path.dirname(folders[0])
    scratch = tempfile.mkdtemp(prefix="small-instances-")
    small, within = 0, {name: 0 for name, _ in builds}
    try:
        for path in instances(folders):
            plain = plain_copy(path, scratch)
            peer_command = [args.peer] + args.peer_args.split() + [plain]
            seconds, peer_answer = cpu_run(peer_command, args.timeout)
            if seconds <= 2 * args.within and args.runs > 1:
                seconds = min(seconds, least(peer_command, args.runs - 1, args.timeout)[0])
            if seconds > args.within or peer_answer[0] not in SOLVED:
                continue
            small += 1
            bound = limit(seconds, args.factor, args.slack)
            row = "%s peer %.3f limit %.3f" % (os.path.relpath(path, root), seconds, bound)
            for name, binary in builds:
                mine, answer = least([binary, "--verbosity", "0", plain], args.runs, args.timeout)
                ok = mine <= bound
                within[name] += ok
                row += " %s %.3f %s %s" % (name, mine, "OK" if ok else "MISS",
                                           "SAME" if answer == peer_answer else "DIFFERENT")
            print(row, flush=True)
            if plain != path:
                os.remove(plain)
    finally:
        shutil.rmtree(scratch)
    print("# %d instances solved by the peer within %g s; within %g x peer + %g s: %s" % (
        small, args.within, args.factor, args.slack,
        ", ".join("%s %d" % (name, within[name]) for name, _ in builds)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
