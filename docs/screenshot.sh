#!/usr/bin/env bash
# Takes docs/pelmic.png: pelmic in a real X session (Xvfb with the openbox
# window manager drawing the title bars), the main window and its first
# customer record dialog as a user sees them after start.
# Usage: docs/screenshot.sh [build-dir]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
root=$(pwd)
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

# A display of our own: Xvfb picks a free number and tells it, then a
# newline, on a pipe; a fixed number could be another server's.
exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1024x720x24 -nolisten tcp >/dev/null 2>&1 &
read -r -t 20 number <&"$fd"
exec {fd}<&-
display=:$number
convert -size 1024x720 gradient:'#4a7bb0'-'#23466e' "$work/desktop.png"
DISPLAY=$display display -window root "$work/desktop.png" || true  # sets the backdrop; its status is 1 even then
DISPLAY=$display openbox >/dev/null 2>&1 &
sleep 1
(cd "$work" && DISPLAY=$display QT_QPA_PLATFORM=xcb XDG_DATA_HOME="$work/data" \
    XDG_CONFIG_HOME="$work/config" "$root/$build/bin/pelmic") &
sleep 3

# Two more customer record dialogs from the card-index icon, both minimised
# (parked in the main window); then a record read in the first one.
export DISPLAY=$display
eval "$(xdotool search --name 'VELM OS/2' getwindowgeometry --shell)"
for _ in 1 2; do
  xdotool mousemove $((X + 48)) $((Y + HEIGHT - 48)) click --repeat 2 --delay 80 1
  sleep 0.7
done
for w in $(xdotool search --name 'Customer Record' | tail -n 2); do
  xdotool windowminimize "$w"
  sleep 0.7
done
dlg=$(xdotool search --name 'Customer Record' | head -n 1)
xdotool windowactivate --sync "$dlg"
xdotool type --delay 40 Smith
eval "$(xdotool getwindowgeometry --shell "$dlg")"
xdotool mousemove $((X + 30)) $((Y - 12)) click 1   # the action bar's "Actions"
sleep 0.5
xdotool key r
sleep 1.5
import -window root docs/pelmic.png
echo "wrote docs/pelmic.png"
