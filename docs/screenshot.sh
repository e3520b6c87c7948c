#!/usr/bin/env bash
# Takes docs/pelmic.png: pelmic in a real X session (Xvfb with the openbox
# window manager drawing the title bars), the main window and its first
# customer record dialog as a user sees them after start.
# Usage: docs/screenshot.sh [build-dir]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
display=:77
root=$(pwd)
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

Xvfb $display -screen 0 1024x720x24 -nolisten tcp >/dev/null 2>&1 &
for _ in $(seq 50); do DISPLAY=$display xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
convert -size 1024x720 gradient:'#4a7bb0'-'#23466e' "$work/desktop.png"
DISPLAY=$display display -window root "$work/desktop.png" || true  # sets the backdrop; its status is 1 even then
DISPLAY=$display openbox >/dev/null 2>&1 &
sleep 1
(cd "$work" && DISPLAY=$display QT_QPA_PLATFORM=xcb XDG_DATA_HOME="$work/data" \
    XDG_CONFIG_HOME="$work/config" "$root/$build/bin/pelmic") &
sleep 3
DISPLAY=$display import -window root docs/pelmic.png
echo "wrote docs/pelmic.png"
