#!/bin/sh
# Idle connections held while clients are served: as many as the descriptor limit allows, up
# to 10,000 (the limit is raised to the hard limit where it is lower), while 8 clients send
# 20,000 packets each, all of which must arrive intact and in order; skipped (77) where fewer
# than 1,000 fit.
#   relay_idle.sh RELAY PROBE LOAD
set -u
relay=$1 probe=$2 load=$3
want=10000
hard=$(ulimit -Hn)
[ "$hard" = unlimited ] && hard=$((want + 200))
[ "$hard" -gt $((want + 200)) ] && hard=$((want + 200))
ulimit -n "$hard" 2>/dev/null
limit=$(ulimit -n)
idle=$((limit - 200))
[ $idle -gt $want ] && idle=$want
if [ $idle -lt 1000 ]; then
    echo "a descriptor limit of $limit leaves room for only $idle idle connections; skipped"
    exit 77
fi
echo "holding $idle idle connections under a descriptor limit of $limit"
exec "$(dirname "$0")/relay_run.sh" "$relay" "$probe" "peak_connections>=$((idle + 8))" \
    idle_timeouts=0 -- --max-connections 20000 -- \
    idle --connections "$idle" -- "$load" --clients 8 --packets 20000 --seed 20
