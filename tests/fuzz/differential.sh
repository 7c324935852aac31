#!/usr/bin/env bash
# Differential campaign: random WCNF instances of growing size, unweighted
# ones for the three programs and weighted ones for pelun alone, each program
# held to the problem it reads from the file, against exhaustive search
# (small) and clasp (larger, small weights); stops at the first disagreement
# and saves the instance under tests/fuzz/findings/.
# usage: tests/fuzz/differential.sh [MINUTES] [more options of differential.py]
#   BIN_DIR=dir   where pelun_seq1, pelun_seq2 and pelun are (default: build)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
minutes=${1:-30}
shift || true
exec python3 "$here/differential.py" --minutes "$minutes" --bin-dir "${BIN_DIR:-$here/../../build}" "$@"
