#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Main job: builds the programs, sets up the demo line of demo/ in build/demo
# (prompts spoken by espeak-ng), starts a virtual card of four lines and four
# telephone sets (linecard-sim --card OOOOSSSS) and the operator console
# (its window when a display is present, --headless otherwise), and plays one
# scripted caller through the menu, voice mail, the quiz and a transfer to the
# operator's set, printing what the caller does and hears.
#
#   bash scripts/demo.sh          run the demo, then stop everything
#   bash scripts/demo.sh --keep   leave the line running for calls by hand
#   bash scripts/demo.sh --sip    also four SIP lines (linecard-sip on
#                                 127.0.0.1:5071), left running for a SIP client
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

keep=0
sip=0
for arg in "$@"; do
    case $arg in
    --keep) keep=1 ;;
    --sip) sip=1 keep=1 ;;
    -h | --help)
        sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'
        exit 0
        ;;
    *)
        echo "demo.sh: unknown argument '$arg' (try --help)" >&2
        exit 2
        ;;
    esac
done

bash scripts/install-deps.sh
echo "== building linecard-sim, linecard-phone and ivrdesk"
mkdir -p build
if ! { cmake -S . -B build &&
    cmake --build build --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" \
        --target linecard-sim linecard-phone linecard-sip ivrdesk; } >build/demo-build.log 2>&1; then
    tail -n 40 build/demo-build.log
    echo "demo.sh: the build failed; its whole output is in build/demo-build.log" >&2
    exit 1
fi
sim_bin=$root/build/sim/linecard-sim
phone_bin=$root/build/sim/linecard-phone
desk_bin=$root/build/console/ivrdesk
sip_bin=$root/build/sip/linecard-sip

demo=$root/build/demo
# A demo left running by --keep is stopped first: the processes it started,
# recognised by their program paths (a process id alone may have been reused).
if [[ -f $demo/pids ]]; then
    while read -r pid; do
        if tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q "^$root/build/"; then
            kill "$pid" 2>/dev/null || true
        fi
    done <"$demo/pids"
    sleep 1
fi
rm -rf "$demo"
home=$demo/home
prompts=$demo/prompts
heard=$demo/heard
mkdir -p "$home/messages" "$prompts" "$heard" "$demo/config/ivrdesk"
# Card sockets live in the device folder; a socket path holds at most 107
# bytes, so a deep checkout uses a short folder of its own.
dev=$demo/dev
if ((${#dev} > 60)); then
    dev=$(mktemp -d /tmp/linecard-demo-XXXXXX)
fi
mkdir -p "$dev"

echo "== speaking the prompts (espeak-ng, then sox to 8 kHz)"
speak() { # name, text, folder
    espeak-ng -v en-us -s 165 -w "$demo/speech.wav" "$2"
    sox "$demo/speech.wav" -r 8000 -c 1 -b 16 -e signed-integer "$3/$1.wav" norm -6
}
declare -A said
while IFS='|' read -r name text; do
    [[ -z $name || $name == \#* ]] && continue
    speak "$name" "$text" "$prompts"
    said[$name]=$text
done <demo/prompts.txt
while IFS='|' read -r name text; do
    [[ -z $name || $name == \#* ]] && continue
    speak "$name" "$text" "$demo"
    said[$name]=$text
done <demo/voices.txt
rm -f "$demo/speech.wav"

fill() { sed -e "s|@PROMPTS@|$prompts|g" -e "s|@HOME@|$home|g" "$1"; }
fill demo/LC_IVR.ini.in | sed 's/$/\r/' >"$home/LC_IVR.ini"
fill demo/Config.ini.in >"$home/Config.ini"
cp demo/users.txt "$home/users.txt"
cp demo/ivrdesk.ini "$demo/config/ivrdesk/ivrdesk.ini"

pids=()
stop_all() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -f "$demo/pids"
}
trap 'stop_all' EXIT
remember() { pids+=("$1"); echo "$1" >>"$demo/pids"; }

echo "== starting linecard-sim: channels 1-4 lines (FXO), 5-8 telephone sets (FXS)"
"$sim_bin" --device-dir "$dev" --card OOOOSSSS >"$demo/sim.log" 2>&1 &
remember $!
for _ in $(seq 100); do grep -q '^ready' "$demo/sim.log" && break; sleep 0.1; done
grep -q '^ready' "$demo/sim.log" || { cat "$demo/sim.log"; exit 1; }
phone() { "$phone_bin" --device-dir "$dev" "$@"; }
"$phone_bin" --device-dir "$dev" watch >"$demo/events.log" 2>&1 &
remember $!

if ((sip)); then
    # Before the console: its engine lists the cards when it opens them.
    echo "== starting linecard-sip: channels 9-12 answer SIP calls to 127.0.0.1:5071"
    "$sip_bin" --device-dir "$dev" --listen 127.0.0.1:5071 --lines 4 --rtp-ports 20000-20199 >"$demo/sip.log" 2>&1 &
    remember $!
    for _ in $(seq 100); do grep -q '^ready' "$demo/sip.log" && break; sleep 0.1; done
    grep -q '^ready' "$demo/sip.log" || { cat "$demo/sip.log"; exit 1; }
    # A SIP client set up for the demo: loopback only, the sound card as its
    # microphone and loudspeaker, keys typed on its console sent as DTMF.
    mkdir -p "$demo/baresip"
    printf '%s\n' "sip_listen 127.0.0.1:5072" "net_interface 127.0.0.1" "audio_player alsa,default" \
        "audio_source alsa,default" "audio_alert alsa,default" "module_path /usr/lib/baresip/modules" \
        "module stdio.so" "module g711.so" "module alsa.so" "module_app menu.so" >"$demo/baresip/config"
    echo "<sip:caller@127.0.0.1>;regint=0" >"$demo/baresip/accounts"
fi

export LINECARD_DEVICE_DIR=$dev XDG_CONFIG_HOME=$demo/config
desk_log=$demo/ivrdesk.log
windowed=0
# The window needs a display and a build with the window ("opens the window"
# in its help); a window that cannot start gives way to --headless.
if [[ -n ${DISPLAY:-} ]] && "$desk_bin" --help 2>&1 | grep -q 'opens the'; then
    echo "== starting ivrdesk with its window (display $DISPLAY)"
    "$desk_bin" --home "$home" >"$desk_log" 2>&1 &
    desk_pid=$!
    sleep 2
    if kill -0 "$desk_pid" 2>/dev/null; then
        windowed=1
        remember "$desk_pid"
    else
        echo "   the window did not start ($(tail -n1 "$desk_log")); running --headless instead"
    fi
fi
if ((!windowed)); then
    echo "== starting ivrdesk --headless"
    "$desk_bin" --headless --home "$home" >"$desk_log" 2>&1 &
    remember $!
fi

# --- Following the logs --------------------------------------------------
lines() { wc -l <"$1"; }
# wait_for FILE FROM PATTERN SECONDS: the first line after line FROM matching
# the extended regex PATTERN; fails after SECONDS.
wait_for() {
    local file=$1 from=$2 pattern=$3 seconds=$4 found
    for ((t = 0; t < seconds * 20; t++)); do
        found=$(tail -n +"$((from + 1))" "$file" | grep -E -m1 -- "$pattern" || true)
        if [[ -n $found ]]; then
            echo "$found"
            return 0
        fi
        sleep 0.05
    done
    echo "demo.sh: waited ${seconds}s in vain for '$pattern' in $(basename "$file")" >&2
    return 1
}
if ((windowed)); then
    wait_for "$demo/events.log" 0 '^lamp 1 ' 20 >/dev/null || true
else
    wait_for "$desk_log" 0 'ports open|did not open' 20 >/dev/null
    grep -q 'ports open' "$desk_log" || { cat "$desk_log"; exit 1; }
fi
sleep 0.5

duration() { soxi -D "$1"; }
mark=0
note_mark() { mark=$( ((windowed)) && lines "$demo/events.log" || lines "$desk_log"); }
# hears NAME [FILE]: waits until prompt NAME (or FILE) has played to the caller
# and prints its text. Headless: from the console's lines; windowed: by its length.
hears() {
    local name=$1 file=${2:-$prompts/$1.wav}
    if ((windowed)); then
        sleep 0.3
        echo "   caller hears: \"${said[$name]}\""
        sleep "$(duration "$file")"
    else
        wait_for "$desk_log" "$mark" "ch 1 prompt start $file\$" 30 >/dev/null
        echo "   caller hears: \"${said[$name]}\""
        wait_for "$desk_log" "$mark" "ch 1 prompt end $file\$" 60 >/dev/null
    fi
    note_mark
}
# hears_later NAME: a prompt that follows the 4 s pause after the last one.
hears_later() {
    ((windowed)) && sleep 4
    hears "$@"
}
press() {
    echo " caller presses $1"
    note_mark
    phone dtmf 1 "$1" >/dev/null
}
pause() { sleep "$1"; }

# --- The scripted caller -------------------------------------------------
echo
echo "== a call from 5551234 on line 1"
events=$(lines "$demo/events.log")
note_mark
phone ring 1 5551234 "Demo Caller" callerid=fsk >/dev/null
echo " line 1 rings, with Bell 202 caller ID 5551234"
wait_for "$demo/events.log" "$events" '^answered 1' 30 >/dev/null
echo " the console answers"
phone listen 1 "$heard/caller.wav" >/dev/null
hears welcome

echo "-- the menu"
press 4
hears hours
press '*'
hears welcome
press 5
hears members
press '*'
hears welcome

echo "-- voice mail"
press 1
hears vm_start
press 9
pause 0.5
echo " caller speaks: \"${said[message]}\""
phone say 1 "$demo/message.wav" >/dev/null
pause "$(duration "$demo/message.wav")"
pause 0.5
press '#'
hears vm_end
message=$(ls -t "$home/messages"/*.wav 2>/dev/null | head -1 || true)
press 0
said[own]="${said[message]} (the caller's own message)"
[[ -n $message ]] && hears own "$message"
press '*'
hears welcome

echo "-- the quiz"
press 2
hears quiz_intro
hears_later q1
press 8
hears_later q2
press 3
hears_later q3
press 7
hears_later good
hears_later welcome

echo "-- the operator, extension 200 on channel 5"
press 3
hears switch
events=$(lines "$demo/events.log")
press 200
wait_for "$demo/events.log" "$events" '^ringing 5' 20 >/dev/null
echo " the set on channel 5 rings"
shown=$(wait_for "$demo/events.log" "$events" '^callerid 5 ' 30 || true)
[[ -n $shown ]] && echo " the set's display shows: $(echo "$shown" | cut -d' ' -f3)"
phone listen 5 "$heard/operator.wav" >/dev/null
phone lift 5 >/dev/null
echo " the operator lifts the set"
pause 1.2
echo "   operator says: \"${said[set_hello]}\" (the caller hears it)"
phone say 5 "$demo/set_hello.wav" >/dev/null
pause "$(duration "$demo/set_hello.wav")"
echo "   caller says: \"${said[caller_hello]}\" (the operator hears it)"
phone say 1 "$demo/caller_hello.wav" >/dev/null
pause "$(duration "$demo/caller_hello.wav")"
pause 0.3
note_mark
phone hook 5 >/dev/null
echo " the operator hangs up: the caller is back in the menu"
hears welcome
events=$(lines "$demo/events.log")
phone listen 1 off >/dev/null
phone listen 5 off >/dev/null
phone hangup 1 >/dev/null
echo " the caller hangs up"
wait_for "$demo/events.log" "$events" '^released 1' 20 >/dev/null &&
    echo " the console hears the busy tone and puts line 1 on-hook"

echo
echo "== results in $demo"
echo " voice-mail message: ${message:-none}"
if [[ -f $home/score.txt ]]; then
    echo " quiz score ($home/score.txt):"
    sed 's/^/   /' "$home/score.txt"
fi
# The call's row reaches the call log once the console has put the line on-hook.
calls=""
for _ in $(seq 50); do
    calls=$("$desk_bin" --calls --home "$home" 2>/dev/null || true)
    (($(printf '%s\n' "$calls" | wc -l) > 1)) && break
    sleep 0.1
done
if [[ -n $calls ]]; then
    echo " call log ($home/calls.db, printed by ivrdesk --calls --home $home):"
    printf '%s\n' "$calls" | sed 's/^/   /'
fi
echo " what the caller heard: $heard/caller.wav; what the operator heard: $heard/operator.wav"
echo " console log: $desk_log; simulator events: $demo/events.log"
echo
echo "== placing calls by hand (while the line runs: bash scripts/demo.sh --keep)"
cat <<EOF
 p="$phone_bin --device-dir $dev"
 \$p ring 2 5550100 "Your Name"   # line 2 rings with caller ID; the console answers
 \$p listen 2 /tmp/heard.wav      # record what the caller hears
 \$p dtmf 2 1                     # press keys: 1 voice mail, 2 quiz, 3 operator ...
 \$p say 2 some.wav               # speak a wave file into the call
 \$p lift 5 ; \$p hook 5           # the operator's set on channel 5 (extension 200)
 \$p hangup 2                     # the caller hangs up
 \$p status ; \$p watch            # every port's state; the event lines as they come
EOF
if ((sip)); then
    cat <<EOF

== calling the demo from a SIP client (linecard-sip on 127.0.0.1:5071, its log $demo/sip.log)
 baresip -f $demo/baresip -e "/dial sip:100@127.0.0.1:5071"
     # talk and listen through the sound card; type 1-5 to choose, q to quit
 sipp 127.0.0.1:5071 -sn uac -s 100 -i 127.0.0.1 -mi 127.0.0.1 -ci 127.0.0.1 -m 1 -d 10000
     # a call without a sound card: answered, held for 10 s, hung up
EOF
fi
if ((keep)); then
    trap - EXIT
    echo
    echo "== the line keeps running (process ids in $demo/pids); the next demo.sh run stops it"
fi
