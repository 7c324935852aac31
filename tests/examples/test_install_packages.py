"""examples/install_packages.py and bench/gen_packages.py on the committed
Packages fixture beside this file: every answer is checked against the
fixture's relations read afresh here (not through their shared encoding),
and its cost against the optimum found by trying every set of the
fixture's packages.

The fixture has a relation with alternatives (viewer: big-gui | small-tui),
a versioned dependency that only a versioned Provides meets (app-new:
libfoo (>= 2.0), which libfoo 1.5 and an unversioned Provides do not meet),
a virtual package with two providers that conflict with each other
(mail-transport-agent), a Conflicts and a Breaks that forbid pairs, a
Breaks that does not apply (libterm: libc6 (<< 2.0)), an older version of
libc6 that would be uninstallable, a dependency on nothing, and a package
of another architecture.

Run by CTest with the interpreter the pelun module was built for and
PYTHONPATH naming the module; needs Debian's python3-apt (skipped without).
"""

import itertools
import os
import subprocess
import sys
import tempfile
import unittest

try:
    import apt_pkg
except ImportError:  # the example and its encoding need it too
    apt_pkg = None

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "Packages")
EXAMPLE = os.path.join(HERE, "..", "..", "examples", "install_packages.py")


def read_fixture():
    """name -> (version, size, dependency relations, conflict alternatives,
    provides) of the amd64 and all stanzas, the highest version of each name."""
    packages = {}
    with apt_pkg.TagFile(FIXTURE) as stanzas:
        for stanza in stanzas:
            if stanza["Architecture"] not in ("amd64", "all"):
                continue
            name, version = stanza["Package"], stanza["Version"]
            if name in packages and apt_pkg.version_compare(packages[name][0], version) > 0:
                continue

            def field(key):
                return apt_pkg.parse_depends(stanza.get(key, "")) if stanza.get(key) else []

            depends = field("Depends") + field("Pre-Depends")
            conflicts = [alt for rel in field("Conflicts") + field("Breaks") for alt in rel]
            provides = [alt[:2] for rel in field("Provides") for alt in rel]
            packages[name] = (version, int(stanza["Installed-Size"]), depends, conflicts, provides)
    return packages


def meets(packages, name, alternative):
    """Whether the installed package `name` meets one alternative (target,
    version, operator) of a relation, by Debian's rules."""
    target, version, operator = alternative
    own_version, _, _, _, provides = packages[name]
    if name == target and (not operator or apt_pkg.check_dep(own_version, operator, version)):
        return True
    for provided, provided_version in provides:
        if provided == target and (not operator or (provided_version and
                                                    apt_pkg.check_dep(provided_version, operator, version))):
            return True
    return False


def installable(packages, chosen, requests):
    """Whether the set `chosen` installs every request and is consistent."""
    if any(not any(meets(packages, n, (r, "", "")) for n in chosen) for r in requests):
        return False
    for name in chosen:
        _, _, depends, conflicts, _ = packages[name]
        for relation in depends:
            if not any(meets(packages, other, alt) for other in chosen for alt in relation):
                return False
        for alt in conflicts:
            if any(other != name and meets(packages, other, alt) for other in chosen):
                return False
    return True


def brute_force(packages, requests, lightest):
    """The least cost over every subset of the fixture's packages, or None."""
    names = sorted(packages)
    best = None
    for size in range(len(names) + 1):
        if not lightest and best is not None:
            break  # by count, no larger set can be cheaper
        for chosen in itertools.combinations(names, size):
            cost = sum(packages[n][1] for n in chosen) if lightest else size
            if (best is None or cost < best) and installable(packages, chosen, requests):
                best = cost
    return best


def run_example(*args):
    return subprocess.run([sys.executable, EXAMPLE, "--packages", FIXTURE, *args],
                          capture_output=True, text=True, timeout=120)


@unittest.skipIf(apt_pkg is None, "Debian's python3-apt is not installed")
class InstallPackagesExample(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        apt_pkg.init()
        cls.packages = read_fixture()

    def test_answers_are_installable_and_optimal(self):
        # (requests, lightest, the one optimal set where it is unique, None
        # when the request cannot be installed)
        cases = [
            (["viewer"], False, ["big-gui", "libc6", "viewer"]),  # one package instead of two
            (["viewer"], True, ["libc6", "libterm", "small-tui", "viewer"]),  # 9000 KiB against 500
            (["app-new"], False, ["app-new", "libfoo2"]),  # only the versioned Provides meets >= 2.0
            (["app-old"], False, ...),  # any of three
            (["app-old"], True, ["app-old", "libfoo-compat"]),
            (["mail-transport-agent"], False, ["tiny-mta"]),  # a virtual package requested
            (["mailer", "legacy-tool"], False, ["big-mta", "legacy-tool", "libdb", "mailer"]),  # tiny-mta conflicts
            (["mailer", "viewer"], True, ["libc6", "libterm", "mailer", "small-tui", "tiny-mta", "viewer"]),
            (["app-new", "legacy-tool"], False, None),  # legacy-tool breaks libfoo2 (<< 3)
            (["broken"], False, None),  # depends on a package that does not exist
        ]
        for requests, lightest, expected in cases:
            with self.subTest(requests=requests, lightest=lightest):
                result = run_example(*(["--lightest"] if lightest else []), *requests)
                optimum = brute_force(self.packages, requests, lightest)
                if expected is None:
                    self.assertIsNone(optimum)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn("cannot install", result.stdout)
                    continue
                self.assertEqual(result.returncode, 0, result.stderr)
                words = result.stdout.split(":", 1)
                chosen = words[1].split()
                self.assertTrue(installable(self.packages, chosen, requests), result.stdout)
                cost = sum(self.packages[n][1] for n in chosen) if lightest else len(chosen)
                self.assertEqual(cost, optimum, result.stdout)
                self.assertIn("install %d packages (%d KiB)" % (
                    len(chosen), sum(self.packages[n][1] for n in chosen)), result.stdout)
                if expected is not ...:
                    self.assertEqual(chosen, expected)

    def test_the_readme_command_prints_what_it_says(self):
        readme = os.environ.get("PELUN_README", os.path.join(HERE, "..", "..", "README.md"))
        with open(readme) as f:
            lines = f.read().splitlines()
        command = "PYTHONPATH=build/python /usr/bin/python3 examples/install_packages.py --packages tests/examples/Packages "
        shown = [i for i, line in enumerate(lines) if line.startswith(command)]
        self.assertEqual(len(shown), 1)
        result = run_example(*lines[shown[0]][len(command):].split())
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.splitlines(), [lines[shown[0] + 1]])

    def test_names_nothing_provides_are_refused(self):
        # winonly exists, but for another architecture only.
        for name in ("winonly", "no-such-package"):
            with self.subTest(name=name):
                result = run_example(name)
                self.assertEqual(result.returncode, 2)
                self.assertIn("no package named %s" % name, result.stderr)

    def test_unreadable_packages_file_is_an_error(self):
        bad = os.path.join(os.environ.get("TMPDIR", "/tmp"), "pelun-bad-Packages-%d" % os.getpid())
        with open(bad, "w") as out:
            out.write("Package: x\nVersion: 1\nInstalled-Size: lots\n")
        try:
            result = subprocess.run([sys.executable, EXAMPLE, "--packages", bad, "x"],
                                    capture_output=True, text=True, timeout=120)
        finally:
            os.unlink(bad)
        self.assertEqual(result.returncode, 2)
        self.assertIn("Installed-Size", result.stderr)
        self.assertNotIn("Traceback", result.stderr)


GENERATOR = os.path.join(HERE, "..", "..", "bench", "gen_packages.py")


@unittest.skipIf(apt_pkg is None, "Debian's python3-apt is not installed")
class PackagesGenerator(unittest.TestCase):
    """bench/gen_packages.py on the fixture: the WCNF file it writes has the
    brute-force optimum, read and solved by the pelun module."""

    @classmethod
    def setUpClass(cls):
        apt_pkg.init()
        cls.packages = read_fixture()

    def generate(self, *args):
        result = subprocess.run([sys.executable, GENERATOR, "--packages", FIXTURE, *args],
                                capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        with tempfile.NamedTemporaryFile("w", suffix=".wcnf", delete=False) as out:
            out.write(result.stdout)
        path = out.name
        self.addCleanup(os.unlink, path)
        import pelun
        solver = pelun.MaxSAT.from_file(path)
        return solver.solve(), solver.cost

    def test_written_instances_have_the_brute_force_optimum(self):
        import pelun
        for requests in (["viewer"], ["app-new"], ["mailer", "legacy-tool"], ["mailer", "viewer"],
                         ["app-new", "legacy-tool"]):
            for objective in ("count", "size"):
                optimum = brute_force(self.packages, requests, objective == "size")
                for whole in (False, True):
                    with self.subTest(requests=requests, objective=objective, whole=whole):
                        args = [a for r in requests for a in ("--request", r)] + ["--objective", objective]
                        status, cost = self.generate(*args, *(["--whole"] if whole else []))
                        if optimum is None:
                            self.assertEqual(status, pelun.Status.UNSATISFIABLE)
                        else:
                            self.assertEqual(status, pelun.Status.OPTIMUM)
                            self.assertEqual(cost, optimum)

    def test_conflicting_pairs_make_unsatisfiable_requests(self):
        import pelun
        for seed in range(1, 6):
            with self.subTest(seed=seed):
                self.assertEqual(self.generate("--unsat", "--seed", str(seed))[0], pelun.Status.UNSATISFIABLE)


if __name__ == "__main__":
    unittest.main()
