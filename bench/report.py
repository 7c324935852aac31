#!/usr/bin/python3
"""Summarise benchmark results: DIR/report.md and DIR/cactus.png.

usage: bench/report.py RESULTS_CSV... --out DIR [--timeout SECONDS]
                       [--root FOLDER] [--baseline SOLVER]

Several results.csv files may be given (say, one per solver or per machine
run); a later row for the same solver and instance replaces an earlier one.

Solved means OPT or UNSAT, both verified by the checker. PAR-2 is the mean
over a solver's runs of the wall time when solved and twice the timeout
otherwise (a WRONG answer counts as unsolved). The timeout is --timeout, or
else the largest wall time among TIMEOUT rows rounded down to whole seconds,
or else 60. Median times are taken over the instances every solver solved;
the ratio to the baseline (pelun_seq1) is the geometric mean of per-instance
time ratios over the instances both solved, each time floored at 10 ms so
that start-up noise on trivial instances does not dominate.

The anytime score rewards good models found without a proof. Per instance
and solver it is (best + 1) / (found + 1), where found is the cost of the
solver's verified model and best is the instance's known optimum (the label
in results.csv, or in a labels.csv beside the instances for results written
without that column), or else the lowest verified cost any solver found; it
is 0 without a verified model or for a WRONG answer. On an instance that has
no model (labelled UNSAT, or no solver found a model) a verified UNSAT answer
scores 1. The column sums the scores over the instances that not every solver
solved (the others would add the same to every solver); the number of those
instances is in its header. Costs are exact integers, as large as weighted
instances make them; only the sum is rounded for printing.

Families are the first folder below the instance root: --root, or else the
deepest folder that holds every instance.

The plot needs matplotlib (bench/setup.sh installs Debian's
python3-matplotlib, which /usr/bin/python3 sees); without it the report is
written and says the plot was skipped.
"""

import argparse
import csv
import math
import os
import statistics
import sys
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import checker  # noqa: E402
import run as runner  # noqa: E402

SOLVED = ("OPT", "UNSAT")
STATUSES = ("OPT", "UNSAT", "SAT", "TIMEOUT", "MEMOUT", "ERROR", "WRONG")
TIME_FLOOR_S = 0.01
DEFAULT_TIMEOUT_S = 60.0
LARGEST_SHOWN = 5


def load(paths):
    rows = {}
    solvers = []
    instances = []
    for path in paths:
        with open(path, newline="") as f:
            for row in csv.DictReader(f):
                key = (row["solver"], row["instance"])
                if row["solver"] not in solvers:
                    solvers.append(row["solver"])
                if row["instance"] not in instances:
                    instances.append(row["instance"])
                if key in rows:
                    print("report.py: note: %s on %s given twice, the later row counts"
                          % key, file=sys.stderr)
                rows[key] = row
    return rows, solvers, instances


def contradict_unsat(rows):
    """An UNSAT claim on an instance where another run printed a model that
    the checker verified is wrong, whatever the label says (an unlabelled
    instance cannot contradict it otherwise). run.py does not run the fixed
    programs on files their reading makes another problem of, so the runs of
    one instance read the same hard clauses. Returns the rows changed."""
    with_model = {inst for (_, inst), r in rows.items() if r.get("verified_cost")}
    changed = []
    for key, r in rows.items():
        if r["status"] == "UNSAT" and key[1] in with_model:
            r["status"] = "WRONG"
            changed.append(key)
    return changed


def number(text):
    try:
        return float(text)
    except (TypeError, ValueError):
        return None


def infer_timeout(rows):
    walls = [number(r["wall_s"]) for r in rows.values() if r["status"] == "TIMEOUT"]
    walls = [w for w in walls if w is not None]
    return float(math.floor(max(walls))) if walls else DEFAULT_TIMEOUT_S


def is_solved(row):
    return row is not None and row["status"] in SOLVED


def wall(row):
    w = number(row["wall_s"])
    return w if w is not None else 0.0


def par2(rows, solver, instances, timeout):
    scores = []
    for inst in instances:
        row = rows.get((solver, inst))
        if row is None:
            continue
        scores.append(wall(row) if is_solved(row) else 2.0 * timeout)
    return sum(scores) / len(scores) if scores else None


def _cost(text):
    try:
        return int(text)
    except (TypeError, ValueError):
        return None


class Labels:
    """Known optima per instance: the results' own label column, else the
    nearest labels.csv above the instance file (for older results)."""

    def __init__(self, rows):
        self.given = {}
        for row in rows.values():
            text = row.get("label")
            if text is not None:
                self.given.setdefault(row["instance"], checker.parse_label(text))
        self.tables = {}

    def __call__(self, instance):
        if instance in self.given:
            return self.given[instance]
        folder = os.path.dirname(os.path.abspath(instance))
        if folder not in self.tables:
            self.tables[folder] = runner.find_labels(folder)
        return runner.label_in(*self.tables[folder], instance)


def anytime(rows, solvers, instances, labels):
    """({solver: Fraction}, number of instances counted); see the docstring."""
    counted = [i for i in instances
               if not all(is_solved(rows.get((s, i))) for s in solvers)]
    scores = {s: Fraction(0) for s in solvers}
    for i in counted:
        label = labels(i)
        found = {}
        for s in solvers:
            row = rows.get((s, i))
            if row is not None and row["status"] != "WRONG":
                cost = _cost(row["verified_cost"])
                if cost is not None:
                    found[s] = cost
        if isinstance(label, int):
            best = label
        elif label != checker.UNSAT and found:
            best = min(found.values())
        else:
            best = None
        for s in solvers:
            row = rows.get((s, i))
            if row is None or row["status"] == "WRONG":
                continue
            if best is None:
                if row["status"] == "UNSAT":
                    scores[s] += 1
            elif s in found:
                scores[s] += Fraction(best + 1, found[s] + 1)
    return scores, len(counted)


def family_of(instance, root):
    rel = os.path.relpath(os.path.abspath(instance), root)
    parts = rel.split(os.sep)
    return parts[0] if len(parts) > 1 else "."


def common_root(instances):
    dirs = [os.path.dirname(os.path.abspath(i)) for i in instances]
    return os.path.commonpath(dirs) if dirs else "."


def fmt_s(value):
    return "-" if value is None else "%.2f" % value


def markdown_table(header, lines):
    out = ["| " + " | ".join(header) + " |",
           "|" + "|".join("---" if i == 0 else "---:" for i in range(len(header))) + "|"]
    out += ["| " + " | ".join(str(c) for c in line) + " |" for line in lines]
    return out


def solver_table(rows, solvers, instances, timeout, baseline, labels=None):
    common = [i for i in instances
              if all(is_solved(rows.get((s, i))) for s in solvers)]
    scores, _ = anytime(rows, solvers, instances, labels or Labels(rows))
    lines = []
    for s in solvers:
        counts = {k: 0 for k in STATUSES}
        runs = 0
        for i in instances:
            row = rows.get((s, i))
            if row is not None:
                runs += 1
                counts[row["status"]] = counts.get(row["status"], 0) + 1
        median = statistics.median([wall(rows[(s, i)]) for i in common]) if common else None
        ratio = "-"
        if s == baseline:
            ratio = "1"
        elif any(k[0] == baseline for k in rows):
            pairs = [(wall(rows[(s, i)]), wall(rows[(baseline, i)])) for i in instances
                     if is_solved(rows.get((s, i))) and is_solved(rows.get((baseline, i)))]
            if pairs:
                logs = [math.log(max(a, TIME_FLOOR_S) / max(b, TIME_FLOOR_S)) for a, b in pairs]
                ratio = "%.2f (%d)" % (math.exp(sum(logs) / len(logs)), len(pairs))
        lines.append([s, runs, counts["OPT"] + counts["UNSAT"], counts["OPT"],
                      counts["UNSAT"], counts["SAT"], counts["TIMEOUT"],
                      counts["MEMOUT"], counts["ERROR"], counts["WRONG"],
                      fmt_s(par2(rows, s, instances, timeout)), fmt_s(median), ratio,
                      "%.2f" % float(scores[s])])
    return lines, common


def family_table(rows, solvers, instances, root, timeout):
    families = {}
    for i in instances:
        families.setdefault(family_of(i, root), []).append(i)
    header = ["family", "instances"] + ["%s solved / PAR-2" % s for s in solvers]
    lines = []
    for fam in sorted(families):
        members = families[fam]
        line = [fam, len(members)]
        for s in solvers:
            solved = sum(1 for i in members if is_solved(rows.get((s, i))))
            line.append("%d / %s" % (solved, fmt_s(par2(rows, s, members, timeout))))
        lines.append(line)
    return header, lines


def below(instance, root):
    """The instance's path below the suite folder, so that a report does not
    carry the paths of the machine it was made on."""
    rel = os.path.relpath(os.path.abspath(instance), root)
    return instance if rel.startswith("..") else rel


def memory_table(rows, solvers, instances):
    sized = [(os.path.getsize(i), i) for i in instances if os.path.isfile(i)]
    sized.sort(reverse=True)
    header = ["instance", "KiB"] + ["%s MiB" % s for s in solvers]
    lines = []
    for size, i in sized[:LARGEST_SHOWN]:
        line = [os.path.basename(i), "%.0f" % (size / 1024.0)]
        for s in solvers:
            row = rows.get((s, i))
            line.append("-" if row is None else "%s (%s)" % (row["peak_mib"], row["status"]))
        lines.append(line)
    return header, lines


def cactus(rows, solvers, instances, timeout, path):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        return "matplotlib is not available to %s; plot skipped (run bench/setup.sh " \
               "and use /usr/bin/python3)" % sys.executable
    fig, ax = plt.subplots(figsize=(7, 4.5))
    for s in solvers:
        times = sorted(max(wall(rows[(s, i)]), TIME_FLOOR_S) for i in instances
                       if is_solved(rows.get((s, i))))
        if times:
            ax.step(range(1, len(times) + 1), times, where="post", marker=".",
                    markersize=3, label="%s (%d)" % (s, len(times)))
    ax.set_yscale("log")
    ax.set_xlabel("instances solved")
    ax.set_ylabel("wall time per instance (s)")
    ax.axhline(timeout, color="grey", linestyle=":", linewidth=1)
    ax.set_title("Solved instances against time (timeout %g s)" % timeout)
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(loc="upper left", fontsize="small")
    fig.tight_layout()
    fig.savefig(path, dpi=120)
    plt.close(fig)
    return None


def build(paths, out, timeout=None, root=None, baseline="pelun_seq1"):
    rows, solvers, instances = load(paths)
    contradicted = contradict_unsat(rows)
    os.makedirs(out, exist_ok=True)
    if timeout is None:
        timeout = infer_timeout(rows)
    root = os.path.abspath(root) if root else common_root(instances)
    text = ["# Benchmark report", ""]
    text.append("Results: %s. %d instances, %d solvers, timeout %g s. Solved = OPT + UNSAT "
                "(answers verified against the instance file and the known optima); "
                "PAR-2 counts every unsolved run as twice the timeout."
                % (", ".join(paths), len(instances), len(solvers), timeout))
    text.append("")
    labels = Labels(rows)
    lines, common = solver_table(rows, solvers, instances, timeout, baseline, labels)
    _, counted = anytime(rows, solvers, instances, labels)
    header = ["solver", "runs", "solved", "OPT", "UNSAT", "SAT", "TIMEOUT", "MEMOUT",
              "ERROR", "wrong", "PAR-2 (s)", "median s (%d common)" % len(common),
              "ratio to %s" % baseline, "anytime (%d)" % counted]
    text += markdown_table(header, lines)
    text += ["", "Ratio: geometric mean of per-instance wall-time ratios (solver / %s) on the "
             "instances both solved, times floored at %g s; the number of instances is in "
             "parentheses. Below 1 means faster than %s." % (baseline, TIME_FLOOR_S, baseline),
             "",
             "Anytime: sum over the %d instances not every solver solved of (best + 1) / "
             "(found + 1), found the cost of the solver's verified model, best the known "
             "optimum or else the lowest verified cost of any solver; 0 without a verified "
             "model or for a wrong answer, 1 for a verified UNSAT where there is no model. "
             "Higher is better; at most %d." % (counted, counted)]

    wrong = [r for r in rows.values() if r["status"] == "WRONG"]
    if wrong:
        text += ["", "## Wrong answers", ""]
        text += markdown_table(["solver", "instance", "reported", "verified"],
                               [[r["solver"], below(r["instance"], root), r["reported_cost"] or "-",
                                 r["verified_cost"] or "-"] for r in wrong])
        if contradicted:
            text += ["", "UNSAT claims turned WRONG because another run printed a verified model: "
                     + ", ".join("%s on %s" % (solver, below(inst, root))
                                 for solver, inst in contradicted) + "."]

    fam_header, fam_lines = family_table(rows, solvers, instances, root, timeout)
    if len(fam_lines) > 1:
        text += ["", "## Families", "", "Folders below the suite folder (%s)." % os.path.basename(root), ""]
        text += markdown_table(fam_header, fam_lines)

    mem_header, mem_lines = memory_table(rows, solvers, instances)
    if mem_lines:
        text += ["", "## Peak memory on the largest instances", ""]
        text += markdown_table(mem_header, mem_lines)

    png = os.path.join(out, "cactus.png")
    skipped = cactus(rows, solvers, instances, timeout, png)
    text += ["", "## Cactus plot", ""]
    text.append(skipped if skipped else "![cactus plot](cactus.png)")
    with open(os.path.join(out, "report.md"), "w") as f:
        f.write("\n".join(text) + "\n")
    return skipped


def main(argv=None):
    parser = argparse.ArgumentParser(description="Summarise benchmark results.")
    parser.add_argument("results", nargs="+", metavar="RESULTS_CSV")
    parser.add_argument("--out", required=True, help="output folder")
    parser.add_argument("--timeout", type=float, default=None,
                        help="timeout in seconds used for PAR-2 (default: inferred, else 60)")
    parser.add_argument("--root", default=None,
                        help="instance root for the family breakdown (default: common folder)")
    parser.add_argument("--baseline", default="pelun_seq1",
                        help="solver the time ratios refer to (default: %(default)s)")
    args = parser.parse_args(argv)
    skipped = build(args.results, args.out, args.timeout, args.root, args.baseline)
    print("report: %s" % os.path.join(args.out, "report.md"), file=sys.stderr)
    if skipped:
        print("report.py: note: " + skipped, file=sys.stderr)
    else:
        print("plot: %s" % os.path.join(args.out, "cactus.png"), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
