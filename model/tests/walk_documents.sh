#!/bin/sh
# Runs the model tests with their documents kept, checks every one with the
# chunk walker, and checks that the walker refuses the hand-broken files.
set -u
tests=$1 walker=$2 out=$3 broken=$4
rm -rf "$out" && mkdir -p "$out" || exit 1
ORVEX_KVR_OUT=$out "$tests" --gtest_brief=1 >"$out/tests.log" 2>&1 || { cat "$out/tests.log"; exit 1; }
set -- "$out"/*.kvr
[ -e "$1" ] || { echo "no documents were kept"; exit 1; }
/usr/bin/python3 "$walker" "$@" || exit 1
status=0
for f in "$broken"/*.kvr; do
    if /usr/bin/python3 "$walker" "$f"; then
        echo "walker passed a broken file: $f"
        status=1
    fi
done
exit $status
