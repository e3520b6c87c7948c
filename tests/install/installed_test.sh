#!/usr/bin/env bash
# Installs pelmic and velmsrv into a staging folder and checks them as a
# user's desktop and a site's server would meet them: pelmic runs from there
# with a clean environment (no build-tree path, no LD_LIBRARY_PATH), shows its
# main window on an X server and ends with exit code 1 on SIGTERM; the
# installed velmsrv serves a read made through the installed libraries and
# network module; its systemd unit verifies; the desktop entry and metainfo
# validate; the Debian packages build, list their contents and dependencies,
# are the same bytes when built twice, and lintian (pedantic) finds no
# warning in them; the installed binaries are hardened.
# Usage: installed_test.sh BUILD_DIR REQUEST_PROGRAM
set -euo pipefail
build=$1
request=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/pelmic-install-XXXXXX")
xvfb_pid=""
pelmic_pid=""
velmsrv_pid=""
cleanup() {
  [ -n "$pelmic_pid" ] && kill -9 "$pelmic_pid" 2>/dev/null || true
  [ -n "$velmsrv_pid" ] && kill -9 "$velmsrv_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

stage=$work/stage
DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
usr=$stage/usr
# The private library folder, lib/<triplet>/pelmic.
private=$(cd "$usr" && echo lib/*/pelmic)
[ -d "$usr/$private" ] || private=lib/pelmic

echo "== installed files"
(cd "$stage" && find . -type f -o -type l | sort)
for f in bin/pelmic sbin/velmsrv $private/libpm.so $private/libqorvelm.so \
         $private/libqorvelm-grpc.so $private/libpelmic-keyring.so \
         lib/systemd/system/velmsrv.service \
         lib/sysusers.d/velmsrv.conf lib/tmpfiles.d/velmsrv.conf share/man/man8/velmsrv.8.gz \
         share/doc/velmsrv/copyright share/doc/velmsrv/changelog.gz \
         share/bash-completion/completions/velmsrv \
         share/applications/pelmic.desktop share/metainfo/io.github.pelmic.pelmic.metainfo.xml \
         share/icons/hicolor/32x32/apps/pelmic.png share/icons/hicolor/48x48/apps/pelmic.png \
         share/icons/hicolor/64x64/apps/pelmic.png \
         share/icons/hicolor/128x128/apps/pelmic.png \
         share/man/man1/pelmic.1.gz share/man/man5/pelmic.conf.5.gz \
         share/doc/pelmic/copyright share/doc/pelmic/changelog.gz; do
  [ -e "$usr/$f" ] || fail "$f is not installed"
done

echo "== bash completion"
offered=$(bash --norc -c 'source "$1"; COMP_WORDS=(velmsrv ""); COMP_CWORD=1; _velmsrv; echo "${COMPREPLY[*]}"' \
  bash "$usr/share/bash-completion/completions/velmsrv")
for word in serve user store audit backup check help; do
  [[ " $offered " == *" $word "* ]] || fail "the bash completion does not offer $word: $offered"
done

echo "== search paths"
for f in "$usr"/bin/pelmic "$usr"/sbin/velmsrv "$usr"/$private/libpm.so "$usr"/$private/libqorvelm.so; do
  paths=$(readelf -d "$f" | grep -E 'RPATH|RUNPATH' || true)
  echo "$(basename "$f"): $paths"
  case $paths in *"$build"*|*/work/*) fail "$f names a build-tree path: $paths";; esac
  case $paths in *'$ORIGIN'*) ;; *) fail "$f has no relative search path";; esac
done
# Every library of ours resolves to the staged copy.
deps=$(env -i ldd "$usr/bin/pelmic")
echo "$deps" | grep -E 'libpm|libqorvelm'
echo "$deps" | grep -q 'not found' && fail "unresolved libraries: $deps"
echo "$deps" | grep -E 'libpm|libqorvelm' | grep -qv "$usr/bin/../$private" &&
  fail "a library of ours resolves outside the staged tree"

echo "== desktop entry and metainfo"
desktop-file-validate "$usr/share/applications/pelmic.desktop"
appstreamcli validate --no-net "$usr/share/metainfo/io.github.pelmic.pelmic.metainfo.xml"
wmclass=$(sed -n 's/^StartupWMClass=//p' "$usr/share/applications/pelmic.desktop")

# A sanitizer build's runtime options (its suppression files) go along to
# the programs run in a cleared environment; a user's desktop sets none, so
# what they meet stays as clean.
sanitizer_env=()
for name in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS; do
  if [ -n "${!name:-}" ]; then sanitizer_env+=("$name=${!name}"); fi
done

echo "== the installed pelmic on an X server"
home=$work/home
mkdir -p "$home" "$work/run"
chmod 700 "$work/run"
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(cat "$work/display")"
[ "$display" != ":" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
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

echo "== the installed velmsrv serves a read through the installed libraries"
store="sqlite:$work/server/records.db"
"$usr/sbin/velmsrv" store init --store "$store"
printf 'PASSWD1\n' | "$usr/sbin/velmsrv" user add OPER1 --store "$store"
# The log is there before the first look at it: the background job may not
# have opened it yet, and a look at a missing file would end the script.
: >"$work/velmsrv.log"
"$usr/sbin/velmsrv" serve --listen 127.0.0.1:0 --store "$store" --samples 2>"$work/velmsrv.log" &
velmsrv_pid=$!
port=""
for _ in $(seq 200); do
  port=$(sed -n 's/.* on 127\.0\.0\.1:\([0-9]*\) .*/\1/p' "$work/velmsrv.log" | head -n 1)
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || fail "velmsrv did not start: $(cat "$work/velmsrv.log")"
read_out=$(env -i HOME="$home" PATH=/usr/bin:/bin LD_LIBRARY_PATH="$usr/$private" \
  PELMIC_SERVER="grpc://127.0.0.1:$port" PELMIC_USERID=OPER1 PELMIC_PASSWORD=PASSWD1 \
  PELMIC_TIMEOUT=10 XDG_RUNTIME_DIR="$work/run" "${sanitizer_env[@]}" "$request" 2>&1) || fail "the read through velmsrv failed: $read_out"
echo "$read_out"

echo "== without its network module a request is refused as QOR_ERR_TRANSPORT, with the reason"
mv "$usr/$private/libqorvelm-grpc.so" "$work/libqorvelm-grpc.so.away"
status=0
missing_out=$(env -i HOME="$home" PATH=/usr/bin:/bin LD_LIBRARY_PATH="$usr/$private" \
  PELMIC_SERVER="grpc://127.0.0.1:$port" PELMIC_USERID=OPER1 PELMIC_PASSWORD=PASSWD1 \
  PELMIC_TIMEOUT=10 XDG_RUNTIME_DIR="$work/run" "${sanitizer_env[@]}" "$request" 2>&1) || status=$?
mv "$work/libqorvelm-grpc.so.away" "$usr/$private/libqorvelm-grpc.so"
echo "$missing_out"
[ "$status" -ne 0 ] || fail "a read without the network module was reported done: $missing_out"
grep -Eq '^(request|collect) 8( |$)' <<<"$missing_out" ||
  fail "a missing network module is not QOR_ERR_TRANSPORT (8): $missing_out"
grep -q 'libqorvelm-grpc.so could not be loaded' <<<"$missing_out" ||
  fail "the reason does not name the missing module: $missing_out"

kill -TERM "$velmsrv_pid"
status=0
wait "$velmsrv_pid" || status=$?
velmsrv_pid=""
[ "$status" -eq 0 ] || fail "velmsrv ended with $status after SIGTERM: $(cat "$work/velmsrv.log")"
grep -q PASSWD1 "$work/velmsrv.log" && fail "velmsrv logged the password"

echo "== the systemd unit"
mkdir -p "$work/unit"
sed "s#^ExecStart=/usr/sbin/velmsrv#ExecStart=$usr/sbin/velmsrv#" \
  "$usr/lib/systemd/system/velmsrv.service" >"$work/unit/velmsrv.service"
grep -q "^ExecStart=$usr/sbin/velmsrv serve" "$work/unit/velmsrv.service" ||
  fail "the installed unit does not start the installed velmsrv"
MANPATH="$usr/share/man" systemd-analyze verify "$work/unit/velmsrv.service"

echo "== hardened binaries"
# The build's own programs and libraries; a sanitizer build is not hardened
# the same way (no fortified calls without optimisation). Control-flow
# protection is compiled in but cannot show: Debian 12's C start files carry
# no CET property, so no program linked there has it (/usr/bin/ls neither).
if [ -z "${ASAN_OPTIONS:-}${TSAN_OPTIONS:-}${UBSAN_OPTIONS:-}${LSAN_OPTIONS:-}" ]; then
# hardening-check does not know the fortified explicit_bzero (__explicit_bzero_chk)
# that wipes passwords, and calls a library whose other copies the compiler
# proved in bounds unfortified; so fortification is checked here as the
# presence of fortified calls.
  for f in "$usr"/bin/pelmic "$usr"/sbin/velmsrv "$usr"/$private/*.so; do
    hardening-check --nocfprotection --nofortify --quiet "$f" || fail "$f is not hardened"
    grep -q '_chk@' <<<"$(nm -D "$f")" || fail "$f calls no fortified function"
  done
fi

echo "== Debian packages"
# Two package builds from one tree, at different times, give the same bytes.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$(dirname "$0")" log -1 --format=%ct 2>/dev/null || echo 1700000000)}
for round in 1 2; do
  (cd "$build" && cpack -G DEB -B "$work/packages$round" >"$work/cpack.log" 2>&1) ||
    fail "cpack: $(cat "$work/cpack.log")"
  [ "$round" = 2 ] || sleep 1.1
done
shopt -s nullglob
debs=("$work"/packages1/*.deb)
((${#debs[@]} == 2)) || fail "expected the packages pelmic and velmsrv: ${debs[*]}"
for deb in "${debs[@]}"; do
  cmp -s "$deb" "$work/packages2/$(basename "$deb")" ||
    fail "$(basename "$deb") differs between two builds of one tree"
  echo "-- $(basename "$deb")"
  dpkg-deb -f "$deb"
  dpkg-deb -c "$deb"
  lint=0
  lintian --pedantic --fail-on warning,pedantic "$deb" >"$work/lintian.log" 2>&1 || lint=$?
  grep -v 'running with root privileges' "$work/lintian.log" || true
  [ "$lint" -eq 0 ] || fail "lintian reports a warning in $(basename "$deb")"
done
echo "installed pelmic: all checks passed"
