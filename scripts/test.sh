#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs every test:
# the full build, then Lumenkit's tests under AddressSanitizer +
# UndefinedBehaviorSanitizer (an SDK-only build) and every program labelled
# "threaded" under ThreadSanitizer (a build of only those programs).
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
