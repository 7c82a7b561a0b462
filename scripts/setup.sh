#!/usr/bin/env bash
# Installs what building and testing gtfs_orvel needs, and nothing that is
# already there. Safe to run again.
set -euo pipefail

apt_pkgs=(
  g++ cmake ninja-build pkg-config ccache
  libmimalloc-dev libtbb-dev libzip-dev zlib1g-dev libicu-dev
  libboost1.81-dev libfmt-dev libgtest-dev
  tzdata
)
# cmake and ninja from pip: the build needs CMake 3.26 or newer, newer than
# the Debian 12 package.
pip_pkgs=(scikit-build-core pytest abi3audit cmake ninja)

missing=()
for p in "${apt_pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

py=${PYTHON:-python3}
need_pip=()
for p in "${pip_pkgs[@]}"; do
  "$py" -m pip show -q "$p" >/dev/null 2>&1 || need_pip+=("$p")
done
if [ ${#need_pip[@]} -gt 0 ]; then
  "$py" -m pip install -q "${need_pip[@]}"
fi
