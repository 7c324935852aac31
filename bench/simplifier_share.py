#!/usr/bin/env python3
"""Share of a pelun program's CPU time spent in the Simplifier, per instance,
measured with perf's sampling profiler.

usage: bench/simplifier_share.py --bin PROGRAM --out CSV [--timeout S]
                                 INSTANCE_OR_FOLDER...

PROGRAM should be built with frame pointers, so that perf can tell which
samples lie below the Simplifier's drivers:

    cmake -S . -B build-prof -DCMAKE_BUILD_TYPE=RelWithDebInfo \\
          -DCMAKE_CXX_FLAGS="-fno-omit-frame-pointer -O2" -DPELUN_BUILD_TESTS=OFF
    cmake --build build-prof -j2 --target pelun_seq2

Each run is `perf record -F 999 -g` of PROGRAM on the instance, stopped by
SIGTERM after --timeout seconds (default 60). perf samples CPU time, so the
figures do not depend on other load on the machine. CSV columns:
instance, cpu_s (the profiled CPU time), preprocess (share of samples inside
Simplifier::preprocess), inprocess (the same for Simplifier::inprocess),
probe (inside Simplifier::probe, part of either).
"""

import argparse
import csv
import os
import re
import subprocess
import sys
import tempfile

FREQUENCY = 999
SYMBOLS = {
    "preprocess": "pelun::Simplifier::preprocess",
    "inprocess": "pelun::Simplifier::inprocess",
    "probe": "pelun::Simplifier::probe",
}


def instances(paths):
    found = []
    for path in paths:
        if os.path.isdir(path):
            for root, _, files in os.walk(path):
                found.extend(os.path.join(root, f) for f in files if f.endswith(".wcnf"))
        else:
            found.append(path)
    return sorted(found)


def profile(program, instance, timeout):
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "perf.data")
        subprocess.run(["perf", "record", "-q", "-F", str(FREQUENCY), "-g", "-o", data, "--",
                        "timeout", str(timeout), program, instance],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        report = subprocess.run(["perf", "report", "-i", data, "--children", "--stdio", "-n",
                                 "--sort", "sym", "-g", "none", "--percent-limit", "0"],
                                capture_output=True, text=True, check=False).stdout
    nanoseconds = 0
    shares = {key: 0.0 for key in SYMBOLS}
    for line in report.splitlines():
        # The cpu-clock event counts nanoseconds of CPU time.
        m = re.match(r"# Event count \(approx\.\): (\d+)", line)
        if m:
            nanoseconds = int(m.group(1))
        m = re.match(r"\s+([\d.]+)%\s+[\d.]+%\s+\d+\s+\[\.\]\s+(\S+)\s*$", line)
        if m:
            for key, symbol in SYMBOLS.items():
                if m.group(2) == symbol:
                    shares[key] = float(m.group(1)) / 100.0
    return nanoseconds / 1e9, shares


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("paths", nargs="+")
    args = parser.parse_args(argv)
    with open(args.out, "w", newline="") as f:
        writer = csv.writer(f)
        writer.writerow(["instance", "cpu_s", "preprocess", "inprocess", "probe"])
        for instance in instances(args.paths):
            cpu, shares = profile(args.bin, instance, args.timeout)
            writer.writerow([instance, "%.3f" % cpu] + ["%.4f" % shares[k] for k in SYMBOLS])
            f.flush()
            print("%-60s cpu %7.2f s  pre %5.1f%%  in %5.1f%%  probe %5.1f%%" % (
                os.path.basename(instance), cpu, 100 * shares["preprocess"], 100 * shares["inprocess"],
                100 * shares["probe"]), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
