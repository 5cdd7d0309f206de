#!/usr/bin/env bash
# Installs what is missing, builds, and starts Torkwin with the standard
# template. Arguments are passed on to the program, for example
#   ./run.sh /uimode=1
#   ./run.sh ~/Documents/Torkwin/Projects/bench.torkzip
set -euo pipefail
cd "$(dirname "$0")"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  echo "Torkwin is a desktop program: start it from a graphical session," >&2
  echo "or try it under a virtual display with scripts/screenshot.sh." >&2
  exit 1
fi

scripts/install-deps.sh

BUILD_DIR=${TORKWIN_BUILD_DIR:-build}
LAUNCHER=()
if command -v ccache >/dev/null 2>&1; then
  LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${LAUNCHER[@]}"
cmake --build "$BUILD_DIR" --parallel "$(nproc)" --target Torkwin

exec "$BUILD_DIR/bin/Torkwin" "$@"
