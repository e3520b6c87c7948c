#!/usr/bin/env bash
# Runs a test program in a desktop session of its own, one of:
#   keyring  a private session bus with a real Secret Service
#            (gnome-keyring-daemon, its login keyring unlocked with a
#            password given on standard input)
#   bus      a private session bus on which no Secret Service runs (and none
#            can be started: the bus activates nothing)
#   nobus    no session bus at all
# Usage: session.sh MODE PROGRAM [ARGS...]
set -euo pipefail
mode=$1; shift
dir=$(mktemp -d "${TMPDIR:-/tmp}/pelmic-keyring-XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

export HOME=$dir/home XDG_DATA_HOME=$dir/home/.local/share XDG_CONFIG_HOME=$dir/home/.config
export XDG_RUNTIME_DIR=$dir/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY

if [ "$mode" = nobus ]; then
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/no-bus-here"
  "$@"  # not exec: the folder goes when the program ends
  exit 0
fi

cat >"$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$dir/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$dir/bus.conf" --nofork >"$dir/bus.log" 2>&1 &
pids+=($!)
export DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus"
for _ in $(seq 100); do [ -S "$dir/bus" ] && break; sleep 0.05; done
[ -S "$dir/bus" ] || { echo "session.sh: the session bus did not start: $(cat "$dir/bus.log")" >&2; exit 1; }

if [ "$mode" = keyring ]; then
  printf 'keyring-test' | gnome-keyring-daemon --foreground --unlock --components=secrets \
    >"$dir/keyring.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
      grep -q 'boolean true' && break
    sleep 0.05
  done
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
    grep -q 'boolean true' ||
    { echo "session.sh: the Secret Service did not start: $(cat "$dir/keyring.log")" >&2; exit 1; }
fi
"$@"
