#!/usr/bin/env bash
# Builds the Debian package of a build folder and checks it: lists it,
# unpacks it into a scratch root, checks the installed layout, builds a small
# library user with pkg-config and with find_package, runs lintian (no
# errors) and, where systemd-analyze runs, verifies the service units.
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root/$build"
rm -f linecard_*.deb
cpack -G DEB >/dev/null
deb=$(ls linecard_*.deb)
echo "package: $build/$deb"
dpkg-deb --info "$deb" | sed -n '/Depends:/p'
dpkg-deb --contents "$deb" | awk '{print "   " $6}'

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg -x "$deb" "$scratch/root"
usr=$scratch/root/usr
for f in bin/ivrdesk bin/ivrdesk-ctl bin/linecard-sim bin/linecard-phone include/linecard.h lib/liblinecard.so.0 \
         lib/pkgconfig/linecard.pc lib/cmake/linecard/linecardConfig.cmake \
         share/man/man1/ivrdesk.1.gz share/man/man1/ivrdesk-ctl.1.gz share/man/man1/linecard-sim.1.gz share/man/man1/linecard-phone.1.gz \
         share/applications/ivrdesk.desktop share/icons/hicolor/scalable/apps/ivrdesk.svg \
         share/doc/linecard/copyright share/doc/linecard/examples/Config.ini.in \
         lib/systemd/system/ivrdesk.service lib/systemd/system/linecard-sim.service lib/sysusers.d/linecard.conf; do
    [[ -e $usr/$f ]] || { echo "missing from the package: /usr/$f"; exit 1; }
done
if ls "$usr/bin" | grep -qi '\.html$'; then
    echo "the package writes documents into /usr/bin"
    exit 1
fi

# The unpacked programs run and find the packaged library.
"$usr/bin/ivrdesk" --version
"$usr/bin/linecard-sim" --version
"$usr/bin/linecard-phone" --help >/dev/null
"$usr/bin/ivrdesk-ctl" --version

# A library user, built against the unpacked package both ways.
cat >"$scratch/user.cpp" <<'CPP'
#include <linecard.h>
int main() { return LC_DeviceIoClose() == LC_ERR_NOT_OPEN ? 0 : 1; }
CPP
export PKG_CONFIG_PATH=$usr/lib/pkgconfig
# shellcheck disable=SC2046
g++ -std=c++20 -o "$scratch/user-pc" "$scratch/user.cpp" $(pkg-config --cflags --libs linecard)
LINECARD_DEVICE_DIR=$scratch/nodev LD_LIBRARY_PATH=$usr/lib "$scratch/user-pc"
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

status=0
lintian --fail-on error "$deb" >"$scratch/lintian.txt" 2>&1 || status=$?
grep -v "root privileges" "$scratch/lintian.txt" | sed "s/^/   lintian: /" || true
if ((status != 0)); then
    echo "lintian reports errors"
    exit 1
fi
echo "lintian: no errors"

# The units against a root that holds the package, the system's targets and kill.
if systemd-analyze --version >/dev/null 2>&1; then
    units=$usr/lib/systemd/system
    mkdir -p "$scratch/root/bin"
    cp /bin/kill "$scratch/root/bin/"
    cp -n /lib/systemd/system/*.target "$units/" 2>/dev/null || true
    report=$(systemd-analyze verify --man=no --root="$scratch/root" "$units/ivrdesk.service" \
        "$units/linecard-sim.service" 2>&1) || true
    if [[ -n $report ]]; then
        echo "$report"
        echo "systemd-analyze verify finds fault with the units"
        exit 1
    fi
    echo "systemd-analyze verify: the units are clean"
else
    echo "systemd-analyze does not run here: the units are not verified"
fi
