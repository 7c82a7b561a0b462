#!/usr/bin/env bash
# Installs what building and testing gtfs_orvel needs, and nothing that is
# already there: the Debian packages, the project's virtual environment .venv/
# (unless $PYTHON names an interpreter or a virtual environment is active; see
# python_env.sh) and the pip packages in it. Safe to run again.
set -euo pipefail

# python3-venv, python3-dev and python3-pip: the virtual environment, the
# headers the module is built against, and pip, for Debian's own python3.
apt_pkgs=(
  g++ cmake ninja-build pkg-config ccache
  libmimalloc-dev libtbb-dev libzip-dev zlib1g-dev libicu-dev
  libboost1.81-dev libfmt-dev libgtest-dev
  python3-venv python3-dev python3-pip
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
  echo "== installing Debian packages: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  $sudo_cmd env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The python3 on PATH before python_env.sh puts the virtual environment first.
python3=$(command -v python3 || true)
. "$(dirname "${BASH_SOURCE[0]}")/python_env.sh"
# A virtual environment without a working pip is one whose making was cut
# short, or whose interpreter is gone: made again.
if [ -n "$venv" ] && ! "$py" -m pip --version >/dev/null 2>&1; then
  if [ -z "$python3" ]; then
    echo "no python3 on PATH to make the virtual environment .venv/ with (or name one with PYTHON=...)" >&2
    exit 1
  fi
  echo "== making the virtual environment .venv/ with $python3 ($("$python3" -V 2>&1))"
  "$python3" -m venv --clear "$venv"
fi
if ! "$py" -c 'import sys; sys.exit(sys.version_info < (3, 11))'; then
  echo "$py is Python $("$py" -c 'import platform; print(platform.python_version())'); the module needs 3.11 or newer" >&2
  echo "(name another interpreter with PYTHON=...)" >&2
  exit 1
fi

need_pip=()
for p in "${pip_pkgs[@]}"; do
  "$py" -m pip show -q "$p" >/dev/null 2>&1 || need_pip+=("$p")
done
if [ ${#need_pip[@]} -gt 0 ]; then
  echo "== installing pip packages into $("$py" -c 'import sys; print(sys.prefix)'): ${need_pip[*]}"
  "$py" -m pip install -q "${need_pip[@]}"
fi
