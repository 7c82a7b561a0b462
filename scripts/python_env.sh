# Sourced by setup.sh, demo.sh and test.sh: the Python interpreter they build,
# install and test with, in $py. In this order:
# - $PYTHON, when set (the pip packages go where its pip puts them);
# - the active virtual environment's interpreter ($VIRTUAL_ENV);
# - the project's own virtual environment .venv/ (then $venv), which setup.sh
#   makes from python3 when it is missing or broken.
# The folder where that interpreter's pip puts programs (cmake, ctest, ninja,
# abi3audit) comes first on PATH.

venv=""
if [ -n "${PYTHON:-}" ]; then
  py=$PYTHON
  PATH=$("$py" -c 'import sysconfig; print(sysconfig.get_path("scripts"))'):$PATH
elif [ -n "${VIRTUAL_ENV:-}" ]; then
  py=$VIRTUAL_ENV/bin/python
  PATH=$VIRTUAL_ENV/bin:$PATH
else
  venv=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/.venv
  py=$venv/bin/python
  PATH=$venv/bin:$PATH
fi
export PATH
