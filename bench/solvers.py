"""The solvers the harness knows: how to call each one on an instance, how
each reads an instance, and how to turn its output into MaxSAT evaluation
style ("o", "s", "v" lines) for the checker.

Each solver has a reading (checker.WEIGHTED or checker.UNWEIGHTED): the fixed
programs pelun_seq1 and pelun_seq2 read a classic file's weights other than 1
as hard and header-less files of one soft weight only; pelun and the peers
read weights. Answers are checked against the instance as the solver reads it.

Each solver gets one of three inputs:
  GIVEN     the file as given, also compressed (our programs read gzip, xz
            and bzip2 themselves);
  ORIGINAL  the file in its own dialect, decompressed into a temporary copy
            when it is compressed (UWrMaxSat and EvalMaxSAT read the
            header-less and the classic dialect);
  PLAIN     a comment-free copy in "p wcnf" form whose top weight exceeds the
            sum of the soft weights (written by checker.write_plain_wcnf).
            This keeps the older peers on the same problem: toulbar2 1.1.1
            misreads comment lines after the header and treats the top weight
            as an upper bound on the cost, so an instance whose optimum
            reaches the top weight would look unsatisfiable to it; clasp, z3
            and Open-WBO 2.1 do not read the header-less dialect (Open-WBO
            takes a file without header for an unweighted one and its weights
            for literals). The top weight is written
            exactly even beyond 2^64; a peer that cannot take it shows up as
            ERROR or WRONG, which is what a benchmark of weights should show.
"""

import math
import os
import re
import shutil
import sys

import checker

GIVEN = "given"
ORIGINAL = "original"
PLAIN = "plain"

# Where the peers built from source are installed, beside the repository;
# a peer not there is looked up on PATH.
REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PEERS_BIN = os.path.join(os.path.dirname(REPO), "peers", "bin")


class Solver:
    def __init__(self, name, executable, arguments, plain_copy=False, adapter=None,
                 expected_exit=None, note="", reading=checker.WEIGHTED, input_kind=None,
                 timed=False, requires=(), refuses=None):
        self.name = name
        self.executable = executable    # full path once resolved
        # function(instance_path) -> list, or with timed=True
        # function(instance_path, timeout_seconds) -> list
        self.arguments = arguments
        self.timed = timed
        self.input_kind = input_kind or (PLAIN if plain_copy else GIVEN)
        self.adapter = adapter          # function(stdout, nvars) -> stdout
        self.expected_exit = expected_exit
        self.note = note
        self.reading = reading
        # Other programs the solver runs (a wrapper's solver): without them
        # it is not installed.
        self.requires = tuple(requires)
        # function(Instance) -> why the solver cannot take the instance, or
        # None; a refused run is not started and shows as ERROR.
        self.refuses = refuses

    @property
    def plain_copy(self):
        """Needs the normalised "p wcnf" copy."""
        return self.input_kind == PLAIN

    def command(self, instance_path, timeout=60.0):
        if self.timed:
            return [self.executable] + self.arguments(instance_path, limit_seconds(timeout))
        return [self.executable] + self.arguments(instance_path)

    def normalise(self, stdout, nvars):
        return self.adapter(stdout, nvars) if self.adapter else stdout


def limit_seconds(timeout):
    """A solver's own time limit in whole seconds, at least 1: the harness
    stops it at the wall-clock limit all the same."""
    return max(1, int(math.ceil(timeout)))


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


# --- CBC ---------------------------------------------------------------------
# cbc_maxsat.py converts the file into a 0-1 linear program, runs CBC on it
# with its own wall-clock limit a little below the harness's, and prints
# CBC's answer in MaxSAT evaluation style (see its docstring).

CBC_MAXSAT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cbc_maxsat.py")


def cbc_refuses(inst):
    import cbc_maxsat
    return cbc_maxsat.refusal(inst)


# --- definitions --------------------------------------------------------------

DEFAULT_ORDER = ["pelun", "pelun_seq1", "pelun_seq2", "clasp", "toulbar2", "z3"]

PELUN_EXIT = {"OPT": 10, "UNSAT": 20}
# The MaxSAT evaluations' exit statuses.
COMPETITION_EXIT = {"OPT": 30, "UNSAT": 20}


def definitions(bin_dir):
    """All known solvers; executables are not checked here."""

    def ours(name, program="pelun", options=(), reading=checker.WEIGHTED):
        # One of our programs with options before the instance file.
        return Solver(name, os.path.join(bin_dir, program),
                      lambda f: list(options) + [f], input_kind=GIVEN,
                      expected_exit=PELUN_EXIT, reading=reading)

    def peer(program):
        # Built from source into PEERS_BIN, else from PATH.
        path = os.path.join(PEERS_BIN, program)
        return path if os.path.isfile(path) and os.access(path, os.X_OK) else program

    pelun_variants = {
        # The everyday program with its default search (core-boosted).
        "pelun": (),
        # Variants of pelun's defaults, for comparisons of one choice each.
        "pelun_classic": ("--engine", "classic"),
        "pelun_nosimp": ("--no-simplify",),
        "pelun_simplify": ("--simplify",),
        "pelun_t2": ("--threads", "2"),
        "pelun_t4": ("--threads", "4"),
        # The hitting-set search alone (clauses over soft literals seeded,
        # or the whole formula in the 0-1 program), and in turns with the
        # core-boosted search.
        "pelun_hs": ("--mode", "hitting-set", "--whole-program-literals", "0"),
        "pelun_hs_whole": ("--mode", "hitting-set", "--whole-program-literals", "1000000"),
        "pelun_turns": ("--hitting-set-share", "0.5", "--whole-program-literals", "0"),
        "pelun_turns_whole": ("--hitting-set-share", "0.5", "--whole-program-literals", "1000000"),
        "pelun_cores": ("--hitting-set-share", "0"),
        # The hitting-set search alone with the default choice of the
        # whole program.
        "pelun_hs_alone": ("--mode", "hitting-set"),
        # pelun's other searches over a sorting network.
        "pelun_sat": ("--mode", "sat-based"),
        "pelun_unsat": ("--mode", "unsat-based"),
        "pelun_binary": ("--mode", "binary"),
        "pelun_binary_unsat": ("--mode", "binary-then-unsat"),
        "pelun_binary_sat": ("--mode", "binary-then-sat"),
    }
    table = {name: ours(name, options=options) for name, options in pelun_variants.items()}
    # The fixed programs solve the unweighted problem only.
    # An earlier build of pelun beside today's in one campaign, for before
    # and after figures: the executable named by $PELUN_BASELINE (skipped
    # when unset), with pelun's defaults.
    table["pelun_baseline"] = Solver("pelun_baseline", os.environ.get("PELUN_BASELINE", "unset-PELUN_BASELINE"),
                                     lambda f: [f], input_kind=GIVEN, expected_exit=PELUN_EXIT)
    table["pelun_seq1"] = ours("pelun_seq1", "pelun_seq1", reading=checker.UNWEIGHTED)
    table["pelun_seq2"] = ours("pelun_seq2", "pelun_seq2", reading=checker.UNWEIGHTED)
    return {
        **table,
        # Core-guided optimisation (usc), competition output, one thread,
        # only the last model printed but every bound.
        "clasp": Solver("clasp", "clasp",
                        lambda f: ["--outf=1", "--quiet=1,0", "--parallel-mode=1",
                                   "--opt-strategy=usc", f],
                        input_kind=PLAIN),
        # Model-guided branch and bound, clasp's default strategy.
        "clasp_bb": Solver("clasp_bb", "clasp",
                           lambda f: ["--outf=1", "--quiet=1,0", "--parallel-mode=1",
                                      "--opt-strategy=bb", f],
                           input_kind=PLAIN),
        "toulbar2": Solver("toulbar2", "toulbar2", lambda f: [f, "-s"],
                           input_kind=PLAIN, adapter=toulbar2_output),
        "z3": Solver("z3", "z3", lambda f: ["-wcnf", "-model", f],
                     input_kind=PLAIN, adapter=z3_output),
        # UWrMaxSat in MaxSAT mode, quiet; it has no time limit of its own and
        # prints its best model when SIGTERM stops it at the limit.
        "uwrmaxsat": Solver("uwrmaxsat", peer("uwrmaxsat"),
                            lambda f: ["-m", "-v0", f], input_kind=ORIGINAL,
                            expected_exit=COMPETITION_EXIT),
        # EvalMaxSAT with the model as literals (--old) and the time limit as
        # its target computation time.
        "evalmaxsat": Solver("evalmaxsat", peer("EvalMaxSAT_bin"),
                             lambda f, t: ["--old", "--TCT=%d" % t, f], timed=True,
                             input_kind=ORIGINAL, expected_exit=COMPETITION_EXIT),
        # CBC through a 0-1 program, serially, stopping itself before the
        # limit; refuses files whose costs a double cannot hold exactly.
        "cbc": Solver("cbc", sys.executable,
                      lambda f, t: [CBC_MAXSAT, "--seconds", "%d" % t, f], timed=True,
                      input_kind=GIVEN, expected_exit=COMPETITION_EXIT,
                      requires=("cbc",), refuses=cbc_refuses),
        # Open-WBO's default algorithm with the time limit as its CPU limit.
        # Open-WBO (2018) reads only the classic "p wcnf" dialect: it stops
        # with "PARSE ERROR! Unexpected char: h" on header-less files.
        "open-wbo": Solver("open-wbo", peer("open-wbo"),
                           lambda f, t: ["-cpu-lim=%d" % t, f], timed=True,
                           input_kind=PLAIN, expected_exit=COMPETITION_EXIT),
    }


def resolve(solver):
    """Full path of the solver's executable, or None when it is missing."""
    if any(shutil.which(program) is None for program in solver.requires):
        return None
    exe = solver.executable
    if os.sep in exe:
        return exe if os.path.isfile(exe) and os.access(exe, os.X_OK) else None
    return shutil.which(exe)
