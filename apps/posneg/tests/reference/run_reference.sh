#!/bin/sh
# Dumps the Student's t values the plug-in uses, then checks them against
# the independent computation. 77 (skipped) without Python.
# Usage: run_reference.sh <posneg_tests program> <folder>
set -e
here=$(dirname "$0")
[ -x /usr/bin/python3 ] || { echo "python3 is not available: reference skipped"; exit 77; }
rm -rf "$2"
mkdir -p "$2"
ORVEX_POSNEG_OUT="$2" "$1" --gtest_filter='StudentTTest.*'
exec /usr/bin/python3 "$here/check_t_tables.py" "$2"
