#!/usr/bin/python3
"""Package-installation MaxSAT instances from this machine's apt lists.

    gen_packages.py [options] > FILE.wcnf          one instance
    gen_packages.py --set DIR [--seed S]           a benchmark set in DIR

Runs under Debian's interpreter (/usr/bin/python3) with Debian's python3-apt,
which reads the lists (/var/lib/apt/lists/*_Packages*, written by
`apt-get update`; other files with --packages).

The encoding is that of examples/package_installation.py, which the example
examples/install_packages.py shares (its docstring has the details): one
variable per package name (its highest version; this architecture and
`all`), Depends and Pre-Depends as hard clauses over every package that
satisfies an alternative (versions by apt_pkg.check_dep, virtual packages
through Provides, versioned relations only through versioned Provides),
Conflicts and Breaks as hard binary clauses, each request a hard clause over
the packages that satisfy it. The objective is a unit soft clause per
package: `count` (fewest packages installed, weight 1) or `size` (least
installed size, weight Installed-Size in KiB, at least 1). With a current
system (--system N) a kept package instead has the soft clause (p), its
removal costing --removal-factor (default 10) times its installation.

The variables are the packages the requests and the system may need (the
closure under every alternative of every dependency), or with --whole every
package of the archive: the same optimum in a formula of the archive's size.

Choices of the generator:
- Requests (--requests N): N packages drawn with the seed from those of
  priority optional or extra (applications and libraries, not the base
  system), or named with --request NAME (repeatable).
- The current system (--system N): the packages of priority required and
  important, then random packages with their dependencies (first
  satisfiable alternative of each relation, as apt would pick) until N
  packages are in. It is not checked for consistency: a conflict inside it
  costs a removal, as on a machine with held broken packages.
- --unsat adds a request that cannot be met: two packages drawn from
  those that conflict directly (q is named by an unversioned Conflicts or
  Breaks of p, and nothing else provides p or q), both requested.

Hard clauses are written first ("h ... 0"), then the soft ones ("W l 0"), in
the header-less dialect; the first comment lines say how it was made.

--set DIR writes a set of instances of growing size (a few requests alone,
then systems of 200, 2,000 and 20,000 packages, then the whole archive),
each with both objectives, some with unsatisfiable requests, and a
labels.csv (UNSAT for those, unknown for the others) for bench/run.py.
"""

import argparse
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples"))

from package_installation import (OBJECTIVES, Archive, PackagesError,  # noqa: E402
                                  default_packages_files, encode)

CHUNK = 100000


def draw_requests(archive, rng, count):
    pool = sorted(name for name, p in archive.packages.items() if p.priority in ("optional", "extra"))
    if count > len(pool):
        raise PackagesError("%d requests, but only %d packages to draw from" % (count, len(pool)))
    return rng.sample(pool, count)


def first_choice_closure(archive, roots, into, limit):
    """Adds the roots to `into` with the dependencies apt would pick first."""
    stack = list(roots)
    while stack and len(into) < limit:
        name = stack.pop()
        if name in into:
            continue
        into[name] = True
        for relation in archive.packages[name].depends:
            for alternative in relation:
                found = archive.satisfiers(*alternative)
                if found:
                    stack.append(found[0])
                    break


def draw_system(archive, rng, size):
    system = {}  # insertion-ordered
    base = sorted(n for n, p in archive.packages.items() if p.priority in ("required", "important"))
    first_choice_closure(archive, base, system, size)
    names = sorted(archive.packages)
    while len(system) < min(size, len(names)):
        first_choice_closure(archive, [rng.choice(names)], system, size)
    return list(system)


def draw_conflict(archive, rng):
    """Two package names that cannot be installed together: p conflicts
    with q without a version, and nothing else provides either name (a
    request of q would else be met by a provider)."""
    def alone(name):
        return archive.satisfiers(name) == [name]

    pairs = []
    for name in sorted(archive.packages):
        if not alone(name):
            continue
        for other, version, operator in archive.packages[name].conflicts:
            if other != name and other in archive.packages and not operator and alone(other):
                pairs.append((name, other))
    if not pairs:
        raise PackagesError("no two packages conflict directly")
    return list(rng.choice(pairs))


def write_wcnf(out, problem, comments):
    for line in comments:
        out.write("c %s\n" % line)
    lines = []
    for clause in problem.hard:
        lines.append("h %s 0\n" % " ".join(map(str, clause)))
        if len(lines) >= CHUNK:
            out.write("".join(lines))
            lines.clear()
    for clause, weight in problem.soft:
        lines.append("%d %s 0\n" % (weight, " ".join(map(str, clause))))
        if len(lines) >= CHUNK:
            out.write("".join(lines))
            lines.clear()
    out.write("".join(lines))


def make(archive, out, objective, requests, named, system_size, removal_factor, whole, unsat, seed):
    rng = random.Random(seed)
    wanted = list(named) + draw_requests(archive, rng, requests)
    if unsat:
        wanted += draw_conflict(archive, rng)
    system = draw_system(archive, rng, system_size) if system_size > 0 else []
    problem = encode(archive, wanted, objective, system, removal_factor, whole)
    comments = [
        "package installation (bench/gen_packages.py): objective %s, %d requests, system of %d packages, "
        "removal factor %d, %s, seed %d%s" % (objective, len(wanted), len(system), removal_factor,
                                             "whole archive" if whole else "closure", seed,
                                             ", with a conflicting pair" if unsat else ""),
        "%d packages as variables, %d hard clauses, %d soft clauses" % (
            len(problem.names), len(problem.hard), len(problem.soft)),
        "requests: %s" % " ".join(wanted),
    ]
    write_wcnf(out, problem, comments)
    return problem


# The set: (name, objective, requests, system, whole, unsat). Sizes from a
# few hundred variables to the archive's 60,000-odd.
SET = [
    ("r5", "count", 5, 0, False, False),
    ("r5", "size", 5, 0, False, False),
    ("r20", "count", 20, 0, False, False),
    ("r20", "size", 20, 0, False, False),
    ("r5-unsat", "count", 5, 0, False, True),
    ("r30-s200", "count", 30, 200, False, False),
    ("r30-s200", "size", 30, 200, False, False),
    ("r30-s200-unsat", "size", 30, 200, False, True),
    ("r50-s2000", "count", 50, 2000, False, False),
    ("r50-s2000", "size", 50, 2000, False, False),
    ("r100-s2000", "count", 100, 2000, False, False),
    ("r100-s2000", "size", 100, 2000, False, False),
    ("r50-s2000-unsat", "count", 50, 2000, False, True),
    ("r100-s20000", "count", 100, 20000, False, False),
    ("r100-s20000", "size", 100, 20000, False, False),
    ("r100-s20000-unsat", "count", 100, 20000, False, True),
    ("r200-s20000", "count", 200, 20000, False, False),
    ("r200-s20000", "size", 200, 20000, False, False),
    ("whole-r20", "count", 20, 0, True, False),
    ("whole-r20", "size", 20, 0, True, False),
    ("whole-r100", "count", 100, 0, True, False),
    ("whole-r100", "size", 100, 0, True, False),
    ("whole-r50-s5000", "count", 50, 5000, True, False),
    ("whole-r50-s5000", "size", 50, 5000, True, False),
    ("whole-r50-s30000", "count", 50, 30000, True, False),
    ("whole-r50-s30000", "size", 50, 30000, True, False),
    ("whole-r50-unsat", "count", 50, 0, True, True),
    ("whole-r100-s5000-unsat", "size", 100, 5000, True, True),
]


def make_set(archive, folder, seed, removal_factor):
    os.makedirs(folder, exist_ok=True)
    labels = ["instance,optimum"]
    for index, (name, objective, requests, system, whole, unsat) in enumerate(SET):
        file_name = "packages-%s-%s.wcnf" % (name, objective)
        with open(os.path.join(folder, file_name), "w") as out:
            problem = make(archive, out, objective, requests, [], system, removal_factor, whole, unsat,
                           seed * 1000 + index)
        labels.append("%s,%s" % (file_name, "UNSAT" if unsat else "unknown"))
        print("%s: %d variables, %d hard, %d soft" % (file_name, len(problem.names), len(problem.hard),
                                                     len(problem.soft)), file=sys.stderr)
    with open(os.path.join(folder, "labels.csv"), "w") as out:
        out.write("\n".join(labels) + "\n")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--packages", action="append", metavar="FILE",
                        help="a Packages file (repeatable; default: apt's lists)")
    parser.add_argument("--objective", choices=OBJECTIVES, default="count")
    parser.add_argument("--requests", type=int, default=0, metavar="N", help="random requests")
    parser.add_argument("--request", action="append", default=[], metavar="NAME", help="a named request")
    parser.add_argument("--system", type=int, default=0, metavar="N", help="a current system of N packages")
    parser.add_argument("--removal-factor", type=int, default=10, metavar="F")
    parser.add_argument("--whole", action="store_true", help="every package of the archive as a variable")
    parser.add_argument("--unsat", action="store_true", help="add two directly conflicting requests")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--set", metavar="DIR", help="write the benchmark set into DIR")
    args = parser.parse_args(argv)
    if args.requests < 0 or args.system < 0 or args.removal_factor < 1:
        parser.error("--requests and --system must be at least 0, --removal-factor at least 1")
    files = args.packages or default_packages_files()
    if not files:
        parser.error("no Packages lists: run apt-get update, or give --packages FILE")
    try:
        archive = Archive(files)
        if args.set:
            make_set(archive, args.set, args.seed, args.removal_factor)
            return 0
        if args.requests == 0 and not args.request and not args.unsat:
            parser.error("nothing requested: give --requests N, --request NAME or --unsat")
        make(archive, sys.stdout, args.objective, args.requests, args.request, args.system, args.removal_factor,
             args.whole, args.unsat, args.seed)
    except PackagesError as error:
        print("gen_packages.py: %s" % error, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
