#!/bin/sh
# Installs what the benchmark harness needs on Debian or Ubuntu: the peer
# solvers it compares pelun with, and matplotlib for the cactus plot (seen by
# the system's /usr/bin/python3). run.py and the checker need only Python 3.
set -e
if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y python3 python3-matplotlib clasp z3 toulbar2
