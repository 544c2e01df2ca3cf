#!/usr/bin/env bash
# The Debian package as a sysop meets it: built with the Debian tools, free of lintian
# errors, installed into a fresh Debian root made for the test, checked (files, the
# station's user, the unit, the laid-out station, the program from its installed path),
# upgraded, removed and purged. Needs root (the fresh root is a chroot); skipped (77)
# otherwise.
# Usage: deb_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir="$1"
work="$2"
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }
step() { echo "== $*"; }

[[ $(id -u) -eq 0 ]] || skip "needs root for the fresh root"
command -v mmdebstrap >/dev/null || skip "mmdebstrap is missing (tools/test-tools.sh installs it)"

rm -rf "$work"
mkdir -p "$work"
root="$work/root"
suite="$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")"

# A fresh root: the essential packages, what the test runs in it, and the dependencies.
make_root() {  # DIR DEPENDENCIES LOG
    mmdebstrap --quiet --variant=essential --include="passwd,procps,systemd,$2" "$suite" "$1" \
        >"$3" 2>&1
}
# The package's dependencies by name, in order.
names() { tr ',' '\n' | sed 's/^ *//; s/[ (].*//' | grep . | sort -u | paste -sd, -; }
# The dependencies the package should get on this machine: those debian/control names,
# and those dpkg-shlibdeps finds for a program linked with the station's libraries.
expected_dependencies() {
    local probe="$work/probe"
    mkdir -p "$probe/debian"
    printf 'Source: probe\n\nPackage: probe\nArchitecture: any\n' >"$probe/debian/control"
    echo 'int main() {}' >"$probe/probe.cpp"
    # shellcheck disable=SC2046  # the libraries are words
    (cd "$probe" && c++ probe.cpp -o probe -Wl,--no-as-needed \
        $(pkg-config --libs ncursesw libmicrohttpd libcrypt) &&
        dpkg-shlibdeps -O probe 2>/dev/null) | sed -n 's/^shlibs:Depends=//p' >"$probe/shlibs" ||
        return 1
    [[ -s "$probe/shlibs" ]] || return 1
    { sed -n '/^Depends:/,/^[^ ]/p' "$source_dir/debian/control" | sed '/^[A-Z][^:]*:/{/^Depends:/!d}' |
        sed 's/^Depends://' | tr ',' '\n' | grep -v '\${'; cat "$probe/shlibs"; } | paste -sd, - | names
}

# Where the package is built beside the test, its root is made meanwhile for the
# dependencies it should get, and used only if they are its own.
early_pid=""
if [[ -n "${ZORVIK_PACKAGE_PREBUILT:-}" ]]; then
    (expected="$(expected_dependencies)" && echo "$expected" >"$work/early-root.deps" &&
        make_root "$work/early-root" "$expected" "$work/early-root.log" &&
        touch "$work/early-root.done") &
    early_pid=$!
    trap 'wait' EXIT  # nothing of the test's own is left running
fi

step "build"
if [[ -n "${ZORVIK_PACKAGE_PREBUILT:-}" ]]; then
    # Built beside the test build by make test (tests/package/prebuild.sh).
    waited=0
    while [[ ! -f "$ZORVIK_PACKAGE_PREBUILT/status" ]] && ((waited < 900)); do
        sleep 1
        waited=$((waited + 1))
    done
    [[ -f "$ZORVIK_PACKAGE_PREBUILT/status" ]] || fail "the package build beside the tests never ended"
    status="$(cat "$ZORVIK_PACKAGE_PREBUILT/status")"
    [[ "$status" == 0 ]] || { cat "$ZORVIK_PACKAGE_PREBUILT/log"; fail "the package did not build"; }
    deb="$(tail -1 "$ZORVIK_PACKAGE_PREBUILT/log")"
else
    deb="$("$source_dir/tools/build-deb.sh" "$work/deb" | tail -1)"
fi
[[ -f "$deb" ]] || fail "no package was built"
dpkg-deb -f "$deb" Depends | grep -q libncursesw6 || fail "the dependencies were not computed"
dpkg-deb -f "$deb" Suggests | grep -q direwolf || fail "direwolf is not suggested"

step "lintian"
lintian --fail-on error "$deb" || fail "lintian reports errors"

step "a fresh root"
deps="$(dpkg-deb -f "$deb" Depends | names)"
if [[ -n "$early_pid" ]]; then
    wait "$early_pid" || true
    if [[ -f "$work/early-root.done" && "$(cat "$work/early-root.deps")" == "$deps" ]]; then
        mv "$work/early-root" "$root"
    else
        echo "the root made beside the build is not for $deps: made afresh"
        rm -rf "$work/early-root"
    fi
fi
if [[ ! -d "$root" ]]; then
    make_root "$root" "$deps" "$work/mmdebstrap.log" ||
        { tail -20 "$work/mmdebstrap.log"; fail "no fresh root"; }
fi
in_root() { chroot "$root" "$@"; }
checksums() { (cd "$root" && find var/lib/zorvik etc/default/zorvik -type f -print0 |
    sort -z | xargs -0 md5sum); }

step "install"
cp "$deb" "$root/tmp/zorvik.deb"
in_root dpkg -i /tmp/zorvik.deb >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "install"; }
cat "$work/install.log"
grep -q "K1 = [0-9]" "$work/install.log" || fail "the install output does not show the constants"
grep -q "systemctl enable --now zorvik" "$work/install.log" || fail "no word on starting it"
for f in /usr/bin/zorvik /usr/bin/zorvik-term /usr/bin/zorvikctl /usr/share/man/man1/zorvik.1.gz \
    /usr/share/man/man1/zorvik-term.1.gz /usr/share/man/man1/zorvikctl.1.gz /usr/share/doc/zorvik/copyright \
    /usr/share/doc/zorvik/README.md.gz /usr/share/zorvik/direwolf.conf \
    /usr/share/zorvik/sample-station/zorvik.def /lib/systemd/system/zorvik.service \
    /etc/default/zorvik /var/lib/zorvik/zorvik.def /var/lib/zorvik/zorvik.msg; do
    [[ -e "$root$f" ]] || fail "$f is not installed"
done
passwd_line="$(in_root getent passwd zorvik)" || fail "no user zorvik"
uid="$(cut -d: -f3 <<<"$passwd_line")"
((uid < 1000)) || fail "zorvik is not a system user (uid $uid)"
in_root id -nG zorvik | grep -qw dialout || fail "zorvik is not in dialout"
[[ "$(in_root stat -c %U /var/lib/zorvik/zorvik.def)" == zorvik ]] || fail "the station is not zorvik's"
[[ "$(in_root stat -c %a /var/lib/zorvik/zorvik.def)" == 600 ]] || fail "zorvik.def is readable by others"
constants="$root/var/lib/zorvik/sysop-constants.txt"
[[ "$(in_root stat -c '%U %a' /var/lib/zorvik/sysop-constants.txt)" == "root 600" ]] || fail "the constants file is not root's alone"
grep -q "K1 = [0-9]" "$constants" || fail "the constants file does not hold the constants"
[[ ! -e "$root/etc/systemd/system/multi-user.target.wants/zorvik.service" ]] ||
    fail "the service was enabled before the sysop edited the settings"
in_root /usr/bin/zorvik --version >"$work/version.txt" || fail "zorvik --version"
grep -q "$(dpkg-deb -f "$deb" Version | sed 's/-.*//')" "$work/version.txt" ||
    fail "zorvik --version does not name the package's version: $(cat "$work/version.txt")"

step "the laid-out station and the default options"
# A fresh install, once enabled, listens on no port the sysop did not name: every port
# that the laid-out settings put in use is named by the default options, and a port
# left unnamed is refused.
ports="$(sed -n '/^DEF_99/{n;p;q}' "$root/var/lib/zorvik/zorvik.def" | tr -d '\r')"
[[ "$ports" == 1 ]] || fail "the laid-out station uses $ports ports, not 1"
options="$(. "$root/etc/default/zorvik" && echo "$ZORVIK_OPTIONS")"
[[ " $options " == *" --port1 "* ]] || fail "the default options name no --port1: $options"
[[ " $options " == *" --port2 "* || " $options " == *" --port3 "* ]] &&
    fail "the default options name ports the station does not use: $options"
as_station() {  # COMMAND: run by sh in the station's directory as its user
    in_root setpriv --reuid=zorvik --regid=zorvik --init-groups sh -c "cd /var/lib/zorvik && exec $1"
}
status=0
as_station "/usr/bin/zorvik --console log" >"$work/unnamed.log" 2>&1 || status=$?
[[ "$status" == 2 ]] || fail "a station without --port1 started (status $status)"
grep -qx "zorvik: --port1 is missing: the station in /var/lib/zorvik uses port 1 (DEF_99 of zorvik.def)" \
    "$work/unnamed.log" || fail "the missing --port1 is not named: $(cat "$work/unnamed.log")"
as_station "timeout 20 /usr/bin/zorvik $options" >"$work/defaults.log" 2>&1 &
runner=$!
# The station is the one zorvik process whose root is the fresh root.
in_fresh_root() {
    local pid
    for pid in $(pgrep -x zorvik); do
        if [[ "$(readlink "/proc/$pid/root")" == "$(realpath "$root")" ]]; then echo "$pid"; fi
    done
}
station_pid=""
for _ in $(seq 100); do
    station_pid="$(in_fresh_root)"
    [[ -n "$station_pid" ]] && break
    sleep 0.1
done
[[ -n "$station_pid" ]] || fail "the station did not start with the default options: $(cat "$work/defaults.log")"
sleep 2
# The sysop's control socket (a Unix-domain socket in the station directory) is the one
# socket a fresh install may hold: no port of the network.
sockets=0
for link in $(find "/proc/$station_pid/fd" -lname 'socket:*' -printf '%l\n' 2>/dev/null); do
    inode="${link//[^0-9]/}"
    awk -v i="$inode" '$7 == i { found = 1 } END { exit !found }' "/proc/$station_pid/net/unix" ||
        sockets=$((sockets + 1))
done
[[ -d "/proc/$station_pid" ]] || fail "the station with the default options ended: $(cat "$work/defaults.log")"
kill -INT "$station_pid" 2>/dev/null || true
wait "$runner" || true
((sockets == 0)) || fail "the station with the default options holds $sockets network sockets"

step "the unit"
systemd-analyze verify --man=no --root="$root" zorvik.service >"$work/verify.log" 2>&1 ||
    { cat "$work/verify.log"; fail "systemd-analyze verify"; }
unit="$root/lib/systemd/system/zorvik.service"
for want in "User=zorvik" "NoNewPrivileges=yes" "PrivateTmp=yes" "ProtectSystem=strict" \
    "ReadWritePaths=/var/lib/zorvik" "UMask=0027" "RestartForceExitStatus=75" \
    "SupplementaryGroups=dialout" "WorkingDirectory=/var/lib/zorvik" \
    "Type=notify" "NotifyAccess=main" "WatchdogSec=60" "SuccessExitStatus=1"; do
    grep -qx "$want" "$unit" || fail "the unit lacks $want"
done

step "upgrade"
echo '# the sysop was here' >>"$root/etc/default/zorvik"
printf 'a changed setting\r\n' >>"$root/var/lib/zorvik/zorvik.def"
before="$(checksums)"
mkdir "$work/next"
dpkg-deb -R "$deb" "$work/next/pkg"
sed -i 's/^Version: .*/&+next1/' "$work/next/pkg/DEBIAN/control"
dpkg-deb --root-owner-group -b "$work/next/pkg" "$root/tmp/zorvik-next.deb" >/dev/null
in_root dpkg -i /tmp/zorvik-next.deb >"$work/upgrade.log" 2>&1 || { cat "$work/upgrade.log"; fail "upgrade"; }
[[ "$(checksums)" == "$before" ]] || fail "the upgrade changed the station or the settings"
grep -q "K1 = " "$work/upgrade.log" && fail "the upgrade laid the station out again"

step "remove"
in_root dpkg -r zorvik >"$work/remove.log" 2>&1 || { cat "$work/remove.log"; fail "remove"; }
[[ ! -e "$root/usr/bin/zorvik" ]] || fail "the program stayed after removal"
[[ "$(checksums)" == "$before" ]] || fail "removal changed the station or the settings"

step "purge"
in_root dpkg -P zorvik >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "purge"; }
[[ ! -e "$root/var/lib/zorvik" ]] || fail "the station stayed after purge"
[[ ! -e "$root/etc/default/zorvik" ]] || fail "the settings stayed after purge"
echo "the package installs, upgrades, removes and purges cleanly"
