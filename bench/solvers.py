"""The solvers the harness knows: how to call each one on an instance and
how to turn its output into MaxSAT evaluation style ("o", "s", "v" lines) for
the checker.

pelun reads the instance file as given. The peers get a comment-free copy in
"p wcnf" form whose top weight exceeds the number of soft clauses (written by
checker.write_plain_wcnf); this keeps every solver on the same problem:
toulbar2 1.1.1 misreads comment lines after the header, and treats the top
weight as an upper bound on the cost, so an instance whose optimum reaches the
top weight would look unsatisfiable to it.
"""

import os
import re
import shutil


class Solver:
    def __init__(self, name, executable, arguments, plain_copy, adapter=None,
                 expected_exit=None, note=""):
        self.name = name
        self.executable = executable    # full path once resolved
        self.arguments = arguments      # function(instance_path) -> list
        self.plain_copy = plain_copy    # needs the normalised copy
        self.adapter = adapter          # function(stdout, nvars) -> stdout
        self.expected_exit = expected_exit
        self.note = note

    def command(self, instance_path):
        return [self.executable] + self.arguments(instance_path)

    def normalise(self, stdout, nvars):
        return self.adapter(stdout, nvars) if self.adapter else stdout


# --- toulbar2 ---------------------------------------------------------------
# With -s it prints "New solution: COST (...)" followed by a line holding the
# value (0 or 1) of every variable in order, "Optimum: COST in ..." when it has
# proved optimality, "No solution found ..." when the hard clauses are
# unsatisfiable, and "Time limit expired... Aborting..." when it gave up.

_TB_NEW = re.compile(r"^New solution:\s+(\d+)\b")
_TB_OPT = re.compile(r"^Optimum:\s+(\d+)\b")
_TB_NONE = re.compile(r"^No solution\b")
_TB_LIMIT = re.compile(r"^Time limit expired")
_TB_VALUES = re.compile(r"^[\s01]*$")


def toulbar2_output(stdout, nvars=0):
    lines = stdout.splitlines()
    out = []
    i = 0
    while i < len(lines):
        line = lines[i]
        m = _TB_NEW.match(line)
        if m:
            out.append("o " + m.group(1))
            if i + 1 < len(lines) and _TB_VALUES.match(lines[i + 1]):
                values = lines[i + 1].split()
                out.append("v " + " ".join(
                    str(v) if b == "1" else str(-v)
                    for v, b in enumerate(values, 1)))
                i += 1
        elif _TB_OPT.match(line):
            out.append("o " + _TB_OPT.match(line).group(1))
            out.append("s OPTIMUM FOUND")
        elif _TB_NONE.match(line):
            out.append("s UNSATISFIABLE")
        elif _TB_LIMIT.match(line):
            out.append("s UNKNOWN")
        else:
            out.append("c " + line)
        i += 1
    return "\n".join(out) + "\n"


# --- z3 ---------------------------------------------------------------------
# "z3 -wcnf -model FILE" prints "sat", "unsat" or "unknown", then for "sat" the
# model as SMT-LIB definitions "(define-fun k!N () Bool true|false)" naming
# variable N, then the objective: "   COST" when optimal, "  [LOW:HIGH]" when
# not. The model leaves out variables that z3's simplifier found irrelevant
# (in a tautology, say); z3 itself completes a model with false for such
# variables, and so does this translation, for variables 1 .. nvars.

_Z3_DEF = re.compile(r"\(define-fun\s+k!(\d+)\s+\(\)\s+Bool\s+(true|false)\)")
_Z3_EXACT = re.compile(r"^\s+(\d+)\s*$")
_Z3_RANGE = re.compile(r"^\s+\[(\d+):(\d+)\]\s*$")


def z3_output(stdout, nvars=0):
    lines = stdout.splitlines()
    out = []
    answer = None
    for line in lines:
        word = line.strip()
        if word in ("sat", "unsat", "unknown") and answer is None:
            answer = word
        out.append("c " + line)
    if answer == "unsat":
        out.append("s UNSATISFIABLE")
    elif answer == "sat":
        literals = {}
        for m in _Z3_DEF.finditer(" ".join(lines)):
            var = int(m.group(1))
            literals[var] = var if m.group(2) == "true" else -var
        exact = rng = None
        for line in lines:
            exact = _Z3_EXACT.match(line) or exact
            rng = _Z3_RANGE.match(line) or rng
        if exact:
            out.append("o " + exact.group(1))
        elif rng:
            out.append("o " + rng.group(2))
        out.append("s OPTIMUM FOUND" if exact else "s SATISFIABLE")
        for var in range(1, nvars + 1):
            literals.setdefault(var, -var)
        out.append("v " + " ".join(str(literals[v]) for v in sorted(literals)))
    elif answer == "unknown":
        out.append("s UNKNOWN")
    return "\n".join(out) + "\n"


# --- definitions --------------------------------------------------------------

DEFAULT_ORDER = ["pelun", "pelun_seq1", "pelun_seq2", "clasp", "toulbar2", "z3"]

PELUN_EXIT = {"OPT": 10, "UNSAT": 20}


def definitions(bin_dir):
    """All known solvers; executables are not checked here."""

    def ours(name, program="pelun", options=()):
        # One of our programs with options before the instance file.
        return Solver(name, os.path.join(bin_dir, program),
                      lambda f: list(options) + [f], plain_copy=False,
                      expected_exit=PELUN_EXIT)

    pelun_variants = {
        # The everyday program with its default search (core-boosted).
        "pelun": (),
        # Variants of pelun's defaults, for comparisons of one choice each.
        "pelun_classic": ("--engine", "classic"),
        "pelun_nosimp": ("--no-simplify",),
        "pelun_t2": ("--threads", "2"),
        "pelun_t4": ("--threads", "4"),
        # pelun's other searches over a sorting network.
        "pelun_sat": ("--mode", "sat-based"),
        "pelun_unsat": ("--mode", "unsat-based"),
        "pelun_binary": ("--mode", "binary"),
        "pelun_binary_unsat": ("--mode", "binary-then-unsat"),
        "pelun_binary_sat": ("--mode", "binary-then-sat"),
    }
    table = {name: ours(name, options=options) for name, options in pelun_variants.items()}
    table["pelun_seq1"] = ours("pelun_seq1", "pelun_seq1")
    table["pelun_seq2"] = ours("pelun_seq2", "pelun_seq2")
    return {
        **table,
        # Core-guided optimisation (usc), competition output, one thread,
        # only the last model printed but every bound.
        "clasp": Solver("clasp", "clasp",
                        lambda f: ["--outf=1", "--quiet=1,0", "--parallel-mode=1",
                                   "--opt-strategy=usc", f],
                        plain_copy=True),
        # Model-guided branch and bound, clasp's default strategy.
        "clasp_bb": Solver("clasp_bb", "clasp",
                           lambda f: ["--outf=1", "--quiet=1,0", "--parallel-mode=1",
                                      "--opt-strategy=bb", f],
                           plain_copy=True),
        "toulbar2": Solver("toulbar2", "toulbar2", lambda f: [f, "-s"],
                           plain_copy=True, adapter=toulbar2_output),
        "z3": Solver("z3", "z3", lambda f: ["-wcnf", "-model", f],
                     plain_copy=True, adapter=z3_output),
    }


def resolve(solver):
    """Full path of the solver's executable, or None when it is missing."""
    exe = solver.executable
    if os.sep in exe:
        return exe if os.path.isfile(exe) and os.access(exe, os.X_OK) else None
    return shutil.which(exe)
