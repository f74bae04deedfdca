#!/bin/sh
# Runs a test program in a network namespace of its own with the loopback
# interface up, telling it so through KVD_PRIVATE_NET=1; where no namespace
# can be made, runs it as it is (the program then skips what needs one).
if unshare -rn true 2>/dev/null; then
  exec unshare -rn sh -c 'ip link set lo up && KVD_PRIVATE_NET=1 exec "$@"' sh "$@"
fi
exec "$@"
