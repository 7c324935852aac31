"""The processes of this machine that a test started indirectly (a solver
behind the harness, behind Slurm), found by their command lines."""

import os


def processes_naming(text):
    """{pid: command line} of the processes whose command line holds text
    (arguments separated by NUL bytes, as /proc has them)."""
    found = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                cmdline = f.read()
        except OSError:
            continue
        if text.encode() in cmdline:
            found[int(pid)] = cmdline
    return found
