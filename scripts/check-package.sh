#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the Debian packages of a build folder and checks them as an
# administrator meets them: lintian --pedantic clean (every tag fixed or
# overridden with its reason); nothing installed outside a package; the
# library's exports are its symbols file; installed into a scratch root with
# dpkg --root, the layout, the enable links and the service's folder with
# the sample configuration; the installed programs run, answer a call with
# the sample's spoken prompts and record a message that nobody else may read;
# a reinstall (upgrade) keeps the data; the maintainer scripts start, restart,
# stop and purge the units as debhelper's do; the units pass systemd-analyze
# verify and score 2.0 or less with systemd-analyze security.
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root/$build"
rm -f ./*.deb ./*.ddeb
cpack -G DEB >cpack.log 2>&1 || { cat cpack.log; exit 1; }
debs=(*.deb)
ddebs=(*.ddeb)
for deb in "${debs[@]}" "${ddebs[@]}"; do
    echo "package: $deb ($(dpkg-deb -f "$deb" Depends))"
done
for package in liblinecard0 liblinecard-dev ivrdesk ivrdesk-gui linecard-sim linecard-sip; do
    ls "${package}"_*.deb "${package}"-dbgsym_*.ddeb 2>/dev/null | grep -q . || [[ $package == liblinecard-dev ]] ||
        { echo "no package or debug-symbol package $package"; exit 1; }
done
if dpkg-deb -f ivrdesk_*.deb Depends | grep -qi qt; then
    echo "the headless console's package depends on Qt"
    exit 1
fi

scratch=$(mktemp -d)
cleanup() {
    for pid in ${pids:-}; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

# Every file the build installs belongs to a package.
cmake --install . --component Unspecified --prefix "$scratch/unspecified" >/dev/null
if [[ -d $scratch/unspecified ]] && find "$scratch/unspecified" -type f | grep -q .; then
    echo "installed by no package (give the install() a COMPONENT):"
    find "$scratch/unspecified" -type f
    exit 1
fi

status=0
lintian --pedantic --info --fail-on error,warning,info,pedantic "${debs[@]}" "${ddebs[@]}" \
    >"$scratch/lintian.txt" 2>&1 || status=$?
grep -v "root privileges" "$scratch/lintian.txt" | sed "s/^/   lintian: /" || true
if ((status != 0)); then
    echo "lintian --pedantic finds tags that are neither fixed nor overridden"
    exit 1
fi
echo "lintian --pedantic: clean"

# The library exports exactly what its symbols file lists.
dpkg-deb -x liblinecard0_*.deb "$scratch/lib"
nm -D --defined-only "$scratch"/lib/usr/lib/*/liblinecard.so.0 | awk '{print $3}' |
    sed -e 's/@@/@/' -e 's/^LINECARD_0$/LINECARD_0@LINECARD_0/' | sort >"$scratch/exported"
grep '^ ' "$root/packaging/liblinecard0.symbols" | awk '{print $1}' | sort >"$scratch/listed"
if ! diff -u "$scratch/listed" "$scratch/exported"; then
    echo "liblinecard exports other symbols than packaging/liblinecard0.symbols lists"
    exit 1
fi
echo "liblinecard: exports = symbols file ($(wc -l <"$scratch/exported") symbols)"

# A scratch root with its own dpkg database; the maintainer scripts run
# outside it with DPKG_ROOT set, as for a chrootless install.
sysroot=$scratch/root
mkdir -p "$sysroot/var/lib/dpkg/info" "$sysroot/var/lib/dpkg/updates" "$sysroot/etc"
touch "$sysroot/var/lib/dpkg/status" "$sysroot/var/lib/dpkg/available"
dpkg_root() { dpkg --root="$sysroot" --force-depends --force-script-chrootless --log=/dev/null "$@"; }
dpkg_root -i "${debs[@]}" >"$scratch/dpkg.txt" 2>&1 || { cat "$scratch/dpkg.txt"; exit 1; }
usr=$sysroot/usr
lib=$(ls -d "$usr"/lib/*-linux-gnu)
for f in bin/ivrdesk bin/ivrdesk-ctl bin/linecard-sim bin/linecard-phone libexec/ivrdesk/ivrdesk \
         include/linecard.h share/man/man1/ivrdesk.1.gz share/man/man1/ivrdesk-ctl.1.gz \
         share/man/man5/ivrdesk-settings.5.gz share/man/man3/liblinecard.3.gz share/man/man1/linecard-sim.1.gz \
         share/man/man1/linecard-phone.1.gz share/applications/ivrdesk.desktop \
         share/icons/hicolor/scalable/apps/ivrdesk.svg share/doc/ivrdesk/copyright share/doc/ivrdesk/operations.md \
         share/ivrdesk/sample/Config.ini share/ivrdesk/prompts/welcome.wav \
         lib/systemd/system/ivrdesk.service lib/systemd/system/linecard-sim.service lib/sysusers.d/ivrdesk.conf; do
    [[ -e $usr/$f ]] || { echo "missing from the packages: /usr/$f"; exit 1; }
done
for f in liblinecard.so.0 liblinecard.so pkgconfig/linecard.pc cmake/linecard/linecardConfig.cmake; do
    [[ -e $lib/$f ]] || { echo "missing from the multiarch folder: $lib/$f"; exit 1; }
done
for unit in ivrdesk linecard-sim linecard-sip; do
    [[ -L $sysroot/etc/systemd/system/multi-user.target.wants/$unit.service ]] ||
        { echo "$unit.service is not enabled after the installation"; exit 1; }
done
home=$sysroot/var/lib/ivrdesk
[[ $(stat -c %a "$home") == 750 && $(stat -c %a "$home/Config.ini") == 640 ]] ||
    { echo "the service's folder is not 0750 with settings of 0640"; exit 1; }
echo "installed into a scratch root: layout, enable links and the sample configuration"

# The installed programs on the installed sample configuration (its paths
# moved into the scratch root), started with a lax umask: a call is answered,
# a message recorded; the message and the call log are nobody else's.
export LD_LIBRARY_PATH=$lib
"$usr/bin/ivrdesk" --version
"$usr/bin/linecard-sim" --version
# Asked for the window, the headless ivrdesk hands over to ivrdesk-gui's program.
window=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$usr/bin/ivrdesk" --home "$scratch" 2>&1 || true)
[[ $window == *"no display to open the window on"* ]] ||
    { echo "ivrdesk did not start the window program: $window"; exit 1; }
sed -i -e "s|/usr/share/ivrdesk|$usr/share/ivrdesk|g" -e "s|/var/lib/ivrdesk|$home|g" \
    "$home/Config.ini" "$home/LC_IVR.ini"
XDG_CONFIG_HOME=$home/config "$usr/bin/ivrdesk" --check-config --home "$home"
dev=$scratch/dev
mkdir -p "$dev"
phone() { "$usr/bin/linecard-phone" --device-dir "$dev" "$@"; }
waitfor() { # file pattern seconds
    for ((i = 0; i < $3 * 10; i++)); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
    echo "not seen in $1: $2"; cat "$1"; return 1
}
"$usr/bin/linecard-sim" --device-dir "$dev" --card OOOOSSSS >"$scratch/sim.txt" 2>&1 &
pids="$!"
waitfor "$scratch/sim.txt" ready 10
(umask 022 && XDG_CONFIG_HOME=$home/config exec "$usr/bin/ivrdesk" --headless --home "$home" --device-dir "$dev" \
    --control "$scratch/control" >"$scratch/desk.txt" 2>&1) &
pids="$! $pids"
waitfor "$scratch/desk.txt" "ports open" 20
phone ring 1 5551234 callerid=fsk >/dev/null
phone wait answered 1 30 >/dev/null
waitfor "$scratch/desk.txt" "ch 1 prompt start .*welcome.wav" 20
phone dtmf 1 1 >/dev/null
waitfor "$scratch/desk.txt" "ch 1 prompt end .*vm_start.wav" 30
phone dtmf 1 9 >/dev/null
waitfor "$scratch/desk.txt" "ch 1 recording start" 10
phone say 1 "$usr/share/ivrdesk/prompts/good.wav" >/dev/null
sleep 1.5
"$usr/bin/ivrdesk-ctl" --socket "$scratch/control" status | grep -q "calls in progress: 1"
phone dtmf 1 "#" >/dev/null
phone hangup 1 >/dev/null
waitfor "$scratch/desk.txt" "ch 1 line Hangup\|ch 1 .*released\|ch 1 line Idle" 20 || true
message=$(ls "$home"/messages/*.wav | head -1)
for path in "$message" "$home/calls.db"; do
    [[ $(stat -c %a "$path") == 640 ]] || { echo "$path is mode $(stat -c %a "$path"), not 0640"; exit 1; }
done
kill $pids
wait 2>/dev/null || true
pids=
echo "the installed console answered with the sample's prompts: message and call log are mode 0640"

# An upgrade (the same packages again) keeps the settings, the message and the log.
before=$(md5sum "$home/Config.ini" "$message" "$home/calls.db")
dpkg_root -i "${debs[@]}" >"$scratch/dpkg.txt" 2>&1 || { cat "$scratch/dpkg.txt"; exit 1; }
[[ $(md5sum "$home/Config.ini" "$message" "$home/calls.db") == "$before" ]] ||
    { echo "the upgrade changed the service's data"; exit 1; }
echo "upgrade: the service's data is kept"

# The maintainer scripts where systemd runs (a private /run in a mount
# namespace, the service tools replaced by a log of their calls).
scripts=$scratch/scripts
mkdir -p "$scripts/bin"
dpkg-deb -e ivrdesk_*.deb "$scripts/ivrdesk"
for tool in systemctl deb-systemd-invoke deb-systemd-helper systemd-sysusers; do
    printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$tool" "$scripts/calls" >"$scripts/bin/$tool"
    chmod +x "$scripts/bin/$tool"
done
unshare --mount --propagation private sh -ec '
    mount -t tmpfs none /run && mkdir -p /run/systemd/system
    export PATH='"$scripts/bin"':$PATH
    s='"$scripts"'/ivrdesk
    echo "== install" >>'"$scripts"'/calls; $s/postinst configure
    echo "== upgrade" >>'"$scripts"'/calls; $s/postinst configure 0.1.0
    echo "== remove" >>'"$scripts"'/calls; $s/prerm remove; $s/postrm remove
    echo "== purge" >>'"$scripts"'/calls; $s/postrm purge'
expect() { # section, call
    awk -v s="== $1" '$0 ~ /^==/ {on = ($0 == s); next} on' "$scripts/calls" | grep -qx "$2" ||
        { echo "the $1 does not call '$2':"; cat "$scripts/calls"; exit 1; }
}
expect install "deb-systemd-invoke start ivrdesk.service"
expect install "systemd-sysusers ivrdesk.conf"
expect upgrade "deb-systemd-invoke restart ivrdesk.service"
expect upgrade "systemctl --system daemon-reload"
expect remove "deb-systemd-invoke stop ivrdesk.service"
expect remove "systemctl --system daemon-reload"
expect purge "deb-systemd-helper purge ivrdesk.service"
echo "maintainer scripts: start on install, restart on upgrade, stop on removal, links purged"

# Removal and purge in the scratch root: no enable link is left; the data stays.
dpkg_root --purge ivrdesk-gui ivrdesk linecard-sim linecard-sip liblinecard-dev liblinecard0 >"$scratch/dpkg.txt" 2>&1 ||
    { cat "$scratch/dpkg.txt"; exit 1; }
if find "$sysroot/etc/systemd" -name '*.service' 2>/dev/null | grep -q .; then
    echo "links left after the purge:"; find "$sysroot/etc/systemd" -name '*.service'; exit 1
fi
[[ -e $message ]] || { echo "the purge removed the voice mail"; exit 1; }
echo "purge: no unit links left, the voice mail kept"

# A library user, built against the installed -dev package both ways.
cat >"$scratch/user.cpp" <<'CPP'
#include <linecard.h>
static_assert(LINECARD_VERSION_MAJOR == 0);
int main() { return LC_DeviceIoClose() == LC_ERR_NOT_OPEN ? 0 : 1; }
CPP
dpkg_root -i "${debs[@]}" >"$scratch/dpkg.txt" 2>&1 || { cat "$scratch/dpkg.txt"; exit 1; }
export PKG_CONFIG_SYSROOT_DIR=$sysroot PKG_CONFIG_LIBDIR=$lib/pkgconfig
# shellcheck disable=SC2046
g++ -std=c++20 -o "$scratch/user-pc" "$scratch/user.cpp" $(pkg-config --cflags --libs linecard)
LINECARD_DEVICE_DIR=$scratch/nodev "$scratch/user-pc"
mkdir -p "$scratch/cmake-user"
cp "$scratch/user.cpp" "$scratch/cmake-user/"
cat >"$scratch/cmake-user/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(user LANGUAGES CXX)
find_package(linecard 0.1 REQUIRED)
add_executable(user user.cpp)
target_compile_features(user PRIVATE cxx_std_20)
target_link_libraries(user PRIVATE linecard::linecard)
CMAKE
cmake -S "$scratch/cmake-user" -B "$scratch/cmake-user/build" -DCMAKE_PREFIX_PATH="$usr" >/dev/null
cmake --build "$scratch/cmake-user/build" >/dev/null
LINECARD_DEVICE_DIR=$scratch/nodev "$scratch/cmake-user/build/user"
echo "library users: pkg-config and find_package build and run"

# The units against the scratch root: verify, then the security score.
units=$usr/lib/systemd/system
mkdir -p "$sysroot/bin"
cp /bin/kill "$sysroot/bin/"
cp -n /lib/systemd/system/*.target "$units/" 2>/dev/null || true
report=$(systemd-analyze verify --man=no --root="$sysroot" "$units/ivrdesk.service" \
    "$units/linecard-sim.service" "$units/linecard-sip.service" 2>&1) || true
if [[ -n $report ]]; then
    echo "$report"
    echo "systemd-analyze verify finds fault with the units"
    exit 1
fi
echo "systemd-analyze verify: the units are clean"
for unit in ivrdesk linecard-sim linecard-sip; do
    score=$(systemd-analyze security --offline=yes --root="$sysroot" "$unit.service" 2>&1 |
        sed -n 's/.*Overall exposure level for .*: \([0-9.]*\).*/\1/p')
    echo "systemd-analyze security $unit.service: $score"
    awk -v s="$score" 'BEGIN { exit !(s != "" && s <= 2.0) }' ||
        { echo "$unit.service is exposed above 2.0"; exit 1; }
done
