#!/usr/bin/env bash
# Installs the Debian packages Torkwin needs to build, test and run.
# Only missing packages are installed; safe to run again.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qtbase5-dev qtbase5-dev-tools qtdeclarative5-dev qtscript5-dev
  qml-module-qtquick2 qml-module-qtquick-window2 qml-module-qtquick-controls
  qml-module-qtquick-controls2 qtquickcontrols2-5-dev libqt5svg5-dev
  libqwt-qt5-dev libqscintilla2-qt5-dev libhidapi-dev python3-dev
  # The drive-script image creator checks scripts with the Python 2 grammar.
  python3-lib2to3
  7zip libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev ccache socat xvfb xauth libxml2-utils
  imagemagick x11-apps
  # The program's icons are rasterised at build time from this theme.
  breeze-icon-theme
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    echo "Need root or sudo to install: ${missing[*]}" >&2; exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
