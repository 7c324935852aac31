#!/usr/bin/env python3
"""Whether the two readings of WCNF files (checker.py) give the same
instance, file by file: on an unweighted suite they should, so that pelun,
the fixed programs and the peers are all checked on one problem.

usage: bench/readings_agree.py PATH...    (folders are searched for *.wcnf,
                                           *.wcnf.gz, *.wcnf.xz)

Prints one line per file whose readings differ (or that one reading refuses)
and a count; exits with status 1 when any file differs.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import checker  # noqa: E402
import run  # noqa: E402


def difference(text):
    """None when both readings give the same clauses, else why not."""
    readings = checker.parse_readings(text)
    errors = [(r, e) for r, e in readings.items() if isinstance(e, checker.InstanceError)]
    if len(errors) == 2 and str(errors[0][1]) == str(errors[1][1]):
        return None             # malformed for both alike
    if errors:
        return "; ".join("%s reading refuses it: %s" % (r, e) for r, e in errors)
    return checker.difference(readings[checker.WEIGHTED], readings[checker.UNWEIGHTED])


def main(argv):
    if not argv:
        sys.exit(__doc__)
    paths = [p for p, _ in run.find_instances(argv)]
    differing = 0
    for path in paths:
        why = difference(checker.read_text(path))
        if why:
            differing += 1
            print("%s: %s" % (path, why))
    print("%d files, %d read differently" % (len(paths), differing))
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
