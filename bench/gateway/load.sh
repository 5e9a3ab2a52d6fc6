#!/usr/bin/env bash
# Load test of the running program's gateway on 127.0.0.1, beside a minimal
# Boost.Beast server answering the same bytes. Bounded: a few seconds of wrk per route and server.
#   bench/gateway/load.sh [build-dir]   (default build/bench, else build/test)
# Fails when a request errs, when /v1/health answers anything but 200, or
# when a server holds more descriptors after the load than before it.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-}
if [ -z "$build" ]; then
  for candidate in build/bench build/test; do
    if [ -x "$candidate/bench/gateway/GatewayLoadServer" ]; then build=$candidate; break; fi
  done
fi
if [ -z "$build" ] || [ ! -x "$build/bench/gateway/GatewayLoadServer" ]; then
  echo "load.sh: build the benchmarks first (cmake --build <dir>) and pass that directory" >&2
  exit 2
fi
command -v wrk >/dev/null || { echo "load.sh: wrk is not installed" >&2; exit 2; }

DURATION=${DURATION:-5s}
CONNECTIONS=${CONNECTIONS:-32}
THREADS=${THREADS:-2}
status=0

descriptors() { ls "/proc/$1/fd" | wc -l; }

# run_load <name> <port> <pid> <path> <expect-2xx:yes|no>
run_load() {
  local name=$1 port=$2 pid=$3 path=$4 expect_ok=$5 out requests rps errors non2xx
  out=$(wrk -t"$THREADS" -c"$CONNECTIONS" -d"$DURATION" --timeout 5s "http://127.0.0.1:$port$path")
  requests=$(awk '/requests in/ {print $1}' <<<"$out")
  rps=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  errors=$(awk '/Socket errors/ {gsub(",",""); print $4+$6+$8+$10}' <<<"$out")
  non2xx=$(awk '/Non-2xx/ {print $5}' <<<"$out")
  errors=${errors:-0}
  non2xx=${non2xx:-0}
  printf '%-20s %-16s %10s requests %12s req/s  socket errors %s  non-2xx %s\n' "$name" "$path" "$requests" "$rps" "$errors" "$non2xx"
  if [ "$errors" -ne 0 ]; then echo "  FAIL: socket errors" >&2; status=1; fi
  if [ "$expect_ok" = yes ] && [ "$non2xx" -ne 0 ]; then echo "  FAIL: health answered non-2xx" >&2; status=1; fi
  if [ "$expect_ok" = no ] && [ "$non2xx" -ne "$requests" ]; then echo "  FAIL: some 404 requests got another answer" >&2; status=1; fi
}

health_answer=""

bench_server() {
  local name=$1 program=$2 out pid port before after
  shift 2
  # The server's standard output goes on after its port (the gateway logs a
  # line for each request it finds no route for): a file takes it all, where
  # a pipe whose reader has gone would end the server with SIGPIPE.
  out=$(mktemp)
  "$program" "$@" >"$out" 2>/dev/null &
  pid=$!
  for _ in $(seq 600); do
    [ "$(wc -l <"$out")" -ge 1 ] && break
    kill -0 "$pid" 2>/dev/null || { echo "load.sh: $name ended before it said its port" >&2; exit 1; }
    sleep 0.1
  done
  port=$(sed -n 1p "$out")
  [ -n "$port" ] || { echo "load.sh: $name did not say its port within 60 s" >&2; exit 1; }
  before=$(descriptors "$pid")
  if [ -z "$health_answer" ]; then
    exec 3<>"/dev/tcp/127.0.0.1/$port"
    printf 'GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n' >&3
    health_answer=$(cat <&3)
    exec 3<&-
  fi
  run_load "$name" "$port" "$pid" /v1/health yes
  run_load "$name" "$port" "$pid" /no/such/route no
  sleep 0.5
  after=$(descriptors "$pid")
  echo "$name descriptors before $before, after $after"
  if [ "$after" -gt "$before" ]; then echo "  FAIL: $name leaked descriptors" >&2; status=1; fi
  kill -TERM "$pid"
  wait "$pid" || true
  rm -f "$out"
}

bench_server gateway "$build/bench/gateway/GatewayLoadServer"
# The baseline answers the very bytes the gateway answered.
bench_server beast-baseline "$build/bench/gateway/MinimalBeastServer" "$health_answer"
exit $status
