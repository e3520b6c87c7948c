#!/usr/bin/env bash
# Installs pelmic into a staging folder and checks the installed program as a
# user's desktop would meet it: it runs from there with a clean environment
# (no build-tree path, no LD_LIBRARY_PATH), shows its main window on an X
# server and ends with exit code 1 on SIGTERM; its desktop entry and metainfo
# validate; the Debian package builds, lists its contents and dependencies and
# lintian finds no error in it.
# Usage: installed_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/pelmic-install-XXXXXX")
xvfb_pid=""
pelmic_pid=""
cleanup() {
  [ -n "$pelmic_pid" ] && kill -9 "$pelmic_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

stage=$work/stage
DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
usr=$stage/usr

echo "== installed files"
(cd "$stage" && find . -type f -o -type l | sort)
for f in bin/pelmic lib/pelmic/libpm.so lib/pelmic/libqorvelm.so \
         share/applications/pelmic.desktop share/metainfo/io.github.pelmic.pelmic.metainfo.xml \
         share/icons/hicolor/32x32/apps/pelmic.png share/icons/hicolor/64x64/apps/pelmic.png \
         share/icons/hicolor/128x128/apps/pelmic.png \
         share/man/man1/pelmic.1.gz share/man/man5/pelmic.conf.5.gz \
         share/doc/pelmic/copyright share/doc/pelmic/changelog.gz; do
  [ -e "$usr/$f" ] || fail "$f is not installed"
done

echo "== search paths"
for f in "$usr"/bin/pelmic "$usr"/lib/pelmic/*.so; do
  paths=$(readelf -d "$f" | grep -E 'RPATH|RUNPATH' || true)
  echo "$(basename "$f"): $paths"
  case $paths in *"$build"*|*/work/*) fail "$f names a build-tree path: $paths";; esac
  case $paths in *'$ORIGIN'*) ;; *) fail "$f has no relative search path";; esac
done
# Every library of ours resolves to the staged copy.
deps=$(env -i ldd "$usr/bin/pelmic")
echo "$deps" | grep -E 'libpm|libqorvelm'
echo "$deps" | grep -q 'not found' && fail "unresolved libraries: $deps"
echo "$deps" | grep -E 'libpm|libqorvelm' | grep -qv "$usr/bin/../lib/pelmic" &&
  fail "a library of ours resolves outside the staged tree"

echo "== desktop entry and metainfo"
desktop-file-validate "$usr/share/applications/pelmic.desktop"
appstreamcli validate --no-net "$usr/share/metainfo/io.github.pelmic.pelmic.metainfo.xml"
wmclass=$(sed -n 's/^StartupWMClass=//p' "$usr/share/applications/pelmic.desktop")

echo "== the installed pelmic on an X server"
home=$work/home
mkdir -p "$home"
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(cat "$work/display")"
[ "$display" != ":" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
# A sanitizer build's runtime options (its suppression files) go along: a
# user's desktop sets none, so the environment stays as clean.
sanitizer_env=()
for name in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS; do
  if [ -n "${!name:-}" ]; then sanitizer_env+=("$name=${!name}"); fi
done
env -i HOME="$home" PATH=/usr/bin:/bin DISPLAY="$display" "${sanitizer_env[@]}" "$usr/bin/pelmic" \
  >"$work/pelmic.out" 2>&1 &
pelmic_pid=$!
window=$(DISPLAY=$display timeout 30 xdotool search --sync --name '^VELM OS/2 Version 2 PM Client$' | head -n 1) ||
  fail "the main window did not show: $(cat "$work/pelmic.out")"
class=$(DISPLAY=$display xprop -id "$window" WM_CLASS)
echo "main window $window, $class"
case $class in *"\"$wmclass\""*) ;; *) fail "WM_CLASS $class does not match StartupWMClass=$wmclass";; esac
kill -TERM "$pelmic_pid"
status=0
wait "$pelmic_pid" || status=$?
pelmic_pid=""
[ "$status" -eq 1 ] || fail "pelmic ended with $status after SIGTERM, not 1: $(cat "$work/pelmic.out")"

echo "== Debian packages"
(cd "$build" && cpack -G DEB -B "$work/packages" >"$work/cpack.log" 2>&1) ||
  fail "cpack: $(cat "$work/cpack.log")"
shopt -s nullglob
debs=("$work"/packages/*.deb)
((${#debs[@]})) || fail "no package was made"
for deb in "${debs[@]}"; do
  echo "-- $(basename "$deb")"
  dpkg-deb -f "$deb"
  dpkg-deb -c "$deb"
  lint=0
  lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || lint=$?
  grep -v 'running with root privileges' "$work/lintian.log" || true
  [ "$lint" -eq 0 ] || fail "lintian reports an error in $(basename "$deb")"
done
echo "installed pelmic: all checks passed"
