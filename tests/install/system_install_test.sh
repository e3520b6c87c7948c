#!/usr/bin/env bash
# Installs the two Debian packages on this machine as an administrator would
# and follows the README: the velmsrv user and its state folder exist, the
# documented store init and user add run as that user, the unit's own command
# serves as that user (systemd is not PID 1 here, so it is run by hand), an
# enabled unit's links go on purge, an upgrade and a remove leave no old
# program behind, and purge keeps the user and the store.
# It changes the machine, so it runs only as root and when asked to: in CI
# (CI=true) or with PELMIC_SYSTEM_INSTALL_TEST=1; otherwise it is skipped.
# Usage: system_install_test.sh BUILD_DIR
set -euo pipefail
build=$1
skip() { echo "skipped: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "not root"
[ "${CI:-}" = true ] || [ "${PELMIC_SYSTEM_INSTALL_TEST:-}" = 1 ] || skip "set PELMIC_SYSTEM_INSTALL_TEST=1 to install on this machine"
[ -e /var/lib/velmsrv ] && [ ! -e /var/lib/velmsrv/.pelmic-test ] && skip "/var/lib/velmsrv exists: a real site's"
command -v deb-systemd-helper >/dev/null || skip "no init-system-helpers"

work=$(mktemp -d "${TMPDIR:-/tmp}/pelmic-sysinstall-XXXXXX")
server_pid=""
had_user=0
getent passwd velmsrv >/dev/null && had_user=1
cleanup() {
  [ -n "$server_pid" ] && kill -9 "$server_pid" 2>/dev/null || true
  dpkg --purge velmsrv pelmic >/dev/null 2>&1 || true
  if [ "$had_user" = 0 ]; then
    userdel velmsrv 2>/dev/null || true
    groupdel velmsrv 2>/dev/null || true
  fi
  rm -rf /var/lib/velmsrv "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
wants=/etc/systemd/system/multi-user.target.wants/velmsrv.service

(cd "$build" && cpack -G DEB -B "$work/packages" >"$work/cpack.log" 2>&1) || fail "cpack: $(cat "$work/cpack.log")"
pelmic_deb=$(echo "$work"/packages/pelmic_*.deb)
velmsrv_deb=$(echo "$work"/packages/velmsrv_*.deb)

echo "== a fresh install"
dpkg --purge velmsrv pelmic >/dev/null 2>&1 || true
dpkg -i "$pelmic_deb" "$velmsrv_deb" >"$work/dpkg.log" 2>&1 || fail "dpkg -i: $(cat "$work/dpkg.log")"
touch /var/lib/velmsrv/.pelmic-test
[ -x /usr/sbin/velmsrv ] || fail "velmsrv is not in /usr/sbin"
[ -x /usr/bin/pelmic ] || fail "pelmic is not in /usr/bin"
getent passwd velmsrv >/dev/null || fail "no velmsrv user"
[ "$(stat -c '%U %a' /var/lib/velmsrv)" = "velmsrv 700" ] ||
  fail "/var/lib/velmsrv is $(stat -c '%U %a' /var/lib/velmsrv), not velmsrv 700"
deps=$(ldd /usr/bin/pelmic /usr/sbin/velmsrv)
grep -q 'not found' <<<"$deps" && fail "unresolved libraries: $deps"

echo "== the README's commands, as the velmsrv user"
store=sqlite:/var/lib/velmsrv/records.db
runuser -u velmsrv -- velmsrv store init --store "$store" || fail "store init as velmsrv"
printf 'PASSWD1\n' | runuser -u velmsrv -- velmsrv user add OPER1 --store "$store" ||
  fail "user add as velmsrv"

echo "== the unit's command starts on the first try"
unit=/lib/systemd/system/velmsrv.service
command=$(sed -n 's/^ExecStart=//p' "$unit")
environment=$(sed -n 's/^Environment=//p' "$unit")
[ "${command%% *}" = /usr/sbin/velmsrv ] || fail "the unit runs ${command%% *}"
# Port 0 instead of the unit's own: a test must not take the site's port.
# setpriv, unlike runuser, execs the program itself, so SIGTERM reaches it.
command=${command/:7311/:0}
# shellcheck disable=SC2086
setpriv --reuid=velmsrv --regid=velmsrv --init-groups env $environment $command 2>"$work/serve.log" &
server_pid=$!
for _ in $(seq 200); do grep -q ' serving ' "$work/serve.log" && break; sleep 0.05; done
grep -q ' serving ' "$work/serve.log" || fail "the unit's command did not serve: $(cat "$work/serve.log")"
kill -TERM "$server_pid"
wait "$server_pid" || fail "velmsrv did not end cleanly on SIGTERM: $(cat "$work/serve.log")"
server_pid=""

echo "== an enabled unit, an upgrade, a remove, a purge"
systemctl enable velmsrv.service 2>/dev/null || fail "systemctl enable"
[ -L "$wants" ] || fail "enabling made no link"
old_inode=$(stat -c %i /usr/sbin/velmsrv)
dpkg -i "$velmsrv_deb" >"$work/dpkg.log" 2>&1 || fail "upgrade: $(cat "$work/dpkg.log")"
[ "$(stat -c %i /usr/sbin/velmsrv)" != "$old_inode" ] || fail "the upgrade left the old program in place"
[ -L "$wants" ] || fail "the upgrade dropped the administrator's enablement"
dpkg -r velmsrv >"$work/dpkg.log" 2>&1 || fail "remove: $(cat "$work/dpkg.log")"
[ ! -e /usr/sbin/velmsrv ] || fail "remove left /usr/sbin/velmsrv"
dpkg --purge velmsrv >"$work/dpkg.log" 2>&1 || fail "purge: $(cat "$work/dpkg.log")"
for link in "$wants" /etc/systemd/system/velmsrv.service; do
  [ ! -L "$link" ] && [ ! -e "$link" ] || fail "purge left $link"
done
dangling=$(find /etc/systemd -xtype l -name 'velmsrv*' 2>/dev/null)
[ -z "$dangling" ] || fail "purge left dangling links: $dangling"
getent passwd velmsrv >/dev/null || fail "purge removed the velmsrv user, whose files stay"
[ -f /var/lib/velmsrv/records.db ] || fail "purge removed the store"
echo "installed on this machine: all checks passed"
