# The types of the package pelun, for type checkers and editors (the
# classes themselves are compiled, in pelun._pelun).
from collections.abc import Iterator, Sequence
from typing import ClassVar

__version__: str
__all__ = ["MaxSAT", "Status"]

class Status:
    """What solve() found."""

    INTERRUPTED: ClassVar[Status]
    """A limit stopped the search before any model."""
    SATISFIABLE: ClassVar[Status]
    """A limit stopped the search: model and cost are the best found, not proven optimal."""
    UNSATISFIABLE: ClassVar[Status]
    """The hard clauses (with the call's assumptions) have no model."""
    OPTIMUM: ClassVar[Status]
    """The model is optimal."""
    __members__: ClassVar[dict[str, Status]]

    def __init__(self, value: int) -> None: ...
    @property
    def name(self) -> str: ...
    @property
    def value(self) -> int: ...
    def __int__(self) -> int: ...
    def __index__(self) -> int: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    def __getstate__(self) -> int: ...
    def __setstate__(self, state: int) -> None: ...

class OptimalModels(Iterator[tuple[list[int], int]]):
    """Iterator over (model, cost) pairs, as MaxSAT.enumerate() returns it."""

    def __iter__(self) -> OptimalModels: ...
    def __next__(self) -> tuple[list[int], int]: ...

class MaxSAT:
    """An incremental weighted MaxSAT solver: hard clauses, soft clauses with
    weights, and solve() calls that keep what they learnt for the next ones."""

    def __init__(self) -> None: ...
    @staticmethod
    def from_file(path: str) -> MaxSAT:
        """A solver holding the hard and soft clauses of a WCNF file (either
        dialect, possibly compressed). RuntimeError when the file cannot be
        read or is malformed."""
    def add_hard(self, clause: Sequence[int]) -> None:
        """Adds a hard clause, for every later call. ValueError for a literal 0."""
    def add_soft(self, clause: Sequence[int], weight: int = 1) -> None:
        """Adds a soft clause: cost `weight` (a positive int below 2**64) when
        none of its literals is true. ValueError for a literal 0 or a weight
        out of range."""
    def set_soft_literal(self, literal: int, weight: int) -> None:
        """The objective pays `weight` when `literal` is true (as IPAMIR counts
        it); replaces an earlier weight of the literal, and 0 takes it out of
        the objective."""
    def solve(
        self,
        time_limit: float | None = None,
        conflict_limit: int | None = None,
        assumptions: Sequence[int] = ...,
        final: bool = False,
    ) -> Status:
        """Finds a model of least cost of the hard clauses and the assumptions
        (for this call only), within the limits if given. Other Python threads
        run meanwhile; Ctrl-C stops the search and raises KeyboardInterrupt,
        the solver keeping the best model so far. final=True: the solver's
        last call, with pelun's whole search."""
    def enumerate(self, limit: int | None = None) -> OptimalModels:
        """Iterates over the optimal models, each once, as (model, cost)
        pairs, at most `limit` of them. Each model is blocked by a hard clause
        that the solver keeps afterwards, as PySAT's RC2 does."""
    @property
    def status(self) -> Status:
        """The last solve()'s answer. RuntimeError before the first solve()."""
    @property
    def cost(self) -> int | None:
        """The model's cost, or None without a model."""
    @property
    def lower_bound(self) -> int | None:
        """A proven lower bound on the optimum of the last call, or None
        without a model."""
    @property
    def model(self) -> list[int] | None:
        """The model as a list of literals, one per variable 1..n, or None."""
    def value(self, literal: int) -> int:
        """The literal if true in the model, its negation if false, 0 for a
        variable never given or without a model."""
    def release(self) -> None:
        """Frees the solver now; later calls raise RuntimeError."""
