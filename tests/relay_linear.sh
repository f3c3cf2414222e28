#!/bin/sh
# The relay's CPU time against the bytes it receives: a body dripped one byte per write,
# without a content length, of SMALL and then of 8 x SMALL bytes, each run on a relay of its
# own whose limits take the body whole. How many bytes each read brings varies with the load
# on the machine, so the check compares the CPU time per read: a reader whose work per read
# does not grow with the pending body keeps it about the same, while one that reads the
# pending body again on every call makes it grow with the body. The check allows 2 times (such
# a reader gives 3 times for a drip of 512 KiB, then 4 MiB). The drip may take longer than the
# relay's default head timeout, which is off here.
#   relay_linear.sh RELAY LOAD SMALL
set -u
relay=$1 load=$2 small=$3
here=$(dirname "$0")
limits="--max-buffered 67108864 --max-value 33554432"
# Prints "CPU-seconds reads" of a relay that took a drip of $1 bytes.
measure() {
    # shellcheck disable=SC2086
    out=$("$here/relay_run.sh" "$relay" "$load" -- $limits --head-timeout 0 \
        -- --clients 1 --packets 1 \
        --hostile drip --drip-bytes "$1" $limits) || { echo "$out" >&2; exit 1; }
    echo "$(echo "$out" | sed -n 's/^cpu_seconds //p') $(echo "$out" | sed -n 's/.* reads \([0-9]*\) .*/\1/p')"
}
a=$(measure "$small") || exit 1
b=$(measure $((small * 8))) || exit 1
awk -v a="$a" -v b="$b" -v n="$small" 'BEGIN {
    split(a, x, " "); split(b, y, " ")
    per_a = x[1] / x[2]; per_b = y[1] / y[2]
    printf "relay: %.3f s CPU in %d reads for %d bytes dripped, %.3f s in %d reads for %d\n",
        x[1], x[2], n, y[1], y[2], 8 * n
    printf "CPU time: %.2f times for 8 times the bytes; per read: %.2f us, then %.2f us (%.2f times)\n",
        y[1] / x[1], per_a * 1e6, per_b * 1e6, per_b / per_a
    exit !(per_b / per_a < 2)
}'
