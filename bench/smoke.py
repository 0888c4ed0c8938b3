#!/usr/bin/python3
"""Runs a benchmark program once on the smallest case of each of its
benchmarks: the first instance of every family it lists, one iteration
each. A benchmark that crashes or fails fails this.

    bench/smoke.py PROGRAM
"""
import re
import subprocess
import sys


def main():
    program = sys.argv[1]
    listed = subprocess.run([program, "--benchmark_list_tests=true"], check=True, capture_output=True,
                            text=True).stdout.split()
    first = {}
    for name in listed:
        family = name.split("/")[0]
        first.setdefault(family, name)
    if not first:
        print(f"{program}: no benchmarks", file=sys.stderr)
        return 1
    pattern = "^(" + "|".join(re.escape(n) for n in first.values()) + ")$"
    # A tiny minimum time ends every benchmark after its first iteration.
    return subprocess.run([program, f"--benchmark_filter={pattern}", "--benchmark_min_time=0.000001"]).returncode


if __name__ == "__main__":
    sys.exit(main())
