"""Package installation as MaxSAT: which packages of a Debian archive to
install so that some requested packages can be installed, at least cost.

Shared by the example `install_packages.py` beside this file and by the
benchmark generator `bench/gen_packages.py`. It reads apt's Packages files
with Debian's python3-apt (`apt_pkg.TagFile` for the stanzas,
`apt_pkg.parse_depends` for the relations, `apt_pkg.check_dep` for
versions), so it runs under Debian's own interpreter, /usr/bin/python3.

The encoding
------------
- One variable per package name, true when the package is installed. Where
  several Packages files list a name (the release, its updates and
  security lists), the highest version is the package; only one version of
  a package can be installed, so the others are left out altogether.
  Packages of other architectures than the machine's and `all` are left out.
- Depends and Pre-Depends: for each relation `a | b (>= 2) | c` of package
  p, the hard clause (-p v A v B v C), where A, B, C are the packages that
  satisfy each alternative: the package of that name if its version passes
  `check_dep` (any version for an unversioned relation), and every package
  that Provides the name, for a versioned relation only with a provided
  version that passes (as Debian's policy says: an unversioned Provides
  satisfies only unversioned relations). A relation nothing satisfies
  makes p uninstallable: the clause is the unit (-p).
- Conflicts and Breaks: for each package q (other than p itself) that
  matches a relation the same way, the hard clause (-p v -q). Breaks is
  taken as strictly as Conflicts: the two packages are never installed
  together (dpkg would allow a broken package unpacked but unconfigured,
  which is no installation).
- A request names a package, or a virtual package that something
  Provides: the hard clause over its satisfiers (a unit for a real package
  that nothing else provides).
- Essential, Recommends, Suggests, Replaces and Enhances are ignored: an
  installation needs only what the hard clauses ask.

The objectives, as soft clauses:
- `count`: fewest packages installed, the unit soft clause (-p) of weight 1
  for every package;
- `size`: least installed size, (-p) weighing p's Installed-Size in KiB (at
  least 1, so that no package comes for free);
- either with a current system (a set of installed packages to keep):
  keeping it is free, so a package of the system gets the soft clause (p)
  instead, and its removal costs `removal_factor` times what installing it
  would.

Only packages that the requests (and the system) may need become
variables: the closure of the roots under every alternative of every
Depends and Pre-Depends. Any package outside it can stay uninstalled
without breaking a clause, so the optimum is that of the whole archive;
`whole=True` takes every package all the same (a formula of the archive's
size, as a solver meets it when nobody prunes it first).
"""

from __future__ import annotations

import glob
import os
from dataclasses import dataclass, field

import apt_pkg

apt_pkg.init()

# apt's lists of the machine's archives (possibly lz4- or otherwise
# compressed: TagFile reads them as apt does).
APT_LISTS = "/var/lib/apt/lists/*_Packages*"


class PackagesError(Exception):
    """A Packages file that cannot be read, or a request that names no package."""


@dataclass
class Package:
    name: str
    version: str
    installed_size: int  # KiB
    depends: list  # of relations; a relation is a list of alternatives (name, version, operator)
    conflicts: list  # of alternatives (name, version, operator), Conflicts and Breaks together
    provides: list  # of (name, version), version "" when unversioned
    priority: str = ""


def _relations(stanza, key):
    text = stanza.get(key)
    if not text:
        return []
    try:
        return apt_pkg.parse_depends(text)
    except ValueError as error:
        raise PackagesError("package %s: unreadable %s field %r: %s" % (stanza.get("Package"), key, text, error))


class Archive:
    """The packages of some Packages files, one version per name."""

    def __init__(self, paths, architectures=None):
        if architectures is None:
            architectures = {apt_pkg.config.find("APT::Architecture") or "amd64", "all"}
        self.packages: dict[str, Package] = {}
        for path in paths:
            if not os.path.isfile(path):
                raise PackagesError("no Packages file at %s" % path)
            try:
                with apt_pkg.TagFile(path) as stanzas:
                    for stanza in stanzas:
                        self._add(stanza, architectures, path)
            except (apt_pkg.Error, SystemError) as error:  # apt_pkg's report of a file it cannot parse
                raise PackagesError("cannot read %s: %s" % (path, error))
        # Virtual names: who provides them, with which version.
        self.providers: dict[str, list[tuple[str, str]]] = {}
        for package in self.packages.values():
            for name, version in package.provides:
                self.providers.setdefault(name, []).append((package.name, version))

    def _add(self, stanza, architectures, path):
        name = stanza.get("Package")
        version = stanza.get("Version")
        if not name or not version:
            raise PackagesError("%s: a stanza without Package or Version" % path)
        if stanza.get("Architecture", "all") not in architectures:
            return
        old = self.packages.get(name)
        if old is not None and apt_pkg.version_compare(old.version, version) >= 0:
            return
        size_text = stanza.get("Installed-Size", "0")
        try:
            size = int(size_text)
        except ValueError:
            raise PackagesError("package %s: Installed-Size %r is not a number" % (name, size_text))
        provides = []
        for relation in _relations(stanza, "Provides"):
            for provided, provided_version, _ in relation:
                provides.append((provided, provided_version))
        conflicts = [alternative for key in ("Conflicts", "Breaks")
                     for relation in _relations(stanza, key) for alternative in relation]
        self.packages[name] = Package(
            name=name, version=version, installed_size=max(size, 0),
            depends=_relations(stanza, "Pre-Depends") + _relations(stanza, "Depends"),
            conflicts=conflicts, provides=provides, priority=stanza.get("Priority", ""))

    def satisfiers(self, name, version="", operator=""):
        """Names of the packages that satisfy one alternative of a relation."""
        found = []
        package = self.packages.get(name)
        if package is not None and (not operator or apt_pkg.check_dep(package.version, operator, version)):
            found.append(name)
        for provider, provided_version in self.providers.get(name, ()):
            if provider == name:
                continue
            if not operator or (provided_version and apt_pkg.check_dep(provided_version, operator, version)):
                found.append(provider)
        return found

    def closure(self, roots):
        """The roots and every package that some alternative of a dependency
        of a package in the closure may bring in, in the order found."""
        seen = set()
        order = []
        stack = list(reversed(roots))
        while stack:
            name = stack.pop()
            if name in seen:
                continue
            seen.add(name)
            order.append(name)
            for relation in self.packages[name].depends:
                for alternative in relation:
                    for other in self.satisfiers(*alternative):
                        if other not in seen:
                            stack.append(other)
        return order


def default_packages_files():
    """apt's Packages lists on this machine (empty before `apt-get update`)."""
    return sorted(glob.glob(APT_LISTS))


OBJECTIVES = ("count", "size")


@dataclass
class Problem:
    """A package-installation problem as clauses: variable i + 1 is package names[i]."""

    names: list[str]
    hard: list[list[int]] = field(default_factory=list)
    soft: list[tuple[list[int], int]] = field(default_factory=list)  # (clause, weight)

    def installed(self, model):
        """The names of the packages a model (a list of literals) installs."""
        return [self.names[literal - 1] for literal in model if 0 < literal <= len(self.names)]


def encode(archive, requests, objective="count", system=(), removal_factor=10, whole=False):
    """The Problem of installing `requests` (names of packages or virtual
    packages) on `archive`, keeping the packages of `system` where possible."""
    if objective not in OBJECTIVES:
        raise ValueError("objective must be one of %s" % ", ".join(OBJECTIVES))
    request_satisfiers = []
    for name in requests:
        found = archive.satisfiers(name)
        if not found:
            raise PackagesError("no package named %s, and none provides it" % name)
        request_satisfiers.append(found)
    kept = [name for name in system if name in archive.packages]
    if whole:
        names = sorted(archive.packages)
    else:
        names = archive.closure([n for found in request_satisfiers for n in found] + kept)
    variable = {name: i + 1 for i, name in enumerate(names)}
    problem = Problem(names=names)
    for found in request_satisfiers:
        problem.hard.append(sorted(variable[n] for n in found))
    conflict_pairs = set()
    for name in names:
        p = variable[name]
        package = archive.packages[name]
        for relation in package.depends:
            clause = {-p}
            for alternative in relation:
                clause.update(variable[n] for n in archive.satisfiers(*alternative))
            problem.hard.append(sorted(clause, key=abs))
        for alternative in package.conflicts:
            for other in archive.satisfiers(*alternative):
                q = variable.get(other)
                if q is None or q == p:
                    continue
                pair = (min(p, q), max(p, q))
                if pair not in conflict_pairs:
                    conflict_pairs.add(pair)
                    problem.hard.append([-pair[0], -pair[1]])
    keep = set(kept)
    for name in names:
        p = variable[name]
        weight = 1 if objective == "count" else max(1, archive.packages[name].installed_size)
        if name in keep:
            problem.soft.append(([p], weight * removal_factor))
        else:
            problem.soft.append(([-p], weight))
    return problem

