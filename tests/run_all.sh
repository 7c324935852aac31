#!/usr/bin/env bash
# Builds everything and runs the whole test suite.
# usage: bash tests/run_all.sh [BUILD_DIR] [extra cmake arguments...]
#
# The tests are switched on explicitly: a build folder configured before
# without them (the README's quick start does that) keeps the setting in its
# cache, and the run would otherwise build and run nothing. For the same
# reason ctest fails when it finds no test at all.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DPELUN_BUILD_TESTS=ON "$@"
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$(nproc)"
