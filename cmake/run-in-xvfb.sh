#!/bin/sh
# run-in-xvfb.sh COMMAND [ARGS...]: runs COMMAND with its own Xvfb server
# (screen 1280x1024x24, local connections only, a private auth cookie) and
# exits with COMMAND's status. The server picks a free display number itself
# (-displayfd), so any number of tests may start their servers at once, which
# xvfb-run -a, picking the number before the server starts, cannot promise.
set -eu

work=$(mktemp -d "${TMPDIR:-/tmp}/kiv-xvfb.XXXXXX")
server=
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# The server accepts every cookie of its -auth file, whatever display the
# entry names; the client's entry for the real display is added below.
cookie=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')
touch "$work/auth"
xauth -q -f "$work/auth" add :0 . "$cookie"

mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -auth "$work/auth" \
  3>"$work/display" >"$work/log" 2>&1 &
server=$!
read -r display <"$work/display" || true
if [ -z "${display:-}" ]; then
  echo "run-in-xvfb.sh: Xvfb did not start:" >&2
  cat "$work/log" >&2
  exit 1
fi
xauth -q -f "$work/auth" add ":$display" . "$cookie"

status=0
DISPLAY=":$display" XAUTHORITY="$work/auth" "$@" || status=$?
exit "$status"
