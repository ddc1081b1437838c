#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Shows what an operator sees: starts the virtual card (linecard-sim), opens
# the console window under Xvfb against it, places one call with caller ID
# and writes a PNG picture of the window. Prints the picture's path.
# With --options it opens the demo's settings (demo/) instead and writes a
# picture of the Options dialog showing the demo's template tree. --messages
# and --record picture the Recording Messages and Record Operation dialogs,
# with demo voice-mail messages listed and the set on port 5 lifted.
# --size WxH draws on a screen of that size (default 1024x720), for example
# 1024x600 for a small laptop or 1920x1080; it may come before or after the
# picture's choice.
#
#   scripts/screenshot.sh [OUTPUT.png]             (default build/screenshot/ivrdesk.png)
#   scripts/screenshot.sh --options [OUTPUT.png]   (default build/screenshot/options.png)
#   scripts/screenshot.sh --messages [OUTPUT.png]  (default build/screenshot/messages.png)
#   scripts/screenshot.sh --record [OUTPUT.png]    (default build/screenshot/record.png)
#   scripts/screenshot.sh --size 1024x600 [--options ...] [OUTPUT.png]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
what=window
size=1024x720
while (($#)); do
    case $1 in
    --options | --messages | --record)
        what=${1#--}
        shift
        ;;
    --size)
        [[ ${2:-} =~ ^[1-9][0-9]{2,4}x[1-9][0-9]{2,4}$ ]] || { echo "screenshot: --size wants WIDTHxHEIGHT, for example 1024x600" >&2; exit 2; }
        size=$2
        shift 2
        ;;
    *)
        break
        ;;
    esac
done
out=$(realpath -m "${1:-$build/screenshot/$([[ $what == window ]] && echo ivrdesk || echo "$what").png}")

for tool in xvfb-run cmake; do
    command -v "$tool" >/dev/null || { echo "screenshot: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
if [[ ! -x $build/console/ivrdesk || ! -x $build/sim/linecard-sim || ! -x $build/sim/linecard-phone ]]; then
    cmake -S "$root" -B "$build" >/dev/null
    cmake --build "$build" -j "$(nproc)" --target ivrdesk linecard-sim linecard-phone >/dev/null
fi

work=$(mktemp -d)
sim_pid=
cleanup() {
    [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/devices" "$work/home" "$work/config" "$(dirname "$out")"
mkdir -m 700 "$work/runtime"

if [[ $what == options ]]; then
    # The demo's settings, with a short tone for every prompt its tree names.
    mkdir -p "$work/prompts"
    fill() { sed -e "s|@PROMPTS@|$work/prompts|g" -e "s|@HOME@|$work/home|g" "$1"; }
    fill "$root/demo/LC_IVR.ini.in" | sed 's/$/\r/' >"$work/home/LC_IVR.ini"
    fill "$root/demo/Config.ini.in" >"$work/home/Config.ini"
    cp "$root/demo/users.txt" "$work/home/users.txt"
    mkdir -p "$work/config/ivrdesk"
    cp "$root/demo/ivrdesk.ini" "$work/config/ivrdesk/ivrdesk.ini"
    grep -o "$work/prompts/[^@]*\.wav" "$work/home/LC_IVR.ini" | while read -r wave; do
        sox -n -r 8000 -c 1 -b 16 "$wave" synth 0.2 sine 440 2>/dev/null
    done
else
    # A service tree whose root plays a greeting.
    if command -v espeak-ng >/dev/null; then
        espeak-ng -w "$work/home/welcome.wav" "Welcome. Press 1 for sales, 2 for the quiz." 2>/dev/null
    else
        sox -n -r 8000 -c 1 -b 16 "$work/home/welcome.wav" synth 3 sine 440 2>/dev/null
    fi
    printf '[Template] \r\n0=%s\r\n1=Recording_Message\r\n2=English_Training\r\n3=Switches_Over\r\n' \
        "$work/home/welcome.wav" >"$work/home/LC_IVR.ini"
fi

if [[ $what == messages || $what == record ]]; then
    # Demo voice mail (caller number, MMDDhhmmss, ".wav") and the two tool folders.
    mkdir -p "$work/home/messages" "$work/home/prompts"
    for name in 55512340502140307 55512340502153512 55598760503091044 0105220830; do
        sox -n -r 8000 -c 1 -b 16 "$work/home/messages/$name.wav" synth 1 sine 440 2>/dev/null
    done
    printf '[IVR_CONFIG]\r\nREC_MSG_SAVE_PATH=%s\r\nRECORDS_SAVE_PATH=%s\r\n' \
        "$work/home/messages/" "$work/home/prompts/" >"$work/home/Config.ini"
fi

# The virtual card: four lines and four telephone sets.
"$build/sim/linecard-sim" --device-dir "$work/devices" --card OOOOSSSS >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
    grep -q '^ready' "$work/sim.log" && break
    kill -0 "$sim_pid" 2>/dev/null || { cat "$work/sim.log" >&2; exit 1; }
    sleep 0.1
done
grep -q '^ready' "$work/sim.log" || { echo "screenshot: linecard-sim did not get ready" >&2; exit 1; }

export LINECARD_DEVICE_DIR=$work/devices XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
export IVRDESK_HOME=$work/home
export ROOT_BUILD=$build WORK=$work OUT=$out WHAT=$what
xvfb-run -a -s "-screen 0 ${size}x24" bash -c '
    set -euo pipefail
    phone() { "$ROOT_BUILD/sim/linecard-phone" --device-dir "$LINECARD_DEVICE_DIR" "$@"; }
    "$ROOT_BUILD/console/ivrdesk" >"$WORK/ivrdesk.log" 2>&1 &
    desk=$!
    trap "kill $desk 2>/dev/null; wait $desk 2>/dev/null || true" EXIT
    for _ in $(seq 100); do
        grep -q "ports open" "$WORK/ivrdesk.log" && break
        kill -0 $desk 2>/dev/null || break
        sleep 0.1
    done
    grep -q "ports open" "$WORK/ivrdesk.log" || { echo "screenshot: the console did not open the card" >&2; cat "$WORK/ivrdesk.log" >&2; exit 1; }
    if [[ $WHAT == options ]]; then
        "$ROOT_BUILD/console/ivrdesk" --screenshot-options "$OUT" >/dev/null
        exit 0
    fi
    phone ring 1 5551234 "Alice" >/dev/null
    phone wait answered 1 15 >/dev/null || { echo "screenshot: the call was not answered" >&2; cat "$WORK/ivrdesk.log" >&2; exit 1; }
    option=--screenshot
    if [[ $WHAT != window ]]; then
        phone lift 5 >/dev/null
        option=--screenshot-$WHAT
    fi
    sleep 1.5
    "$ROOT_BUILD/console/ivrdesk" "$option" "$OUT" >/dev/null
'
echo "$out"
