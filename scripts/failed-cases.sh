#!/usr/bin/env bash
# Names the test cases that failed in a CTest log and the first lines of each
# failure (gtest's "file:line: Failure" and what follows, a sanitizer's report
# line), so the end of a long run says what broke.
# usage: scripts/failed-cases.sh build/test/Testing/Temporary/LastTest.log
set -u
log=${1:?usage: scripts/failed-cases.sh LastTest.log}
[ -r "$log" ] || { echo "failed-cases: no CTest log at $log" >&2; exit 1; }
echo "failing test cases:"
grep -aE '^\[  FAILED  \] [A-Za-z0-9_/.]+(\.| )' "$log" | grep -av ' listed below' \
  | sed -E 's/^\[  FAILED  \] /  /; s/ \([0-9]+ ms\)$//' | sort -u | head -n 40
echo "where they failed:"
grep -aE -A4 ': Failure$|ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:' "$log" \
  | cut -c1-240 | head -n 120
