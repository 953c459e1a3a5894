#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the benchmarks need,
# and only those that are missing. Safe to run again.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config make
  qt6-base-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins
  libqcustomplot-dev libqcustomplot2.1-qt6
  libeigen3-dev libcerf-dev libcminpack-dev libfftw3-dev
  libnanoflann-dev libspectra-dev rapidjson-dev libpcre2-dev
  libxlsxwriter-dev libzip-dev libpugixml-dev libfreexl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libxkbcommon-dev libgl-dev fonts-dejavu-core xdg-utils
  clang libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq "${missing[@]}"
