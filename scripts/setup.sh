#!/usr/bin/env bash
# Installs the Debian packages that Halvorn needs to build, run and test,
# those that are missing only.
set -euo pipefail

packages=(
  build-essential cmake ninja-build   # compiler and build
  qt6-base-dev                        # Qt 6 Core, Widgets and Concurrent (the views' jobs)
  qt6-base-private-dev                # for the window tests: a close as the window manager asks for it
  qt6-charts-dev qt6-svg-dev          # plots, and their SVG export
  qt6-datavisualization-dev           # the 3-D pattern (Q3DSurface)
  qt6-declarative-dev                 # Debian 12's Qt Data Visualization CMake files look for Qt Qml and Quick
  libqt6opengl6-dev                   # Qt Charts' build files ask for it
  libgtest-dev                        # GoogleTest, for the core's tests
  clang libclang-rt-14-dev            # libFuzzer, for the fuzz targets
  nec2c                               # the NEC-2 engine
  fonts-liberation2 fonts-dejavu-core # fonts metric-compatible with those the windows were drawn for
  xvfb xauth                          # a display for running Halvorn on a machine without one
  locales                             # localedef, for the test of a decimal-comma locale
  libnlopt-dev                        # NLopt, the derivative-free local optimiser of the polish
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
