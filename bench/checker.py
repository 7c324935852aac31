"""Independent checking of MaxSAT solver answers.

Nothing here trusts the solver: the instance is read again from the file, the
printed model is evaluated against every clause, and the cost is recomputed.
The result of a run is one of these statuses:

  OPT      optimum claimed, model verified, claimed cost equals the model's
           cost (and the known optimum, when there is a label)
  UNSAT    hard clauses claimed unsatisfiable, not contradicted by anything
  SAT      a verified model without an optimality claim; a verified model of
           cost 0 with "s SATISFIABLE" counts as OPT, since no model can do better
  TIMEOUT  killed by the time limit (the best printed model is still checked)
  MEMOUT   ran out of memory before giving an answer
  ERROR    no usable answer: crash, missing or UNKNOWN verdict without model
  WRONG    any check failed; a WRONG result is never counted as solved

Instance semantics follow the solver under test: in "p wcnf" files a clause
of weight 1 is soft and a clause of any other weight is hard (the header's top
weight is not needed); weight 0 lines are ignored. The header-less format
("h" for hard, weight 1 for soft) is read too. An empty hard clause makes the
instance unsatisfiable; an empty soft clause is always violated.

Solver output is read in the MaxSAT evaluation style: "c" comments, "o COST"
bounds, one "s" verdict, and the model on "v" lines as DIMACS literals (with
or without a terminating 0, on one or several lines) or as a 0/1 string. A
variable missing from the model has no value and satisfies no literal; a
clause holding a literal and its negation is satisfied all the same, since
every completion of the model satisfies it.
"""

import gzip
import lzma
import os

OPT = "OPT"
SAT = "SAT"
UNSAT = "UNSAT"
TIMEOUT = "TIMEOUT"
MEMOUT = "MEMOUT"
ERROR = "ERROR"
WRONG = "WRONG"
STATUSES = (OPT, SAT, UNSAT, TIMEOUT, MEMOUT, ERROR, WRONG)

VERDICTS = {
    "OPTIMUM FOUND": OPT,
    "UNSATISFIABLE": UNSAT,
    "SATISFIABLE": SAT,
    "UNKNOWN": "UNKNOWN",
}

MEMORY_MESSAGES = (
    "bad_alloc",
    "out of memory",
    "cannot allocate memory",
    "memory exhausted",
    "memoryerror",
    "failed to allocate",
)


class InstanceError(ValueError):
    pass


class Instance:
    """Clauses in file order; each is (is_hard, literals)."""

    def __init__(self):
        self.nvars = 0          # header count, or largest variable without header
        self.max_var = 0        # largest variable used in any clause
        self.clauses = []
        self.header_less = False

    @property
    def soft_count(self):
        return sum(1 for hard, _ in self.clauses if not hard)

    @property
    def hard_count(self):
        return sum(1 for hard, _ in self.clauses if hard)


def read_text(path):
    if path.endswith(".gz"):
        with gzip.open(path, "rt", encoding="latin-1") as f:
            return f.read()
    if path.endswith(".xz"):
        with lzma.open(path, "rt", encoding="latin-1") as f:
            return f.read()
    with open(path, "r", encoding="latin-1") as f:
        return f.read()


def parse_wcnf(path):
    return parse_wcnf_text(read_text(path))


def _int(token, what, lineno):
    try:
        return int(token)
    except ValueError:
        raise InstanceError("line %d: bad %s %r" % (lineno, what, token)) from None


def parse_wcnf_text(text):
    inst = Instance()
    header_seen = False
    h_lines = 0
    first_weighted = None       # first line with a weight other than 1
    for lineno, line in enumerate(text.splitlines(), 1):
        tokens = line.split()
        if not tokens or tokens[0][0] in "c%":
            continue
        if tokens[0] == "p":
            if header_seen:
                raise InstanceError("line %d: second header" % lineno)
            if len(tokens) < 3 or tokens[1] != "wcnf":
                raise InstanceError("line %d: not a 'p wcnf' header" % lineno)
            inst.nvars = _int(tokens[2], "variable count", lineno)
            header_seen = True
            continue
        if tokens[0] == "h":
            hard = True
            h_lines += 1
        else:
            weight = _int(tokens[0], "weight", lineno)
            if weight == 0:
                continue
            if weight < 0:
                raise InstanceError("line %d: negative weight" % lineno)
            hard = weight != 1
            if hard and first_weighted is None:
                first_weighted = lineno
        lits = []
        for token in tokens[1:]:
            lit = _int(token, "literal", lineno)
            if lit == 0:
                break
            lits.append(lit)
            if abs(lit) > inst.max_var:
                inst.max_var = abs(lit)
        inst.clauses.append((hard, tuple(lits)))
    if not header_seen:
        inst.nvars = inst.max_var
        if h_lines:
            inst.header_less = True
            if first_weighted is not None:
                # In the header-less format a number is a soft weight, and
                # only weight 1 is unweighted.
                raise InstanceError("line %d: weighted soft clause in a "
                                    "header-less file" % first_weighted)
    elif h_lines:
        raise InstanceError("'h' clause in a file with a 'p wcnf' header")
    return inst


def write_plain_wcnf(inst, path):
    """Write a comment-free "p wcnf" copy whose top weight exceeds the number
    of soft clauses, so that readers that treat the top as a cost bound, or
    only weights at or above it as hard, see the same problem."""
    top = max(2, inst.soft_count + 1)
    nvars = max(inst.nvars, inst.max_var)
    with open(path, "w") as f:
        f.write("p wcnf %d %d %d\n" % (nvars, len(inst.clauses), top))
        for hard, lits in inst.clauses:
            f.write("%d %s0\n" % (top if hard else 1,
                                   "".join("%d " % l for l in lits)))


class Output:
    """Result lines of one solver run."""

    def __init__(self):
        self.costs = []         # values of the "o" lines, in order
        self.verdicts = []      # words of the "s" lines, in order
        self.models = []        # complete models, each a list of literals
        self.problems = []      # malformed result lines
        self.result_lines = 0


def _bits_to_literals(bits):
    return [i if b == "1" else -i for i, b in enumerate(bits, 1)]


def _is_bit_string(token, nvars):
    if not token or token.strip("01"):
        return False
    return len(token) == nvars or (len(token) > 1 and nvars > 0
                                    and token[0] == "0")


def parse_output(text, nvars):
    out = Output()
    block = None                # literals of the "v" block being read

    def close_block():
        nonlocal block
        if block is not None:
            out.models.append(block)
            block = None

    for raw in text.splitlines():
        line = raw.rstrip()
        if not line:
            continue
        kind = line[0]
        if kind not in "osv" or (len(line) > 1 and line[1] not in " \t"):
            if kind not in "v":
                close_block()
            continue
        rest = line[1:].strip()
        if kind != "v":
            close_block()
        out.result_lines += 1
        if kind == "o":
            try:
                out.costs.append(int(rest))
            except ValueError:
                out.problems.append("malformed o line %r" % line)
        elif kind == "s":
            if rest in VERDICTS:
                out.verdicts.append(VERDICTS[rest])
            else:
                out.problems.append("unknown verdict %r" % line)
        else:
            tokens = rest.split()
            if block is None and len(tokens) == 1 and _is_bit_string(tokens[0], nvars):
                out.models.append(_bits_to_literals(tokens[0]))
                continue
            if block is None:
                block = []
            for token in tokens:
                try:
                    lit = int(token)
                except ValueError:
                    out.problems.append("malformed v token %r" % token)
                    continue
                if lit == 0:
                    # the model is complete; the rest of the line is ignored
                    close_block()
                    break
                block.append(lit)
    close_block()
    return out


def evaluate(inst, literals):
    """Returns (violated_hard_index or None, cost, contradiction or None).
    cost counts soft clauses without a true literal."""
    size = max(inst.nvars, inst.max_var) + 1
    value = [0] * size
    contradiction = None
    for lit in literals:
        v = abs(lit)
        if v >= size:
            continue            # a variable no clause mentions
        sign = 1 if lit > 0 else -1
        if value[v] == -sign:
            contradiction = v
        value[v] = sign
    violated_hard = None
    cost = 0
    hard_index = 0
    for hard, lits in inst.clauses:
        sat = False
        for lit in lits:
            if value[abs(lit)] == (1 if lit > 0 else -1):
                sat = True
                break
        if not sat and len(lits) > 1:
            lit_set = set(lits)
            sat = any(-lit in lit_set for lit in lits)
        if hard:
            hard_index += 1
            if not sat and violated_hard is None:
                violated_hard = hard_index
        elif not sat:
            cost += 1
    return violated_hard, cost, contradiction


def parse_label(text):
    """None for unknown, "UNSAT", or the optimum as an int."""
    text = (text or "").strip()
    if not text or text.lower() in ("unknown", "?", "-"):
        return None
    if text.upper() == "UNSAT":
        return UNSAT
    try:
        value = int(text)
    except ValueError:
        return None
    return value if value >= 0 else None


class Result:
    def __init__(self, status, reported_cost=None, verified_cost=None, reasons=()):
        self.status = status
        self.reported_cost = reported_cost
        self.verified_cost = verified_cost
        self.reasons = list(reasons)

    def __repr__(self):
        return "Result(%s, reported=%s, verified=%s, %s)" % (
            self.status, self.reported_cost, self.verified_cost, self.reasons)


def mentions_memory_exhaustion(*texts):
    for text in texts:
        low = (text or "").lower()
        if any(m in low for m in MEMORY_MESSAGES):
            return True
    return False


def classify(inst, stdout, label=None, timed_out=False, exit_status=None,
             signal_number=None, stderr="", expected_exit=None):
    """Classify one run.

    exit_status: the exit code when the process ended by itself; signal_number
    when a signal ended it; expected_exit: optional map from verdict status
    (OPT, UNSAT) to the exit code the solver must use for it."""
    out = parse_output(stdout, inst.nvars)
    wrong = list(out.problems)
    reported = out.costs[-1] if out.costs else None

    # Every improving bound must be lower than the one before; a solver may
    # repeat the final value once as a summary line.
    for i in range(1, len(out.costs)):
        prev, cur = out.costs[i - 1], out.costs[i]
        if cur < prev or (cur == prev and i == len(out.costs) - 1):
            continue
        wrong.append("o lines do not decrease: %d after %d" % (cur, prev))
        break

    verdict = None
    if out.verdicts:
        if len(set(out.verdicts)) > 1:
            wrong.append("conflicting verdicts %s" % ", ".join(out.verdicts))
        verdict = out.verdicts[-1]

    verified = None
    if out.models:
        violated, cost, contradiction = evaluate(inst, out.models[-1])
        if contradiction is not None:
            wrong.append("model gives variable %d both values" % contradiction)
        elif violated is not None:
            wrong.append("model violates hard clause #%d" % violated)
        else:
            verified = cost

    if label == UNSAT:
        if verified is not None:
            wrong.append("model satisfies the hard clauses of an instance labelled UNSAT")
        elif out.costs:
            wrong.append("o line on an instance labelled UNSAT")
        if verdict in (OPT, SAT):
            wrong.append("%s claimed on an instance labelled UNSAT" % verdict)
    elif label is not None:
        if verdict == UNSAT:
            wrong.append("UNSATISFIABLE claimed, known optimum is %d" % label)
        if verified is not None and verified < label:
            wrong.append("model cost %d below the known optimum %d" % (verified, label))
        low = [c for c in out.costs if c < label]
        if low:
            wrong.append("o %d below the known optimum %d" % (low[0], label))

    if verdict == OPT:
        if not out.models:
            wrong.append("optimum claimed without a model")
        if reported is None:
            wrong.append("optimum claimed without an o line")
        elif verified is not None and reported != verified:
            wrong.append("claimed optimum %d but the model costs %d" % (reported, verified))
        if isinstance(label, int) and verified is not None and verified != label:
            wrong.append("model cost %d differs from the known optimum %d" % (verified, label))
    elif verdict == UNSAT:
        if verified is not None:
            wrong.append("UNSATISFIABLE claimed with a model that satisfies the hard clauses")
        elif out.costs:
            wrong.append("UNSATISFIABLE claimed after o lines")
    elif verdict == SAT and not out.models and not timed_out:
        wrong.append("SATISFIABLE claimed without a model")

    if (expected_exit and not timed_out and verdict in expected_exit
            and exit_status != expected_exit[verdict]):
        wrong.append("exit status %s for verdict %s, expected %d" % (
            exit_status if exit_status is not None else "signal %s" % signal_number,
            verdict, expected_exit[verdict]))

    if wrong:
        return Result(WRONG, reported, verified, wrong)
    if timed_out:
        return Result(TIMEOUT, reported, verified, ["killed at the time limit"])
    if verdict == OPT:
        return Result(OPT, reported, verified)
    if verdict == UNSAT:
        return Result(UNSAT, reported, verified)
    if mentions_memory_exhaustion(stderr, stdout):
        return Result(MEMOUT, reported, verified, ["out of memory"])
    if verdict == SAT and verified == 0:
        return Result(OPT, reported, verified, ["cost 0 model is optimal"])
    if verdict in (SAT, "UNKNOWN") and verified is not None:
        return Result(SAT, reported, verified)
    if signal_number is not None:
        why = "killed by signal %d" % signal_number
    elif verdict == "UNKNOWN":
        why = "s UNKNOWN"
    elif out.result_lines == 0:
        why = "no result lines (exit status %s)" % exit_status
    else:
        why = "no verdict line (exit status %s)" % exit_status
    return Result(ERROR, reported, verified, [why])
