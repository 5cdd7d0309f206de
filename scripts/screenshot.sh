#!/usr/bin/env bash
# Starts the built Torkwin under a virtual X display (1280x800) in each GUI
# mode asked for (default 0 and 1: project tree and docks, tiles and pages)
# and saves a PNG screenshot of each. The program is stopped with SIGTERM,
# which it answers like Exit: it leaves no temporary folders behind.
#   scripts/screenshot.sh [output folder]     (default: <build dir>/screenshots)
#   scripts/screenshot.sh out/ some.torkzip   (a project instead of the template)
# TORKWIN_BUILD_DIR  the build folder, relative to the source tree or absolute
# TORKWIN_SCREENSHOT_MODES  the GUI modes, for example "0 1 2"
# TORKWIN_SCREENSHOT_WAIT   seconds to wait before each picture (default 4)
# TORKWIN_SCREENSHOT_BEFORE a shell command run once the program is up, before
#                           the picture (for example one that talks to its
#                           remote control); it waits WAIT seconds again after
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=$(realpath -m "${TORKWIN_BUILD_DIR:-build}")
BIN="$BUILD_DIR/bin/Torkwin"
OUT=$(realpath -m "${1:-$BUILD_DIR/screenshots}")
PROJECT=${2:+$(realpath -m "$2")}
WAIT=${TORKWIN_SCREENSHOT_WAIT:-4}
MODES=${TORKWIN_SCREENSHOT_MODES:-0 1}
BEFORE=${TORKWIN_SCREENSHOT_BEFORE:-}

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

export BIN OUT PROJECT WAIT SHOT_HOME MODES BEFORE
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  set -euo pipefail
  export HOME="$SHOT_HOME" XDG_CONFIG_HOME="$SHOT_HOME/.config" XDG_RUNTIME_DIR="$SHOT_HOME/run"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  export QT_QPA_PLATFORM=xcb TORKWIN_NONINTERACTIVE=1
  for mode in $MODES; do
    args=("/uimode=$mode")
    [ -n "$PROJECT" ] && args+=("$PROJECT")
    "$BIN" "${args[@]}" -geometry 1280x800+0+0 >"$OUT/torkwin-mode$mode.log" 2>&1 &
    pid=$!
    sleep "$WAIT"
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "Torkwin ended early in mode $mode; see $OUT/torkwin-mode$mode.log" >&2
      exit 1
    fi
    if [ -n "$BEFORE" ]; then
      bash -c "$BEFORE" || echo "screenshot.sh: the command before the picture failed" >&2
      sleep "$WAIT"
    fi
    import -window root "$OUT/torkwin-mode$mode.png"
    kill -TERM "$pid"
    wait "$pid" || true
    echo "saved $OUT/torkwin-mode$mode.png"
  done
'
