#!/usr/bin/python3
"""Which packages to install for a request: the fewest (or, with
--lightest, those of least installed size) that satisfy every dependency
and conflict of apt's archive on this machine, found by pelun.

    install_packages.py [--lightest] [--packages FILE]... NAME...

Reads apt's Packages lists (/var/lib/apt/lists/*_Packages*, after
`apt-get update`) or the files given with --packages, encodes the request as
MaxSAT (package_installation.py beside this file says how) and prints the
packages to install, or that the request cannot be installed. Exit status:
0 with a set of packages, 1 when the request cannot be installed, 2 for a
usage error, an unknown name or an unreadable file. Needs Debian's
python3-apt and the pelun module (see the README: PYTHONPATH=build/python).
"""

import argparse
import sys

import pelun

from package_installation import PackagesError, Archive, default_packages_files, encode


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("names", nargs="+", metavar="NAME", help="package (or virtual package) to install")
    parser.add_argument("--lightest", action="store_true",
                        help="least installed size instead of fewest packages")
    parser.add_argument("--packages", action="append", metavar="FILE",
                        help="a Packages file (repeatable; default: apt's lists)")
    args = parser.parse_args(argv)

    files = args.packages or default_packages_files()
    if not files:
        print("error: no Packages lists: run apt-get update, or give --packages FILE", file=sys.stderr)
        return 2
    try:
        archive = Archive(files)
        problem = encode(archive, args.names, objective="size" if args.lightest else "count")
    except PackagesError as error:
        print("error: %s" % error, file=sys.stderr)
        return 2

    solver = pelun.MaxSAT()
    for clause in problem.hard:
        solver.add_hard(clause)
    for clause, weight in problem.soft:
        solver.add_soft(clause, weight)
    if solver.solve(final=True) == pelun.Status.UNSATISFIABLE:
        print("cannot install %s: no set of packages satisfies all their dependencies and conflicts"
              % " ".join(args.names))
        return 1
    chosen = sorted(problem.installed(solver.model))
    size = sum(archive.packages[name].installed_size for name in chosen)
    print("install %d packages (%d KiB): %s" % (len(chosen), size, " ".join(chosen)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
