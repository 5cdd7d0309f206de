#!/usr/bin/env bash
# The one test command: installs what is missing, configures, builds with
# all cores and runs the whole suite.
#   ./test.sh            plain build in build/
#   ./test.sh -L LABEL   only the tests with that CTest label
#   ./test.sh --long     also the long sweeps (label "long")
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh

BUILD_DIR=${TORKWIN_BUILD_DIR:-build}
JOBS=$(nproc)
CTEST_ARGS=()
while [ $# -gt 0 ]; do
  case "$1" in
    --long) export TORKWIN_LONG_TESTS=1; shift ;;
    -L|-R|-E|-LE) CTEST_ARGS+=("$1" "$2"); shift 2 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done

LAUNCHER=()
if command -v ccache >/dev/null 2>&1; then
  LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${LAUNCHER[@]}"
cmake --build "$BUILD_DIR" --parallel "$JOBS"
cd "$BUILD_DIR"
ctest --output-on-failure --parallel "$JOBS" --timeout 600 "${CTEST_ARGS[@]}"
