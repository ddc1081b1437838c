#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Soak benchmark: LINES lines of linecard-sim carry calls for MINUTES minutes
# through ivrdesk --headless, each call walking the menu, leaving a voice-mail
# message or taking the quiz, then hanging up. Every SAMPLE seconds it samples
# ivrdesk's resident memory, threads and open descriptors. It prints the
# start / max / end table and the calls placed, answered and released, and
# fails when a call was lost or a resource kept growing (its value at the end
# above what the first half of the run ever reached, with a margin of 4 MiB
# of memory).
#
# Half way through, ivrdesk is killed (SIGKILL, as a crash) and started
# again: the calls cut by the kill (at most one per line) may go unanswered
# or unreleased, but no message and no row may be lost: every message file
# in the messages folder has its row in the call log (a message cut by the
# kill gets its row on the next start), and every call the console answered
# and released has one.
#
# Usage: bash bench/soak.sh [BUILD_DIR] [LINES] [MINUTES] [SAMPLE]
#   defaults: build 16 lines, 10 minutes, a sample every 5 s
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
lines=${2:-16}
minutes=${3:-10}
sample=${4:-5}
sim_bin=$build/sim/linecard-sim
phone_bin=$build/sim/linecard-phone
desk_bin=$build/console/ivrdesk
for b in "$sim_bin" "$phone_bin" "$desk_bin"; do
    [[ -x $b ]] || { echo "soak: $b is missing; build the project first" >&2; exit 2; }
done
((lines >= 1 && lines <= 16)) || { echo "soak: 1 to 16 lines" >&2; exit 2; }

work=$(mktemp -d /tmp/lc-soak-XXXXXX)
home=$work/home/
prompts=$work/prompts
dev=$work/dev
mkdir -p "$home/messages" "$prompts" "$dev" "$work/config/ivrdesk"

# Prompts: short tones of their own frequency.
bash "$root/bench/make-tone-prompts.sh" "$prompts"
fill() { sed -e "s|@PROMPTS@|$prompts|g" -e "s|@HOME@|${home%/}|g" "$1"; }
fill "$root/demo/LC_IVR.ini.in" | sed 's/$/\r/' >"$home/LC_IVR.ini"
fill "$root/demo/Config.ini.in" >"$home/Config.ini"
cp "$root/demo/users.txt" "$home/users.txt"
cp "$root/demo/ivrdesk.ini" "$work/config/ivrdesk/ivrdesk.ini"

pids=()
stop_all() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap stop_all EXIT

# One card of 8 or 16 ports: the lines first, the rest absent.
ports=$((lines <= 8 ? 8 : 16))
letters=""
for ((p = 0; p < ports; p++)); do letters+=$((p < lines)) ; done
letters=${letters//1/O}
letters=${letters//0/X}
cards=(--card "$letters")
"$sim_bin" --device-dir "$dev" "${cards[@]}" >"$work/sim.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q '^ready' "$work/sim.log" && break; sleep 0.1; done
phone() { "$phone_bin" --device-dir "$dev" "$@" >/dev/null; }
"$phone_bin" --device-dir "$dev" watch >"$work/events.log" 2>&1 &
pids+=($!)
# start_desk N: ivrdesk --headless, its log desk.N.log; waits for its ports.
start_desk() {
    LINECARD_DEVICE_DIR=$dev XDG_CONFIG_HOME=$work/config "$desk_bin" --headless --home "$home" \
        >"$work/desk.$1.log" 2>&1 &
    desk=$!
    pids+=("$desk")
    for _ in $(seq 200); do grep -q 'ports open' "$work/desk.$1.log" && break; sleep 0.1; done
    grep -q 'ports open' "$work/desk.$1.log" || { cat "$work/desk.$1.log"; exit 1; }
}
start_desk 1

# count EVENT N: event lines "EVENT N" so far.
count() { grep -c "^$1 $2\$" "$work/events.log" || true; }
# await EVENT N BEFORE SECONDS: until there are more than BEFORE of them.
await() {
    for ((t = 0; t < $4 * 10; t++)); do
        (($(count "$1" "$2") > $3)) && return 0
        sleep 0.1
    done
    return 1
}

# One line's calls until the deadline; the calls placed go to placed.N.
caller() {
    local n=$1 deadline=$2 k=0 answered released
    while (($(date +%s) < deadline)); do
        answered=$(count answered "$n")
        released=$(count released "$n")
        phone ring "$n" "555$((1000 + n))" "Soak $n" callerid=fsk || { sleep 1; continue; }
        echo $((++k)) >"$work/placed.$n"
        await answered "$n" "$answered" 30 || continue
        sleep 1
        case $((k % 3)) in
        0) # the menu: a prompt node and back
            phone dtmf "$n" 4; sleep 1.5; phone dtmf "$n" '*'; sleep 1.5 ;;
        1) # voice mail: a two-second message, ended with '#'
            phone dtmf "$n" 1; sleep 1.5; phone dtmf "$n" 9; sleep 2; phone dtmf "$n" '#'; sleep 1 ;;
        2) # the quiz: three answers
            phone dtmf "$n" 2; sleep 2
            for a in 8 3 7; do phone dtmf "$n" "$a"; sleep 1.5; done ;;
        esac
        phone hangup "$n" || true
        await released "$n" "$released" 15 || true
        sleep 0.5
    done
}

resources() { # rss_kib threads fds
    local rss threads
    rss=$(awk '/^VmRSS/ {print $2}' "/proc/$desk/status")
    threads=$(awk '/^Threads/ {print $2}' "/proc/$desk/status")
    echo "$rss $threads $(ls "/proc/$desk/fd" | wc -l)"
}

start=$(date +%s)
deadline=$((start + minutes * 60))
callers=()
for n in $(seq "$lines"); do
    caller "$n" "$deadline" &
    callers+=($!)
done
: >"$work/samples"
restart_at=$((start + minutes * 30))
restarted=0
while (($(date +%s) < deadline)); do
    kill -0 "$desk" 2>/dev/null || { echo "soak: ivrdesk died" >&2; tail "$work/desk.1.log" >&2; exit 1; }
    if ((!restarted && $(date +%s) >= restart_at)); then
        kill -KILL "$desk"
        wait "$desk" 2>/dev/null || true
        start_desk 2
        restarted=1
    fi
    echo "$(($(date +%s) - start)) $(resources)" >>"$work/samples"
    sleep "$sample"
done
for pid in "${callers[@]}"; do wait "$pid" || true; done
sleep 2
echo "$(($(date +%s) - start)) $(resources)" >>"$work/samples"

placed=0
for n in $(seq "$lines"); do placed=$((placed + $(cat "$work/placed.$n" 2>/dev/null || echo 0))); done
answered=$(grep -c '^answered ' "$work/events.log" || true)
released=$(grep -c '^released ' "$work/events.log" || true)
failed=$(cat "$work"/desk.*.log | grep -c 'recording failed' || true)
cut=0
((restarted)) && cut=$lines
# Every message file has its row; every released call has one.
"$desk_bin" --calls --csv --home "$home" >"$work/calls.csv"
rows=$(($(wc -l <"$work/calls.csv") - 1))
files=$(find "$home/messages" -name '*.wav' | wc -l)
logged=$(python3 - "$work/calls.csv" "$home/messages" <<'PY'
import csv, os, sys
rows = list(csv.DictReader(open(sys.argv[1], newline='')))
files = {os.path.normpath(os.path.join(sys.argv[2], f)) for f in os.listdir(sys.argv[2]) if f.endswith('.wav')}
print(len(files & {os.path.normpath(r['voice_mail_file']) for r in rows if r['voice_mail_file']}),
      sum(r['ending'] == 'console stopped' for r in rows))
PY
)
read -r logged found <<<"$logged"

echo "soak: $lines lines, $minutes min, ivrdesk sampled every ${sample}s ($(wc -l <"$work/samples") samples)"
awk -v half=$((minutes * 30)) '
    { t[NR] = $1; for (i = 2; i <= 4; i++) { v[NR, i] = $i; if (NR == 1 || $i > max[i]) max[i] = $i;
                                              if ($1 <= half && (!(i in early) || $i > early[i])) early[i] = $i } }
    END {
        split("RSS_KiB threads descriptors", name, " ")
        printf "%-12s %10s %10s %10s %12s\n", "resource", "start", "max", "end", "first-half max"
        grow = 0
        for (i = 2; i <= 4; i++) {
            printf "%-12s %10d %10d %10d %12d\n", name[i - 1], v[1, i], max[i], v[NR, i], early[i]
            margin = i == 2 ? 4096 : 0
            if (v[NR, i] > early[i] + margin) grow = 1
        }
        exit grow
    }' "$work/samples" || { echo "soak: FAILED: a resource kept growing" >&2; status=1; }
printf "calls: placed %d, answered %d, released %d; recordings failed: %d\n" "$placed" "$answered" "$released" "$failed"
printf "ivrdesk killed and started again mid-run: %s; call log rows %d (found on start: %d); messages %d, of them in the log %d\n" \
    "$( ((restarted)) && echo yes || echo no)" "$rows" "$found" "$files" "$logged"
if ((answered < placed - cut || released < answered - cut || failed != 0)); then
    echo "soak: FAILED: calls lost or recordings failed" >&2
    status=1
fi
if ((logged != files || rows < released - cut)); then
    echo "soak: FAILED: a message or a row lost" >&2
    status=1
fi
exit "${status:-0}"
