#!/bin/sh
# Runs a test program in a network namespace of its own (loopback up), so the
# ports it binds are its own; without namespaces it runs as it is.
if unshare -rn true 2>/dev/null; then
  exec unshare -rn sh -c 'ip link set lo up 2>/dev/null || true; exec "$@"' sh "$@"
fi
exec "$@"
