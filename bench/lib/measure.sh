# shellcheck shell=bash
# Shared by the benchmark scripts (sourced): bounded commands in network namespaces, servers
# started in the background, wall-clock times and the arithmetic on them. The caller sets its
# own shell options, sources scripts/lib/common.sh first, and holds the background servers'
# pids in the array `pids` (its EXIT trap ends them with stop_background).

# in_ns NAMESPACE COMMAND...: runs the command in the namespace, for 300 s at most.
in_ns() {
    local ns=$1
    shift
    timeout 300 ip netns exec "$ns" "$@"
}

now_ns() { date +%s%N; }
seconds_between() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.4f\n", (b - a) / 1e9}'; }
# calc EXPRESSION: evaluates with awk, printed with two decimals; seconds: with four.
calc() { awk "BEGIN {printf \"%.2f\", $1}"; }
seconds() { awk "BEGIN {printf \"%.4f\", $1}"; }
# at_most A B / at_least A B: exit status of the comparison.
at_most() { awk -v a="$1" -v b="$2" 'BEGIN {exit !(a <= b)}'; }
at_least() { awk -v a="$1" -v b="$2" 'BEGIN {exit !(a >= b)}'; }
# verdict COMMAND...: "met" when the command succeeds, "missed" otherwise.
verdict() { if "$@"; then echo met; else echo missed; fi; }
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# start_server NAMESPACE LOG COMMAND...: starts a server in the namespace in the background,
# its stderr into LOG, and waits (20 s at most) for its "ready" line; exits the script if it
# does not come.
start_server() {
    local ns=$1 log=$2
    shift 2
    ip netns exec "$ns" "$@" 2>"$log" &
    pids+=($!)
    for _ in $(seq 400); do
        grep -q '^ready' "$log" 2>/dev/null && return 0
        sleep 0.05
    done
    echo "server did not get ready: $*" >&2
    tail -5 "$log" >&2
    exit 1
}

# plain_push NAMESPACE MODE ADDRESS PORT FILE: seconds (wall clock) of the file through the
# plain socket, MODE one of plain-tcp's (push, push-pieces, ...); the caller sets `plain` to
# the plain-tcp program.
plain_push() {
    local ns=$1 mode=$2 address=$3 port=$4 image=$5 start end
    start=$(now_ns)
    # shellcheck disable=SC2154
    in_ns "$ns" "$plain" "$mode" "$address" "$port" "$image" >/dev/null
    end=$(now_ns)
    seconds_between "$start" "$end"
}
