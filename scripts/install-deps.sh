#!/usr/bin/env bash
# Installs the Debian packages Torkwin needs to build, test and run.
# Only missing packages are installed; safe to run again.
set -euo pipefail

PACKAGES=(
  # Build: compilers and build tools, Qt 5 with QML, Qwt for the data
  # logger's plots, hidapi for the HID adapters, Python for the embedded
  # interpreter, Qt SVG and the Breeze theme for the icons rasterised at
  # build time, ccache for quick rebuilds.
  build-essential cmake ninja-build pkg-config ccache
  qtbase5-dev qtbase5-dev-tools qtdeclarative5-dev qtscript5-dev libqt5svg5-dev
  libqwt-qt5-dev libhidapi-dev python3-dev breeze-icon-theme
  # Run time: the QML modules user panels import (Qt Quick 2, Controls 1
  # and 2, Window), and 7-Zip for project archives and the runtime package.
  qml-module-qtquick2 qml-module-qtquick-window2 qml-module-qtquick-controls
  qml-module-qtquick-controls2 qtquickcontrols2-5-dev 7zip
  # Drive-script images: scripts are checked with the Python 2 grammar.
  python3-lib2to3
  # Tests and benchmarks: GoogleTest with GoogleMock, Google Benchmark.
  libgtest-dev libgmock-dev libbenchmark-dev
  # Sanitizer trees and fuzzing: clang with its libFuzzer runtime.
  clang libclang-rt-14-dev
  # Screenshots (scripts/screenshot.sh): a virtual X display and
  # ImageMagick's import.
  xvfb xauth imagemagick
  # QScintilla: the text component of the Python script editor panel
  # (syntax colouring, line numbers, markers), linked by scripting/.
  libqscintilla2-qt5-dev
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
