#!/usr/bin/env python3
"""A Slurm cluster of one machine, to try `run.py --slurm` and to test it.

usage: bench/slurm_local.py start DIR [--cpus N] [--memory-mib M]
       bench/slurm_local.py stop DIR

`start` writes DIR/slurm.conf for this host (a node with N CPUs, the machine's
by default, and M MiB of memory, most of the machine's by default, in one
partition "local"), a fresh munge key, and starts munged, slurmctld and
slurmd from Debian's packages (slurm-wlm, munge) as background processes
whose process ids go to DIR/*.pid. It returns once the node takes jobs and
prints the line to give Slurm's commands that configuration:

    export SLURM_CONF=DIR/slurm.conf

`stop` cancels the cluster's jobs that have not ended, then ends those three
processes (by their recorded ids, nothing else).

It needs root: slurmd runs jobs as their submitting user. Everything lives in
DIR: sockets, state, spool and logs, on ports free at start, so it stays apart
from any other Slurm on the machine and from a second copy of itself. No
systemd is needed; the daemons are started directly.

There is no accounting database (slurmdbd needs a MySQL server), so `sacct`
answers nothing here; finished jobs are kept in the controller for a day
(MinJobAge) and `squeue --states=all` tells their end state, which is what
run.py falls back to. Jobs are confined by core affinity (task/affinity), not
by cgroups, which a container or a VM without systemd may not offer.
"""

import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import time

DAEMONS = ("slurmd", "slurmctld", "munged")
START_TIMEOUT_S = 60.0


class SlurmError(Exception):
    pass


def missing_programs():
    """The programs of slurm-wlm and munge that are not installed."""
    needed = ("munged", "mungekey", "slurmctld", "slurmd", "sbatch", "squeue",
              "scontrol", "sinfo", "scancel")
    return [p for p in needed
            if not shutil.which(p, path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")]


def _program(name):
    return shutil.which(name, path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")


def _free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _memory_mib():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemTotal:"):
                return int(line.split()[1]) // 1024
    return 1024


def write_config(folder, cpus, memory_mib):
    """Writes DIR/slurm.conf; returns its path."""
    host = socket.gethostname().split(".")[0]
    for sub in ("state", "spool"):
        os.makedirs(os.path.join(folder, sub), exist_ok=True)
    lines = [
        "# A one-machine cluster written by bench/slurm_local.py.",
        "ClusterName=pelun-local",
        "SlurmctldHost=%s(127.0.0.1)" % host,
        "SlurmctldPort=%d" % _free_port(),
        "SlurmdPort=%d" % _free_port(),
        "SlurmUser=root",
        "SlurmdUser=root",
        "AuthType=auth/munge",
        "CredType=cred/munge",
        "AuthInfo=socket=%s" % os.path.join(folder, "munge.sock"),
        "StateSaveLocation=%s" % os.path.join(folder, "state"),
        "SlurmdSpoolDir=%s" % os.path.join(folder, "spool"),
        "SlurmctldPidFile=%s" % os.path.join(folder, "slurmctld.daemon.pid"),
        "SlurmdPidFile=%s" % os.path.join(folder, "slurmd.daemon.pid"),
        "SlurmctldLogFile=%s" % os.path.join(folder, "slurmctld.log"),
        "SlurmdLogFile=%s" % os.path.join(folder, "slurmd.log"),
        "PlugStackConfig=%s" % os.path.join(folder, "plugstack.conf"),
        # No cgroups: processes are tracked by their parentage, jobs bound to
        # their cores by affinity.
        "ProctrackType=proctrack/linuxproc",
        "TaskPlugin=task/affinity",
        "SelectType=select/cons_tres",
        "SelectTypeParameters=CR_Core_Memory",
        "SchedulerType=sched/backfill",
        "SchedulerParameters=batch_sched_delay=0",
        "JobAcctGatherType=jobacct_gather/linux",
        "AccountingStorageType=accounting_storage/none",
        "JobCompType=jobcomp/none",
        "MpiDefault=none",
        "ReturnToService=2",
        # Ended jobs stay known to squeue for a day: no accounting database.
        "MinJobAge=86400",
        "MaxArraySize=10001",
        "MaxJobCount=100000",
        "SlurmctldTimeout=30",
        "SlurmdTimeout=60",
        "KillWait=5",
        # The node's size is the one written here, whatever slurmd finds.
        "SlurmdParameters=config_overrides",
        "DefMemPerCPU=%d" % max(1, memory_mib // cpus),
        "NodeName=%s NodeAddr=127.0.0.1 CPUs=%d RealMemory=%d State=UNKNOWN"
        % (host, cpus, memory_mib),
        "PartitionName=local Nodes=%s Default=YES MaxTime=INFINITE State=UP" % host,
    ]
    path = os.path.join(folder, "slurm.conf")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    open(os.path.join(folder, "plugstack.conf"), "w").close()
    return path, host


def _environment(config):
    env = dict(os.environ)
    env["SLURM_CONF"] = config
    return env


def _spawn(folder, name, command, env):
    """Starts a daemon in the foreground mode as our child in its own session;
    its id goes to DIR/NAME.pid."""
    log = open(os.path.join(folder, name + ".out"), "wb")
    proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log,
                            stderr=subprocess.STDOUT, env=env, start_new_session=True)
    log.close()
    with open(os.path.join(folder, name + ".pid"), "w") as f:
        f.write("%d\n" % proc.pid)
    _CHILDREN[proc.pid] = proc
    return proc


# The daemons this process started, by process id: stop() waits for them
# through their Popen, which would otherwise warn that they still run.
_CHILDREN = {}


def _tail(folder, name, lines=15):
    out = []
    for suffix in (".out", ".log"):
        path = os.path.join(folder, name + suffix)
        if os.path.isfile(path):
            with open(path, errors="replace") as f:
                out += f.read().splitlines()[-lines:]
    return "\n".join(out)


def _wait_for(what, test, procs, folder, timeout=START_TIMEOUT_S):
    deadline = time.monotonic() + timeout
    delay = 0.1
    while True:
        if test():
            return
        for name, proc in procs:
            if proc.poll() is not None:
                raise SlurmError("%s ended with status %s while waiting for %s:\n%s"
                                 % (name, proc.returncode, what, _tail(folder, name)))
        if time.monotonic() > deadline:
            raise SlurmError("no %s after %.0f s:\n%s" % (
                what, timeout, "\n".join(_tail(folder, n) for n, _ in procs)))
        time.sleep(delay)
        delay = min(1.0, delay * 2)


def start(folder, cpus=None, memory_mib=None):
    """Starts the cluster in folder; returns the path of its slurm.conf.
    Raises SlurmError when it cannot start (and stops what did start)."""
    if os.geteuid() != 0:
        raise SlurmError("slurmd must run as root to run jobs; this is uid %d" % os.geteuid())
    missing = missing_programs()
    if missing:
        raise SlurmError("not installed: %s (apt-get install slurm-wlm munge)"
                         % ", ".join(missing))
    folder = os.path.abspath(folder)
    os.makedirs(folder, exist_ok=True)
    os.chmod(folder, 0o700)
    cpus = cpus or os.cpu_count() or 1
    memory_mib = memory_mib or max(256, _memory_mib() * 9 // 10)
    config, host = write_config(folder, cpus, memory_mib)
    env = _environment(config)
    key = os.path.join(folder, "munge.key")
    if os.path.exists(key):
        os.unlink(key)
    subprocess.run([_program("mungekey"), "--create", "--keyfile", key],
                   check=True, capture_output=True)
    procs = []
    try:
        # --force: munged runs as root here, which it otherwise refuses.
        procs.append(("munged", _spawn(folder, "munged", [
            _program("munged"), "--foreground", "--force",
            "--key-file=" + key, "--socket=" + os.path.join(folder, "munge.sock"),
            "--pid-file=" + os.path.join(folder, "munged.daemon.pid"),
            "--log-file=" + os.path.join(folder, "munged.log"),
            "--seed-file=" + os.path.join(folder, "munged.seed")], env)))
        _wait_for("munge socket", lambda: os.path.exists(os.path.join(folder, "munge.sock")),
                  procs, folder)
        # -c: a fresh controller, no state of an earlier start.
        procs.append(("slurmctld", _spawn(folder, "slurmctld", [
            _program("slurmctld"), "-D", "-c", "-f", config], env)))
        procs.append(("slurmd", _spawn(folder, "slurmd", [
            _program("slurmd"), "-D", "-f", config, "-N", host], env)))

        def node_idle():
            r = subprocess.run([_program("sinfo"), "-h", "-N", "-o", "%T"],
                               capture_output=True, text=True, env=env)
            return r.returncode == 0 and r.stdout.strip().rstrip("*") == "idle"
        _wait_for("idle node", node_idle, procs, folder)
    except BaseException:
        stop(folder)
        raise
    return config


def _cancel_jobs(folder):
    """Cancels the jobs of the cluster in folder and waits a while for them to
    end: slurmd leaves the processes of running jobs behind when it stops."""
    config = os.path.join(folder, "slurm.conf")
    try:
        with open(os.path.join(folder, "slurmctld.pid")) as f:
            controller = int(f.read())
    except (OSError, ValueError):
        return
    if not os.path.isfile(config) or not _program("squeue") or not _alive(controller):
        return
    env = _environment(config)

    def active():
        r = subprocess.run([_program("squeue"), "-h", "-o", "%A"], capture_output=True,
                           text=True, env=env, timeout=30)
        return r.stdout.split() if r.returncode == 0 else []
    try:
        jobs = active()
        if not jobs:
            return
        subprocess.run([_program("scancel")] + jobs, capture_output=True, env=env,
                       timeout=30)
        deadline = time.monotonic() + 30.0
        while active() and time.monotonic() < deadline:
            time.sleep(0.2)
    except (OSError, subprocess.TimeoutExpired):
        pass


def stop(folder):
    """Cancels the cluster's jobs, then ends the daemons that start()
    recorded in folder and waits for them."""
    _cancel_jobs(folder)
    for name in DAEMONS:
        path = os.path.join(folder, name + ".pid")
        try:
            with open(path) as f:
                pid = int(f.read())
        except (OSError, ValueError):
            continue
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            os.unlink(path)
            continue
        deadline = time.monotonic() + 10.0
        while time.monotonic() < deadline and _alive(pid):
            time.sleep(0.05)
        if _alive(pid):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            while _alive(pid):
                time.sleep(0.05)
        os.unlink(path)


def _alive(pid):
    """Whether pid still runs; reaps it when it is our child."""
    if pid in _CHILDREN:
        if _CHILDREN[pid].poll() is None:
            return True
        del _CHILDREN[pid]
        return False
    try:
        done, _ = os.waitpid(pid, os.WNOHANG)
        if done:
            return False
    except ChildProcessError:
        pass
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # a zombie that is not our child waits for its parent; it runs no more
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def main(argv=None):
    parser = argparse.ArgumentParser(description="A Slurm cluster of this one machine.")
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("start", help="write the configuration and start the daemons")
    p.add_argument("dir")
    p.add_argument("--cpus", type=int, default=None,
                   help="CPUs of the node (default: this machine's)")
    p.add_argument("--memory-mib", type=int, default=None,
                   help="memory of the node in MiB (default: 90%% of this machine's)")
    p = sub.add_parser("stop", help="end the daemons started in DIR")
    p.add_argument("dir")
    args = parser.parse_args(argv)
    if args.command == "start":
        try:
            config = start(args.dir, args.cpus, args.memory_mib)
        except SlurmError as e:
            print("slurm_local.py: %s" % e, file=sys.stderr)
            return 1
        print("export SLURM_CONF=%s" % config)
        return 0
    stop(os.path.abspath(args.dir))
    return 0


if __name__ == "__main__":
    sys.exit(main())
