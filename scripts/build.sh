#!/usr/bin/env bash
# Configures and builds one tree. Usage: build.sh BUILD_DIR [cmake options...]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$1"; shift
# ccache lives outside the clone so fresh clones reuse it.
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/revudazede-ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -Wno-dev "$@" >/dev/null
cmake --build "$BUILD" -j "$(nproc)"
