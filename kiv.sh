#!/usr/bin/env bash
# The only set-up Kiv needs on a Debian 12 machine:
#   ./kiv.sh run    install what is missing, build a release build, start Kiv
#   ./kiv.sh test   install what is missing, build with sanitizers, run every test
set -euo pipefail
cd "$(dirname "$0")"

# Every Debian package Kiv needs, in one list of two scopes: `./kiv.sh run`
# installs what building and running Kiv needs; a package marked `test:` is
# needed only by the tests and the benchmarks, which `./kiv.sh test` adds.
PACKAGES=(
  cmake ninja-build g++ pkg-config ccache lld
  libboost-dev libcurl4-openssl-dev libsqlite3-dev libssl-dev openssl
  nlohmann-json3-dev libfmt-dev libicu-dev libsecret-1-dev
  libhnswlib-dev libpoppler-cpp-dev
  test:libgtest-dev test:libgmock-dev test:libbenchmark-dev
  # Mesh nodes are announced and found on the network through avahi-daemon.
  libavahi-client-dev
  # scripts/check-headers.py, run by ./kiv.sh test, is a Python script.
  test:python3
  # The mesh backup tests read the BIP-39 English word list it installs.
  test:python3-mnemonic
  # The chat stream is read with Python's requests as its documentation
  # shows, the way other programs connect to Kiv.
  test:python3-requests
  # The system voice speaks through espeak-ng.
  libespeak-ng-dev
  # Cloud voice answers are MP3, decoded in memory.
  libmpg123-dev
  # Picture thumbnails are decoded, scaled and written with stb.
  libstb-dev
  # A call's video is H.264 through libavcodec and libswscale.
  libavcodec-dev libswscale-dev
  # A mesh invite is shown as a QR code (qrencode) and read from the camera (ZXing).
  libqrencode-dev libzxing-dev
  # The gateway's benchmarks load it with wrk.
  test:wrk
  # The README's examples are run with curl by its test.
  test:curl
  # The gateway is tested behind nginx as a reverse proxy, and a page it
  # serves is opened in headless Chromium.
  test:nginx test:chromium
  # The memory tests hold the memory database's lock and read its backups
  # with the sqlite3 shell, as a person's SQLite browser would.
  test:sqlite3
  # The memory's daily backup is tested on a faked calendar day.
  test:libfaketime
  # The MCP client test runs the reference SDK under node; npm comes with
  # the machine's nodejs (a separate Debian npm would conflict with it), and
  # the test is left out where npm is missing.
  test:nodejs
  # The desktop: Qt 6 Quick with Controls, and the shader tools that build
  # its effects; Mesa's GL; the icon font of the symbols, and fonts for
  # Chinese, Japanese and Korean text and for emoji. Its tests run on Xvfb.
  qt6-base-dev qt6-declarative-dev qt6-shadertools-dev
  qml6-module-qtquick qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick-controls qml6-module-qtquick-templates qml6-module-qtquick-layouts
  qml6-module-qtquick-window test:qml6-module-qttest
  # The World app's globe: Qt Quick 3D (its shaders are baked at run time),
  # the device location through Qt Positioning's GeoClue plugin and the
  # GeoClue service, the Earth's maps of xplanet-images, and the time zone
  # table that names the nearest city.
  qt6-quick3d-dev qml6-module-quick3d qt6-positioning-dev libqt6positioning6-plugins geoclue-2.0
  xplanet-images tzdata
  libgl1-mesa-dri fonts-material-design-icons-iconfont fonts-noto-cjk fonts-noto-color-emoji
  test:xvfb test:xauth
  # The assistant's desktop control posts its input through XTest. The
  # desktop tests type keys and drag through the X server; the workbench's
  # stacking is tested under openbox as well as with no window manager.
  libx11-dev libxtst-dev test:xdotool test:openbox
  # The desktop tests read the words the X screen shows with tesseract, in
  # English and, for the message row's Japanese, in Japanese.
  test:tesseract-ocr test:tesseract-ocr-eng test:tesseract-ocr-jpn
  # The walkie-talkie's global hot key grabs its key through xcb.
  libxcb1-dev
  # Catalogue module bundles are unpacked in process.
  libarchive-dev
  # The coding agent's tasks are snapshotted and committed with git.
  git
  # The live-session and peer-message routes type into tmux panes.
  tmux
  # The shell tool runs each command with /bin/zsh -c.
  zsh
  # Installed creative apps are opened through their desktop entries (gio
  # launch); the assistant's system_open hands addresses and files to xdg-open.
  libglib2.0-bin xdg-utils
  # The orb's letter still is pinned to DejaVu Sans so its picture matches
  # the committed golden.
  fonts-dejavu-core
  # The audio engine: kissfft for its analysers, Qt Multimedia for the sound
  # device; its device tests start their own PulseAudio null sink and play
  # espeak-ng speech into it.
  libkissfft-dev qt6-multimedia-dev test:pulseaudio test:pulseaudio-utils test:espeak-ng
  # The canvas's video preview plays through Qt Multimedia's GStreamer
  # backend; its test makes its clip with gst-launch-1.0.
  qml6-module-qtmultimedia gstreamer1.0-plugins-base gstreamer1.0-plugins-good test:gstreamer1.0-tools
  # The Music Studio records its takes as AAC through GStreamer's libav encoder.
  gstreamer1.0-libav
  # The canvas's pages run in Qt WebEngine; their file chooser is a Qt Quick dialog.
  # Its folder dialog (Settings' video folder) lists folders with Qt's
  # folder list model.
  qt6-webengine-dev qml6-module-qtwebengine qml6-module-qtquick-dialogs qml6-module-qt-labs-folderlistmodel
  # The web designer's code editor is CodeMirror from Debian, built into the program.
  libjs-codemirror
  # Speech recognition: PocketSphinx with its US English model. The media
  # keys' test starts a private session bus with dbus-daemon.
  libpocketsphinx-dev pocketsphinx-en-us test:dbus-daemon
  # The bar records the window with ffmpeg (x11grab into libx264); its test
  # reads the recording back with ffprobe, which comes with it.
  ffmpeg
  # The Creations gallery reads WebP pictures through Qt's image plugins.
  qt6-image-formats-plugins
  # The store stages a module bundle on the catalogue site with /usr/bin/zip.
  zip
)
# The art renderers' pinned p5.js and three.js are installed with `npm ci`
# into the build folder once; Debian's npm only where no npm is on PATH.
if ! command -v npm >/dev/null 2>&1; then
  PACKAGES+=(npm)
fi

say() { printf '[kiv.sh] %s\n' "$*"; }

as_root() {
  if [ "$(id -u)" -ne 0 ]; then
    sudo "$@"
  else
    "$@"
  fi
}

# The packages of a scope, `run` or `test`, without their scope marks.
packages_of_scope() {
  local scope=$1 package
  for package in "${PACKAGES[@]}"; do
    case "$package" in
      test:*) [ "$scope" = test ] && echo "${package#test:}" ;;
      *) echo "$package" ;;
    esac
  done
}

# Installing a package leaves the machine as it was beyond the package's
# files: a service the package enables (nginx on port 80, PulseAudio for
# every user) is disabled again, and a default program it takes over (the
# web browser, the window manager) is set back.
readonly DESKTOP_DEFAULTS=(x-www-browser gnome-www-browser x-window-manager x-session-manager x-terminal-emulator)
START_GUARD=

enabled_units() {
  command -v systemctl >/dev/null 2>&1 || return 0
  systemctl list-unit-files --state=enabled --no-legend --no-pager 2>/dev/null | awk '{ print "system " $1 }'
  systemctl --global list-unit-files --state=enabled --no-legend --no-pager 2>/dev/null | awk '{ print "global " $1 }'
}

alternatives() { update-alternatives --get-selections 2>/dev/null | awk '{ print $1, $3 }' | sort; }

# While packages install, no service may start: Debian's maintainer scripts
# ask /usr/sbin/policy-rc.d first, and 101 refuses. A policy the machine
# already has is its owner's and stays.
hold_service_starts() {
  [ -e /usr/sbin/policy-rc.d ] && return 0
  printf '#!/bin/sh\nexit 101\n' | as_root tee /usr/sbin/policy-rc.d >/dev/null
  as_root chmod 755 /usr/sbin/policy-rc.d
  START_GUARD=/usr/sbin/policy-rc.d
}

release_service_starts() {
  if [ -n "$START_GUARD" ]; then
    as_root rm -f "$START_GUARD"
    START_GUARD=
  fi
}

restore_services() {
  local before=$1 scope unit
  while read -r scope unit; do
    [ -n "$unit" ] || continue
    if [ "$scope" = global ]; then
      say "disabling $unit for every user, which its package enabled"
      as_root systemctl --global disable "$unit" >/dev/null 2>&1 || true
    else
      say "stopping and disabling $unit, which its package enabled"
      as_root systemctl disable --now "$unit" >/dev/null 2>&1 || true
    fi
  done < <(comm -13 <(sort <<<"$before") <(enabled_units | sort))
}

restore_alternatives() {
  local before=$1 name value old
  while read -r name value; do
    old=$(awk -v name="$name" '$1 == name { print $2 }' <<<"$before")
    if [ -n "$old" ] && [ "$old" != "$value" ]; then
      say "setting $name back to $old"
      as_root update-alternatives --quiet --set "$name" "$old"
    elif [ -z "$old" ] && [[ " ${DESKTOP_DEFAULTS[*]} " == *" $name "* ]]; then
      say "leaving $name unset, as it was"
      as_root update-alternatives --quiet --remove-all "$name"
    fi
  done < <(alternatives)
}

install_missing_packages() {
  local scope=$1 missing=() package
  while read -r package; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done < <(packages_of_scope "$scope")
  if [ ${#missing[@]} -eq 0 ]; then
    return
  fi
  say "installing ${missing[*]}"
  local units_before alternatives_before
  units_before=$(enabled_units)
  alternatives_before=$(alternatives)
  trap release_service_starts EXIT
  hold_service_starts
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  release_service_starts
  trap - EXIT
  restore_services "$units_before"
  restore_alternatives "$alternatives_before"
}

# The build's own output stays short: configure writes to a log in the build
# folder (shown when it fails) and ninja prints only what a compiler says.
# KIV_VERBOSE=1 shows every step; KIV_BUILD_JOBS=n runs at most n compile jobs
# at once (each can take a gigabyte or two of memory), instead of ninja's
# default of a few more than the cores.
verbose() { [ "${KIV_VERBOSE:-0}" = 1 ]; }

configure_and_build() {
  local dir=$1
  shift
  # Paths under the checkout hash as relative ones, so a fresh clone or another
  # work tree reuses the compiler cache.
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
  # Debug builds would otherwise key every object on the folder it was built in.
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
  # Configuring again costs time and changes nothing while the settings are
  # those of the last configure; the build re-runs it by itself when a CMake
  # file has changed.
  local settings="$*"
  local stamp="$dir/kiv-configured-with"
  if [ ! -f "$dir/build.ninja" ] || [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$settings" ]; then
    mkdir -p "$dir"
    if verbose; then
      cmake -S . -B "$dir" -G Ninja "$@"
    elif ! cmake -S . -B "$dir" -G Ninja "$@" >"$dir/configure.log" 2>&1; then
      cat "$dir/configure.log" >&2
      return 1
    fi
    printf '%s\n' "$settings" >"$stamp"
  fi
  if [ ! -f "$dir/.ninja_log" ]; then
    say "building in $dir; the first build takes a while (see the README), later ones only what changed"
  fi
  local output="$dir/build-output.log"
  if build_with_jobs "$dir" "$(build_jobs)" "$output"; then
    return 0
  fi
  # A compiler or linker the kernel killed for memory is not a fault of the code: the
  # rest is built one step at a time, which needs the least memory.
  if grep -q -e 'Killed signal terminated program' -e 'terminated with signal 9' "$output"; then
    say "a compile step was killed, most likely for lack of memory; building the rest one step at a time"
    build_with_jobs "$dir" 1 "$output"
  else
    return 1
  fi
}

build_with_jobs() {
  local dir=$1 count=$2 output=$3
  local quiet=(-- --quiet)
  if verbose; then
    quiet=()
  fi
  cmake --build "$dir" --parallel "$count" "${quiet[@]}" 2>&1 | tee "$output"
  return "${PIPESTATUS[0]}"
}

# Compile jobs at once: KIV_BUILD_JOBS when set, else ninja's own default
# (the cores and two more) as far as memory allows, counting about three
# gigabytes for each of the largest sanitized compile steps.
build_jobs() {
  if [ -n "${KIV_BUILD_JOBS:-}" ]; then
    echo "$KIV_BUILD_JOBS"
    return
  fi
  local cores by_memory
  cores=$(jobs)
  by_memory=$(($(usable_memory_kb) / (3 * 1024 * 1024)))
  if [ "$cores" -le 2 ]; then
    cores=$((cores + 1))
  else
    cores=$((cores + 2))
  fi
  if [ "$by_memory" -lt 1 ]; then
    by_memory=1
  fi
  echo $((cores < by_memory ? cores : by_memory))
}

# Memory the build may use, in kilobytes: what the kernel counts as available,
# or less where this process's memory cgroup (v2 or v1) leaves less.
usable_memory_kb() {
  local kb v2 v1 limit usage left
  kb=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo 2>/dev/null || true)
  kb=${kb:-4194304}
  v2=$(sed -n 's/^0:://p' /proc/self/cgroup 2>/dev/null | head -n 1 || true)
  v1=$(sed -n 's/^[0-9]*:\([^:]*,\)\{0,1\}memory\(,[^:]*\)\{0,1\}://p' /proc/self/cgroup 2>/dev/null | head -n 1 || true)
  local pairs=(
    "/sys/fs/cgroup$v2/memory.max /sys/fs/cgroup$v2/memory.current"
    "/sys/fs/cgroup/memory$v1/memory.limit_in_bytes /sys/fs/cgroup/memory$v1/memory.usage_in_bytes"
  )
  for pair in "${pairs[@]}"; do
    read -r limit usage <<<"$(cat ${pair} 2>/dev/null | tr '\n' ' ' || true)"
    if [[ "${limit:-}" =~ ^[0-9]+$ && "${usage:-}" =~ ^[0-9]+$ ]]; then
      left=$(((limit - usage) / 1024))
      if [ "$left" -lt "$kb" ]; then
        kb=$left
      fi
    fi
  done
  echo "$kb"
}

jobs() { nproc 2>/dev/null || echo 2; }

# Tests at once. A test spends part of its time waiting on the programs it
# starts, their timers and their child processes; on a small machine one test
# more than the cores keeps the cores busy through those waits (on two cores,
# same tree and load: 1088 s for the suite with two at once, the cores 73 %
# busy; 879 s with three, 90 %; 838 s with four). With more cores the suite's
# longest tests set its end anyway.
test_jobs() {
  local cores
  cores=$(jobs)
  if [ "$cores" -le 4 ]; then
    echo $((cores + 1))
  else
    echo "$cores"
  fi
}

run() {
  install_missing_packages run
  configure_and_build build/release -DCMAKE_BUILD_TYPE=Release -DKIV_WERROR=ON -DKIV_BUILD_TESTS=OFF -DKIV_BUILD_BENCH=OFF
  local program=build/release/Sources/Kiv/Kiv
  if [ ! -x "$program" ]; then
    say "everything is built; there is no Kiv program to start yet."
    return 0
  fi
  exec "$program" "$@"
}

test() {
  install_missing_packages test
  # No test runs a benchmark, and a sanitized one measures nothing: they are
  # built in a plain configure (release or debug) of the tree, not here. The
  # compiler may take a gigabyte of heap before it collects its garbage, as
  # the jobs are counted by memory (see cmake/KivBuildSpeed.cmake).
  configure_and_build build/test -DCMAKE_BUILD_TYPE=Debug -DKIV_SANITIZE=ON -DKIV_WERROR=ON -DKIV_BUILD_BENCH=OFF \
    -DKIV_COMPILER_HEAP_KB=1048576
  # What the build cost, so each change shows it; a report, never a failure.
  scripts/build-cost.sh build/test || true
  # The build compiles in batches over precompiled headers, which hide a
  # header's missing include. KIV_CHECK_HEADERS=1 also parses every header on
  # its own, beside the tests and at a lower priority; a cold pass costs about
  # half an hour of CPU, too much for every run on two cores.
  local headers_log=build/test/header-check.log headers=
  if [ "${KIV_CHECK_HEADERS:-0}" = 1 ]; then
    nice -n 10 scripts/check-headers.py build/test --jobs "$(jobs)" >"$headers_log" 2>&1 &
    headers=$!
  fi
  # Leak checking needs ptrace-free process control, which some sandboxes lack.
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
  local status=0
  ctest --test-dir build/test --output-on-failure --parallel "$(test_jobs)" || status=$?
  # A failing suite's output is long and a CI excerpt may cut its middle, so
  # the failing cases and where they failed are said once more, last.
  if [ "$status" != 0 ]; then
    scripts/failed-cases.sh build/test/Testing/Temporary/LastTest.log || true
  fi
  if [ -n "$headers" ]; then
    wait "$headers" || status=$?
    cat "$headers_log"
  fi
  return "$status"
}

usage() {
  cat <<'HELP'
usage: ./kiv.sh run [Kiv's own options...]
       ./kiv.sh test
       ./kiv.sh help

  run    installs the Debian packages Kiv needs that are missing (through sudo
         when not root), builds the release build in build/release and starts
         Kiv: the desktop when a display is set, the brain alone without one.
         Every argument after "run" goes to Kiv itself (./kiv.sh run --help
         lists them).
  test   installs what is missing, the test tools included, builds the
         sanitized build in build/test and runs every test; exits with the
         suite's status and names the failing cases last.
  help   prints this text (also ./kiv.sh, --help and -h).

Variables it reads:
  KIV_BUILD_JOBS=n     at most n compile jobs at once (default: a few more
                       than the cores, one for every three gigabytes of free
                       memory at most)
  KIV_VERBOSE=1        shows every build step, not only what a compiler says
  KIV_CHECK_HEADERS=1  test also parses every header on its own
  ASAN_OPTIONS, UBSAN_OPTIONS
                       test passes them to the sanitizers instead of its own
HELP
}

case "${1:-}" in
  run) shift; run "$@" ;;
  test) shift; test "$@" ;;
  "" | help | --help | -h) usage ;;
  *)
    echo "kiv.sh: unknown command \"$1\"" >&2
    usage >&2
    exit 2
    ;;
esac
