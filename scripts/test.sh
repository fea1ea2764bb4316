#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs every test:
# the full build, then Lumenkit's tests under AddressSanitizer +
# UndefinedBehaviorSanitizer (an SDK-only build), every program labelled
# "threaded" under ThreadSanitizer (a build of only those programs) and the
# fuzz targets over their seed corpora (a clang build of only those).
#
#   bash scripts/test.sh                 the full command (CI runs this)
#   bash scripts/test.sh --quick [ARGS]  the full build and its ctest only, no
#                                        sanitizer or fuzz trees; ARGS go to
#                                        ctest, e.g. --quick -L layout
#
# Each stage prints its wall and CPU time as it ends, and all of them again
# at the end, so a change that costs time shows where.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
JOBS="$(nproc)"

QUICK=0
CTEST_ARGS=()
if [ "${1:-}" = "--quick" ]; then
  QUICK=1
  shift
  CTEST_ARGS=("$@")
fi

# Line tables only in the trees this command builds: enough for a backtrace
# with file and line, a fraction of the compile and link time of full
# debug information. The sanitizer trees keep assertions (Debug). The
# ThreadSanitizer tree runs at -O1, where its threaded tests run in half the
# time and it compiles faster than at -O0; the AddressSanitizer tree stays at
# -O0, which compiles its large widget tests faster and runs them as quickly.
MAIN_FLAGS=(-DCMAKE_BUILD_TYPE=RelWithDebInfo
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
ASAN_FLAGS=(-DCMAKE_BUILD_TYPE=Debug -DREVUDAZEDE_BUILD_BENCH=OFF
  "-DCMAKE_CXX_FLAGS_DEBUG=-O0 -g1" "-DCMAKE_C_FLAGS_DEBUG=-O0 -g1")
TSAN_FLAGS=(-DCMAKE_BUILD_TYPE=Debug -DREVUDAZEDE_BUILD_BENCH=OFF
  "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1")

SUMMARY=()
TIMES_FILE="$(mktemp)"
trap 'rm -f "$TIMES_FILE"' EXIT
CPU=0
read_cpu() {
  # CPU = user + system seconds of this shell's finished children. The
  # builtin must run in this shell, not in a command substitution's subshell
  # (which has no children), so its output goes through a file.
  times > "$TIMES_FILE"
  CPU="$(tail -n 1 "$TIMES_FILE" | awk '{
    s = 0
    for (i = 1; i <= 2; i++) { split($i, p, "m"); sub("s", "", p[2]); s += p[1] * 60 + p[2] }
    printf "%.0f", s }')"
}
stage() {
  local name="$1"; shift
  local t0=$SECONDS c0 rc=0
  read_cpu; c0=$CPU
  echo "== stage: $name"
  "$@" || rc=$?
  read_cpu
  local line
  line="$(printf '%-28s %5d s wall %6d s cpu' "$name" $((SECONDS - t0)) $((CPU - c0)))"
  SUMMARY+=("$line")
  echo "== stage time: $line"
  if [ "$rc" -ne 0 ]; then
    print_summary
    exit "$rc"
  fi
}
print_summary() {
  echo "== stage times:"
  printf '   %s\n' "${SUMMARY[@]}"
}
in_dir() { (cd "$1" && shift && "$@"); }

stage "packages" bash "$ROOT/scripts/setup.sh"

stage "build" bash "$ROOT/scripts/build.sh" "$ROOT/build" "${MAIN_FLAGS[@]}"
stage "tests" in_dir "$ROOT/build" ctest --output-on-failure -j "$JOBS" "${CTEST_ARGS[@]}"

if [ "$QUICK" -eq 0 ]; then
  stage "build asan (sdk)" bash "$ROOT/scripts/build.sh" "$ROOT/build-asan" \
    -DREVUDAZEDE_SDK_ONLY=ON -DREVUDAZEDE_ASAN=ON "${ASAN_FLAGS[@]}"
  stage "tests asan" in_dir "$ROOT/build-asan" env ASAN_OPTIONS=detect_leaks=0 \
    UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$JOBS"

  stage "build tsan (threaded)" env BUILD_TARGET=threaded_tests bash "$ROOT/scripts/build.sh" \
    "$ROOT/build-tsan" -DREVUDAZEDE_TSAN=ON "${TSAN_FLAGS[@]}"
  # Debian's Qt is not instrumented: accesses made inside it (a queued
  # call's event built on one thread and freed on another, ordered by
  # QtCore's own mutexes, which the sanitizer cannot see) are not tracked;
  # every access of our own code still is.
  stage "tests tsan" in_dir "$ROOT/build-tsan" env \
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1 suppressions=$ROOT/tests/tsan.supp" \
    ctest --output-on-failure -j "$JOBS" -L threaded

  # Fuzz targets (clang + libFuzzer, AddressSanitizer): each runs a bounded
  # number of inputs from its seed corpus, seconds in all. A longer local run:
  #   build-fuzz/fuzz/<target> -max_total_time=600 \
  #     build-fuzz/fuzz/found/<target> tests/fuzz/corpus/<target>
  # -O1, as libFuzzer targets are usually built.
  stage "build fuzz (clang)" env BUILD_TARGET=fuzz_targets bash "$ROOT/scripts/build.sh" \
    "$ROOT/build-fuzz" -DREVUDAZEDE_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
  stage "tests fuzz" in_dir "$ROOT/build-fuzz" ctest --output-on-failure -j "$JOBS" -L fuzz
fi

print_summary
