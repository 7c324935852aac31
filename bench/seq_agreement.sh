#!/usr/bin/env bash
# Checks that pelun_seq1 and pelun_seq2 agree: on every instance of a suite
# that pelun_seq1 solves within its time limit, pelun_seq2 must give the same
# verdict and the same optimum, both must verify their own model ("c verified"
# line), and both must match the suite's labels.csv (instance,optimum with
# UNSAT for unsatisfiable hard clauses) where it names the instance.
#
# usage: bench/seq_agreement.sh [BUILD_DIR] [SUITE_DIR]
#   BUILD_DIR  holds pelun_seq1 and pelun_seq2 (default: build)
#   SUITE_DIR  a folder with labels.csv and the instances it names
#              (default: ../shared/bench/real beside the repository)
#   LIMIT1     environment: seconds for pelun_seq1 (default 10)
#   LIMIT2     environment: seconds for pelun_seq2 (default 60)
#
# Prints one line per instance and a summary; exit status 1 on any
# disagreement, wrong optimum or failed self-check. A benchmark script, not a
# test: it runs the two programs for up to a few minutes.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
suite=${2:-$here/../../shared/bench/real}
limit1=${LIMIT1:-10}
limit2=${LIMIT2:-60}

for p in pelun_seq1 pelun_seq2; do
  if [ ! -x "$build/$p" ]; then
    echo "no $p in $build: build it first (cmake --build $build --target $p)" >&2
    exit 2
  fi
done
if [ ! -f "$suite/labels.csv" ]; then
  echo "no labels.csv in $suite" >&2
  exit 2
fi

# verdict of one run: OPT:<cost>, UNSAT, TIMEOUT or FAIL:<reason>
run() {
  local program=$1 limit=$2 file=$3 out rc
  out=$(timeout "$limit" "$build/$program" "$file" 2>&1)
  rc=$?
  if [ $rc -eq 124 ]; then echo TIMEOUT; return; fi
  if [ $rc -eq 20 ] && grep -q '^s UNSATISFIABLE' <<<"$out"; then echo UNSAT; return; fi
  if [ $rc -eq 10 ] && grep -q '^s OPTIMUM FOUND' <<<"$out"; then
    if ! grep -q '^c verified' <<<"$out"; then echo "FAIL:unverified"; return; fi
    echo "OPT:$(grep '^o ' <<<"$out" | tail -1 | cut -d' ' -f2)"
    return
  fi
  echo "FAIL:exit$rc"
}

agree=0 skipped=0 bad=0
while IFS=, read -r instance label; do
  [ "$instance" = instance ] && continue
  file=$suite/$instance
  [ -f "$file" ] || { echo "MISSING  $instance"; continue; }
  expected=UNSAT
  [ "$label" != UNSAT ] && expected="OPT:$label"
  first=$(run pelun_seq1 "$limit1" "$file")
  if [ "$first" = TIMEOUT ]; then
    echo "SKIP     $instance (pelun_seq1 needs more than ${limit1}s)"
    skipped=$((skipped + 1))
    continue
  fi
  second=$(run pelun_seq2 "$limit2" "$file")
  if [ "$first" = "$second" ] && [ "$first" = "$expected" ]; then
    echo "AGREE    $instance $first"
    agree=$((agree + 1))
  else
    echo "DIFFER   $instance seq1=$first seq2=$second expected=$expected"
    bad=$((bad + 1))
  fi
done <"$suite/labels.csv"

echo "agree=$agree differ=$bad skipped=$skipped"
[ $bad -eq 0 ]
