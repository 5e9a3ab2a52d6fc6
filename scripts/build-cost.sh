#!/usr/bin/env bash
# Prints what the last build of a build folder cost, from ninja's own log:
# the longest steps, the steps' summed time (about the build's CPU time when
# no more jobs ran than there were cores) and the wall time from the first
# step's start to the last one's end. Only reports; it never fails a build.
#   scripts/build-cost.sh [build folder] [how many steps to list]
dir=${1:-build/test}
count=${2:-10}
log="$dir/.ninja_log"
if [ ! -f "$log" ]; then
  echo "[build-cost] no $log: nothing was built there yet"
  exit 0
fi
# A step that wrote several files has one line per file, with the same times
# and hash. Ninja appends a line as each step ends, with times counted from
# its own start, so the newest build is the run of lines since the end times
# last went down.
awk -v count="$count" '
  /^#/ { next }
  NF >= 5 {
    start = $1; end = $2; output = $4; key = $5 " " start " " end
    if (end < previous_end) { delete seen; delete steps; delete names; n = 0; first = ""; last_end = 0 }
    previous_end = end
    if (key in seen) next
    seen[key] = 1
    n++
    steps[n] = end - start
    names[n] = output
    if (first == "" || start < first) first = start
    if (end > last_end) last_end = end
  }
  END {
    if (n == 0) { print "[build-cost] the last build ran no step"; exit }
    total = 0
    for (i = 1; i <= n; i++) total += steps[i]
    printf "[build-cost] last build: %d steps, %.1f step-minutes, %.1f minutes wall\n", n, total / 60000, (last_end - first) / 60000
    for (shown = 0; shown < count && shown < n; shown++) {
      best = 0
      for (i = 1; i <= n; i++) if (!(i in done) && (best == 0 || steps[i] > steps[best])) best = i
      done[best] = 1
      printf "[build-cost] %7.1f s  %s\n", steps[best] / 1000, names[best]
    }
  }' "$log"
