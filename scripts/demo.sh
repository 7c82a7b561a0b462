#!/usr/bin/env bash
# Sets up, builds and installs the module, then validates a feed (the bundled
# sample feed, or the directory or zip file given as argument) and saves its
# JSON and HTML reports under reports/<feed name>/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
. scripts/python_env.sh

if [ -f build/pip/python/gtfs_orvel.abi3.so ]; then
  echo "== installing the module, after rebuilding what changed in build/pip since its last build"
else
  echo "== building and installing the module with pip: a C++ build of a few minutes"
  echo "   (on an idle machine about 1.5 minutes with 8 cores, 5 with 2; longer on a busy one);"
  echo "   pip prints nothing until it ends"
fi
# --config-settings in full: the pip of Debian 12 (23.0) knows no -C.
"$py" -m pip install --no-build-isolation -q . --config-settings=build-dir=build/pip
echo "== validating"
"$py" scripts/validate.py "$@"
