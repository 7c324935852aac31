#!/usr/bin/env bash
# Runs the engine on its own (pelun_sat) in each of its profiles beside
# minisat and cadical on generated CNF instances: checks that they agree on
# SAT/UNSAT and that every pelun_sat model satisfies its formula, and prints
# per-instance CPU times, the total CPU time of every solver and the ratios
# of the totals.
#
# usage: bench/engine_vs_minisat.sh [PELUN_SAT] [WORK_DIR]
#   PELUN_SAT  the pelun_sat binary of a Release build (default build/pelun_sat)
#   WORK_DIR   where instances and solver outputs go (default: a fresh
#              temporary directory); instances already there are reused
#   environment:
#   PROFILES   pelun_sat profiles to run (default "modern seq1"; the engine of
#              seq2 is that of seq1, so it is left out unless named)
#   SETS       instance sets: "base" (small and medium formulas, a few
#              minutes), "extended" (large planted formulas, arithmetic
#              circuits, pigeonhole, parity, threshold 3-SAT), or both
#              (default "base extended")
#   TIMEOUT    seconds per solver and instance (default 600); a run that
#              times out counts with the full limit
#
# Exit status 1 when the solvers disagree, a model is wrong or a run fails.
# A benchmark, not a test: the full run takes about an hour.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
pelun=${1:-$here/../build/pelun_sat}
work=${2:-$(mktemp -d -t pelun_engine_bench.XXXXXX)}
limit=${TIMEOUT:-600}
read -r -a profiles <<<"${PROFILES:-modern seq1}"
read -r -a sets <<<"${SETS:-base extended}"

if [ ! -x "$pelun" ]; then
  echo "no pelun_sat at $pelun: build it first (cmake -S . -B build && cmake --build build --target pelun_sat)" >&2
  exit 2
fi
for peer in minisat cadical; do
  if ! command -v "$peer" >/dev/null; then
    if [ "$(id -u)" -eq 0 ]; then
      DEBIAN_FRONTEND=noninteractive apt-get install -y "$peer" >/dev/null || true
    fi
    command -v "$peer" >/dev/null || { echo "$peer is missing: apt-get install $peer" >&2; exit 2; }
  fi
done

solvers=()
for p in "${profiles[@]}"; do solvers+=("$p"); done
solvers+=(minisat cadical)

mkdir -p "$work/out"
for set in "${sets[@]}"; do
  case $set in
    base) python3 "$here/gen_cnf.py" suite "$work/cnf-base" ;;
    extended) python3 "$here/gen_cnf.py" extended "$work/cnf-extended" ;;
    *) echo "unknown set $set (base or extended)" >&2; exit 2 ;;
  esac
done

add() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a + b }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / (b > 0.005 ? b : 0.005) }'; }

# run OUTFILE COMMAND...: sets status (SAT, UNSAT, TIMEOUT or ERROR) and cpu
# (user + system seconds of the solver). CPU time is the measure compared:
# the machines this runs on are shared, and wall time then depends on what
# else is running.
run() {
  local out=$1
  shift
  local TIMEFORMAT='%R %U %S'
  { time { timeout "$limit" "$@" >"$out" 2>&1 && echo 0 >"$out.code" || echo $? >"$out.code"; }; } 2>"$out.time"
  local code wall user system
  code=$(cat "$out.code")
  read -r wall user system <"$out.time"
  cpu=$(add "$user" "$system")
  case $code in
    10) status=SAT ;;
    20) status=UNSAT ;;
    124) status=TIMEOUT; cpu=$limit ;;
    *) status=ERROR ;;
  esac
}

declare -A total set_total
failures=0
for s in "${solvers[@]}"; do total[$s]=0; done

header=$(printf "%-24s %8s %8s" instance vars clauses)
for s in "${solvers[@]}"; do header+=$(printf "  %-7s %8s" "$s" cpu-s); done
echo "$header"
for set in "${sets[@]}"; do
  for s in "${solvers[@]}"; do set_total[$set.$s]=0; done
  for cnf in "$work/cnf-$set"/*.cnf; do
    name=$(basename "$cnf" .cnf)
    read -r vars clauses < <(awk '$1 == "p" { print $3, $4; exit }' "$cnf")
    line=$(printf "%-24s %8s %8s" "$name" "$vars" "$clauses")
    answers=""
    for s in "${solvers[@]}"; do
      out="$work/out/$set.$name.$s"
      case $s in
        minisat) run "$out" minisat -verb=0 "$cnf" "$out.model" ;;
        cadical) run "$out" cadical -q "$cnf" ;;
        *) run "$out" "$pelun" --profile "$s" "$cnf" ;;
      esac
      case $s in
        minisat | cadical) ;;
        *)
          if [ "$status" = SAT ]; then
            verdict=$(python3 "$here/gen_cnf.py" check "$cnf" "$out") || true
            [ "$verdict" = SAT ] || { status=BADMODEL; failures=$((failures + 1)); }
          fi
          [ "$status" = ERROR ] && failures=$((failures + 1))
          ;;
      esac
      line+=$(printf "  %-7s %8s" "$status" "$cpu")
      answers+=" $status"
      total[$s]=$(add "${total[$s]}" "$cpu")
      set_total[$set.$s]=$(add "${set_total[$set.$s]}" "$cpu")
    done
    # Every solver that answered must give the same answer. When none did
    # (all timed out), grep finds nothing and fails, which pipefail and set
    # -e would turn into the end of the whole run.
    definite=$(tr ' ' '\n' <<<"$answers" | { grep -xE 'SAT|UNSAT' || true; } | sort -u | wc -l)
    if [ "$definite" -gt 1 ]; then
      line+="  DISAGREE"
      failures=$((failures + 1))
    fi
    echo "$line"
  done
done

echo
for set in "${sets[@]}" all; do
  summary="total CPU seconds ($set):"
  for s in "${solvers[@]}"; do
    if [ "$set" = all ]; then value=${total[$s]}; else value=${set_total[$set.$s]}; fi
    summary+=" $s $value,"
  done
  echo "${summary%,}"
done
for p in "${profiles[@]}"; do
  echo "ratio of total CPU time $p / minisat: $(ratio "${total[$p]}" "${total[minisat]}")," \
    "$p / cadical: $(ratio "${total[$p]}" "${total[cadical]}")"
done
echo "instances and outputs in $work"
if [ $failures -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
