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

An instance is read the way the solver under test reads it, one of two
readings:

  weighted    (pelun and the peers) Without a "p" line, or when any clause
              line starts with "h", the header-less dialect: "h" marks a hard
              clause and every other clause is soft with its weight; a weight
              equal to the top weight of a "p wcnf NV NC TOP" header, if there
              is one, is hard too. Otherwise "p wcnf NV NC TOP": a weight of at
              least TOP is hard, a smaller one soft with its weight;
              "p wcnf NV NC" without TOP: every clause soft with its weight;
              "p cnf NV NC": every clause soft with weight 1 (no weight column).
  unweighted  (pelun_seq1, pelun_seq2) The same dialects, but a classic file
              has weight 1 soft and every other weight hard, a header-less
              file must give all its soft clauses one weight w (costs are
              counts times w, and must stay below 2^63), and "p cnf" is not read.

In both, weights are integers from 0 to 2^64 - 1; a clause of weight 0 costs
nothing and is left out; a negative, non-integer or larger weight makes the file
malformed. Costs are sums of the weights of the violated soft clauses, exact
(they may pass 2^64). A clause may go on over several lines. An empty hard
clause makes the instance unsatisfiable; an empty soft clause is always violated.

Solver output is read in the MaxSAT evaluation style: "c" comments, "o COST"
bounds, one "s" verdict, and the model on "v" lines as DIMACS literals (with
or without a terminating 0, on one or several lines) or as a 0/1 string (also
cut over several "v" lines). A variable missing from the model has no value
and satisfies no literal; a clause holding a literal and its negation is
satisfied all the same, since every completion of the model satisfies it.
"""

import gc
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

WEIGHTED = "weighted"
UNWEIGHTED = "unweighted"
READINGS = (WEIGHTED, UNWEIGHTED)

WEIGHT_LIMIT = 1 << 64          # weights are below this
# The fixed programs keep every cost in 63 bits.
UNWEIGHTED_COST_LIMIT = (1 << 63) - 1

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
    """Clauses in file order; each is (weight, literals), weight None for a
    hard clause and a positive int for a soft one."""

    def __init__(self, reading=WEIGHTED):
        self.reading = reading
        self.nvars = 0          # header count, or largest variable without header
        self.max_var = 0        # largest variable used in any clause
        self.clauses = []
        self.header_less = False
        self.top = None         # the header's top weight, if it has one

    @property
    def soft_count(self):
        return sum(1 for w, _ in self.clauses if w is not None)

    @property
    def hard_count(self):
        return sum(1 for w, _ in self.clauses if w is None)

    @property
    def soft_weight_sum(self):
        return sum(w for w, _ in self.clauses if w is not None)

    @property
    def soft_weights(self):
        """The distinct soft weights, sorted."""
        return sorted({w for w, _ in self.clauses if w is not None})


def read_text(path):
    if path.endswith(".gz"):
        with gzip.open(path, "rt", encoding="latin-1") as f:
            return f.read()
    if path.endswith(".xz"):
        with lzma.open(path, "rt", encoding="latin-1") as f:
            return f.read()
    with open(path, "r", encoding="latin-1") as f:
        return f.read()


def parse_wcnf(path, reading=WEIGHTED):
    return parse_wcnf_text(read_text(path), reading)


def parse_wcnf_text(text, reading=WEIGHTED):
    result = parse_readings(text, (reading,))[reading]
    if isinstance(result, InstanceError):
        raise result
    return result


def _number(token, what, lineno):
    # Only ASCII digits: int() would take "+5", "1_0" and other scripts' digits.
    if token.isascii() and token.isdigit():
        return int(token)
    raise InstanceError("line %d: bad %s %r" % (lineno, what, token))


def _weight(token, lineno):
    if token.isascii() and token.isdigit():
        value = int(token)
        if value >= WEIGHT_LIMIT:
            raise InstanceError("line %d: weight %s is 2^64 or more" % (lineno, token))
        return value
    if token[:1] == "-" and token[1:].isascii() and token[1:].isdigit():
        raise InstanceError("line %d: negative weight %s" % (lineno, token))
    raise InstanceError("line %d: bad weight %r" % (lineno, token))


def _literal(token, lineno):
    try:
        return int(token)
    except ValueError:
        raise InstanceError("line %d: bad literal %r" % (lineno, token)) from None


class _Raw:
    """What the file says before a reading gives it a meaning."""

    def __init__(self):
        self.header = None          # None, "wcnf" or "cnf"
        self.nvars = None           # the header's variable count
        self.top = None             # the header's top weight
        self.clauses = []           # (weight, literals); weight "h" or an int > 0
        self.h_lines = 0
        self.max_var = 0


def _scan(text):
    raw = _Raw()
    clauses = raw.clauses
    append = clauses.append
    weight = None               # weight of the clause being read, None between clauses
    lits = []
    weighted_lines = True       # clause lines start with a weight ("p cnf": no)
    max_var = 0
    h_lines = 0
    for lineno, line in enumerate(text.splitlines(), 1):
        tokens = line.split()
        if not tokens:
            continue
        first = tokens[0]
        if first[0] in "c%":
            continue
        # The common case first: a whole clause on one line.
        if weight is None and weighted_lines and tokens[-1] == "0" and len(tokens) > 1:
            if first == "h":
                w = "h"
                h_lines += 1
            elif first.isdigit() and first.isascii():
                w = int(first)
                if w >= WEIGHT_LIMIT or w == 0:
                    if w == 0:
                        continue    # costs nothing; the rest of the line goes with it
                    _weight(first, lineno)
            else:
                w = None
            if w is not None:
                try:
                    clause = tuple(map(int, tokens[1:-1]))
                except ValueError:
                    clause = tuple(_literal(t, lineno) for t in tokens[1:-1])
                if clause:
                    if 0 in clause:
                        raise InstanceError("line %d: text after the terminating 0" % lineno)
                    hi = max(clause)
                    lo = -min(clause)
                    if hi > max_var or lo > max_var:
                        max_var = hi if hi > lo else lo
                append((w, clause))
                continue
        if first == "p":
            if raw.header is not None:
                raise InstanceError("line %d: second header" % lineno)
            if weight is not None:
                raise InstanceError("line %d: header inside a clause" % lineno)
            if len(tokens) < 2 or tokens[1] not in ("wcnf", "cnf"):
                raise InstanceError("line %d: neither a 'p wcnf' nor a 'p cnf' header" % lineno)
            raw.header = tokens[1]
            numbers = [_number(t, "header number", lineno) for t in tokens[2:]]
            if numbers:
                raw.nvars = numbers[0]
            if raw.header == "wcnf" and len(numbers) >= 3:
                raw.top = numbers[2]
            weighted_lines = raw.header == "wcnf"
            if not weighted_lines and clauses:
                raise InstanceError("line %d: 'p cnf' header after clauses" % lineno)
            continue
        # A clause over several lines, a "p cnf" clause, or a malformed line.
        start = 0
        if weight is None:
            if not weighted_lines:
                weight = 1
            elif first == "h":
                weight = "h"
                h_lines += 1
                start = 1
            else:
                weight = _weight(first, lineno)
                start = 1
                if weight == 0:
                    weight = None   # costs nothing; the rest of the line goes with it
                    continue
        done = False
        for token in tokens[start:]:
            if done:
                raise InstanceError("line %d: text after the terminating 0" % lineno)
            lit = _literal(token, lineno)
            if lit == 0:
                done = True
            else:
                lits.append(lit)
                if abs(lit) > max_var:
                    max_var = abs(lit)
        if done:
            append((weight, tuple(lits)))
            weight = None
            lits = []
    # A clause cut off by the end of the file is left out, as the solvers do.
    raw.max_var = max_var
    raw.h_lines = h_lines
    return raw


def _weighted(raw, inst):
    if raw.header == "cnf":
        inst.clauses = raw.clauses          # every weight is 1
        return
    top = raw.top
    if inst.header_less:
        inst.clauses = [(None if w == "h" or w == top else w, c) for w, c in raw.clauses]
    elif top is not None:
        inst.clauses = [(None if w >= top else w, c) for w, c in raw.clauses]
    else:
        inst.clauses = list(raw.clauses)


def _unweighted(raw, inst):
    if raw.header == "cnf":
        raise InstanceError("a 'p cnf' file is not read as WCNF")
    if not inst.header_less:
        inst.clauses = [(1 if w == 1 else None, c) for w, c in raw.clauses]
        return
    top = raw.top
    clauses = [(None if w == "h" or w == top else w, c) for w, c in raw.clauses]
    weights = {w for w, _ in clauses if w is not None}
    if len(weights) > 1:
        shown = sorted(weights)[:3]
        raise InstanceError("soft clauses of %d different weights (%s%s)"
                            % (len(weights), ", ".join(str(w) for w in shown),
                               ", ..." if len(weights) > len(shown) else ""))
    if weights:
        count = sum(1 for w, _ in clauses if w is not None)
        if count * weights.pop() > UNWEIGHTED_COST_LIMIT:
            raise InstanceError("the soft weights add up to more than 2^63 - 1")
    inst.clauses = clauses


def parse_readings(text, readings=READINGS):
    """{reading: Instance, or the InstanceError that reading meets}. The text
    is scanned once; an error of the scan is every reading's error."""
    # Millions of clause tuples would set off the cycle collector again and
    # again, for more time than the scan itself; they hold no cycles.
    collecting = gc.isenabled()
    gc.disable()
    try:
        return _parse_readings(text, readings)
    finally:
        if collecting:
            gc.enable()


def _parse_readings(text, readings):
    try:
        raw = _scan(text)
    except InstanceError as e:
        return {r: e for r in readings}
    out = {}
    for reading in readings:
        inst = Instance(reading)
        inst.max_var = raw.max_var
        inst.nvars = raw.nvars if raw.nvars is not None else raw.max_var
        inst.top = raw.top
        inst.header_less = raw.header != "cnf" and (raw.header is None or raw.h_lines > 0)
        try:
            if reading == WEIGHTED:
                _weighted(raw, inst)
            elif reading == UNWEIGHTED:
                _unweighted(raw, inst)
            else:
                raise ValueError("unknown reading %r" % reading)
        except InstanceError as e:
            out[reading] = e
            continue
        out[reading] = inst
    return out


def difference(a, b):
    """None when two readings of one file give the same problem, else where
    they part."""
    if (a.nvars, a.max_var) != (b.nvars, b.max_var):
        return "variables %d/%d against %d/%d" % (a.nvars, a.max_var, b.nvars, b.max_var)
    for index, (x, y) in enumerate(zip(a.clauses, b.clauses), 1):
        if x != y:
            return "clause %d is %s in the %s reading, %s in the %s reading" % (
                index, "hard" if x[0] is None else "soft of weight %d" % x[0], a.reading,
                "hard" if y[0] is None else "soft of weight %d" % y[0], b.reading)
    if len(a.clauses) != len(b.clauses):
        return "%d clauses against %d" % (len(a.clauses), len(b.clauses))
    return None


def write_plain_wcnf(inst, path):
    """Write a comment-free "p wcnf" copy whose top weight exceeds the sum of
    the soft weights, so that readers that treat the top as a cost bound, or
    only weights at or above it as hard, see the same problem. The top weight
    is written exactly even when it does not fit in 64 bits: a solver that
    cannot read it then fails visibly rather than on a different problem."""
    top = max(2, inst.soft_weight_sum + 1)
    nvars = max(inst.nvars, inst.max_var)
    hard = "%d " % top
    with open(path, "w") as f:
        f.write("p wcnf %d %d %d\n" % (nvars, len(inst.clauses), top))
        f.writelines("%s%s0\n" % (hard if w is None else "%d " % w,
                                  "".join("%d " % l for l in lits))
                     for w, lits in inst.clauses)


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
    """A model as one 0/1 character per variable rather than one literal:
    as long as the variable count, or starting with 0, or a number too large
    to be a literal."""
    if not token or token.strip("01"):
        return False
    return len(token) == nvars or (len(token) > 1 and (token[0] == "0" or int(token) > nvars))


def parse_output(text, nvars):
    out = Output()
    block = None                # literals of the "v" block being read
    bits = None                 # the 0/1 string being read, maybe over several lines

    def close_block():
        nonlocal block, bits
        if block is not None:
            out.models.append(block)
            block = None
        if bits is not None:
            out.models.append(_bits_to_literals("".join(bits)))
            bits = None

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
            if bits is not None:
                # A long 0/1 string may be cut over several "v" lines.
                if len(tokens) == 1 and not tokens[0].strip("01"):
                    bits.append(tokens[0])
                    continue
                close_block()
            if block is None and len(tokens) == 1 and _is_bit_string(tokens[0], nvars):
                bits = [tokens[0]]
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
    cost is the sum of the weights of the soft clauses without a true literal."""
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
    for weight, lits in inst.clauses:
        sat = False
        for lit in lits:
            if value[abs(lit)] == (1 if lit > 0 else -1):
                sat = True
                break
        if not sat and len(lits) > 1:
            lit_set = set(lits)
            sat = any(-lit in lit_set for lit in lits)
        if weight is None:
            hard_index += 1
            if not sat and violated_hard is None:
                violated_hard = hard_index
        elif not sat:
            cost += weight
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
    out = parse_output(stdout, max(inst.nvars, inst.max_var))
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
