#!/bin/sh
# The relay as a cluster: one Redis and two relay nodes on loopback, each pinned to a CPU of
# its own, and GENERATORS (default 2) load generators of 8 clients each (every packet checked
# byte for byte by its receiver), at bodies of 0 and 256 bytes, runs alternating:
#   same   all clients on node a: packets never leave it (registration still goes through
#          Redis);
#   cross  half the clients on each node, every packet to a client on the other node, so each
#          one goes relay, Redis, relay.
#   bench/relay_cluster_bench.sh [BUILD_DIR]     (default build/shared)
# Prints one row per mode and body size, the run of median rate among REPEAT (default 3):
# packets/s and the median and 99th percentile latency with the clients sending as fast as
# they can (a 16 KiB window each; the larger of the generators'), the same latencies paced at
# 1,000 packets/s per client, and the CPU time over the saturated run: Redis's and both
# relays' (from /proc), as a share of the run, Redis's share of the three, and Redis's CPU
# time per packet delivered (what bounds one Redis: it runs on one core). CPUS="R A B L" sets the CPUs (Redis, node a, node b,
# load generator; default "3 4 5 6,7"). Skipped when redis-server is not installed.
set -eu
build=${1:-build/shared}
relay=$build/examples/mesk_relay load=$build/examples/mesk_relay_load
redis=$(command -v redis-server || ls /usr/bin/redis-server /usr/sbin/redis-server 2>/dev/null | head -n 1 || true)
if [ -z "$redis" ]; then echo "redis-server is not installed: no cluster rows"; exit 0; fi
set -- ${CPUS:-3 4 5 6,7}
cpu_redis=$1 cpu_a=$2 cpu_b=$3 cpu_load=$4
repeat=${REPEAT:-3}
generators=${GENERATORS:-2}
dir=$(mktemp -d)
pids=
trap 'for p in $pids; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$dir"' EXIT
trap 'exit 1' INT TERM HUP PIPE

# A port drawn below the system's range of ephemeral ports (which outgoing connections take
# from, and could take from under Redis between a stop and a restart).
free_port_guess() {
    low=$(cut -f1 /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32768)
    [ "$low" -gt 11000 ] || low=32768
    awk -v s="$$$1" -v low="$low" 'BEGIN { srand(s); print 10000 + int(rand() * (low - 10000)) }'
}

# Redis on a free port: another is tried when the one drawn is taken.
redis_pid=
for attempt in 1 2 3 4 5 6 7 8 9 10; do
    port=$(free_port_guess "$attempt")
    rm -f "$dir/redis.log"
    taskset -c "$cpu_redis" "$redis" --port "$port" --bind 127.0.0.1 --save "" \
        --appendonly no --logfile "$dir/redis.log" &
    redis_pid=$!
    until grep -q "Ready to accept" "$dir/redis.log" 2>/dev/null || ! kill -0 $redis_pid 2>/dev/null; do
        sleep 0.05
    done
    kill -0 $redis_pid 2>/dev/null && break
    redis_pid=
done
[ -n "$redis_pid" ] || { echo "redis-server did not start" >&2; exit 1; }
pids="$redis_pid"
for n in a b; do
    cpu=$cpu_a; [ $n = b ] && cpu=$cpu_b
    taskset -c "$cpu" "$relay" --port 0 --port-file "$dir/port.$n" --redis "127.0.0.1:$port" \
        --node "$n" --max-queued 268435456 >"$dir/node.$n" 2>&1 &
    eval "pid_$n=$!"
    pids="$pids $!"
done
while [ ! -s "$dir/port.a" ] || [ ! -s "$dir/port.b" ]; do
    kill -0 "$pid_a" && kill -0 "$pid_b" || { cat "$dir"/node.* >&2; exit 1; }
    sleep 0.05
done
a=127.0.0.1:$(cat "$dir/port.a") b=127.0.0.1:$(cat "$dir/port.b")

ticks=$(getconf CLK_TCK)
# CPU seconds a process has used so far.
cpu_of() { awk -v t="$ticks" '{ sub(/^.*\) /, ""); printf "%.3f", ($12 + $13) / t }' "/proc/$1/stat"; }

# Runs $GENERATORS load generators at once with the arguments given, their output in
# $dir/$1.N; false if one fails.
generators() {
    out=$1
    shift
    g=0
    while [ $g -lt "$generators" ]; do
        # shellcheck disable=SC2086
        taskset -c "$cpu_load" "$load" "$@" --prefix "$out$g" >"$dir/$out.$g" &
        echo $! >"$dir/pid.$g"
        g=$((g + 1))
    done
    g=0 ok=0
    while [ $g -lt "$generators" ]; do
        wait "$(cat "$dir/pid.$g")" || { cat "$dir/$out.$g" >&2; ok=1; }
        g=$((g + 1))
    done
    return $ok
}

# One run: prints "packets/s p50 p99 paced-p50 paced-p99 redis-% relays-% redis-share
# redis-us-per-packet".
run_once() {
    mode=$1 body=$2
    case $mode in
    same) where="--connect $a" ;;
    cross) where="--connect $a,$b --cross-node" ;;
    esac
    r0=$(cpu_of $redis_pid) a0=$(cpu_of "$pid_a") b0=$(cpu_of "$pid_b") t0=$(date +%s.%N)
    # shellcheck disable=SC2086
    generators full $where --clients 8 --packets 50000 --body "$body" --seed 7 || exit 1
    t1=$(date +%s.%N) r1=$(cpu_of $redis_pid) a1=$(cpu_of "$pid_a") b1=$(cpu_of "$pid_b")
    # shellcheck disable=SC2086
    generators paced $where --clients 8 --packets 2000 --rate 1000 --body "$body" --seed 8 ||
        exit 1
    cat "$dir"/full.* | sed 's/^/full /' >"$dir/all"
    cat "$dir"/paced.* | sed 's/^/paced /' >>"$dir/all"
    awk -v r0="$r0" -v r1="$r1" -v a0="$a0" -v a1="$a1" -v b0="$b0" -v b1="$b1" \
        -v t0="$t0" -v t1="$t1" '
        $1 == "full" && / delivered,/ { packets += $7 }
        $1 == "full" && / packets\/s,/ { if ($2 > seconds) seconds = $2 }
        $2 == "latency" { if ($1 == "full") { if ($5 > p50) p50 = $5; if ($9 > p99) p99 = $9 }
            else { if ($5 > q50) q50 = $5; if ($9 > q99) q99 = $9 } }
        END { redis = r1 - r0; relays = (a1 - a0) + (b1 - b0); t = t1 - t0
            printf "%.0f %s %s %s %s %.0f %.0f %.0f %.2f\n", packets / seconds, p50, p99, q50,
                q99, 100 * redis / t, 100 * relays / t, 100 * redis / (redis + relays),
                1e6 * redis / packets }' "$dir/all"
}

echo "| cluster | body bytes | packets/s | p50 us | p99 us | paced p50 us | paced p99 us | Redis CPU % of run | relays CPU % of run | Redis share of CPU | Redis CPU us per packet |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for body in 0 256; do
    : >"$dir/same"
    : >"$dir/cross"
    i=0
    while [ $i -lt "$repeat" ]; do
        run_once same $body >>"$dir/same"
        run_once cross $body >>"$dir/cross"
        i=$((i + 1))
    done
    for mode in same cross; do
        sort -n "$dir/$mode" | sed -n "$(( (repeat + 1) / 2 ))p" | awk -v m=$mode -v b=$body \
            '{ printf "| %s | %s | %s | %s | %s | %s | %s | %s %% | %s %% | %s %% | %s |\n", m, b, $1, $2, $3, $4, $5, $6, $7, $8, $9 }'
    done
done
