#!/usr/bin/env python3
"""Run MaxSAT solvers over WCNF instances and check every answer.

usage: bench/run.py [--solvers NAME,...] [--timeout SECONDS] [--memory GIB]
                    [--jobs N] [--bin-dir DIR] --out DIR INSTANCE_DIR...
       bench/run.py --slurm [--partition P] [--account A] [--array-limit N]
                    [--chunk N] [--sbatch OPTION]... [--rerun STATUS,...] [--wait]
                    [the options above] --out DIR INSTANCE_DIR...
       bench/run.py --collect [--wait] --out DIR

With --slurm the same campaign goes to a Slurm cluster as one job array, and
--collect gathers its rows into the same DIR/results.csv (see slurm.py).

Instances are the *.wcnf (also .wcnf.gz, .wcnf.xz) files found recursively
under each INSTANCE_DIR (a single file may be given too). Known optima come
from a labels.csv ("instance,optimum", paths relative to the folder holding
it, or to a folder above it that the path names, optimum a number, UNSAT or
unknown) in the instance folder or the nearest folder above it that has one.

Every answer is checked against the instance as that solver reads it (see
checker.py: pelun and the peers read weights, the fixed programs do not). A
file that the fixed programs' reading refuses, or reads as another problem
than the weighted reading (weights other than 1 below the top of a classic
file read as hard, say), is skipped for them with a note: labels are optima
of the weighted problem, and all rows of an instance are about one problem.

Each run gets a wall-clock limit (SIGTERM to its process group, SIGKILL a
second later) and an address-space limit; wall time, CPU time and peak
resident memory are measured for the solver process alone. DIR/results.csv
gets one row per run, with the instance's label for the report;
DIR/notes.txt explains every result that is not a clean answer; DIR/logs/
keeps each run's standard output and error.
"""

import argparse
import csv
import lzma
import os
import resource
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import checker  # noqa: E402
import solvers  # noqa: E402

COLUMNS = ["solver", "instance", "status", "reported_cost", "verified_cost",
           "wall_s", "cpu_s", "peak_mib", "label"]
SUFFIXES = (".wcnf", ".wcnf.gz", ".wcnf.xz")
KILL_GRACE_S = 1.0
REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


# --- instances and labels -----------------------------------------------------

def _label_keys(name, folder):
    """The keys under which a labels.csv entry is looked up: the path as
    written, relative to the folder of labels.csv, and, when it is written
    relative to a folder above (a repository holding the suite, as in
    "shared/bench/weighted/x.wcnf" for a labels.csv in .../shared/bench/weighted),
    the path below that folder."""
    name = os.path.normpath(name)
    keys = [name]
    parts = name.split(os.sep)
    tail = os.path.abspath(folder).split(os.sep)
    for n in range(len(tail) - 1, 0, -1):
        if parts[:n] == tail[-n:] and len(parts) > n:
            keys.append(os.path.join(*parts[n:]))
            break
    return keys


def find_labels(folder):
    """(labels folder, {relative path: label}) from the nearest labels.csv at
    or above folder, or (None, {})."""
    here = os.path.abspath(folder)
    while True:
        path = os.path.join(here, "labels.csv")
        if os.path.isfile(path):
            labels = {}
            with open(path, newline="") as f:
                for row in csv.DictReader(f):
                    name = (row.get("instance") or "").strip()
                    if not name:
                        continue
                    label = checker.parse_label(row.get("optimum"))
                    first, *others = _label_keys(name, here)
                    labels[first] = label
                    for key in others:
                        # a path as written wins over one shortened
                        labels.setdefault(key, label)
            return here, labels
        parent = os.path.dirname(here)
        if parent == here:
            return None, {}
        here = parent


def find_instances(arguments):
    """List of (path as given, label) in a stable order."""
    found = []
    seen = set()
    for arg in arguments:
        if os.path.isfile(arg):
            paths = [arg]
            base = os.path.dirname(arg) or "."
        elif os.path.isdir(arg):
            paths = []
            for root, dirs, files in os.walk(arg):
                dirs.sort()
                for name in sorted(files):
                    if name.endswith(SUFFIXES):
                        paths.append(os.path.join(root, name))
            base = arg
        else:
            raise SystemExit("run.py: no such file or folder: %s" % arg)
        label_root, labels = find_labels(base)
        for path in paths:
            key = os.path.abspath(path)
            if key in seen:
                continue
            seen.add(key)
            found.append((path, label_in(label_root, labels, key)))
    return found


def label_in(label_root, labels, path):
    """The label of path in a table from find_labels; a compressed file may
    be listed under its uncompressed name."""
    if label_root is None:
        return None
    rel = os.path.normpath(os.path.relpath(os.path.abspath(path), label_root))
    label = labels.get(rel)
    if label is None:
        for suffix in (".gz", ".xz"):
            if rel.endswith(suffix):
                label = labels.get(rel[:-len(suffix)])
    return label


def label_text(label):
    """A label as results.csv holds it: the optimum, UNSAT, or empty."""
    return "" if label is None else str(label)


# --- running one process -------------------------------------------------------

class Run:
    def __init__(self, solver, instance, label, input_path, log_base):
        self.solver = solver
        self.instance = instance
        self.label = label
        self.input_path = input_path
        self.log_base = log_base
        self.key = None         # (instance index, solver index)
        self.pid = None
        self.pgid = None
        self.pidfd = None
        self.start = None
        self.deadline = None
        self.terminated = False
        self.killed = False
        self.timed_out = False


def _limits(memory_bytes):
    def apply():
        # The harness blocks SIGTERM while it starts a run (see run_pairs);
        # the solver must not inherit that mask.
        signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGTERM})
        if memory_bytes:
            resource.setrlimit(resource.RLIMIT_AS, (memory_bytes, memory_bytes))
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    return apply


# On Linux a process's peak resident size (ru_maxrss) starts from that of
# the process it was forked from, so a solver forked from this Python process
# could never report less than the harness's own size. Each solver is
# therefore started by a short-lived /bin/sh that puts it in the background
# and exits; this process is a child subreaper, so the orphaned solver becomes
# its child and wait4() yields the solver's own rusage, whose floor is the
# size of sh. Where that is not possible the solver is forked directly.
# The background process stops itself before it runs the solver and is only
# continued once the launching sh has exited: a solver that ended while sh
# was still alive could otherwise be reaped by sh, and its status and rusage
# would be lost.
_LAUNCH = ('o=$1; e=$2; shift 2; '
           'sh -c \'kill -STOP $$; exec "$@"\' solver "$@" >"$o" 2>"$e" </dev/null & echo $!')
PR_SET_CHILD_SUBREAPER = 36


def _become_subreaper():
    try:
        import ctypes
        libc = ctypes.CDLL(None, use_errno=True)
        return libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0
    except (OSError, AttributeError):
        return False


SUBREAPER = None


def start(run, timeout, memory_bytes):
    global SUBREAPER
    if SUBREAPER is None:
        SUBREAPER = _become_subreaper() and os.path.exists("/bin/sh")
    os.makedirs(os.path.dirname(run.log_base), exist_ok=True)
    out_path, err_path = run.log_base + ".out", run.log_base + ".err"
    command = run.solver.command(run.input_path, timeout)
    if SUBREAPER:
        launcher = subprocess.Popen(
            ["/bin/sh", "-c", _LAUNCH, "launch", out_path, err_path] + command,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            start_new_session=True, preexec_fn=_limits(memory_bytes))
        text = launcher.communicate()[0]
        # The clock starts when the stopped process is continued, so the
        # start-up of sh is not counted.
        run.pgid = launcher.pid
        try:
            run.pid = int(text)
        except ValueError:
            raise OSError("launcher gave no process id") from None
        os.waitid(os.P_PID, run.pid, os.WSTOPPED)
        os.kill(run.pid, signal.SIGCONT)
        run.start = time.monotonic()
    else:
        run.start = time.monotonic()
        with open(out_path, "wb") as stdout, open(err_path, "wb") as stderr:
            proc = subprocess.Popen(
                command, stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr,
                start_new_session=True, preexec_fn=_limits(memory_bytes))
        # reaped with os.wait4 below; Popen must not wait for it again
        proc.returncode = 0
        run.pid = run.pgid = proc.pid
    run.deadline = run.start + timeout
    if hasattr(os, "pidfd_open"):
        try:
            run.pidfd = os.pidfd_open(run.pid)
        except OSError:
            run.pidfd = None


def _signal_group(run, sig):
    try:
        os.killpg(run.pgid, sig)
    except (ProcessLookupError, PermissionError):
        pass


def _reap_group(pgid):
    """Collects what is left of a finished run's group that became our child."""
    while True:
        try:
            if os.waitid(os.P_PGID, pgid, os.WEXITED | os.WNOHANG) is None:
                return
        except (ChildProcessError, OSError):
            return


def poll(run, now):
    """Reaps the process when it has ended; otherwise enforces the limit.
    Returns (status, rusage, wall) once ended, else None."""
    pid, status, usage = os.wait4(run.pid, os.WNOHANG)
    if pid:
        wall = time.monotonic() - run.start
        _signal_group(run, signal.SIGKILL)   # leftovers of the group
        _reap_group(run.pgid)
        if run.pidfd is not None:
            os.close(run.pidfd)
            run.pidfd = None
        return status, usage, wall
    if now >= run.deadline:
        if not run.terminated:
            run.timed_out = run.terminated = True
            _signal_group(run, signal.SIGTERM)
            run.deadline = now + KILL_GRACE_S
        elif not run.killed:
            run.killed = True
            _signal_group(run, signal.SIGKILL)
            run.deadline = now + 3600
    return None


def read_log(path):
    with open(path, "rb") as f:
        return f.read().decode("latin-1")


def finish(run, status, usage, wall, instance):
    """instance: the checker's Instance as this run's solver reads it."""
    stdout = read_log(run.log_base + ".out")
    stderr = read_log(run.log_base + ".err")
    exit_status = os.WEXITSTATUS(status) if os.WIFEXITED(status) else None
    signal_number = os.WTERMSIG(status) if os.WIFSIGNALED(status) else None
    normalised = run.solver.normalise(stdout, max(instance.nvars, instance.max_var))
    if run.solver.adapter:
        with open(run.log_base + ".std", "w") as f:
            f.write(normalised)
    result = checker.classify(
        instance, normalised, label=run.label, timed_out=run.timed_out,
        exit_status=exit_status, signal_number=signal_number, stderr=stderr,
        expected_exit=run.solver.expected_exit)
    cpu = usage.ru_utime + usage.ru_stime
    peak_mib = usage.ru_maxrss / 1024.0    # ru_maxrss is in KiB on Linux
    return result, cpu, peak_mib


# --- the benchmark -------------------------------------------------------------

def log_name(instance):
    """A flat file name for an instance path."""
    rel = os.path.normpath(instance).lstrip(os.sep)
    rel = rel.replace("..", "up")
    return rel.replace(os.sep, "__")


def fmt(value, digits=None):
    if value is None:
        return ""
    return ("%.*f" % (digits, value)) if digits is not None else str(value)


def row_of(run, result, wall, cpu, peak):
    return {"solver": run.solver.name, "instance": run.instance,
            "status": result.status,
            "reported_cost": fmt(result.reported_cost),
            "verified_cost": fmt(result.verified_cost),
            "wall_s": fmt(wall, 3), "cpu_s": fmt(cpu, 3), "peak_mib": fmt(peak, 1),
            "label": label_text(run.label)}


def choose_solvers(names, bin_dir):
    known = solvers.definitions(bin_dir)
    chosen = []
    for name in names:
        if name not in known:
            raise SystemExit("run.py: unknown solver %r (known: %s)"
                             % (name, ", ".join(sorted(known))))
        solver = known[name]
        path = solvers.resolve(solver)
        if path is None:
            print("run.py: note: %s not found (%s), skipped" % (name, solver.executable),
                  file=sys.stderr)
            continue
        solver.executable = path
        chosen.append(solver)
    return chosen


def run_pairs(pairs, instances, chosen, timeout, memory_bytes, jobs, out, report):
    """Runs and checks the given (instance index, solver index) pairs, at most
    `jobs` at a time, in their order. For each pair it calls
    report(pair, row, notes) once: row is the results.csv row, or None when
    the pair is not run (the file is unreadable, or the solver's reading
    refuses it); notes are lines for notes.txt. A local campaign and each
    task of a Slurm array run their pairs through this one function, so that
    both give the same verdicts for the same runs."""
    total = len(pairs)
    done = 0
    pending = list(reversed(pairs))
    work = tempfile.mkdtemp(prefix="pelun-bench-")
    # instance index -> [{reading: Instance or InstanceError}, {input kind and
    # reading: path of a copy}, runs left], None once done or unreadable
    parsed = {}
    running = []
    poller = select.poll()
    readings = sorted({s.reading for s in chosen})
    solvers_of = {}         # instance index -> its solvers' indices
    for i, s in pairs:
        solvers_of.setdefault(i, []).append(s)

    def prepare(i):
        """The instance's readings and input copies; (entry, notes) with entry
        None when no solver can take the file."""
        if i in parsed:
            return parsed[i], []
        path, _ = instances[i]
        try:
            text = checker.read_text(path)
        except (OSError, EOFError, lzma.LZMAError) as e:
            readable = {r: checker.InstanceError("cannot read: %s" % e) for r in readings}
        else:
            readable = checker.parse_readings(text, readings)
            # A label is the optimum of the weighted problem, and every row of
            # an instance should be about one problem: a solver whose reading
            # makes another problem of the file is not run on it.
            weighted = readable.get(checker.WEIGHTED)
            if isinstance(weighted, checker.Instance):
                for reading, inst in readable.items():
                    if reading != checker.WEIGHTED and isinstance(inst, checker.Instance):
                        why = checker.difference(weighted, inst)
                        if why:
                            readable[reading] = checker.InstanceError(
                                "another problem than the weighted reading's: " + why)
        if all(isinstance(v, checker.InstanceError) for v in readable.values()):
            why = "; ".join(sorted({str(e) for e in readable.values()}))
            print("run.py: note: skipping %s: %s" % (path, why), file=sys.stderr)
            parsed[i] = None
            return None, ["%s: skipped: %s" % (path, why)]
        copies = {}
        compressed = path.endswith((".gz", ".xz"))
        for s in solvers_of[i]:
            solver = chosen[s]
            inst = readable[solver.reading]
            if isinstance(inst, checker.InstanceError):
                continue
            if solver.input_kind == solvers.PLAIN:
                key = (solvers.PLAIN, solver.reading)
                if key not in copies:
                    copies[key] = os.path.join(work, "%d.%s.wcnf" % (i, solver.reading))
                    checker.write_plain_wcnf(inst, copies[key])
            elif solver.input_kind == solvers.ORIGINAL and compressed:
                key = (solvers.ORIGINAL, None)
                if key not in copies:
                    copies[key] = os.path.join(work, "%d.wcnf" % i)
                    with open(copies[key], "w", encoding="latin-1") as f:
                        f.write(text)
        parsed[i] = [readable, copies, len(solvers_of[i])]
        return parsed[i], []

    def input_of(entry, solver, path):
        copies = entry[1]
        if solver.input_kind == solvers.PLAIN:
            return copies[(solvers.PLAIN, solver.reading)]
        if solver.input_kind == solvers.ORIGINAL:
            return copies.get((solvers.ORIGINAL, None), path)
        return path

    def release(i):
        entry = parsed.get(i)
        if entry:
            entry[2] -= 1
            if entry[2] == 0:
                for copy in entry[1].values():
                    os.unlink(copy)
                parsed[i] = None

    try:
        while pending or running:
            while pending and len(running) < jobs:
                i, s = pending.pop()
                first = i not in parsed
                entry, notes = prepare(i)
                if entry is None:
                    done += 1
                    report((i, s), None, notes if first else [])
                    continue
                solver = chosen[s]
                path, label = instances[i]
                inst = entry[0][solver.reading]
                if isinstance(inst, checker.InstanceError):
                    # The solver does not take this file, or takes it for
                    # another problem (weights for a fixed program): no run,
                    # no row.
                    print("run.py: note: %s skipped on %s (%s reading): %s"
                          % (solver.name, path, solver.reading, inst), file=sys.stderr)
                    release(i)
                    done += 1
                    report((i, s), None, ["%s %s: skipped (%s reading): %s"
                                          % (solver.name, path, solver.reading, inst)])
                    continue
                run = Run(solver, path, label, input_of(entry, solver, path),
                          os.path.join(out, "logs", solver.name, log_name(path)))
                run.key = (i, s)
                refused = solver.refuses(inst) if solver.refuses else None
                if refused:
                    # The solver cannot take the file as it is (CBC and costs
                    # beyond a double's exact integers): an ERROR row, not a
                    # skip, since the file is one its reading accepts.
                    result = checker.Result(checker.ERROR, reasons=["refused: " + refused])
                    release(i)
                    done += 1
                    report((i, s), row_of(run, result, None, None, None),
                           ["%s %s ERROR: refused: %s" % (solver.name, path, refused)])
                    continue
                # A SIGTERM that came while the run is half started (its
                # launcher stopped, its group not yet in running) would leave
                # a stopped process behind; it waits until the run is known.
                blocked = signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM})
                try:
                    try:
                        start(run, timeout, memory_bytes)
                    except OSError as e:
                        result = checker.Result(checker.ERROR,
                                                reasons=["cannot start: %s" % e])
                        release(i)
                        done += 1
                        report((i, s), row_of(run, result, None, None, None), [])
                        continue
                    if run.pidfd is not None:
                        poller.register(run.pidfd, select.POLLIN)
                    running.append(run)
                finally:
                    signal.pthread_sigmask(signal.SIG_SETMASK, blocked)
            if not running:
                continue
            now = time.monotonic()
            wait = min(r.deadline for r in running) - now
            if any(r.pidfd is None for r in running):
                wait = min(wait, 0.01)
            poller.poll(max(0.0, wait) * 1000.0 + 1.0)
            now = time.monotonic()
            for run in list(running):
                pidfd = run.pidfd
                ended = poll(run, now)
                if ended is None:
                    continue
                if pidfd is not None:
                    poller.unregister(pidfd)
                running.remove(run)
                status, usage, wall = ended
                i, s = run.key
                result, cpu, peak = finish(run, status, usage, wall,
                                           parsed[i][0][run.solver.reading])
                row = row_of(run, result, wall, cpu, peak)
                release(i)
                done += 1
                notes = []
                if result.status not in (checker.OPT, checker.UNSAT):
                    notes.append("%s %s %s: %s" % (run.solver.name, run.instance,
                                                   result.status, "; ".join(result.reasons)))
                report(run.key, row, notes)
                loud = result.status == checker.WRONG
                print("[%d/%d] %-10s %-8s %8.2fs %s%s" % (
                    done, total, run.solver.name, result.status, wall, run.instance,
                    ("  <-- " + "; ".join(result.reasons)) if loud else ""),
                    file=sys.stderr)
    except BaseException:
        for run in running:
            _signal_group(run, signal.SIGKILL)
        raise
    finally:
        shutil.rmtree(work, ignore_errors=True)


def summary(rows, names):
    """Per solver, its count of each status, on standard error: the checker's
    statuses in their order, then others (a Slurm campaign's CANCELLED)."""
    counts = {}
    for row in rows:
        counts.setdefault(row["solver"], {}).setdefault(row["status"], 0)
        counts[row["solver"]][row["status"]] += 1
    for name in names:
        c = counts.get(name, {})
        order = list(checker.STATUSES) + sorted(set(c) - set(checker.STATUSES))
        print("%-10s %s" % (name, "  ".join("%s %d" % (k, c[k]) for k in order if k in c)),
              file=sys.stderr)


def write_results(path, rows):
    with open(path, "w", newline="") as f:
        writer = csv.DictWriter(f, fieldnames=COLUMNS)
        writer.writeheader()
        for row in rows:
            writer.writerow(row)


def parser():
    p = argparse.ArgumentParser(
        description="Run MaxSAT solvers on WCNF instances and check every answer.")
    p.add_argument("--solvers", default=",".join(solvers.DEFAULT_ORDER),
                   help="comma-separated solver names (default: %(default)s)")
    p.add_argument("--timeout", type=float, default=60.0,
                   help="wall-clock limit per run in seconds (default 60)")
    p.add_argument("--memory", type=float, default=8.0,
                   help="address-space limit per run in GiB (default 8; 0 = none)")
    p.add_argument("--jobs", type=int, default=1,
                   help="runs at the same time (default 1)")
    p.add_argument("--bin-dir", default=None,
                   help="folder of pelun_seq1/pelun_seq2 (default: $PELUN_BIN_DIR, "
                        "else build/ of the repository)")
    p.add_argument("--out", help="output folder (required)")
    slurm = p.add_argument_group(
        "Slurm", "run the campaign as a Slurm job array instead (see bench/README.md)")
    slurm.add_argument("--slurm", action="store_true",
                       help="submit the runs not yet in DIR/results.csv as one job array")
    slurm.add_argument("--partition", help="Slurm partition (sbatch --partition)")
    slurm.add_argument("--account", help="Slurm account (sbatch --account)")
    slurm.add_argument("--array-limit", type=int, default=None, metavar="N",
                       help="at most N tasks of the array at a time (sbatch --array=...%%N)")
    slurm.add_argument("--chunk", type=int, default=None, metavar="N",
                       help="runs per task (default: one, or as many as fill about "
                            "five minutes at short limits)")
    slurm.add_argument("--sbatch", action="append", default=[], metavar="OPTION",
                       help="another sbatch option, as --sbatch=--qos=long (repeatable)")
    slurm.add_argument("--rerun", default="", metavar="STATUS,...",
                       help="submit again the runs whose row has one of these statuses "
                            "(CANCELLED, ERROR, ...)")
    slurm.add_argument("--collect", action="store_true",
                       help="gather the rows of the tasks that ended into DIR/results.csv")
    slurm.add_argument("--wait", action="store_true",
                       help="with --slurm or --collect: wait until no task of the "
                            "campaign is queued or running, then collect")
    slurm.add_argument("--slurm-task", metavar="SUBMISSION", help=argparse.SUPPRESS)
    p.add_argument("instance_dirs", nargs="*", metavar="INSTANCE_DIR")
    return p


class Terminated(Exception):
    pass


def _terminated(signum, frame):
    raise Terminated()


def main(argv=None):
    args = parser().parse_args(argv)
    # SIGTERM (a cancelled Slurm task, a killed campaign) ends the runs too:
    # every solver runs in a session of its own, out of reach of the signal
    # its harness got, and would outlive it.
    previous = signal.signal(signal.SIGTERM, _terminated)
    try:
        return _main(args)
    except Terminated:
        print("run.py: terminated", file=sys.stderr)
        return 128 + signal.SIGTERM
    except KeyboardInterrupt:
        print("run.py: interrupted", file=sys.stderr)
        return 128 + signal.SIGINT
    finally:
        signal.signal(signal.SIGTERM, previous)


def _main(args):
    if args.slurm_task:
        import slurm
        return slurm.task(args.slurm_task)
    if not args.out:
        parser().error("the following arguments are required: --out")
    if args.slurm or args.collect:
        import slurm
        if args.slurm:
            if not args.instance_dirs:
                parser().error("--slurm needs INSTANCE_DIR")
            return slurm.submit(args)
        return slurm.collect_command(args)
    if not args.instance_dirs:
        parser().error("the following arguments are required: INSTANCE_DIR")

    bin_dir = args.bin_dir or os.environ.get("PELUN_BIN_DIR") or os.path.join(REPO, "build")
    names = [n.strip() for n in args.solvers.split(",") if n.strip()]
    chosen = choose_solvers(names, bin_dir)
    if not chosen:
        print("run.py: no solver to run", file=sys.stderr)
        return 2
    instances = find_instances(args.instance_dirs)
    if not instances:
        print("run.py: no instances found", file=sys.stderr)
        return 2
    memory_bytes = int(args.memory * (1 << 30)) if args.memory > 0 else 0

    os.makedirs(args.out, exist_ok=True)
    results_path = os.path.join(args.out, "results.csv")
    notes_path = os.path.join(args.out, "notes.txt")
    pairs = [(i, s) for i in range(len(instances)) for s in range(len(chosen))]
    order = {pair: n for n, pair in enumerate(pairs)}
    rows = []
    with open(results_path, "w", newline="") as results_file, \
            open(notes_path, "w") as notes:
        writer = csv.DictWriter(results_file, fieldnames=COLUMNS)
        writer.writeheader()

        def report(pair, row, lines):
            # rows go out as they come, so that an interrupted run keeps them
            if row is not None:
                rows.append((order[pair], row))
                writer.writerow(row)
                results_file.flush()
            for line in lines:
                notes.write(line + "\n")
            notes.flush()

        run_pairs(pairs, instances, chosen, args.timeout, memory_bytes,
                  max(1, args.jobs), args.out, report)

    rows.sort(key=lambda r: r[0])
    write_results(results_path, [row for _, row in rows])
    summary([row for _, row in rows], [s.name for s in chosen])
    print("results: %s" % results_path, file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
