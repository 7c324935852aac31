#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in their own build directory and
# runs each in turn for SECONDS (default 60), one process at a time, starting
# from the committed seed corpus. New corpus entries go to a working copy in
# the build directory; crashes, leaks, timeouts and out-of-memory inputs are
# written to tests/fuzz/findings/.
# usage: tests/fuzz/run_fuzzers.sh [SECONDS] [TARGET...]   (targets: reader pipeline)
#   BUILD_DIR=dir   build directory (default: build-fuzz)
#   SOURCE_DIR=dir  sources to build (default: this checkout)
#   FUZZ_FLAGS=...  more libFuzzer flags, e.g. "-fork=1 -ignore_crashes=1" to
#                   go on after a finding and collect them all
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source_dir="${SOURCE_DIR:-$(cd "$here/../.." && pwd)}"
build="${BUILD_DIR:-$source_dir/build-fuzz}"
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(reader pipeline)

cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DPELUN_FUZZ=ON -DPELUN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target $(printf 'pelun_fuzz_%s ' "${targets[@]}")

findings="$here/findings"
mkdir -p "$findings"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
export OMP_WAIT_POLICY=PASSIVE
status=0
for t in "${targets[@]}"; do
  corpus="$build/corpus_$t"
  mkdir -p "$corpus"
  echo "=== pelun_fuzz_$t for ${seconds}s ==="
  # One in-process job: the machine's cores are shared.
  rc=0
  "$build/tests/fuzz/pelun_fuzz_$t" "$corpus" "$here/corpus" -max_total_time="$seconds" \
    -max_len=2048 -timeout=20 -rss_limit_mb=2048 -artifact_prefix="$findings/${t}-" \
    -print_final_stats=1 ${FUZZ_FLAGS:-} >"$build/fuzz_$t.log" 2>&1 || rc=$?
  grep -v -E '^#[0-9]+|NEW_FUNC' "$build/fuzz_$t.log" | tail -n 40
  grep -E '^#[0-9]+' "$build/fuzz_$t.log" | tail -n 1
  if [ "$rc" -ne 0 ]; then
    echo "pelun_fuzz_$t stopped on a finding (see $findings and $build/fuzz_$t.log)"
    status=1
  fi
done
exit $status
