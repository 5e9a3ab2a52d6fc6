#!/usr/bin/env bash
# Times one fixed compile on one core, so build times measured on different
# machines (or on one machine under different load) can be compared: the
# sanitized build's flags on nlohmann::json's whole value type, which needs
# only the packages kiv.sh installs. Prints the compiler's CPU seconds and the
# load average it ran under.
#   scripts/core-speed.sh [core]      (default: the last core)
set -euo pipefail
core=${1:-$(($(nproc) - 1))}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/probe.cpp" <<'EOF'
#include <nlohmann/json.hpp>
template class nlohmann::basic_json<>;
template class nlohmann::basic_json<nlohmann::ordered_map>;
EOF
load=$(cut -d' ' -f1-3 /proc/loadavg)
seconds=$( { TIMEFORMAT='%U'; time taskset -c "$core" "${CXX:-c++}" -std=c++23 -g1 -fsanitize=address,undefined \
  -fno-omit-frame-pointer -c "$work/probe.cpp" -o "$work/probe.o"; } 2>&1)
echo "[core-speed] core $core: ${seconds} s of compile (load average $load)"
