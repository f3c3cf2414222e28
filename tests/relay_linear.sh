#!/bin/sh
# The relay's CPU time against the bytes it receives: a body dripped one byte per write,
# without a content length, of SMALL and then of 8 x SMALL bytes, each run on a relay of its
# own whose limits take the body whole. Linear cost makes the second run about 8 times the
# first; the check allows up to 24, since how many bytes each read brings varies with the
# load on the machine (a cost that grows with the square would give 64).
#   relay_linear.sh RELAY LOAD SMALL
set -u
relay=$1 load=$2 small=$3
here=$(dirname "$0")
limits="--max-buffered 67108864 --max-value 33554432"
cpu() {
    # shellcheck disable=SC2086
    out=$("$here/relay_run.sh" "$relay" "$load" -- $limits -- --clients 1 --packets 1 \
        --hostile drip --drip-bytes "$1" $limits) || { echo "$out"; exit 1; }
    echo "$out" | sed -n 's/^cpu_seconds //p'
}
a=$(cpu "$small")
b=$(cpu $((small * 8)))
echo "relay cpu: $a s for $small bytes dripped, $b s for $((small * 8))"
awk -v a="$a" -v b="$b" 'BEGIN {
    r = b / (a > 0.001 ? a : 0.001)
    printf "ratio %.2f for 8 times the bytes\n", r
    exit !(r < 24)
}'
