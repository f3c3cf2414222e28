#!/bin/sh
# Runs the relay on a free loopback port, the load generator against it, then stops the relay
# with SIGTERM and checks what it reports:
#   relay_run.sh RELAY LOAD [CHECK...] -- [RELAY OPTION...] -- [LOAD OPTION...]
# Checks: NAME=N or NAME>=N on a counter the relay prints (malformed and overfull: connections
# closed for each cause; refused, idle_timeouts, head_timeouts, peak_connections), extra_kib=N
# (peak resident memory at most N KiB above the relay's own at start), cpu_percent=N (the
# relay's CPU time at most N % of its run), nofile=N (the relay runs with `ulimit -n N`).
# Prints both programs' output; the last line is the relay's "cpu_seconds S".
set -u
relay=$1 load=$2
shift 2
checks=
while [ $# -gt 0 ] && [ "$1" != -- ]; do checks="$checks $1"; shift; done
[ $# -gt 0 ] && shift
relay_args=
while [ $# -gt 0 ] && [ "$1" != -- ]; do relay_args="$relay_args $1"; shift; done
[ $# -gt 0 ] && shift

nofile=
for check in $checks; do
    case $check in nofile=*) nofile=${check#nofile=} ;; esac
done

dir=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
started=$(date +%s.%N)
# shellcheck disable=SC2086
(
    if [ -n "$nofile" ]; then ulimit -n "$nofile" || exit 77; fi
    exec "$relay" --port 0 --port-file "$dir/port" --stats $relay_args >"$dir/relay.out" 2>&1
) &
pid=$!
tries=0
while [ ! -s "$dir/port" ]; do
    tries=$((tries + 1))
    if [ $tries -gt 100 ] || ! kill -0 "$pid" 2>/dev/null; then
        echo "the relay did not start"; cat "$dir/relay.out"; exit 1
    fi
    sleep 0.05
done

"$load" --port "$(cat "$dir/port")" "$@"
load_rc=$?
kill -TERM "$pid"
wait "$pid"
relay_rc=$?
ended=$(date +%s.%N)
pid=
cat "$dir/relay.out"
[ $load_rc -eq 0 ] || { echo "the load generator failed"; exit 1; }
[ $relay_rc -eq 0 ] || { echo "the relay exited with $relay_rc"; exit 1; }

failed=0
value() { tr ' ' '\n' <"$dir/relay.out" | sed -n "/^$1\$/{n;p;}"; }
for check in $checks; do
    name=${check%%=*} limit=${check#*=}
    case $name in
    extra_kib) got=$(( $(value peak_kib) - $(value start_kib) ))
        [ "$got" -le "$limit" ] || { echo "resident memory grew by $got KiB, more than $limit"; failed=1; } ;;
    nofile) ;;
    cpu_percent) share=$(awk -v c="$(value cpu_seconds)" -v a="$started" -v b="$ended" \
            'BEGIN { printf "%.1f", 100 * c / (b - a) }')
        echo "relay CPU: $share % of its run"
        awk -v s="$share" -v l="$limit" 'BEGIN { exit !(s <= l) }' ||
            { echo "relay CPU $share %, more than $limit %"; failed=1; } ;;
    *'>'*) name=${check%%>=*} limit=${check#*>=} got=$(value "$name")
        [ "$got" -ge "$limit" ] || { echo "$name: $got, expected at least $limit"; failed=1; } ;;
    *) got=$(value "$name")
        [ "$got" = "$limit" ] || { echo "$name: $got, expected $limit"; failed=1; } ;;
    esac
done
echo "cpu_seconds $(value cpu_seconds)"
exit $failed
