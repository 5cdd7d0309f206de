#!/usr/bin/env bash
# Builds the fuzz tree and runs every fuzz target for the given time, as many
# at once as TORKWIN_FUZZ_PARALLEL says (default: one per core), then prints
# executions and findings per target.
#   scripts/fuzz.sh 600                  every target for 10 minutes
#   scripts/fuzz.sh 120 message canframe only the named targets
# The tree (build-fuzz/, or $TORKWIN_FUZZ_BUILD_DIR) is the whole project
# built with clang and -fsanitize=fuzzer-no-link,address,undefined, with the
# libFuzzer executables in build-fuzz/fuzz-bin/. A hang is an input that
# runs over 5 s; memory is capped at 2048 MB. Each run keeps its grown
# corpus in build-fuzz/corpus/<name>/ for the next run and leaves this run's
# findings (crash-*, timeout-*, oom-*, leak-*) in build-fuzz/findings/<name>/.
# Each target gets the maximum input length that fits it (max_len_for).
# Exits non-zero when any target found something.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

if [ $# -lt 1 ] || ! [[ "$1" =~ ^[0-9]+$ ]]; then
  echo "usage: $0 <seconds> [target ...]" >&2
  exit 2
fi
SECONDS_PER_TARGET=$1
shift

scripts/install-deps.sh

# Leaks inside Qt and system libraries are not ours (see the file). Set
# before the build: the build runs instrumented tools of its own (the
# manual renderer, the icon tool).
export LSAN_OPTIONS="suppressions=$ROOT/scripts/sanitizers/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

BUILD_DIR=${TORKWIN_FUZZ_BUILD_DIR:-build-fuzz}
JOBS=${TORKWIN_JOBS:-$(nproc)}
CMAKE_ARGS=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
  -DTORKWIN_FUZZ=ON -DTORKWIN_SANITIZE= -DTORKWIN_BUILD_TESTS=OFF -DTORKWIN_BUILD_BENCH=OFF)
if command -v ccache >/dev/null 2>&1; then
  CMAKE_ARGS+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$BUILD_DIR" -G Ninja "${CMAKE_ARGS[@]}" >/dev/null
cmake --build "$BUILD_DIR" --parallel "$JOBS"

BIN_DIR="$ROOT/$BUILD_DIR/fuzz-bin"
TARGETS=("$@")
if [ ${#TARGETS[@]} -eq 0 ]; then
  for exe in "$BIN_DIR"/*_fuzz; do
    [ -x "$exe" ] && TARGETS+=("$(basename "$exe" _fuzz)")
  done
fi
if [ ${#TARGETS[@]} -eq 0 ]; then
  echo "no fuzz targets built in $BIN_DIR" >&2
  exit 1
fi


# The longest input each target is given. Line and record parsers stay at
# libFuzzer's usual 4096 bytes; whole files get more, and XML documents far
# more, so that size faults (deep nesting, entity expansion, huge values)
# can be reached and the deep and large seeds are not cut short.
max_len_for() {
  case "$1" in
    projectload|projectmodel|devicedescription|configdocument|catalog|clipboardmodule|objectlist|datalogfile|qmlpatch)
      echo 524288 ;;
    tracefile|ptpproject|snvoptions|appcontrol|canmacros|cansequence|datalogtext|playback|drivescript)
      echo 65536 ;;
    *)
      echo 4096 ;;
  esac
}

PARALLEL=${TORKWIN_FUZZ_PARALLEL:-$(nproc)}
declare -A PIDS
declare -A RC
running=()
# Waits for the oldest run still going, so that at most PARALLEL run at once.
wait_oldest() {
  local oldest=${running[0]}
  running=("${running[@]:1}")
  if wait "${PIDS[$oldest]}"; then RC[$oldest]=0; else RC[$oldest]=$?; fi
}
for name in "${TARGETS[@]}"; do
  while [ ${#running[@]} -ge "$PARALLEL" ]; do wait_oldest; done
  exe="$BIN_DIR/${name}_fuzz"
  if [ ! -x "$exe" ]; then
    echo "no such fuzz target: $name" >&2
    exit 2
  fi
  corpus="$ROOT/$BUILD_DIR/corpus/$name"
  findings="$ROOT/$BUILD_DIR/findings/$name"
  mkdir -p "$corpus"
  rm -rf "$findings"
  mkdir -p "$findings"
  args=(-max_total_time="$SECONDS_PER_TARGET" -timeout=5 -rss_limit_mb=2048 -print_final_stats=1
    -max_len="$(max_len_for "$name")" -artifact_prefix="$findings/")
  [ -f "fuzz/$name.dict" ] && args+=(-dict="fuzz/$name.dict")
  # New inputs go to the first folder; the seeds in the source tree stay as they are.
  "$exe" "${args[@]}" "$corpus" "fuzz/corpus/$name" >"$findings/../$name.log" 2>&1 </dev/null &
  PIDS[$name]=$!
  running+=("$name")
  echo "fuzzing $name for ${SECONDS_PER_TARGET}s; log in $BUILD_DIR/findings/$name.log"
done
while [ ${#running[@]} -gt 0 ]; do wait_oldest; done

status=0
printf '%-16s %14s %8s  %s\n' target executions findings result
for name in "${TARGETS[@]}"; do
  log="$ROOT/$BUILD_DIR/findings/$name.log"
  findings="$ROOT/$BUILD_DIR/findings/$name"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  count=$(find "$findings" -type f | wc -l)
  result=clean
  if [ "$count" -gt 0 ] || [ "${RC[$name]}" -ne 0 ]; then
    result="FOUND (exit ${RC[$name]}): $(find "$findings" -type f -printf '%f ' | head -c 300)"
    status=1
  fi
  printf '%-16s %14s %8s  %s\n' "$name" "${execs:-?}" "$count" "$result"
done
exit $status
