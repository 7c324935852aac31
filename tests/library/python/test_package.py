"""The package as a Python user's tools see it: its version is the
project's, every method has a docstring, and the stub file describes the
module that is built (checked by mypy's stubtest, and by mypy on a typed
program, when Debian's python3-mypy is installed).

The package under test is the one `import pelun` finds: the build tree's
under CTest, the installed one when run from an environment."""

import ast
import os
import re
import subprocess
import sys
import tempfile
import unittest

import pelun

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
PACKAGE = os.path.dirname(pelun.__file__)
STUB = os.path.join(PACKAGE, "__init__.pyi")


def have_mypy():
    try:
        import mypy  # noqa: F401
    except ImportError:
        return False
    return True


def run_mypy(*arguments, cwd):
    # The package's folder on MYPYPATH (mypy does not look at PYTHONPATH),
    # and on PYTHONPATH for stubtest, which imports it.
    folder = os.path.dirname(PACKAGE)
    path = os.pathsep.join([folder] + [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p])
    environment = dict(os.environ, MYPYPATH=folder, PYTHONPATH=path)
    return subprocess.run([sys.executable, "-m", *arguments], cwd=cwd, env=environment,
                          capture_output=True, text=True, timeout=300)


class Package(unittest.TestCase):
    def test_the_version_is_the_projects(self):
        with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
            version = re.search(r"project\(\s*pelun\s+VERSION\s+([0-9.]+)", f.read()).group(1)
        self.assertEqual(pelun.__version__, version)

    def test_every_method_and_property_has_a_docstring(self):
        members = {"pelun": pelun, "MaxSAT": pelun.MaxSAT, "Status": pelun.Status,
                   "MaxSAT.__init__": pelun.MaxSAT.__init__, "OptimalModels.__next__": pelun.OptimalModels.__next__}
        members.update((f"MaxSAT.{n}", getattr(pelun.MaxSAT, n)) for n in dir(pelun.MaxSAT) if not n.startswith("_"))
        self.assertGreaterEqual(len(members), 17)
        for name, member in members.items():
            with self.subTest(name=name):
                doc = member.__doc__ or ""
                # pybind11 starts a function's docstring with its signature.
                if re.match(r"\w+\(.*\) ->", doc):
                    doc = doc.partition("\n\n")[2]
                self.assertGreater(len(doc.strip()), 20, member.__doc__)

    def test_the_stub_and_the_marker_are_in_the_package(self):
        self.assertTrue(os.path.isfile(os.path.join(PACKAGE, "py.typed")))
        with open(STUB) as f:
            stub = ast.parse(f.read())
        classes = {n.name: n for n in stub.body if isinstance(n, ast.ClassDef)}
        self.assertEqual(set(classes), {"MaxSAT", "Status", "OptimalModels"})
        # Every public name of the built classes is in the stub, and no more.
        for name, node in classes.items():
            declared = set()
            for item in node.body:
                if isinstance(item, (ast.FunctionDef, ast.AsyncFunctionDef)):
                    declared.add(item.name)
                elif isinstance(item, ast.AnnAssign):
                    declared.add(item.target.id)
            runtime = {n for n in dir(getattr(pelun, name)) if not n.startswith("_")}
            self.assertEqual({n for n in declared if not n.startswith("_")}, runtime, name)

    @unittest.skipUnless(have_mypy(), "mypy is not installed (Debian: python3-mypy)")
    def test_stubtest_finds_the_stub_true_to_the_module(self):
        with tempfile.TemporaryDirectory() as work:
            allow = os.path.join(work, "allowlist")
            with open(allow, "w") as f:
                # pybind11's classes have a metaclass of their own, and a
                # class without constructor still has one that raises.
                f.write("pelun.MaxSAT\npelun.Status\npelun.OptimalModels.__init__\n")
            result = run_mypy("mypy.stubtest", "pelun", "--allowlist", allow, cwd=work)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    @unittest.skipUnless(have_mypy(), "mypy is not installed (Debian: python3-mypy)")
    def test_mypy_checks_calls_against_the_stub(self):
        good = (
            "import pelun\n"
            "s = pelun.MaxSAT()\n"
            "s.add_hard([-1, -2])\n"
            "s.add_soft([1], weight=4)\n"
            "status: pelun.Status = s.solve(time_limit=2.0, assumptions=[2])\n"
            "cost: int | None = s.cost\n"
            "for model, c in s.enumerate(limit=3):\n"
            "    total: int = model[0] + c\n"
        )
        bad = good + "s.add_soft([1], weight='4')\nm: list[int] = s.model\n"
        with tempfile.TemporaryDirectory() as work:
            for name, text in (("good.py", good), ("bad.py", bad)):
                with open(os.path.join(work, name), "w") as f:
                    f.write(text)
            arguments = ("mypy", "--strict", "--no-incremental", "--cache-dir", os.path.join(work, "cache"))
            result = run_mypy(*arguments, "good.py", cwd=work)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            result = run_mypy(*arguments, "bad.py", cwd=work)
            self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
            self.assertIn('Argument "weight" to "add_soft" of "MaxSAT" has incompatible type "str"', result.stdout)
            # The model may be None.
            self.assertRegex(result.stdout, r"bad.py:10: error: Incompatible types in assignment")
            self.assertEqual(result.stdout.count(": error:"), 2, result.stdout)


if __name__ == "__main__":
    unittest.main()
