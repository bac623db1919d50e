# shellcheck shell=bash
# Shared by the scripts (sourced): a private network namespace that holds only loopback, a
# virtual display, a Wine prefix of our own and the machine's one lock on Wine. The caller sets
# its own shell options.

# loopback_up [IP_OPTION...]: sets loopback up and with multicast (in the namespace the options
# name, e.g. -n NAME), so that a search there reaches 127.0.0.1.
loopback_up() {
  ip "$@" link set lo up
  ip "$@" link set lo multicast on
}

# loopback_namespace NAME: creates the network namespace NAME holding only loopback, up and
# with multicast, so that a search inside reaches 127.0.0.1 and nothing beyond this machine.
# Needs root. The caller removes it (ip netns delete NAME), usually from its EXIT trap.
loopback_namespace() {
  ip netns add "$1"
  loopback_up -n "$1"
}

# start_xvfb SIZE [PREFIX...]: starts a virtual display of SIZE (WIDTHxHEIGHTxDEPTH) that
# listens on no TCP port, through PREFIX when given (e.g. ip netns exec NAME), and waits until
# it accepts clients. Sets DISPLAY and XVFB_PID (the caller ends it); fails after 10 s.
start_xvfb() {
  local size=$1
  shift
  local display_file number
  display_file=$(mktemp)
  "$@" Xvfb -displayfd 3 -screen 0 "$size" -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do
    [[ -s $display_file ]] && break
    sleep 0.1
  done
  number=$(head -n 1 "$display_file")
  rm -f "$display_file"
  if [[ -z $number ]]; then
    echo "$(basename "$0"): the virtual display (Xvfb) did not start" >&2
    stop_background "$XVFB_PID"
    return 1
  fi
  export DISPLAY=:$number
}

# stop_background PID...: ends these background jobs of this shell and waits for them. One that
# has ended already is left alone: the system may have given its pid to another process since,
# which a plain kill would then end.
stop_background() {
  local running pid
  running=" $(jobs -pr | tr '\n' ' ') "
  for pid in "$@"; do
    [[ -n $pid && $running == *" $pid "* ]] || continue
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}

# wine ARGS...: Wine with address space randomisation off, for this program and all it starts.
# Debian's Wine has no preloader to keep the addresses it needs free, so under randomisation a
# Windows program now and then fails to start, having found something mapped where Wine puts the
# shared user data: exit status 1, and with WINEDEBUG=-all not a word (about one start in 1500
# here). Wine's own tools go through it too, as wine wineboot and wine winepath.
wine_command=(setarch -R wine)
wine() { "${wine_command[@]}" "$@"; }

# use_wine_prefix DIR: Wine keeps its state in DIR, quiet and without the .NET and HTML
# installers it would otherwise offer on the first start.
use_wine_prefix() {
  export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
}

# The Windows suite's Wine slots, each a prefix with a wineserver of its own, a virtual display
# and, as root, a network namespace that holds only loopback, all made by scripts/test; CTest
# gives each case one slot to itself (scripts/lib/wine-case). Slot N lives in
# $QUARIX_WINE_SLOTS/N: the prefix in prefix/, the display's name in the file display.
wine_slot_dir() { echo "$QUARIX_WINE_SLOTS/$1"; }
wine_slot_namespace() { echo "quarix-wine-$1"; }

# use_wine_slot N: Wine and the display of slot N for what this shell starts next, and
# wine_slot_network N.
use_wine_slot() {
  local dir
  dir=$(wine_slot_dir "$1")
  use_wine_prefix "$dir/prefix"
  DISPLAY=$(<"$dir/display")
  export DISPLAY
  wine_slot_network "$1"
}
# wine_slot_network N: in the array slot_network, the command that runs a command in the
# network of slot N (as root; else nothing, and the command runs on this machine's loopback).
wine_slot_network() {
  slot_network=()
  [[ $(id -u) -ne 0 ]] || slot_network=(ip netns exec "$(wine_slot_namespace "$1")")
}

# hold_wine_lock: waits until no other run on this machine uses Wine, and holds that until the
# shell ends (two Windows test runs at once disturb each other). Every process the shell starts
# meanwhile holds it too, so a Wine session the shell leaves behind holds it until it ends.
hold_wine_lock() {
  exec {wine_lock}>/tmp/quarix-wine.lock
  flock -n "$wine_lock" && return
  echo "$(basename "$0"): waiting until no other run uses Wine (/tmp/quarix-wine.lock)"
  flock "$wine_lock"
}
# release_wine_lock: this shell lets go of the lock; what it started meanwhile holds it still.
release_wine_lock() {
  exec {wine_lock}>&-
}
