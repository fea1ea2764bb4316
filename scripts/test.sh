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
# at the end, so a change that costs time shows where. The sanitizer and fuzz
# trees build beside the main tree's tests (see below): their lines count
# the time they took there, and "waited for it" what was left after.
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

# The sanitizer and fuzz trees build beside the main tree's tests, one after
# the other, at the lowest CPU priority: they take only the time the tests
# leave idle while they wait (programs starting, X servers, timers, network
# round trips), so the tests run as fast as alone, and each build goes on at
# full speed once nothing else runs. Each tree's tests start when its build
# is done. A side build's output is shown when its tests are due.
SIDE_DIR=""
SIDE_PID=""
stop_side() {
  if [ -n "$SIDE_PID" ]; then
    kill -- "-$SIDE_PID" 2>/dev/null || true
    wait "$SIDE_PID" 2>/dev/null || true
    SIDE_PID=""
  fi
  [ -z "$SIDE_DIR" ] || rm -rf "$SIDE_DIR"
}
trap 'stop_side; rm -f "$TIMES_FILE"' EXIT
side_build() {
  # In the side job: NAME, then the command. Leaves NAME.log, NAME.time
  # (its stage line) and NAME.rc, the last when it is done.
  local name="$1"; shift
  local t0=$SECONDS c0 rc=0
  read_cpu; c0=$CPU
  "$@" > "$SIDE_DIR/$name.log" 2>&1 || rc=$?
  read_cpu
  printf '%-28s %5d s wall %6d s cpu (beside other stages)' "$name" $((SECONDS - t0)) $((CPU - c0)) \
    > "$SIDE_DIR/$name.time"
  echo "$rc" > "$SIDE_DIR/$name.rc"
}
side_result() {
  # Waits for the side build NAME, shows its output and time, fails as it did.
  local name="$1" t0=$SECONDS
  echo "== stage: $name (built beside the tests)"
  while [ ! -e "$SIDE_DIR/$name.rc" ]; do
    sleep 1
  done
  cat "$SIDE_DIR/$name.log"
  local line rc
  line="$(cat "$SIDE_DIR/$name.time")"
  rc="$(cat "$SIDE_DIR/$name.rc")"
  SUMMARY+=("$line")
  SUMMARY+=("$(printf '%-28s %5d s wall' "  waited for it" $((SECONDS - t0)))")
  echo "== stage time: $line"
  if [ "$rc" -ne 0 ]; then
    print_summary
    exit "$rc"
  fi
}

if [ "$QUICK" -eq 0 ]; then
  SIDE_DIR="$(mktemp -d)"
  # A process group of its own (job control on for this one job), so that an
  # early end of this command stops every compiler it started.
  set -m
  (
    trap - EXIT
    TIMES_FILE="$SIDE_DIR/times"
    renice -n 19 -p "$BASHPID" > /dev/null
    side_build "build asan (sdk)" bash "$ROOT/scripts/build.sh" "$ROOT/build-asan" \
      -DREVUDAZEDE_SDK_ONLY=ON -DREVUDAZEDE_ASAN=ON "${ASAN_FLAGS[@]}"
    side_build "build tsan (threaded)" env BUILD_TARGET=threaded_tests bash "$ROOT/scripts/build.sh" \
      "$ROOT/build-tsan" -DREVUDAZEDE_TSAN=ON "${TSAN_FLAGS[@]}"
    # -O1, as libFuzzer targets are usually built.
    side_build "build fuzz (clang)" env BUILD_TARGET=fuzz_targets bash "$ROOT/scripts/build.sh" \
      "$ROOT/build-fuzz" -DREVUDAZEDE_FUZZ=ON \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
  ) &
  SIDE_PID=$!
  set +m
fi

stage "tests" in_dir "$ROOT/build" ctest --output-on-failure -j "$JOBS" "${CTEST_ARGS[@]}"

if [ "$QUICK" -eq 0 ]; then
  side_result "build asan (sdk)"
  stage "tests asan" in_dir "$ROOT/build-asan" env ASAN_OPTIONS=detect_leaks=0 \
    UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$JOBS"

  side_result "build tsan (threaded)"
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
  side_result "build fuzz (clang)"
  stage "tests fuzz" in_dir "$ROOT/build-fuzz" ctest --output-on-failure -j "$JOBS" -L fuzz
  wait "$SIDE_PID" 2>/dev/null || true
  SIDE_PID=""
fi

print_summary
