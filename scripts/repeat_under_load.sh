#!/usr/bin/env bash
# Runs chosen ctest tests N times, alone or beside a CPU and disk load, and
# prints each test's pass count: a test whose verdict follows the machine's
# speed shows here, not in CI. Not part of the test command.
#
#   bash scripts/repeat_under_load.sh [options] BUILD_DIR TEST_REGEX [-- CTEST_ARGS...]
#
#   -n N          runs per test (default 20)
#   -c CPUS       cores the tests and the load share (taskset list, default 0,1)
#   -b BUSY       busy loops per core of CPUS (default 1; 0: none)
#   -w MB         a writer that writes MB megabytes and syncs, in a loop
#                 (default 300; 0: none), in a temporary folder beside the
#                 build
#   -q            quiet machine: no load at all (the same as -b 0 -w 0)
#   -f FILTER     a gtest filter for every run (passed to the test program as
#                 GTEST_FILTER), to repeat one case of a test program
#
# Example: both tests that once followed the load, 20 times on two cores:
#   bash scripts/repeat_under_load.sh -n 20 build \
#     '^(test_main_window_screens_small|test_rdm_window)$'
set -euo pipefail

RUNS=20
CPUS=0,1
BUSY=1
WRITE_MB=300
FILTER=""
while getopts "n:c:b:w:qf:" opt; do
  case "$opt" in
    n) RUNS="$OPTARG" ;;
    c) CPUS="$OPTARG" ;;
    b) BUSY="$OPTARG" ;;
    w) WRITE_MB="$OPTARG" ;;
    q) BUSY=0; WRITE_MB=0 ;;
    f) FILTER="$OPTARG" ;;
    *) sed -n '2,22p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [ $# -lt 2 ]; then
  sed -n '2,22p' "$0"
  exit 2
fi
BUILD="$(realpath "$1")"
REGEX="$2"
shift 2
[ "${1:-}" = "--" ] && shift
EXTRA=("$@")

mapfile -t TESTS < <(cd "$BUILD" && ctest -N -R "$REGEX" | sed -n 's/^ *Test *#[0-9]*: *//p')
if [ "${#TESTS[@]}" -eq 0 ]; then
  echo "no test matches $REGEX in $BUILD" >&2
  exit 2
fi

LOAD_PIDS=()
SCRATCH="$(mktemp -d "$BUILD/load.XXXXXX")"
stop_load() {
  local pid
  for pid in "${LOAD_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${LOAD_PIDS[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$SCRATCH"
}
trap stop_load EXIT

IFS=',' read -r -a CPU_LIST <<< "$CPUS"
NCPU=0
for c in "${CPU_LIST[@]}"; do
  if [[ "$c" == *-* ]]; then
    NCPU=$((NCPU + ${c#*-} - ${c%-*} + 1))
  else
    NCPU=$((NCPU + 1))
  fi
done
for ((i = 0; i < BUSY * NCPU; i++)); do
  taskset -c "$CPUS" bash -c 'while :; do :; done' &
  LOAD_PIDS+=($!)
done
if [ "$WRITE_MB" -gt 0 ]; then
  taskset -c "$CPUS" bash -c '
    while :; do
      dd if=/dev/zero of="$1/load.bin" bs=1M count="$2" conv=fsync status=none
      rm -f "$1/load.bin"
    done' writer "$SCRATCH" "$WRITE_MB" &
  LOAD_PIDS+=($!)
fi
echo "load: $((BUSY * NCPU)) busy loop(s) and $([ "$WRITE_MB" -gt 0 ] && echo "a ${WRITE_MB} MB syncing writer" || echo "no writer") on cpus $CPUS; $RUNS runs"

declare -A PASSED
for t in "${TESTS[@]}"; do PASSED["$t"]=0; done
LOGS="$BUILD/load-logs"
mkdir -p "$LOGS"
for ((run = 1; run <= RUNS; run++)); do
  for t in "${TESTS[@]}"; do
    log="$LOGS/${t}.${run}.log"
    if (cd "$BUILD" && env ${FILTER:+GTEST_FILTER="$FILTER"} taskset -c "$CPUS" \
          ctest -R "^${t}\$" --output-on-failure "${EXTRA[@]}" > "$log" 2>&1); then
      PASSED["$t"]=$((PASSED["$t"] + 1))
      rm -f "$log"
    else
      echo "run $run: $t failed (log: $log)"
    fi
  done
done
echo "passes of $RUNS:"
for t in "${TESTS[@]}"; do
  printf '  %-50s %d/%d\n' "$t" "${PASSED[$t]}" "$RUNS"
done
