"""A benchmark campaign of run.py as one Slurm job array.

run.py --slurm takes the same solvers, instances, limit and options as a
local run and submits the runs that DIR/results.csv does not hold yet with
one `sbatch --array`. Each task of the array runs its share of the runs (one
run, or a chunk of consecutive runs at short limits) through run.run_pairs,
the code of a local run with one run at a time, on the one core and the
memory that Slurm gives it, and appends each run's row to a file of its own.
run.py --collect (or --wait) merges those rows into DIR/results.csv, the file
of a local run, which report.py reads as it is.

A run whose task ended without its row (cancelled, out of memory, failed, its
node lost) gets a row all the same, its status from the scheduler's state:
sacct where the cluster keeps accounting, else squeue, which knows ended jobs
for MinJobAge after their end. Nothing here schedules, starts or watches
processes on other machines: Slurm does, and it is only asked.

DIR/slurm/NNNN/ holds one submission: campaign.json (what each task runs),
task.sh (the batch script), job_id, Slurm's output of each task
(task-JOB_TASK.out) and rows/TASK.jsonl (one line per run the task finished:
its row, or none when the run is skipped, and its lines for notes.txt). Runs'
logs go to DIR/logs/ as in a local run. A campaign is resumed by submitting
it again: runs that have a row, or that a task skipped, or that are still
queued or running, are not submitted again; --rerun STATUS,... submits the
runs whose row has one of these statuses again (CANCELLED, say). Relative
instance paths are read from the folder of the submission, as the local
run does, so that rows of both name instances alike.
"""

import csv
import heapq
import json
import math
import os
import re
import shutil
import subprocess
import sys
import time

import checker
import run as runner
import solvers

SUBMISSIONS = "slurm"
# At limits below this a task runs several runs, so that each task lasts
# about this long at most: a scheduler starts a job in seconds, and clusters
# frown on floods of tiny jobs.
CHUNK_TARGET_S = 300.0
# Slurm's time limit of a task: each run's limit, plus this per run for
# reading and checking the instance, plus this per task for starting Python.
RUN_MARGIN_S = 60.0
TASK_MARGIN_S = 300.0
# Memory for the harness beside the solver's address-space limit.
HARNESS_MIB = 1024
DEFAULT_MAX_ARRAY_SIZE = 1001
POLL_MIN_S = 1.0
POLL_MAX_S = 10.0

# Slurm job states, as sacct and squeue print them.
IN_FLIGHT = {"PENDING", "RUNNING", "CONFIGURING", "COMPLETING", "SUSPENDED",
             "REQUEUED", "REQUEUE_FED", "REQUEUE_HOLD", "RESIZING", "SIGNALING",
             "STAGE_OUT", "STOPPED", "RESV_DEL_HOLD", "SPECIAL_EXIT", "POWER_UP_NODE"}
# A run whose task ended in one of these states without giving its row: the
# status of its row. Any other end (FAILED, NODE_FAIL, BOOT_FAIL, TIMEOUT of
# the task's own limit, a task that ended without error but without the row)
# is an ERROR; notes.txt names the state.
CANCELLED = "CANCELLED"
END_STATUS = {"OUT_OF_MEMORY": checker.MEMOUT, "CANCELLED": CANCELLED,
              "PREEMPTED": CANCELLED}


class SlurmError(Exception):
    pass


# --- asking Slurm --------------------------------------------------------------

def _command(args, check=True):
    """Runs a Slurm client command; (exit status, stdout, stderr)."""
    try:
        proc = subprocess.run(args, capture_output=True, text=True, stdin=subprocess.DEVNULL)
    except FileNotFoundError:
        raise SlurmError("%s not found: is this a Slurm submit host?" % args[0]) from None
    if check and proc.returncode != 0:
        raise SlurmError("%s failed (%d): %s" % (" ".join(args[:2]), proc.returncode,
                                                   proc.stderr.strip()))
    return proc.returncode, proc.stdout, proc.stderr


def max_array_size():
    """The cluster's MaxArraySize: task indices go from 0 to one below it."""
    try:
        _, out, _ = _command(["scontrol", "show", "config"])
    except SlurmError:
        return DEFAULT_MAX_ARRAY_SIZE
    m = re.search(r"^MaxArraySize\s*=\s*(\d+)", out, re.M)
    return int(m.group(1)) if m else DEFAULT_MAX_ARRAY_SIZE


def _indices(text):
    """Task indices of an array part: "4", or "[1-3,7%2]" for pending ones."""
    text = text.strip("[]").split("%")[0]
    found = []
    for part in text.split(","):
        if "-" in part:
            a, b = part.split("-", 1)
            step = 1
            if ":" in b:
                b, step = b.split(":", 1)
                step = int(step)
            found.extend(range(int(a), int(b) + 1, step))
        elif part:
            found.append(int(part))
    return found


def parse_states(lines):
    """{job id: {task index: state}} from lines "JOBID_TASK|STATE..." of
    sacct -P or squeue; an out-of-memory step makes its task's state
    OUT_OF_MEMORY whatever the allocation's line says."""
    states = {}
    for line in lines:
        fields = line.strip().split("|")
        if len(fields) < 2 or "_" not in fields[0]:
            continue
        job, rest = fields[0].split("_", 1)
        step = ""
        if "." in rest and not rest.startswith("["):
            rest, step = rest.split(".", 1)
        state = fields[1].split()[0] if fields[1].split() else ""
        if state.endswith("+"):
            state = state[:-1]
        try:
            tasks = _indices(rest)
        except ValueError:
            continue
        for t in tasks:
            known = states.setdefault(job, {})
            if state == "OUT_OF_MEMORY" or known.get(t) == "OUT_OF_MEMORY":
                known[t] = "OUT_OF_MEMORY"
            elif not step or t not in known:
                known[t] = state
    return states


def job_states(job_ids, accounting=True):
    """{job id: {task index: state}} for the given array jobs, from sacct
    where accounting works (unless accounting is False: squeue alone knows
    every task that is queued or running), then from squeue (current, and
    ended jobs that the controller still holds). A job neither knows is
    missing. Raises SlurmError when neither answers."""
    if not job_ids:
        return {}
    ids = ",".join(job_ids)
    answered = False
    states = {}
    if accounting:
        code, out, _ = _command(["sacct", "-n", "-P", "-j", ids, "-o", "JobID,State"],
                                check=False)
        if code == 0:
            answered = True
            states = parse_states(out.splitlines())

    def squeue(ids):
        code, out, err = _command(["squeue", "-h", "-r", "--states=all", "-j", ids,
                                   "-o", "%i|%T"], check=False)
        # a job the controller no longer holds is no failure to answer
        return code == 0 or "Invalid job id" in err, out if code == 0 else ""

    ok, out = squeue(ids)
    if not ok and len(job_ids) > 1:
        # in case squeue refuses a list that holds an id unknown to it
        lines = []
        for job in job_ids:
            one_ok, one_out = squeue(job)
            ok = ok or one_ok
            lines += one_out.splitlines()
        out = "\n".join(lines)
    if ok:
        answered = True
        for job, tasks in parse_states(out.splitlines()).items():
            states.setdefault(job, {}).update(tasks)
    elif not answered:
        raise SlurmError("neither sacct nor squeue answers: is slurmctld reachable?")
    return states


# --- submissions on disk -------------------------------------------------------

def _folder(out):
    return os.path.join(out, SUBMISSIONS)


def submissions(out):
    """The submission folders of out in the order they were made."""
    base = _folder(out)
    if not os.path.isdir(base):
        return []
    # A folder without job_id is a submission that sbatch has not taken (yet).
    return [os.path.join(base, n) for n in sorted(os.listdir(base))
            if n.isdigit() and os.path.isfile(os.path.join(base, n, "job_id"))]


def _job_id(sub):
    try:
        with open(os.path.join(sub, "job_id")) as f:
            return f.read().strip() or None
    except OSError:
        return None


def _load(sub):
    with open(os.path.join(sub, "campaign.json")) as f:
        return json.load(f)


def task_rows(sub, task):
    """{(instance index, solver index): (row or None, notes)} that a task wrote;
    a line cut short by the task's end is left out, a repeated run (a task
    started again by Slurm) counts with its last line."""
    got = {}
    path = os.path.join(sub, "rows", "%d.jsonl" % task)
    try:
        with open(path) as f:
            lines = f.read().splitlines()
    except OSError:
        return got
    for line in lines:
        try:
            item = json.loads(line)
            got[tuple(item["pair"])] = (item["row"], item["notes"])
        except (ValueError, KeyError, TypeError):
            continue
    return got


def _ends_a_line(path):
    with open(path, "rb") as f:
        f.seek(-1, os.SEEK_END)
        return f.read(1) == b"\n"


# --- the task ------------------------------------------------------------------

def task(sub):
    """The body of one array task: runs its pairs one after the other."""
    campaign = _load(sub)
    index = int(os.environ["SLURM_ARRAY_TASK_ID"])
    os.chdir(campaign["cwd"])
    known = solvers.definitions(campaign["bin_dir"])
    chosen = []
    for name in campaign["solvers"]:
        solver = known[name]
        # A solver missing on this node fails to start: an ERROR row.
        solver.executable = solvers.resolve(solver) or solver.executable
        chosen.append(solver)
    instances = [(path, checker.parse_label(label)) for path, label in campaign["instances"]]
    pairs = [tuple(campaign["pairs"][n]) for n in campaign["tasks"][index]]
    # Slurm may start a task again (after a node failure, say): the runs it
    # finished before are not run twice.
    done = task_rows(sub, index)
    pairs = [p for p in pairs if p not in done]
    rows_dir = os.path.join(sub, "rows")
    os.makedirs(rows_dir, exist_ok=True)
    print("task %d of job %s: %d runs on CPUs %s" % (
        index, os.environ.get("SLURM_ARRAY_JOB_ID", "?"), len(pairs),
        sorted(os.sched_getaffinity(0))), file=sys.stderr, flush=True)
    with open(os.path.join(rows_dir, "%d.jsonl" % index), "a") as rows:
        if rows.tell() and not _ends_a_line(rows.name):
            rows.write("\n")       # after a line cut short by an earlier end

        def report(pair, row, notes):
            rows.write(json.dumps({"pair": list(pair), "row": row, "notes": notes}) + "\n")
            rows.flush()
            os.fsync(rows.fileno())

        runner.run_pairs(pairs, instances, chosen, campaign["timeout"],
                         campaign["memory_bytes"], 1, campaign["out"], report)
    return 0


# --- collecting ----------------------------------------------------------------

class Collected:
    def __init__(self):
        self.rows = {}          # (solver, instance) -> row
        self.order = []         # keys in the order of results.csv
        self.notes = []
        self.skipped = set()    # keys a task did not run
        self.in_flight = set()  # keys still queued or running
        self.in_flight_jobs = set()


def _read_results(path):
    rows = {}
    order = []
    try:
        with open(path, newline="") as f:
            for row in csv.DictReader(f):
                key = (row["solver"], row["instance"])
                if key not in rows:
                    order.append(key)
                rows[key] = {c: row.get(c, "") for c in runner.COLUMNS}
    except FileNotFoundError:
        pass
    return rows, order


def _ended_row(solver, instance, label, status):
    row = {c: "" for c in runner.COLUMNS}
    row.update({"solver": solver, "instance": instance, "status": status, "label": label})
    return row


def gather(out):
    """What the submissions of out have given so far, merged over the rows of
    DIR/results.csv (a later submission's row of a run replaces an earlier
    one). Asks the scheduler for the states of the tasks that left no row
    before it reads their files, so that a task ending in between is read
    with its rows."""
    got = Collected()
    got.rows, got.order = _read_results(os.path.join(out, "results.csv"))
    notes_of = {}           # (solver, instance) -> notes of its last outcome
    subs = submissions(out)
    jobs = {sub: _job_id(sub) for sub in subs}
    states = job_states([j for j in jobs.values() if j])
    for sub in subs:
        campaign = _load(sub)
        job = jobs[sub]
        tasks_of_job = states.get(job)
        task_of = {n: t for t, members in enumerate(campaign["tasks"]) for n in members}
        written = {t: task_rows(sub, t) for t in range(len(campaign["tasks"]))}
        # the runs in the order of the campaign, which a local run keeps
        for n, pair in enumerate(map(tuple, campaign["pairs"])):
            t = task_of[n]
            state = tasks_of_job.get(t) if tasks_of_job is not None else None
            i, s = pair
            instance, label = campaign["instances"][i]
            key = (campaign["solvers"][s], instance)
            if pair in written[t]:
                row, notes_of[key] = written[t][pair]
                if row is None:
                    # not run: no row, as in a local run
                    got.skipped.add(key)
                    got.rows.pop(key, None)
                    continue
            elif state in IN_FLIGHT:
                got.in_flight.add(key)
                got.in_flight_jobs.add(job)
                continue
            else:
                status, why = _ended(job, t, state, tasks_of_job)
                row = _ended_row(key[0], instance, label, status)
                notes_of[key] = ["%s %s %s: %s; Slurm's output: %s" % (
                    key[0], instance, status, why,
                    os.path.join(sub, "task-%s_%d.out" % (job, t)))]
            got.in_flight.discard(key)
            got.skipped.discard(key)
            if key not in got.rows:
                got.order.append(key)
            got.rows[key] = row
    seen = set()
    got.order = [k for k in got.order
                 if k in got.rows and not (k in seen or seen.add(k))]
    for notes in notes_of.values():
        got.notes += notes
    return got


def _ended(job, task_index, state, tasks_of_job):
    """(status, reason) of a run whose task ended without its row."""
    name = "task %s_%d" % (job, task_index)
    if state is None:
        if tasks_of_job:
            # Without accounting, an array task cancelled before it started
            # leaves no trace, while its siblings stay listed.
            return CANCELLED, ("%s is not known to Slurm while other tasks of its "
                               "job are: removed before it started" % name)
        return checker.ERROR, ("%s is not known to Slurm (no accounting, and ended "
                               "longer ago than MinJobAge?)" % name)
    status = END_STATUS.get(state, checker.ERROR)
    return status, "%s ended %s before this run gave its row" % (name, state)


def write_collected(out, got):
    """DIR/results.csv from the merged rows; new lines of the tasks go to
    the end of DIR/notes.txt."""
    os.makedirs(out, exist_ok=True)
    path = os.path.join(out, "results.csv")
    partial = path + ".partial"
    runner.write_results(partial, [got.rows[k] for k in got.order])
    os.replace(partial, path)
    notes_path = os.path.join(out, "notes.txt")
    try:
        with open(notes_path) as f:
            have = set(f.read().splitlines())
    except FileNotFoundError:
        have = set()
    with open(notes_path, "a") as f:
        for line in got.notes:
            if line not in have:
                have.add(line)
                f.write(line + "\n")
    return path


def wait(out):
    """Returns once no task of out's submissions is queued or running."""
    delay = POLL_MIN_S
    last = None
    while True:
        jobs = [j for j in map(_job_id, submissions(out)) if j]
        states = job_states(jobs, accounting=False)
        waiting = [s for tasks in states.values() for s in tasks.values() if s in IN_FLIGHT]
        if not waiting:
            return
        counts = "%d queued, %d running" % (
            sum(s == "PENDING" for s in waiting), sum(s != "PENDING" for s in waiting))
        if counts != last:
            print("run.py: waiting for jobs %s: %s" % (",".join(jobs), counts),
                  file=sys.stderr, flush=True)
            last = counts
        time.sleep(delay)
        delay = min(POLL_MAX_S, delay * 1.5)


def collect(out):
    """Gathers what ended into DIR/results.csv; returns the Collected."""
    got = gather(out)
    write_collected(out, got)
    return got


def _report(out, got, solver_names=None):
    rows = list(got.rows.values())
    runner.summary(rows, solver_names or sorted({r["solver"] for r in rows}))
    if got.in_flight:
        print("run.py: %d runs still queued or running in job %s; collect again "
              "later (run.py --collect --out %s)" % (
                  len(got.in_flight), ",".join(sorted(got.in_flight_jobs)), out),
              file=sys.stderr)
    print("results: %s" % os.path.join(out, "results.csv"), file=sys.stderr)


def collect_command(args):
    try:
        if args.wait:
            wait(args.out)
        got = collect(args.out)
    except SlurmError as e:
        print("run.py: %s" % e, file=sys.stderr)
        return 1
    _report(args.out, got)
    return 0


# --- submitting ----------------------------------------------------------------

def chunk_size(timeout, runs, max_tasks, requested=None):
    """Runs per task: one at long limits, more at short ones, and always few
    enough tasks for the cluster's largest array."""
    if requested:
        size = requested
    else:
        size = max(1, int(CHUNK_TARGET_S // (timeout + runner.KILL_GRACE_S)))
    return max(size, int(math.ceil(runs / float(max_tasks))))


def deal(pairs, chunk):
    """The tasks' runs, as lists of indices into pairs ((instance, solver) in
    the campaign's order): about len(pairs) / chunk tasks, the one with the
    fewest runs given in turn the runs of one instance, at most chunk of them
    at once. The runs of an instance stay in one task where they fit (the
    file is read once), and each task gets instances from all over the
    campaign, not one family's hard ones while another task gets the easy
    ones."""
    units = []
    for n, (i, _) in enumerate(pairs):
        if units and pairs[units[-1][0]][0] == i and len(units[-1]) < chunk:
            units[-1].append(n)
        else:
            units.append([n])
    count = min(len(units), int(math.ceil(len(pairs) / float(chunk))))
    tasks = [[] for _ in range(count)]
    # the task with the fewest runs, of those the one served longest ago
    free = [(0, t, t) for t in range(count)]
    for step, unit in enumerate(units, count):
        load, _, t = heapq.heappop(free)
        tasks[t].extend(unit)
        heapq.heappush(free, (load + len(unit), step, t))
    return tasks


def _time_limit(timeout, chunk):
    seconds = chunk * (timeout + runner.KILL_GRACE_S + RUN_MARGIN_S) + TASK_MARGIN_S
    minutes = int(math.ceil(seconds / 60.0))
    return "%d:%02d:00" % (minutes // 60, minutes % 60)


def _script(sub, timeout, chunk):
    return "\n".join([
        "#!/bin/sh",
        "#SBATCH --job-name=pelun-bench",
        # Runs of solvers are timed: one core, not shared with another task.
        "#SBATCH --ntasks=1",
        "#SBATCH --cpus-per-task=1",
        "#SBATCH --time=%s" % _time_limit(timeout, chunk),
        "exec %s %s --slurm-task %s" % (_quote(sys.executable),
                                        _quote(os.path.abspath(runner.__file__)),
                                        _quote(sub)),
        ""])


def _quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


def submit(args):
    out = args.out
    bin_dir = os.path.abspath(args.bin_dir or os.environ.get("PELUN_BIN_DIR")
                              or os.path.join(runner.REPO, "build"))
    names = [n.strip() for n in args.solvers.split(",") if n.strip()]
    chosen = runner.choose_solvers(names, bin_dir)
    if not chosen:
        print("run.py: no solver to run", file=sys.stderr)
        return 2
    instances = runner.find_instances(args.instance_dirs)
    if not instances:
        print("run.py: no instances found", file=sys.stderr)
        return 2
    rerun = {s.strip().upper() for s in args.rerun.split(",") if s.strip()}
    try:
        # Rows of tasks that ended since the last look count as present.
        got = collect(out)
        done = set(got.skipped) | got.in_flight
        done |= {k for k, row in got.rows.items() if row["status"] not in rerun}
        pairs = [(i, s) for i in range(len(instances)) for s in range(len(chosen))
                 if (chosen[s].name, instances[i][0]) not in done]
        if not pairs:
            print("run.py: nothing to submit: every run of this campaign has its row "
                  "or is queued (%d runs)" % (len(instances) * len(chosen)),
                  file=sys.stderr)
        else:
            _submit(args, out, bin_dir, chosen, instances, pairs)
        if args.wait:
            wait(out)
            got = collect(out)
    except SlurmError as e:
        print("run.py: %s" % e, file=sys.stderr)
        return 1
    _report(out, got, [s.name for s in chosen])
    return 0


def _submit(args, out, bin_dir, chosen, instances, pairs):
    limit = max_array_size()
    chunk = chunk_size(args.timeout, len(pairs), limit, args.chunk)
    # Only the instances and solvers of this submission, renumbered.
    used_i = sorted({i for i, _ in pairs})
    used_s = sorted({s for _, s in pairs})
    new_i = {i: n for n, i in enumerate(used_i)}
    new_s = {s: n for n, s in enumerate(used_s)}
    renumbered = [[new_i[i], new_s[s]] for i, s in pairs]
    tasks = deal(pairs, chunk)
    memory_bytes = int(args.memory * (1 << 30)) if args.memory > 0 else 0
    base = _folder(out)
    os.makedirs(base, exist_ok=True)
    number = 1 + max([int(n) for n in os.listdir(base) if n.isdigit()] or [0])
    sub = os.path.abspath(os.path.join(base, "%04d" % number))
    os.makedirs(os.path.join(sub, "rows"))
    campaign = {
        "cwd": os.getcwd(), "out": out, "bin_dir": bin_dir,
        "timeout": args.timeout, "memory_bytes": memory_bytes,
        "solvers": [chosen[s].name for s in used_s],
        "instances": [[instances[i][0], runner.label_text(instances[i][1])] for i in used_i],
        "pairs": renumbered,
        "tasks": tasks,
    }
    with open(os.path.join(sub, "campaign.json"), "w") as f:
        json.dump(campaign, f, indent=1)
    script = os.path.join(sub, "task.sh")
    with open(script, "w") as f:
        f.write(_script(sub, args.timeout, max(len(t) for t in tasks)))
    array = "0-%d" % (len(tasks) - 1)
    if args.array_limit:
        array += "%%%d" % args.array_limit
    command = ["sbatch", "--parsable", "--array=" + array,
               "--output=" + os.path.join(sub, "task-%A_%a.out"),
               "--chdir=" + os.getcwd()]
    if memory_bytes:
        command.append("--mem=%dM" % (int(math.ceil(memory_bytes / float(1 << 20)))
                                      + HARNESS_MIB))
    if args.partition:
        command.append("--partition=" + args.partition)
    if args.account:
        command.append("--account=" + args.account)
    command += args.sbatch
    command.append(script)
    try:
        _, text, _ = _command(command)
    except SlurmError:
        shutil.rmtree(sub, ignore_errors=True)
        raise
    job = text.strip().split(";")[0]
    with open(os.path.join(sub, "job_id"), "w") as f:
        f.write(job + "\n")
    print("run.py: submitted job %s: %d runs in %d tasks of up to %d (%s); "
          "gather them with: run.py --collect --out %s" % (
              job, len(pairs), len(tasks), max(len(t) for t in tasks), sub, out),
          file=sys.stderr)
