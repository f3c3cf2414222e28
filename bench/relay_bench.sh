#!/bin/sh
# Relay throughput over loopback at a few body sizes: a relay and two load generators of four
# clients each (every packet checked byte for byte by its receiver), on a Release build with
# the shared library, so that perf can tell the library's share of the relay's time.
#   bench/relay_bench.sh [BUILD_DIR]     (default build/shared: `make bench-relay` builds it)
# Prints one table row per body size, the run of median rate among REPEAT (default 3):
# packets/s and MB/s through the relay, the median and 99th percentile latency from a packet's
# send to its arrival (the larger of the two generators'), the relay's CPU time per GB
# delivered and the packets it forwards per second of its CPU time (what it could do were the
# generators faster), and, when perf can record, the shares of the relay's samples in libmesk
# (the C library), in the C++ layer (mesk:: code inlined into the relay) and in the kernel.
set -eu
build=${1:-build/shared}
# RELAY=path measures another relay binary with the same load generators. BEFORE=commit also
# builds the relay and library of that commit (from the repository's history, into
# build/relay-before/) and measures both in the same run, their runs alternating, with a row
# "before" under each body size and the ratio of packets/s.
relay=${RELAY:-$build/examples/mesk_relay} load=$build/examples/mesk_relay_load
before_relay=
if [ -n "${BEFORE:-}" ]; then
    commit=$(git rev-parse --verify --quiet "$BEFORE^{commit}") || { echo "no commit $BEFORE" >&2; exit 2; }
    tree=build/relay-before/$commit
    if [ ! -x "$tree/build/examples/mesk_relay" ]; then
        rm -rf "$tree" && mkdir -p "$tree/source"
        git archive "$commit" | tar -x -C "$tree/source"
        cmake -S "$tree/source" -B "$tree/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DBUILD_SHARED_LIBS=ON -DMESK_BUILD_TESTS=OFF -DMESK_BUILD_TOOLS=OFF \
            -DMESK_BUILD_PYTHON=OFF >"$tree/configure.log" 2>&1 &&
            cmake --build "$tree/build" --target mesk_relay >"$tree/build.log" 2>&1 ||
            { cat "$tree/configure.log" "$tree/build.log" >&2; exit 1; }
    fi
    before_relay=$tree/build/examples/mesk_relay
fi
dir=$(mktemp -d)
pid= perf_pid=
trap '[ -n "$perf_pid" ] && kill -INT "$perf_pid"; [ -n "$pid" ] && kill "$pid"; rm -rf "$dir"' EXIT
have_perf=no
perf record -q -o "$dir/probe" true >/dev/null 2>&1 && have_perf=yes

# One run at body size $1: prints "packets/s MB/s p50-us p99-us cpu-per-GB packets-per-cpu |
# libmesk | layer | kernel".
run_once() {
    body=$1 relay=${2:-$relay}
    case $body in 0|256) packets=100000 ;; 4096) packets=25000 ;; *) packets=2500 ;; esac
    rm -f "$dir/port"
    # Queues may grow past the default limit while four senders outpace one receiver at large
    # bodies; the benchmark measures forwarding, not that limit.
    "$relay" --port 0 --port-file "$dir/port" --stats --max-queued 268435456 >"$dir/relay.out" &
    pid=$!
    while [ ! -s "$dir/port" ]; do sleep 0.05; done
    port=$(cat "$dir/port")
    perf_pid=
    if [ $have_perf = yes ]; then
        perf record -q -o "$dir/perf.data" -p "$pid" >/dev/null 2>&1 &
        perf_pid=$!
        sleep 0.3
    fi
    for prefix in a b; do
        "$load" --port "$port" --prefix "$prefix" --clients 4 --packets $packets --body "$body" \
            --seed 5 >"$dir/load.$prefix" &
        echo $! >"$dir/pid.$prefix"
    done
    if ! wait "$(cat "$dir/pid.a")" || ! wait "$(cat "$dir/pid.b")"; then
        cat "$dir/load.a" "$dir/load.b" >&2
        exit 1
    fi
    if [ -n "$perf_pid" ]; then kill -INT "$perf_pid"; wait "$perf_pid" || true; fi
    perf_pid=
    kill -TERM "$pid"
    wait "$pid"
    pid=
    # Packets and bytes delivered by both generators over the longer of their two runs.
    set -- $(cat "$dir/load.a" "$dir/load.b" | awk '
        / delivered,/ { packets += $6 }
        / packets\/s,/ { if ($1 > seconds) seconds = $1; bytes += $5 * $1 * 1e6 }
        /^latency us:/ { if ($4 > p50) p50 = $4; if ($8 > p99) p99 = $8 }
        END { printf "%.0f %.1f %.0f %.0f %.0f %.0f", packets / seconds, bytes / seconds / 1e6,
            bytes, packets, p50, p99 }')
    cpu=$(tr ' ' '\n' <"$dir/relay.out" | sed -n '/^cpu_seconds$/{n;p;}')
    per_gb=$(awk -v c="$cpu" -v b="$3" 'BEGIN { printf "%.2f", c / (b / 1e9) }')
    per_cpu=$(awk -v c="$cpu" -v p="$4" 'BEGIN { printf "%.0f", p / c }')
    shares="n/a | n/a | n/a"
    if [ $have_perf = yes ]; then
        shares=$(perf report -i "$dir/perf.data" --no-children --sort dso,sym 2>/dev/null | awk '
            /^ *[0-9.]+%/ {
                share = $1; sub("%", "", share)
                if ($2 ~ /^libmesk/) c += share
                else if ($0 ~ /mesk::/) layer += share
                else if ($2 ~ /kernel/) kernel += share
            }
            END { printf "%.0f %% | %.0f %% | %.0f %%", c, layer, kernel }')
    fi
    echo "$1 $2 $5 $6 $per_gb $per_cpu | $shares"
}

repeat=${REPEAT:-3}
echo "| body bytes | packets/s | MB/s | p50 us | p99 us | relay CPU s per GB | packets per relay CPU s | libmesk | C++ layer | kernel |"
echo "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
# The run with the median rate among those in $1, as a table row labelled $2.
median_row() {
    sort -n "$1" | sed -n "$(( (repeat + 1) / 2 ))p" | awk -v b="$2" '{
        printf "| %s | %s | %s | %s | %s | %s | %s", b, $1, $2, $3, $4, $5, $6; for (i = 7; i <= NF; ++i) printf " %s", $i
        print " |" }'
}
own_relay=$relay
for body in 0 256 4096 65536; do
    i=0
    : >"$dir/runs"
    : >"$dir/before"
    while [ $i -lt "$repeat" ]; do
        run_once $body "$own_relay" >>"$dir/runs"
        [ -n "$before_relay" ] && run_once $body "$before_relay" >>"$dir/before"
        i=$((i + 1))
    done
    median_row "$dir/runs" $body
    if [ -n "$before_relay" ]; then
        median_row "$dir/before" "$body before"
        now=$(sort -n "$dir/runs" | sed -n "$(( (repeat + 1) / 2 ))p" | cut -d' ' -f1)
        then_=$(sort -n "$dir/before" | sed -n "$(( (repeat + 1) / 2 ))p" | cut -d' ' -f1)
        awk -v n="$now" -v t="$then_" -v b=$body 'BEGIN { printf "| %s now / before | %.2f | | | | | | | | |\n", b, n / t }'
    fi
done
