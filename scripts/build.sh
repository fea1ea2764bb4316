#!/usr/bin/env bash
# Configures and builds one tree. Usage: build.sh BUILD_DIR [cmake options...]
# BUILD_TARGET, when set, builds only those targets (space-separated);
# BUILD_JOBS, when set, caps the parallel jobs.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd -P)"
BUILD="$(realpath -m "$1")"; shift
# ccache lives outside the clone so fresh clones reuse it.
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/revudazede-ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# Paths relative to the clone, so a fresh clone in another folder hits the cache.
export CCACHE_BASEDIR="$ROOT"
export CCACHE_NOHASHDIR=1
# Precompiled headers: ccache caches their users only with these.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -Wno-dev "$@" >/dev/null
# shellcheck disable=SC2086 # BUILD_TARGET is a list of target names
cmake --build "$BUILD" -j "${BUILD_JOBS:-$(nproc)}" ${BUILD_TARGET:+--target $BUILD_TARGET}
