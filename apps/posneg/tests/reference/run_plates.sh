#!/bin/sh
# Analyses the builder's plus/minus plates with their inputs, values and
# export kept in a folder, then the numpy reference over them. 77 (skipped)
# without numpy.
# Usage: run_plates.sh <posneg_tests program> <folder>
set -e
here=$(dirname "$0")
/usr/bin/python3 -c "import numpy" 2>/dev/null || { echo "numpy is not available: reference skipped"; exit 77; }
rm -rf "$2"
mkdir -p "$2"
ORVEX_POSNEG_OUT="$2" "$1" --gtest_filter='Plates/PlusMinusPlateTest.*'
exec /usr/bin/python3 "$here/posneg_reference.py" "$2"/*
