#!/bin/sh
# Runs the quantification of whole runs with their results kept in a
# folder, then the numpy reference over them. 77 (skipped) without numpy.
# Usage: run_reference.sh <quantification_tests program> <folder>
set -e
here=$(dirname "$0")
/usr/bin/python3 -c "import numpy" 2>/dev/null || { echo "numpy is not available: reference skipped"; exit 77; }
rm -rf "$2"
mkdir -p "$2"
ORVEX_QUANT_OUT="$2" "$1" --gtest_filter='StandardsPlate.*'
exec /usr/bin/python3 "$here/quant_reference.py" "$2"/*
