#!/usr/bin/env bash
# Prints what the last build of a build folder cost, from ninja's own log:
# the longest steps, the steps' summed time (about the build's CPU time when
# no more jobs ran than there were cores), the wall time from the first
# step's start to the last one's end, and the longest chain of steps that
# wait on each other. Only reports; it never fails a build.
#   scripts/build-cost.sh [build folder] [how many steps to list]
dir=${1:-build/test}
count=${2:-10}
log="$dir/.ninja_log"
if [ ! -f "$log" ]; then
  echo "[build-cost] no $log: nothing was built there yet"
  exit 0
fi
steps=$(mktemp)
trap 'rm -f "$steps"' EXIT
# A step that wrote several files has one line per file, with the same times
# and hash. Ninja appends a line as each step ends, with times counted from
# its own start, so the newest build is the run of lines since the end times
# last went down.
awk '
  /^#/ { next }
  NF >= 5 {
    if ($2 < previous_end) { n = 0 }
    previous_end = $2
    n++
    lines[n] = $1 " " $2 " " $5 " " $4
  }
  END { for (i = 1; i <= n; i++) print lines[i] }' "$log" >"$steps"
awk -v count="$count" '
  {
    start = $1; end = $2; key = $3 " " start " " end; output = $4
    if (key in seen) next
    seen[key] = 1
    n++
    times[n] = end - start
    names[n] = output
    if (first == "" || start < first) first = start
    if (end > last_end) last_end = end
  }
  END {
    if (n == 0) { print "[build-cost] the last build ran no step"; exit }
    total = 0
    for (i = 1; i <= n; i++) total += times[i]
    printf "[build-cost] last build: %d steps, %.1f step-minutes, %.1f minutes wall\n", n, total / 60000, (last_end - first) / 60000
    for (shown = 0; shown < count && shown < n; shown++) {
      best = 0
      for (i = 1; i <= n; i++) if (!(i in done) && (best == 0 || times[i] > times[best])) best = i
      done[best] = 1
      printf "[build-cost] %7.1f s  %s\n", times[best] / 1000, names[best]
    }
  }' "$steps"
[ -s "$steps" ] && command -v ninja >/dev/null && [ -f "$dir/build.ninja" ] || exit 0

# The longest chain of steps that each needed the one before (as the build
# graph says, order-only inputs too), by the steps' own times: the least wall
# time any number of cores could have built it in.
ninja -C "$dir" -t graph all 2>/dev/null | awk '
  NR == FNR {
    if (!($4 in time)) time[$4] = $2 - $1
    next
  }
  /^"0x[0-9a-f]+" \[label=/ {
    id = $1; label = $0; sub(/^[^=]*="/, "", label); sub(/".*$/, "", label)
    name[id] = label
    next
  }
  /^"0x[0-9a-f]+" -> "0x[0-9a-f]+"/ {
    from = $1; to = $3
    count[to]++
    pred[to, count[to]] = from
  }
  function longest(node,    i, best, p, value) {
    if (node in memo) return memo[node]
    memo[node] = 0
    best = 0
    for (i = 1; i <= count[node]; i++) {
      value = longest(pred[node, i])
      if (value > best) { best = value; p = pred[node, i] }
    }
    via[node] = p
    memo[node] = best + ((name[node] in time) ? time[name[node]] : 0)
    return memo[node]
  }
  END {
    top = ""
    for (node in name) if (longest(node) > (top == "" ? -1 : memo[top])) top = node
    if (top == "" || memo[top] == 0) exit
    printf "[build-cost] longest chain: %.1f minutes of steps that wait on each other; its steps, last first:\n", memo[top] / 60000
    for (node = top; node != ""; node = via[node])
      if ((name[node] in time) && time[name[node]] >= 1000 && !(name[node] in shown)) {
        shown[name[node]] = 1
        printf "[build-cost] %7.1f s  %s\n", time[name[node]] / 1000, name[node]
      }
  }' "$steps" -
