#!/usr/bin/env bash
# Sets up, builds and installs the module, then validates a feed: the bundled
# sample feed, or the directory or zip file given as argument.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
py=${PYTHON:-python3}
"$py" -m pip install --no-build-isolation -q . -Cbuild-dir=build/pip
"$py" scripts/validate.py "$@"
