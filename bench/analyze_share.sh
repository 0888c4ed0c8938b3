#!/usr/bin/env bash
# The share of the program's CPU that the document's analysis after each
# frame takes in the end-to-end standard-curve run (40 cycles and a melt on
# the simulated instrument, from the first screen to the report), from perf
# samples of the whole process with their call stacks.
#   bench/analyze_share.sh [build-dir]
# The build is a RelWithDebInfo one with the tests
# (-DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEX_BUILD_TESTS=ON). Its code keeps
# no frame pointers, so the stacks are unwound from DWARF.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$top/build-rel}" && pwd)
scenario=${ORVEX_SHARE_SCENARIO:-AbsoluteQuantificationTest.AStandardCurveRunFromTheFirstScreenToTheReport}
out=$(mktemp -d)
links=()
cleanup() {
  for l in "${links[@]}"; do rm -f "$l"; rmdir -p "$(dirname "$l")" 2>/dev/null || true; done
  rm -rf "$out"
}
trap cleanup EXIT
cmake --build "$build" -j2 --target endtoend_tests >/dev/null
QT_QPA_PLATFORM=offscreen perf record -q -e cpu-clock -F 999 --call-graph dwarf,65528 -o "$out/perf.data" -- \
  "$build/bin/endtoend_tests" --gtest_brief=1 --gtest_filter="$scenario" >"$out/test.log" 2>&1 ||
  { cat "$out/test.log"; exit 1; }
# The scenario loads the plug-ins from a temporary install it removes at
# its end; perf finds their code again where the build keeps it.
for p in $(perf script -i "$out/perf.data" --show-mmap-events 2>/dev/null | grep PERF_RECORD_MMAP |
  grep -oE "/tmp/orvex-test-[^ ]*/install/[^ ]*\.so" | sort -u); do
  built="$build/bin/${p#*/install/}"
  [ -e "$built" ] || built="$build/bin/$(basename "$p")"
  [ -e "$p" ] || { mkdir -p "$(dirname "$p")"; ln -s "$built" "$p"; links+=("$p"); }
done
perf script -i "$out/perf.data" -F pid,tid,ip,sym,dso 2>/dev/null >"$out/stacks.txt"
python3 "$top/bench/analyze_share.py" <"$out/stacks.txt"
# ORVEX_SHARE_KEEP=file keeps the stacks for a closer look.
[ -z "${ORVEX_SHARE_KEEP:-}" ] || cp "$out/stacks.txt" "$ORVEX_SHARE_KEEP"
