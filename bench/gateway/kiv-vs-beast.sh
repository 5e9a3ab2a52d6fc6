#!/usr/bin/env bash
# GET /v1/health through the program a user starts (Kiv, headless, a home of
# its own, its log appended to a file as a terminal's redirect takes it)
# beside the two-thread Boost.Beast server sending Kiv's own health bytes,
# with wrk on 127.0.0.1, one request per connection (Connection: close), at
# 1, 50 and 400 connections. Each round runs every connection count on Kiv
# and then on Beast, so a change in the machine's load falls on both; the
# table shows each side's median of the rounds and their ratio.
#   bench/gateway/kiv-vs-beast.sh [build-dir]   (default build/bench, configured
#   and built as GatewayBench.cpp's head says)
# ROUNDS (3), DURATION (5s), WRK_THREADS (4; 1 for one connection) and CPUS
# (the cores everything runs on, default all) change the run.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build/bench}
kiv=$build/Sources/Kiv/Kiv
beast=$build/bench/gateway/MinimalBeastServer
for program in "$kiv" "$beast"; do
  [ -x "$program" ] || { echo "kiv-vs-beast.sh: $program is not built (build Kiv and MinimalBeastServer in $build)" >&2; exit 2; }
done
command -v wrk >/dev/null || { echo "kiv-vs-beast.sh: wrk is not installed" >&2; exit 2; }

ROUNDS=${ROUNDS:-3}
DURATION=${DURATION:-5s}
WRK_THREADS=${WRK_THREADS:-4}
CPUS=${CPUS:-0-$(($(nproc) - 1))}
pinned() { taskset -c "$CPUS" "$@"; }

home=$(mktemp -d /tmp/kiv-vs-beast-XXXXXX)
kiv_pid="" beast_pid=""
finish() {
  for pid in $kiv_pid $beast_pid; do kill -TERM "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$home"
}
trap finish EXIT

log=$home/kiv.log
env KIV_HEADLESS=1 KIV_PORT=0 HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
  XDG_STATE_HOME="$home/state" XDG_CACHE_HOME="$home/cache" KIV_DATA_DIR="$home/data/ai.qavo.Kiv" \
  DBUS_SESSION_BUS_ADDRESS=disabled: taskset -c "$CPUS" "$kiv" >>"$log" 2>&1 &
kiv_pid=$!
kiv_port=""
for _ in $(seq 600); do
  kiv_port=$(sed -n 's/.*gateway listening on [^ ]*:\([0-9]*\) .*/\1/p' "$log" | head -1)
  [ -n "$kiv_port" ] && break
  kill -0 "$kiv_pid" 2>/dev/null || { echo "kiv-vs-beast.sh: Kiv ended; its log:" >&2; cat "$log" >&2; exit 1; }
  sleep 0.1
done
[ -n "$kiv_port" ] || { echo "kiv-vs-beast.sh: Kiv did not say where it listens within 60 s; log $log" >&2; exit 1; }

answer_of() {
  exec 3<>"/dev/tcp/127.0.0.1/$1"
  printf 'GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n' >&3
  cat <&3
  exec 3<&-
}
answer=$(answer_of "$kiv_port")
case $answer in "HTTP/1.1 200"*) ;; *) echo "kiv-vs-beast.sh: Kiv's health answer: $answer" >&2; exit 1 ;; esac

fifo=$home/beast-port
mkfifo "$fifo"
# Started directly, not through a function, so $! is the server itself.
taskset -c "$CPUS" "$beast" "$answer" >"$fifo" 2>/dev/null &
beast_pid=$!
read -r beast_port <"$fifo"
if [ "$(answer_of "$beast_port")" != "$answer" ]; then
  echo "kiv-vs-beast.sh: the Beast server does not send Kiv's bytes" >&2
  exit 1
fi

echo "GET /v1/health, one request per connection, ${#answer} bytes answered; rounds $ROUNDS x $DURATION per side; cores $CPUS"
echo "kiv:   $kiv (pid $kiv_pid, port $kiv_port), log $log"
echo "beast: $beast (pid $beast_pid, port $beast_port)"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

declare -A rates
status=0
# rate <name> <port> <connections>: requests per second, failing on an error.
rate() {
  local threads=$WRK_THREADS out errors non2xx
  [ "$3" -lt "$threads" ] && threads=$3
  out=$(pinned wrk -t"$threads" -c"$3" -d"$DURATION" --timeout 5s -H 'Connection: close' "http://127.0.0.1:$2/v1/health")
  errors=$(awk '/Socket errors/ {gsub(",",""); print $4+$6+$8+$10}' <<<"$out")
  non2xx=$(awk '/Non-2xx/ {print $5}' <<<"$out")
  if [ "${errors:-0}" -ne 0 ] || [ "${non2xx:-0}" -ne 0 ]; then
    echo "  FAIL: $1 at $3 connections: socket errors ${errors:-0}, non-2xx ${non2xx:-0}" >&2
    status=1
  fi
  awk '/Requests\/sec/ {print $2}' <<<"$out"
}

lines_before=$(wc -l <"$log")
for round in $(seq "$ROUNDS"); do
  for connections in 1 50 400; do
    for side in kiv beast; do
      port=$kiv_port
      [ "$side" = beast ] && port=$beast_port
      rates[$side,$connections]+="$(rate "$side" "$port" "$connections") "
    done
    echo "  round $round, $connections connections: kiv $(awk '{print $NF}' <<<"${rates[kiv,$connections]}") req/s, beast $(awk '{print $NF}' <<<"${rates[beast,$connections]}") req/s"
  done
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

median() { tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
printf '\n%12s %12s %12s %8s   (median req/s of %s rounds)\n' connections kiv beast kiv/beast "$ROUNDS"
for connections in 1 50 400; do
  ours=$(median <<<"${rates[kiv,$connections]}")
  theirs=$(median <<<"${rates[beast,$connections]}")
  printf '%12s %12.0f %12.0f %7.2fx\n' "$connections" "$ours" "$theirs" "$(awk -v a="$ours" -v b="$theirs" 'BEGIN {print a / b}')"
done
echo "Kiv's log grew by $(($(wc -l <"$log") - lines_before)) lines during the load (its health requests write their line to the verbose log only)"
exit $status
