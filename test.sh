#!/usr/bin/env bash
# The one test command: installs what is missing, configures, builds with
# all cores and runs the whole suite.
#   ./test.sh             plain build in build/
#   ./test.sh -L LABEL    only the tests with that CTest label
#   ./test.sh -R REGEX    only the tests whose names match (-E REGEX: all but)
#   ./test.sh --quick     all but the long tests (label "long"), which the
#                         plain run starts first; --long is the plain run
#   ./test.sh --sanitize  AddressSanitizer + UndefinedBehaviorSanitizer build
#                         in build-asan/, whole suite
#   ./test.sh --tsan      ThreadSanitizer build in build-tsan/, the suites
#                         labelled "threads" but not "long" (or the -L/-R
#                         filter given)
# TORKWIN_JOBS limits build and test parallelism (default: all cores).
set -euo pipefail
cd "$(dirname "$0")"

usage() {
  sed -n '2,/^# TORKWIN_JOBS/p' "$0" | sed 's/^# \{0,1\}//' >&2
}

SANITIZE=""
JOBS=${TORKWIN_JOBS:-$(nproc)}
CTEST_ARGS=()
FILTERED=0
# The long tests (label "long", minutes of real pauses) belong to every run,
# CI's included; they start first, so their waits overlap the rest.
export TORKWIN_LONG_TESTS=1
while [ $# -gt 0 ]; do
  case "$1" in
    --long) shift ;;
    --quick) unset TORKWIN_LONG_TESTS; CTEST_ARGS+=(-LE long); shift ;;
    --sanitize) SANITIZE=address; shift ;;
    --tsan) SANITIZE=thread; shift ;;
    -L|-R|-E|-LE)
      if [ $# -lt 2 ] || [ -z "$2" ]; then
        echo "$1 needs a value" >&2; usage; exit 2
      fi
      CTEST_ARGS+=("$1" "$2"); FILTERED=1; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "unknown option: $1" >&2; usage; exit 2 ;;
  esac
done

scripts/install-deps.sh

SUPP_DIR="$PWD/scripts/sanitizers"
case "$SANITIZE" in
  address)
    BUILD_DIR=${TORKWIN_BUILD_DIR:-build-asan}
    # Leaks are checked at every test process's exit; the suppression file
    # covers allocations inside Qt and system libraries only.
    export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:strict_string_checks=1"
    export LSAN_OPTIONS="suppressions=$SUPP_DIR/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    ;;
  thread)
    BUILD_DIR=${TORKWIN_BUILD_DIR:-build-tsan}
    export TSAN_OPTIONS="suppressions=$SUPP_DIR/tsan.supp:second_deadlock_stack=1:history_size=4"
    # The thread-heavy suites carry the label "threads"; the long tests are
    # minutes of waits and sweeps even uninstrumented, so this tree leaves
    # them out unless a filter is given.
    [ "$FILTERED" = 1 ] || CTEST_ARGS+=(-L threads -LE long)
    ;;
  *)
    BUILD_DIR=${TORKWIN_BUILD_DIR:-build}
    ;;
esac

CMAKE_ARGS=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DTORKWIN_SANITIZE=$SANITIZE")
if [ -z "$SANITIZE" ]; then
  # Warnings are errors in the plain build: the suite only passes on a
  # warning-free tree. The sanitizer trees keep them as warnings, since the
  # instrumentation can raise warnings of its own in code that is sound.
  CMAKE_ARGS+=(-DTORKWIN_WERROR=ON)
fi
if command -v ccache >/dev/null 2>&1; then
  CMAKE_ARGS+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
if [ -n "$SANITIZE" ]; then
  # Benchmarks measure the plain build; the sanitizer trees skip them.
  CMAKE_ARGS+=(-DTORKWIN_BUILD_BENCH=OFF)
fi

cmake -S . -B "$BUILD_DIR" -G Ninja "${CMAKE_ARGS[@]}"
cmake --build "$BUILD_DIR" --parallel "$JOBS"
cd "$BUILD_DIR"
ctest --output-on-failure --parallel "$JOBS" --timeout 600 "${CTEST_ARGS[@]}"
