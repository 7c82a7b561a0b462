#!/usr/bin/env bash
# Sets up, builds and runs every test: the C++ unit tests (also under
# AddressSanitizer and UndefinedBehaviorSanitizer), the Python tests against
# the installed module, and the stable-ABI audit of the module.
set -euo pipefail
cd "$(dirname "$0")/.."

# The stages in order. Should one fail, the script stops there and names the
# stages that did not run.
stages=("setup" "build and install" "stable ABI audit" "C++ tests" "Python tests"
  "benchmark smoke run" "C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer")
done_stages=0
stage_done() { done_stages=$((done_stages + 1)); }
report_stop() {
  local status=$?
  if [ "$status" -ne 0 ] && [ "$done_stages" -lt ${#stages[@]} ]; then
    echo "== stopped: stage \"${stages[$done_stages]}\" failed (exit status $status)" >&2
    local skipped=("${stages[@]:$((done_stages + 1))}")
    for s in "${skipped[@]}"; do
      echo "   $s: not run, an earlier stage failed" >&2
    done
  fi
}
trap report_stop EXIT

bash scripts/setup.sh
. scripts/python_env.sh
jobs=$(nproc)
stage_done

if [ -f build/pip/orvel_tests ]; then
  echo "== installing the module, after rebuilding what changed in build/pip since the last build"
  echo "   of the module, the C++ tests and benchmarks"
elif [ -f build/pip/python/gtfs_orvel.abi3.so ]; then
  echo "== building the C++ tests and benchmarks beside the module in build/pip, and installing the"
  echo "   module: a C++ build of a few minutes (on an idle machine about 2.5 minutes with 8 cores,"
  echo "   7 with 2; longer on a busy one); pip prints nothing until it ends"
else
  echo "== building and installing the module with the C++ tests and benchmarks: a C++ build of"
  echo "   several minutes (on an idle machine about 4 minutes with 8 cores, 12 with 2; longer on a"
  echo "   busy one); pip prints nothing until it ends"
fi
# --config-settings in full: the pip of Debian 12 (23.0) knows no -C.
"$py" -m pip install --no-build-isolation -q . --config-settings=build-dir=build/pip \
  --config-settings=cmake.define.ORVEL_BUILD_TESTS=ON --config-settings=cmake.define.ORVEL_BUILD_BENCH=ON
stage_done

echo "== stable ABI audit"
so=$("$py" -c 'import gtfs_orvel; print(gtfs_orvel.__file__)')
case "$so" in
  */gtfs_orvel.abi3.so) ;;
  *) echo "unexpected module file: $so" >&2; exit 1 ;;
esac
abi3audit --strict --summary --assume-minimum-abi3 3.11 "$so"
stage_done

echo "== C++ tests"
ctest --test-dir build/pip --output-on-failure -j "$jobs"
stage_done

# The shared real feeds, where the Python tests look for them.
feeds=$("$py" -c 'import sys; sys.path.insert(0, "tests/python")
from conftest import shared_feeds_dir
print(shared_feeds_dir() or "")')
echo "== Python tests"
if [ -z "$feeds" ]; then
  echo "   no shared feeds beside the project: the tests on real feeds are skipped (reasons below)"
fi
"$py" -m pytest -q -rs -p no:cacheprovider tests/python
stage_done

echo "== benchmark smoke run (figures only)"
sample_feed=$feeds/gtfskit-sample.zip
if [ -n "$feeds" ] && [ -f "$sample_feed" ]; then
  build/pip/bench_feed_load --repeat 1 --scale 0 "$sample_feed"
  build/pip/bench_table_load --repeat 1 --scale 0 "$sample_feed"
  build/pip/bench_fare_transfer_rules --repeat 1 --size 0.01 --scale 0 "$sample_feed"
  build/pip/bench_shape_rules --repeat 1 --no-scale "$sample_feed"
  build/pip/bench_service_dates --services 20 --exceptions 200 --repeat 1
  build/pip/bench_trip_rules --repeat 1 "$sample_feed"
  build/pip/bench_stop_rules --repeat 1 --scale 0 --synthetic 0.02 "$sample_feed"
else
  echo "   no shared feeds beside the project; skipped"
fi
stage_done

if [ -f build/asan/orvel_tests ]; then
  echo "== C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer, after rebuilding what"
  echo "   changed in build/asan since its last build"
else
  echo "== C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer (a second build of"
  echo "   the core and its tests: on an idle machine about 5 minutes with 8 cores, 15 with 2)"
fi
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DORVEL_SANITIZE=ON -DORVEL_BUILD_MODULE=OFF >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"
stage_done
