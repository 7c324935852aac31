#!/usr/bin/env bash
# Runs the engine on its own (pelun_sat) and minisat side by side on a fixed
# set of generated CNF instances (cadical too, when it is installed): checks
# that they agree on SAT/UNSAT and that every pelun_sat model satisfies its
# formula, and prints per-instance CPU times and the ratio of total times.
#
# usage: bench/engine_vs_minisat.sh [PELUN_SAT] [WORK_DIR]
#   PELUN_SAT  the pelun_sat binary of a Release build (default build/pelun_sat)
#   WORK_DIR   where instances and solver outputs go (default: a fresh
#              temporary directory)
#   TIMEOUT    environment: seconds per solver and instance (default 600); a
#              run that times out counts with the full limit
#
# Exit status 1 when the solvers disagree, a model is wrong or a run fails.
# A benchmark, not a test: it takes several minutes and measures time.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
pelun=${1:-$here/../build/pelun_sat}
work=${2:-$(mktemp -d -t pelun_engine_bench.XXXXXX)}
limit=${TIMEOUT:-600}

if [ ! -x "$pelun" ]; then
  echo "no pelun_sat at $pelun: build it first (cmake -S . -B build && cmake --build build --target pelun_sat)" >&2
  exit 2
fi
if ! command -v minisat >/dev/null; then
  if [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y minisat >/dev/null || true
  fi
  command -v minisat >/dev/null || { echo "minisat is missing: apt-get install minisat" >&2; exit 2; }
fi
have_cadical=0
command -v cadical >/dev/null && have_cadical=1

mkdir -p "$work/cnf" "$work/out"
python3 "$here/gen_cnf.py" suite "$work/cnf"

add() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a + b }'; }

# run OUTFILE COMMAND...: sets status (SAT, UNSAT, TIMEOUT or ERROR), cpu
# (user + system seconds of the solver) and wall (elapsed seconds). CPU time
# is the measure compared: the machines this runs on are shared, and wall
# time then depends on what else is running.
run() {
  local out=$1
  shift
  local TIMEFORMAT='%R %U %S'
  { time { timeout "$limit" "$@" >"$out" 2>&1 && echo 0 >"$out.code" || echo $? >"$out.code"; }; } 2>"$out.time"
  local code
  code=$(cat "$out.code")
  read -r wall user system <"$out.time"
  cpu=$(add "$user" "$system")
  case $code in
    10) status=SAT ;;
    20) status=UNSAT ;;
    124) status=TIMEOUT; cpu=$limit; wall=$limit ;;
    *) status=ERROR ;;
  esac
}

failures=0
total_pelun=0 wall_pelun=0
total_minisat=0 wall_minisat=0
total_cadical=0
header=$(printf "%-22s %6s %7s  %-8s %7s  %-8s %7s  %6s" instance vars clauses pelun cpu-s minisat cpu-s ratio)
[ $have_cadical -eq 1 ] && header+=$(printf "  %-8s %7s" cadical cpu-s)
echo "$header"
for cnf in "$work"/cnf/*.cnf; do
  name=$(basename "$cnf" .cnf)
  read -r vars clauses < <(awk '$1 == "p" { print $3, $4; exit }' "$cnf")

  run "$work/out/$name.pelun" "$pelun" "$cnf"
  pelun_status=$status pelun_seconds=$cpu
  wall_pelun=$(add "$wall_pelun" "$wall")
  if [ "$pelun_status" = SAT ]; then
    verdict=$(python3 "$here/gen_cnf.py" check "$cnf" "$work/out/$name.pelun") || true
    if [ "$verdict" != SAT ]; then
      pelun_status=BADMODEL
      failures=$((failures + 1))
    fi
  fi

  run "$work/out/$name.minisat" minisat -verb=0 "$cnf" "$work/out/$name.minisat.model"
  minisat_status=$status minisat_seconds=$cpu
  wall_minisat=$(add "$wall_minisat" "$wall")

  line=$(printf "%-22s %6s %7s  %-8s %7s  %-8s %7s  %6s" "$name" "$vars" "$clauses" \
    "$pelun_status" "$pelun_seconds" "$minisat_status" "$minisat_seconds" \
    "$(awk -v a="$pelun_seconds" -v b="$minisat_seconds" 'BEGIN { printf "%.2f", a / (b > 0.005 ? b : 0.005) }')")
  answers="$pelun_status $minisat_status"
  if [ $have_cadical -eq 1 ]; then
    run "$work/out/$name.cadical" cadical -q "$cnf"
    line+=$(printf "  %-8s %7s" "$status" "$cpu")
    answers+=" $status"
    total_cadical=$(add "$total_cadical" "$cpu")
  fi

  # Every solver that answered must give the same answer.
  definite=$(tr ' ' '\n' <<<"$answers" | grep -xE 'SAT|UNSAT' | sort -u | wc -l)
  if [ "$definite" -gt 1 ]; then
    line+="  DISAGREE"
    failures=$((failures + 1))
  fi
  case "$pelun_status $minisat_status" in
    *ERROR*) line+="  RUN-ERROR"; failures=$((failures + 1)) ;;
  esac
  echo "$line"
  total_pelun=$(add "$total_pelun" "$pelun_seconds")
  total_minisat=$(add "$total_minisat" "$minisat_seconds")
done

echo
echo "total CPU seconds: pelun_sat ${total_pelun}, minisat ${total_minisat}" \
  "$([ $have_cadical -eq 1 ] && echo ", cadical ${total_cadical}")"
echo "total wall seconds: pelun_sat ${wall_pelun}, minisat ${wall_minisat}"
awk -v a="$total_pelun" -v b="$total_minisat" 'BEGIN { printf "ratio of total CPU time pelun_sat / minisat: %.2f\n", a / b }'
echo "instances and outputs in $work"
if [ $failures -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
