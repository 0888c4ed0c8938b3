#!/bin/sh
# Runs the known-cluster plate with its inputs and values kept in a folder,
# then the numpy reference over them. 77 (skipped) without numpy.
# Usage: run_reference.sh <allelic_tests program> <folder>
set -e
here=$(dirname "$0")
/usr/bin/python3 -c "import numpy" 2>/dev/null || { echo "numpy is not available: reference skipped"; exit 77; }
rm -rf "$2"
mkdir -p "$2"
ORVEX_ALLELIC_OUT="$2" "$1" --gtest_filter='Reads/KnownClusterPlate.*'
exec /usr/bin/python3 "$here/allelic_reference.py" "$2"/*
