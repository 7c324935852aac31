"""The compiled part of the Python package pelun, built by the project's
CMake build, for pip and python3 -m build (pyproject.toml has the rest).

The build configures CMake (Release, without the tests, for the interpreter
that runs this script) in a folder of its own under setuptools' temporary
build folder, builds the target pelun_python, and copies the module out.
Whatever the library links against comes from CMake, so nothing here lists
libraries. CMAKE_ARGS adds arguments to the configure step, and
CMAKE_BUILD_PARALLEL_LEVEL sets the build's parallel jobs (default: one per
core)."""

import os
import re
import shlex
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def cmake_version():
    """The version in CMakeLists.txt's project() line."""
    text = (ROOT / "CMakeLists.txt").read_text()
    match = re.search(r"project\(\s*pelun\s+VERSION\s+([0-9][0-9.]*)", text)
    if match is None:
        sys.exit("pelun: no version in the project() line of CMakeLists.txt")
    return match.group(1)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        if shutil.which("cmake") is None:
            sys.exit("pelun: building the module needs cmake, a C++ compiler and make "
                     "(Debian: apt-get install cmake g++ make zlib1g-dev liblzma-dev libbz2-dev "
                     "python3-pybind11 python3-dev)")
        build = Path(self.build_temp).resolve() / "cmake"
        configure = ["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                     "-DPELUN_BUILD_TESTS=OFF", "-DPELUN_PYTHON=ON", "-DPELUN_PYTHON_REQUIRED=ON",
                     "-DPython3_EXECUTABLE=" + sys.executable]
        configure += shlex.split(os.environ.get("CMAKE_ARGS", ""))
        subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.run(["cmake", "--build", str(build), "--target", "pelun_python", "--parallel", jobs], check=True)
        built = build / "python" / "pelun" / ("_pelun" + sysconfig.get_config_var("EXT_SUFFIX"))
        if not built.is_file():
            sys.exit(f"pelun: the CMake build did not make {built}")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        self.copy_file(str(built), str(target))


setup(
    version=cmake_version(),
    ext_modules=[CMakeExtension("pelun._pelun")],
    cmdclass={"build_ext": CMakeBuild},
)
