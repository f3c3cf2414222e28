#!/bin/sh
# Three relay nodes sharing one Redis on loopback, each started here on a free port (Redis
# without persistence), and one scenario run against them:
#   relay_cluster.sh SCENARIO RELAY LOAD PROBE
#   load    12 clients, 4 on each node, each sending 10,000 packets to clients on every node:
#           all arrive intact and in order per sender, no failure comes back.
#   plain   the same on a Redis without SPUBLISH (as before Redis 7): the nodes fall back to
#           plain pub/sub.
#   auth    the same on a Redis asking for a password, which the nodes read from a file.
#   kill    the same paced over about 10 s; the third node is killed with SIGKILL after 3 s:
#           its 4 clients move to the other nodes and register again once their names
#           expire there; between the clients that did not move nothing is lost or fails,
#           and what did not arrive to or from a moved client is either answered with a
#           failure or was in flight in the killed node (see mesk_relay_load).
#   outage  the same paced; Redis is stopped after 2 s and started again on its port 5 s
#           later: packets between clients of one node never stop for a second, those
#           between nodes that do not arrive are answered with failures, every node claims
#           its names again (all 12 in the new Redis) and traffic between nodes resumes.
#   race    100 names each registered at once on all three nodes: exactly one winner each,
#           the other two told the name is taken.
# Exits 77 (skipped) when redis-server is not installed; everything started is stopped on
# exit.
set -u
scenario=$1 relay=$2 load=$3 probe=$4
redis=$(command -v redis-server || ls /usr/bin/redis-server /usr/sbin/redis-server 2>/dev/null | head -n 1)
if [ -z "$redis" ]; then
    echo "SKIP: redis-server is not installed (scripts/install-deps.sh tests installs it)"
    exit 77
fi
cli=$(command -v redis-cli || true)

dir=$(mktemp -d)
pids=
redis_pid=
cleanup() {
    for p in $pids $redis_pid; do kill -9 "$p" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP PIPE

# A port drawn below the system's range of ephemeral ports (which outgoing connections take
# from, and could take from under Redis between a stop and a restart).
free_port_guess() {
    low=$(cut -f1 /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32768)
    [ "$low" -gt 11000 ] || low=32768
    awk -v s="$$$1" -v low="$low" 'BEGIN { srand(s); print 10000 + int(rand() * (low - 10000)) }'
}

# Starts redis-server on $redis_port, or on a free port when empty; false if it does not come
# up.
start_redis() {
    fixed=${redis_port:-}
    for attempt in 1 2 3 4 5 6 7 8 9 10; do
        port=${fixed:-$(free_port_guess "$attempt")}
        case $scenario in
        plain) set -- --rename-command SPUBLISH "" ;;
        auth) set -- --requirepass "$(cat "$dir/password")" ;;
        *) set -- ;;
        esac
        "$redis" --port "$port" --bind 127.0.0.1 --save "" --appendonly no \
            --logfile "$dir/redis.log" "$@" >/dev/null 2>&1 &
        redis_pid=$!
        tries=0
        while [ $tries -lt 50 ] && kill -0 "$redis_pid" 2>/dev/null; do
            if grep -q "Ready to accept connections" "$dir/redis.log" 2>/dev/null; then
                redis_port=$port
                return 0
            fi
            tries=$((tries + 1))
            sleep 0.1
        done
        kill -9 "$redis_pid" 2>/dev/null
        wait "$redis_pid" 2>/dev/null
        redis_pid=
        rm -f "$dir/redis.log"
        [ -n "$fixed" ] && sleep 0.5
    done
    return 1
}

stop_redis() {
    kill -TERM "$redis_pid"
    wait "$redis_pid" 2>/dev/null
    redis_pid=
    rm -f "$dir/redis.log"
}

redis_port=
auth=
if [ "$scenario" = auth ]; then
    od -An -N16 -tx1 /dev/urandom | tr -d ' \n' >"$dir/password"
    auth="--redis-password-file $dir/password"
fi
start_redis || { echo "redis-server did not start"; exit 1; }

ttl=1500
ports=
for n in 1 2 3; do
    "$relay" --port 0 --port-file "$dir/port$n" --stats --redis "127.0.0.1:$redis_port" \
        --node "node$n" --name-ttl $ttl $auth >"$dir/node$n.out" 2>&1 &
    eval "node${n}_pid=$!"
    pids="$pids $!"
done
for n in 1 2 3; do
    tries=0
    while [ ! -s "$dir/port$n" ]; do
        tries=$((tries + 1))
        if [ $tries -gt 100 ]; then echo "node $n did not start"; cat "$dir/node$n.out"; exit 1; fi
        sleep 0.05
    done
    ports="$ports${ports:+,}$(cat "$dir/port$n")"
done
connect=$(echo "$ports" | sed 's/\([0-9]*\)/127.0.0.1:\1/g')

failed=0
load_args="--connect $connect --clients 12 --packets 10000 --max-body 512 --timeout 120"
case $scenario in
load|plain|auth)
    # shellcheck disable=SC2086
    "$load" $load_args --seed 31 || failed=1 ;;
kill)
    # shellcheck disable=SC2086
    "$load" $load_args --seed 32 --rate 1000 --expect-moved 4 &
    load_pid=$!
    sleep 3
    kill -9 "$node3_pid"
    echo "node3 killed"
    wait "$load_pid" || failed=1 ;;
outage)
    # shellcheck disable=SC2086
    "$load" $load_args --seed 33 --rate 800 --allow-remote-failures --max-local-gap 1 &
    load_pid=$!
    sleep 2
    stop_redis
    echo "redis stopped"
    sleep 5
    start_redis || { echo "redis-server did not start again on port $redis_port"; exit 1; }
    echo "redis started again"
    if [ -n "$cli" ]; then
        # Every node claims its names again in the new Redis, each under its own node.
        tries=0
        while [ "$("$cli" -p "$redis_port" --scan --pattern 'mesk:name:*' | wc -l)" -lt 12 ]; do
            tries=$((tries + 1))
            if [ $tries -gt 50 ]; then echo "the names were not claimed again"; failed=1; break; fi
            sleep 0.1
        done
        for i in 0 1 2 3 4 5 6 7 8 9 10 11; do
            holder=$("$cli" -p "$redis_port" get "mesk:name:c$i")
            [ "$holder" = "node$((i % 3 + 1))" ] || { echo "c$i held by '$holder'"; failed=1; }
        done
        [ $failed -eq 0 ] && echo "all 12 names claimed again by their nodes"
    fi
    wait "$load_pid" || failed=1 ;;
race)
    "$probe" --ports "$ports" race --names 100 || failed=1 ;;
*)
    echo "no scenario $scenario"; exit 2 ;;
esac

# The nodes still running stop cleanly, and say what they did.
for n in 1 2 3; do
    eval "pid=\$node${n}_pid"
    if [ "$scenario" = kill ] && [ $n = 3 ]; then continue; fi
    kill -TERM "$pid"
    wait "$pid" || { echo "node $n exited with $?"; failed=1; }
    echo "node$n: $(tail -n 1 "$dir/node$n.out")"
    grep "mesk_relay: redis" "$dir/node$n.out"
    sharded=$(tail -n 1 "$dir/node$n.out" | sed -n 's/.* sharded \([01]\)$/\1/p')
    expected=1
    [ "$scenario" = plain ] && expected=0
    [ "$sharded" = $expected ] || { echo "node $n: sharded '$sharded', expected $expected"; failed=1; }
done
exit $failed
