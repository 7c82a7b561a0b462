#!/usr/bin/env bash
# Sets up, builds and runs every test: the C++ unit tests (also under
# AddressSanitizer and UndefinedBehaviorSanitizer), the Python tests against
# the installed module, and the stable-ABI audit of the module.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
. scripts/python_env.sh
jobs=$(nproc)

if [ -f build/pip/orvel_tests ]; then
  echo "== installing the module, after rebuilding what changed in build/pip since the last build"
  echo "   of the module, the C++ tests and benchmarks"
elif [ -f build/pip/python/gtfs_orvel.abi3.so ]; then
  echo "== building the C++ tests and benchmarks beside the module in build/pip, and installing the"
  echo "   module: a C++ build of a few minutes (about 2.5 minutes on 8 cores, 7 on 2); pip prints"
  echo "   nothing until it ends"
else
  echo "== building and installing the module with the C++ tests and benchmarks: a C++ build of"
  echo "   several minutes (about 4 minutes on 8 cores, 12 on 2); pip prints nothing until it ends"
fi
# --config-settings in full: the pip of Debian 12 (23.0) knows no -C.
"$py" -m pip install --no-build-isolation -q . --config-settings=build-dir=build/pip \
  --config-settings=cmake.define.ORVEL_BUILD_TESTS=ON --config-settings=cmake.define.ORVEL_BUILD_BENCH=ON

echo "== stable ABI audit"
so=$("$py" -c 'import gtfs_orvel; print(gtfs_orvel.__file__)')
case "$so" in
  */gtfs_orvel.abi3.so) ;;
  *) echo "unexpected module file: $so" >&2; exit 1 ;;
esac
abi3audit --strict --summary --assume-minimum-abi3 3.11 "$so"

echo "== C++ tests"
ctest --test-dir build/pip --output-on-failure -j "$jobs"

echo "== Python tests"
"$py" -m pytest -q -p no:cacheprovider tests/python

echo "== benchmark smoke run (figures only)"
sample_feed=../shared/feeds/gtfskit-sample.zip
if [ -f "$sample_feed" ]; then
  build/pip/bench_feed_load --repeat 1 --scale 0 "$sample_feed"
  build/pip/bench_table_load --repeat 1 --scale 0 "$sample_feed"
  build/pip/bench_fare_transfer_rules --repeat 1 --size 0.01 --scale 0 "$sample_feed"
  build/pip/bench_shape_rules --repeat 1 --no-scale "$sample_feed"
  build/pip/bench_service_dates --services 20 --exceptions 200 --repeat 1
  build/pip/bench_trip_rules --repeat 1 "$sample_feed"
  build/pip/bench_stop_rules --repeat 1 --scale 0 --synthetic 0.02 "$sample_feed"
else
  echo "no shared feeds beside the project; skipped"
fi

if [ -f build/asan/orvel_tests ]; then
  echo "== C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer, after rebuilding what"
  echo "   changed in build/asan since its last build"
else
  echo "== C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer (a second build of"
  echo "   the core and its tests: about 5 minutes on 8 cores, 15 on 2)"
fi
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DORVEL_SANITIZE=ON -DORVEL_BUILD_MODULE=OFF >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"
