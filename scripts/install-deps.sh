#!/usr/bin/env bash
# Installs the Debian packages that the build needs, and only those that are missing. Safe to
# run again.
#   scripts/install-deps.sh          the application and varelix-cli (what `make run` needs)
#   scripts/install-deps.sh --test   also the tests, benchmarks and fuzz targets (`make test`)
set -euo pipefail

BUILD_PACKAGES=(
  g++ cmake ninja-build pkg-config make
  qt6-base-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins
  libqcustomplot-dev libqcustomplot2.1-qt6
  libeigen3-dev libcerf-dev libfftw3-dev
  libnanoflann-dev libspectra-dev rapidjson-dev libpcre2-dev
  libxlsxwriter-dev libzip-dev libpugixml-dev libfreexl-dev
  libxkbcommon-dev libgl-dev fonts-dejavu-core xdg-utils
  libopenmpi-dev openmpi-bin
)
TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
)

PACKAGES=("${BUILD_PACKAGES[@]}")
case "${1:-}" in
  "") ;;
  --test) PACKAGES+=("${TEST_PACKAGES[@]}") ;;
  *) echo "usage: $0 [--test]" >&2; exit 2 ;;
esac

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
if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1; then
  SUDO=(sudo)
else
  echo "Cannot install the missing packages: this is not root and sudo is not installed." >&2
  echo "Run this as root (for example: su -c 'bash $0${1:+ $1}'), or install them yourself:" >&2
  echo "  apt-get install ${missing[*]}" >&2
  exit 1
fi
if ! command -v apt-get >/dev/null 2>&1; then
  echo "Cannot install the missing packages: apt-get is not available (the build expects Debian 12)." >&2
  echo "Install these packages or their equivalents: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq "${missing[@]}"
