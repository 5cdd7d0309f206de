#!/usr/bin/env bash
# Starts the built Torkwin under a virtual X display, once in GUI mode 0
# (project tree and docks) and once in GUI mode 1 (tiles and pages), and
# saves a PNG screenshot of each.
#   scripts/screenshot.sh [output folder]     (default: build/screenshots)
#   scripts/screenshot.sh out/ some.torkzip   (a project instead of the template)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${TORKWIN_BUILD_DIR:-build}
BIN="$PWD/$BUILD_DIR/bin/Torkwin"
OUT=$(realpath -m "${1:-$BUILD_DIR/screenshots}")
PROJECT=${2:-}
WAIT=${TORKWIN_SCREENSHOT_WAIT:-4}

if [ ! -x "$BIN" ]; then
  echo "screenshot.sh: $BIN is missing; build first (./test.sh or ./run.sh)." >&2
  exit 1
fi
for tool in xvfb-run import; do
  command -v "$tool" >/dev/null 2>&1 || { echo "screenshot.sh: $tool is missing; run scripts/install-deps.sh" >&2; exit 1; }
done
mkdir -p "$OUT"

# A home of its own, so the screenshots neither read nor change the user's
# settings, recent files or projects folder.
SHOT_HOME=$(mktemp -d)
trap 'rm -rf "$SHOT_HOME"' EXIT

export BIN OUT PROJECT WAIT SHOT_HOME
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  set -euo pipefail
  export HOME="$SHOT_HOME" XDG_CONFIG_HOME="$SHOT_HOME/.config" XDG_RUNTIME_DIR="$SHOT_HOME/run"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  export QT_QPA_PLATFORM=xcb TORKWIN_NONINTERACTIVE=1
  for mode in 0 1; do
    args=("/uimode=$mode")
    [ -n "$PROJECT" ] && args+=("$PROJECT")
    "$BIN" "${args[@]}" >"$OUT/torkwin-mode$mode.log" 2>&1 &
    pid=$!
    sleep "$WAIT"
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "Torkwin ended early in mode $mode; see $OUT/torkwin-mode$mode.log" >&2
      exit 1
    fi
    import -window root "$OUT/torkwin-mode$mode.png"
    kill "$pid"
    wait "$pid" || true
    echo "saved $OUT/torkwin-mode$mode.png"
  done
'
