#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs every test:
# the full build, then Lumenkit's tests under AddressSanitizer +
# UndefinedBehaviorSanitizer (an SDK-only build), every program labelled
# "threaded" under ThreadSanitizer (a build of only those programs) and the
# fuzz targets over their seed corpora (a clang build of only those).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
JOBS="$(nproc)"
bash "$ROOT/scripts/setup.sh"

bash "$ROOT/scripts/build.sh" "$ROOT/build"
(cd "$ROOT/build" && ctest --output-on-failure -j "$JOBS")

bash "$ROOT/scripts/build.sh" "$ROOT/build-asan" -DREVUDAZEDE_SDK_ONLY=ON -DREVUDAZEDE_ASAN=ON -DCMAKE_BUILD_TYPE=Debug
(cd "$ROOT/build-asan" && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$JOBS")

BUILD_TARGET=threaded_tests bash "$ROOT/scripts/build.sh" "$ROOT/build-tsan" -DREVUDAZEDE_TSAN=ON -DREVUDAZEDE_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
(cd "$ROOT/build-tsan" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$ROOT/tests/tsan.supp" \
  ctest --output-on-failure -j "$JOBS" -L threaded)

# --- Fuzz targets (clang + libFuzzer, AddressSanitizer) ----------------------
# Each target runs a bounded number of inputs from its seed corpus (seconds).
# A longer local run: build-fuzz/fuzz/<target> -max_total_time=600 \
#   build-fuzz/fuzz/found/<target> tests/fuzz/corpus/<target>
BUILD_TARGET=fuzz_targets bash "$ROOT/scripts/build.sh" "$ROOT/build-fuzz" -DREVUDAZEDE_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
(cd "$ROOT/build-fuzz" && ctest --output-on-failure -j "$JOBS" -L fuzz)
# --- end of the fuzz stage -----------------------------------------------------
