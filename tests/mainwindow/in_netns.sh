#!/bin/sh
# Runs a test program in a network namespace of its own (loopback up), so the
# ports it binds are its own; without namespaces it runs as it is. Inside the
# namespace REVUDAZEDE_TEST_NETNS=1 tells the test that interfaces it makes
# (veth pairs) and broadcasts it sends stay in that namespace.
if unshare -rn true 2>/dev/null; then
  exec unshare -rn sh -c 'ip link set lo up 2>/dev/null || true; REVUDAZEDE_TEST_NETNS=1 exec "$@"' sh "$@"
fi
exec "$@"
