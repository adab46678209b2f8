#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine:
#   ./build.sh run    install what is missing, build the bundle and the demo player, run the main job
#   ./build.sh test   install what is missing, build everything, run every test through ctest
#   ./build.sh setup  only install and configure
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
BUILD=${LUMBRA_BUILD_DIR:-$ROOT/build}
SAN_BUILD=${LUMBRA_SAN_BUILD_DIR:-$ROOT/build-sanitize}
TSAN_BUILD=${LUMBRA_TSAN_BUILD_DIR:-$ROOT/build-tsan}
JOBS=${LUMBRA_JOBS:-$(nproc)}

PACKAGES=(
  g++ lld cmake make git ninja-build ccache pkg-config
  juce-modules-source libboost-dev libboost-serialization-dev libboost-filesystem-dev libboost-system-dev
  libboost-log-dev libboost-thread-dev libboost-date-time-dev libpoco-dev librapidxml-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libspdlog-dev curl
  clang-format clang-tidy python3
  xvfb xauth x11-utils x11-apps imagemagick libxtst-dev fonts-dejavu-core jackd2 libjack-jackd2-dev zip unzip ardour strace
  xcompmgr openbox icewm
)

log() { printf '[build.sh %s] %s\n' "$(date -u +%H:%M:%S)" "$*"; }

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return
  fi
  log "installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  # jackd2 asks about real-time priority; the default answer is fine.
  echo "jackd2 jackd/tweak_rt_limits boolean false" | "${sudo[@]}" debconf-set-selections 2>/dev/null || true
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# ccache settings that let a fresh clone reuse the cache of an earlier one.
export CCACHE_SLOPPINESS=time_macros CCACHE_NOHASHDIR=true CCACHE_BASEDIR="$ROOT"
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}

configure() {
  local dir=$1; shift
  # A folder configured before is configured again only when one of the settings given here differs from its
  # cache (say after this script changed).
  if [ -f "$dir/build.ninja" ]; then
    local arg setting stale=0
    for arg in "$@"; do
      case $arg in
        -D*=*) setting=${arg#-D}; grep -qx "${setting%%=*}:[A-Z]*=${setting#*=}" "$dir/CMakeCache.txt" || stale=1 ;;
      esac
    done
    [ "$stale" -eq 1 ] || return 0
  fi
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@"
}

# build_main [targets...]: everything unless targets are named.
build_main() {
  log "build (main)"
  # Here too each test program runs as one test (a configure of its own keeps one process per test).
  configure "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMBRA_WERROR=ON -DLUMBRA_BATCH_SOURCES=ON \
    -DLUMBRA_TEST_PER_PROGRAM=ON
  cmake --build "$BUILD" -j "$JOBS" ${1:+--target "$@"}
}

build_sanitized() {
  log "build (sanitizer)"
  # Everything again with AddressSanitizer and UndefinedBehaviorSanitizer, the UI framework included, so the
  # preset store and the module's conformance tests run under them too.
  configure "$SAN_BUILD" -DCMAKE_BUILD_TYPE=Debug -DLUMBRA_SANITIZE=ON -DLUMBRA_BUILD_BENCHMARKS=OFF -DLUMBRA_WERROR=ON \
    -DLUMBRA_BATCH_SOURCES=ON -DLUMBRA_TEST_PER_PROGRAM=ON
  cmake --build "$SAN_BUILD" -j "$JOBS"
}

build_thread_sanitized() {
  log "build (thread sanitizer)"
  # The programs that run several threads, with ThreadSanitizer: only they and what they load are built.
  configure "$TSAN_BUILD" -DCMAKE_BUILD_TYPE=Debug -DLUMBRA_SANITIZE=thread -DLUMBRA_BUILD_BENCHMARKS=OFF \
    -DLUMBRA_WERROR=ON -DLUMBRA_BATCH_SOURCES=ON
  cmake --build "$TSAN_BUILD" -j "$JOBS" --target threaded_tests
}

# An audio device a user would hear: a playback card that ALSA lists, or a JACK server that answers.
have_audio_device() {
  if command -v aplay > /dev/null 2>&1; then
    aplay -l 2> /dev/null | grep -q '^card ' && return 0
  elif grep -qs 'playback' /proc/asound/pcm; then
    return 0
  fi
  command -v jack_lsp > /dev/null 2>&1 && JACK_NO_START_SERVER=1 timeout 10 jack_lsp > /dev/null 2>&1
}

run_main() {
  # Install the bundle into ~/.vst3 (or $LUMBRA_VST3_DIR).
  cmake --build "$BUILD" --target install_bundle
  local installed=${LUMBRA_VST3_DIR:-$HOME/.vst3}/lumbra_vst3.vst3
  local program
  program=$(sed -n 's/^LUMBRA_Q_PROGRAM:INTERNAL=//p' "$BUILD/CMakeCache.txt")
  if [ -n "${DISPLAY:-}" ] && have_audio_device; then
    # A display and a sound device: the standalone program on the installed instrument, until the user closes it.
    log "starting Lumbra Q on $installed"
    "$program" --plugin-path "$installed"
    return
  fi
  # Otherwise play a phrase on the installed instrument into a WAV file, and picture the standalone program
  # in a virtual X server (on the Null device).
  local out
  out=$("$BUILD/demo/player/lumbra_demo_player" --bundle "$installed" --out "$BUILD/lumbra_demo.wav")
  log "demo phrase: $(printf '%s\n' "$out" | tail -n 1)"
  local png
  png=$("$ROOT/tools/lumbraq_screenshot.sh" "$BUILD" "$BUILD/lumbra_q.png" | tail -n 1)
  log "Lumbra Q screenshot: $png"
}

run_tests() {
  unset DISPLAY
  local rc=0
  log "tests (main build)"
  ctest --test-dir "$BUILD" -j "$JOBS" --output-on-failure --timeout 300 || rc=1
  log "tests (sanitizer build)"
  ctest --test-dir "$SAN_BUILD" -j "$JOBS" --output-on-failure --timeout 300 || rc=1
  log "tests (thread sanitizer build)"
  ctest --test-dir "$TSAN_BUILD" -L '^threads$' -j "$JOBS" --output-on-failure --timeout 300 || rc=1
  return $rc
}

# Lint of our own sources: the format check first (seconds); clang-tidy (tools/tidy.sh, it reads only the main
# build's compile commands) in the background beside the test runs. lint_end fails on any finding of either.
lint_begin() { LINT_RC=0; "$ROOT/tools/format.sh" --check || LINT_RC=1; }
# The layers of ARCHITECTURE.md against the main build's targets, links and includes (seconds).
lint_layers() { log "lint (layers)"; python3 "$ROOT/tools/layer_check.py" "$BUILD" || LINT_RC=1; }
lint_tidy_start() {
  TIDY_LOG=$(mktemp)
  "$ROOT/tools/tidy.sh" "$BUILD" > "$TIDY_LOG" 2>&1 &
  TIDY_PID=$!
}
lint_end() {
  wait "$TIDY_PID" || LINT_RC=1
  log "lint (clang-tidy)"
  cat "$TIDY_LOG"
  rm -f "$TIDY_LOG"
  return "$LINT_RC"
}

cmd=${1:-run}
case "$cmd" in
  setup) install_packages; configure "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMBRA_WERROR=ON ;;
  run)   install_packages; build_main lumbra_vst3_bundle lumbra_demo_player lumbra_q; run_main ;;
  test)  install_packages; lint_begin; build_main; lint_layers; build_sanitized; build_thread_sanitized; lint_tidy_start
         rc=0; run_tests || rc=1; lint_end || rc=1; exit $rc ;;
  *) echo "usage: $0 [run|test|setup]" >&2; exit 2 ;;
esac
