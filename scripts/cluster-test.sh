#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Three IVR servers behind a SIP proxy, on one machine and on loopback only:
# a throw-away PostgreSQL cluster on a Unix socket of a scratch folder (no
# TCP port) holds the call log, three linecard-sip + ivrdesk --headless pairs
# (each its own device folder, program folder and SIP port) share it and one
# messages folder, Kamailio's dispatcher with docs/kamailio/kamailio.cfg
# spreads sipp's calls over them. Every call leaves a voice message.
#
#   bash scripts/cluster-test.sh [BUILD_DIR]   (default build; the programs built)
#
# Checks: a request of no dialog addressed to the proxy itself is refused,
# not looped; every call completes and the calls spread over the servers; one
# row per call in PostgreSQL, written by the server that took it, with its
# message in the shared folder under a name of its own; every server counts
# every message as waiting and follows a "heard" mark of the shared log;
# calls made while the database is stopped reach it once it is back; a
# server drained and stopped while calls go on: the calls it holds end
# normally, new calls go to the others, nothing is lost.
# Ports: SIP 15800 (proxy), 15801-15803 (servers), 15804 (sipp); RTP
# 15810-15869 (servers), 15870-15899 (sipp); two runs on one machine take
# turns (a lock file in /tmp, waited for at most 300 s). Every wait is bounded, a
# watchdog ends the whole test after 150 s, and everything started is stopped
# on exit; the scratch folder is kept when a check fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
sip_bin=$build/sip/linecard-sip
desk_bin=$build/console/ivrdesk
ctl_bin=$build/console/ivrdesk-ctl
pg_cluster=$root/tests/calllog/pg_cluster.sh
key3=/usr/share/sip-tester/dtmf_2833_3.pcap
for program in "$sip_bin" "$desk_bin" "$ctl_bin"; do
    [[ -x $program ]] || { echo "cluster-test: $program is missing: build the project first" >&2; exit 2; }
done
for tool in kamailio sipp sox; do
    command -v "$tool" >/dev/null || { echo "cluster-test: $tool is not installed (scripts/install-deps.sh)" >&2; exit 2; }
done
[[ -f $key3 ]] || { echo "cluster-test: $key3 (sip-tester) is missing" >&2; exit 2; }

# The ports are fixed: runs of this test on one machine take turns.
exec {turn}>/tmp/linecard-cluster-test.lock
flock -w 300 "$turn" || { echo "cluster-test: another run kept the ports for 300 s" >&2; exit 1; }
proxy_port=15800 sipp_port=15804 sipp_rtp=15870 sipp_control=15899
pairs=(a b c)
declare -A sip_port=([a]=15801 [b]=15802 [c]=15803) rtp_ports=([a]=15810-15829 [b]=15830-15849 [c]=15850-15869)
declare -A sip_pid desk_pid

scratch=$(mktemp -d /tmp/lc-cluster-XXXXXX)
chmod 755 "$scratch" # the database server runs as nobody under root
pg=$scratch/pg
messages=$scratch/messages/
pids=()
kamailio_pid=
passed=0
started_s=$SECONDS

stop_pid() { # pid: TERM, then KILL after 5 s
    local pid=$1
    kill "$pid" 2>/dev/null || return 0
    for ((t = 0; t < 50; t++)); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
}
cleanup() {
    trap - EXIT TERM INT
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do stop_pid "${pids[i]}"; done
    # Kamailio runs in a process group of its own: its children go with it.
    [[ -n $kamailio_pid ]] && { kill -- "-$kamailio_pid" 2>/dev/null || true; }
    bash "$pg_cluster" stop "$pg" 2>/dev/null || true
    if ((passed)); then
        rm -rf "$scratch"
        return
    fi
    for log in "$scratch"/?/desk.log "$scratch"/?/sip.log "$scratch"/kamailio.log "$scratch"/sipp-*.log \
        "$pg"/server.log; do
        [[ -f $log ]] && { echo "--- ${log#"$scratch"/} (last 15 lines)"; tail -n 15 "$log"; }
    done
    echo "cluster-test: FAILED; everything is in $scratch" >&2
}
trap cleanup EXIT
trap 'echo "cluster-test: stopped (signal or the 150 s watchdog)" >&2; exit 124' TERM INT
# The watchdog: ends the test after 150 s, and itself when the test is gone.
(for ((t = 0; t < 1500; t++)); do
    sleep 0.1
    kill -0 $$ 2>/dev/null || exit 0
done
kill -TERM $$) &
pids+=($!)

fail() {
    echo "cluster-test: FAILED: $*" >&2
    exit 1
}
ok() { echo "   ok: $*"; }
# wait_until SECONDS WHAT COMMAND...: polls COMMAND every 0.1 s.
wait_until() {
    local seconds=$1 what=$2
    shift 2
    for ((t = 0; t < seconds * 10; t++)); do
        "$@" 2>/dev/null && return 0
        sleep 0.1
    done
    fail "waited ${seconds}s in vain for $what"
}
sql() { bash "$pg_cluster" sql "$pg" ivr "$1"; }
# The messages waiting that a pair's console reports.
waiting() { "$ctl_bin" --socket "$scratch/$1/control" status | sed -n 's/^messages waiting: //p'; }
waiting_is() { [[ $(waiting "$1") == "$2" ]]; }
in_progress() { "$ctl_bin" --socket "$scratch/$1/control" status | sed -n 's/^calls in progress: //p'; }
in_progress_is() { [[ $(in_progress "$1") == "$2" ]]; }
holds_calls() { (($(in_progress "$1") > 0)); }
log_has() { grep -q -- "$2" "$1"; }

echo "== prompts and the caller's voice (sox)"
prompts=$scratch/prompts
mkdir -p "$prompts" "$messages"
tone() { sox -n -r 8000 -c 1 -b 16 -e signed-integer "$prompts/$1.wav" synth "$2" sine "$3" vol 0.3; }
tone root 0.4 700
tone error 0.25 1260
tone vm_start 0.3 1400
tone vm_end 0.3 1540
# Speech-like: a sweep over the voice band that rises and falls in syllables
# (a steady tone would be taken for a disconnect tone).
sox -n -r 8000 -c 1 -t ul "$scratch/caller.ulaw" synth 4 sine 300-3400 tremolo 4 40 vol 0.3
sed -e "s|\[speech\]|$scratch/caller.ulaw|" -e "s|\[key3\]|$key3|" "$root/tests/cluster/call.xml" \
    >"$scratch/call.xml"

echo "== PostgreSQL on $pg/.s.PGSQL.5432 (no TCP port)"
bash "$pg_cluster" start "$pg" $$
sql "CREATE DATABASE ivr" >/dev/null 2>&1 || bash "$pg_cluster" sql "$pg" postgres "CREATE DATABASE ivr"
sql "SELECT 1" >/dev/null

start_pair() { # name
    local name=$1 dir=$scratch/$1
    mkdir -p "$dir/dev" "$dir/home" "$dir/config/ivrdesk"
    cat >"$dir/home/Config.ini" <<EOF
[IVR_CONFIG]
Error_Prompt=$prompts/error.wav
Rec_Msg_Prompt=$prompts/vm_start.wav
Rec_Msg_End=$prompts/vm_end.wav
REC_MSG_SAVE_PATH=$messages
Call_Log_Url=host=$pg dbname=ivr user=ivr
Server_Id=ivr-$name
EOF
    printf '%s\r\n' "[Template]" "0=$prompts/root.wav" "3=Recording_Message" >"$dir/home/LC_IVR.ini"
    printf '%s\n' "[Default]" "Country=69" >"$dir/config/ivrdesk/ivrdesk.ini"
    "$sip_bin" --device-dir "$dir/dev" --listen "127.0.0.1:${sip_port[$name]}" --lines 8 \
        --rtp-ports "${rtp_ports[$name]}" --allow 127.0.0.1/32 >"$dir/sip.log" 2>&1 &
    sip_pid[$name]=$!
    pids+=($!)
    wait_until 10 "linecard-sip of $name" log_has "$dir/sip.log" '^ready'
    XDG_CONFIG_HOME=$dir/config "$desk_bin" --headless --home "$dir/home/" --device-dir "$dir/dev" \
        --control "$dir/control" >"$dir/desk.log" 2>&1 &
    desk_pid[$name]=$!
    pids+=($!)
    wait_until 20 "ivrdesk of $name to open its card" log_has "$dir/desk.log" 'ports open'
}
stop_pair() { # name
    stop_pid "${desk_pid[$1]}"
    stop_pid "${sip_pid[$1]}"
}

echo "== three servers: ivr-a, ivr-b and ivr-c (SIP ${sip_port[a]}-${sip_port[c]})"
for pair in "${pairs[@]}"; do start_pair "$pair"; done

echo "== kamailio on 127.0.0.1:$proxy_port with docs/kamailio/kamailio.cfg"
for pair in "${pairs[@]}"; do printf '1 sip:127.0.0.1:%s 0 0\n' "${sip_port[$pair]}"; done >"$scratch/dispatcher.list"
kamailio_args=(-f "$root/docs/kamailio/kamailio.cfg" -A "LISTEN=udp:127.0.0.1:$proxy_port"
    -A "DISPATCHER_LIST=\"$scratch/dispatcher.list\"" -Y "$scratch" -P "$scratch/kamailio.pid"
    -w "$scratch" -m 16 -M 4)
kamailio -c "${kamailio_args[@]}" >"$scratch/kamailio-check.log" 2>&1 || fail "kamailio refuses the configuration"
setsid kamailio -DD -E "${kamailio_args[@]}" >>"$scratch/kamailio.log" 2>&1 &
kamailio_pid=$!
wait_until 10 "kamailio to listen" log_has "$scratch/kamailio.log" '^Listening on'
wait_until 10 "kamailio's pid file" test -s "$scratch/kamailio.pid"

echo "== a BYE addressed to the proxy itself, with no route: refused, not looped"
timeout 20 sipp "127.0.0.1:$proxy_port" -sf "$root/tests/cluster/stray-bye.xml" -s 100 -i 127.0.0.1 \
    -p "$sipp_port" -cp "$sipp_control" -m 1 -timeout 10s -timeout_error -nostdin >"$scratch/sipp-stray.log" 2>&1 ||
    fail "the proxy did not refuse a BYE addressed to itself (sipp-stray.log)"
ok "404 at once"

# sipp_calls PREFIX COUNT HOLD_MS: sipp in place of the (sub)shell that runs
# it places COUNT calls through the proxy, 5 a second and at most 6 at once
# (fewer than a server's 8 lines: a full server answers the proxy's probe
# with 503 and gets no calls until it is free again), numbered PREFIX1...;
# its status is 0 when every call completed.
sipp_calls() {
    exec timeout 60 sipp "127.0.0.1:$proxy_port" -sf "$scratch/call.xml" -s 100 -i 127.0.0.1 -mi 127.0.0.1 \
        -p "$sipp_port" -mp "$sipp_rtp" -ci 127.0.0.1 -cp "$sipp_control" -key number_prefix "$1" -m "$2" -l 6 -r 5 -d "$3" \
        -timeout 50s -timeout_error -nostdin >"$scratch/sipp-$1.log" 2>&1
}
calls() {
    sipp_calls "$@" &
    pids+=($!)
    wait $!
}
# rows PREFIX: "server number" of the calls numbered PREFIX..., one per line.
rows() {
    sql "SELECT server || ' ' || convert_from(caller_number, 'UTF8') FROM calls
         WHERE convert_from(caller_number, 'UTF8') LIKE '$1%' ORDER BY 1"
}
row_count_is() { [[ $(rows "$1" | wc -l) == "$2" ]]; }
# check_rows PREFIX COUNT: one row per call, by the server whose console took
# the call, and the call's message in the shared folder named for that server.
check_rows() {
    local prefix=$1 count=$2 server number files
    wait_until 30 "$count rows of calls $prefix..." row_count_is "$prefix" "$count"
    for ((i = 1; i <= count; i++)); do
        [[ $(rows "$prefix" | grep -c " $prefix$i\$") == 1 ]] || fail "call $prefix$i has no row or several"
    done
    while read -r server number; do
        log_has "$scratch/${server#ivr-}/desk.log" "caller-id $number/" ||
            fail "call $number is logged by $server, whose console did not take it"
        files=$(find "$messages" -name "$number@$server*.wav" | wc -l)
        ((files == 1)) || fail "call $number on $server left $files messages named for it"
    done < <(rows "$prefix")
    ok "$count calls, one row each, by the server that took it, each message named for it"
}
# took PREFIX SERVER: how many calls numbered PREFIX... SERVER took.
took() { rows "$1" | grep -c "^$2 " || true; }
# spread PREFIX SERVER...: fails unless each SERVER took some of the calls.
spread() {
    local prefix=$1 server text=
    shift
    for server in "$@"; do text+="${text:+, }$(took "$prefix" "$server") on $server"; done
    for server in "$@"; do
        (($(took "$prefix" "$server") > 0)) || fail "calls $prefix... did not spread: $text"
    done
    ok "spread: $text"
}
# in_all WHAT COMMAND...: waits until COMMAND PAIR holds for every running pair.
in_all() {
    local what=$1 pair
    shift
    for pair in "${running[@]}"; do wait_until 15 "ivr-$pair $what" "$@" "$pair"; done
}
desk_says() { log_has "$scratch/$2/desk.log" "$1"; }
waiting_count() { waiting_is "$2" "$1"; }
running=("${pairs[@]}")

echo "== 9 calls through the proxy"
calls 71 9 1000 || fail "not every call completed (sipp-71.log)"
ok "9 calls completed"
check_rows 71 9
spread 71 ivr-a ivr-b ivr-c

echo "== the database stops for a while: 6 calls meanwhile"
bash "$pg_cluster" pause "$pg"
calls 72 6 1000 || fail "not every call completed while the database was away (sipp-72.log)"
in_all "to say its calls wait" desk_says 'waits: '
ok "6 calls completed; every server keeps its rows and says so"
bash "$pg_cluster" resume "$pg"
check_rows 72 6
in_all "to report its late rows" desk_says 'written late'
ok "the rows arrived once the database was back"

echo "== the shared messages: seen from every server"
total=$(find "$messages" -name '*.wav' | wc -l)
((total == 15)) || fail "$total message files for 15 calls"
[[ $(sql "SELECT count(*) FROM messages WHERE is_new") == 15 ]] || fail "not 15 new messages in the log"
in_all "to count 15 messages waiting" waiting_count 15
ok "15 distinct files in one folder; every server counts 15 waiting"
for pair in "${pairs[@]}"; do
    listed=$("$desk_bin" --calls --csv --home "$scratch/$pair/home/" | tail -n +2 | wc -l)
    ((listed == 15)) || fail "ivrdesk --calls of ivr-$pair lists $listed of the 15 calls"
done
listed=$("$desk_bin" --calls --csv --home "$scratch/b/home/" --server ivr-a | tail -n +2 | wc -l)
((listed == $(took 7 ivr-a))) || fail "ivrdesk --calls --server ivr-a of ivr-b lists $listed calls"
ok "every server's ivrdesk --calls lists all 15 calls, --server one server's"
# The operator of ivr-a hears its messages (as its Recording Messages dialog
# marks them): every server follows the shared log.
heard=$(sql "UPDATE messages SET is_new = false WHERE call_id IN (SELECT id FROM calls WHERE server = 'ivr-a')
             RETURNING 1" | wc -l)
in_all "to count $((15 - heard)) waiting" waiting_count $((15 - heard))
ok "$heard heard on ivr-a: every server counts $((15 - heard)) waiting"

echo "== ivr-b drained and stopped while 16 calls go on"
sipp_calls 74 16 2500 &
sipp_job=$!
pids+=("$sipp_job")
wait_until 20 "ivr-b to hold calls" holds_calls b
drained_ms=$(date +%s%3N)
kill -USR1 "${sip_pid[b]}"
wait_until 10 "ivr-b to drain" log_has "$scratch/b/sip.log" 'draining'
wait_until 30 "ivr-b's calls to end" in_progress_is b 0
stop_pair b
ok "ivr-b drained: its calls ended, then it stopped"
running=(a c)
wait "$sipp_job" || fail "not every call completed around the stop (sipp-74.log)"
ok "16 calls completed"
check_rows 74 16
late=$(sql "SELECT count(*) FROM calls WHERE server = 'ivr-b' AND ring_utc_ms > $drained_ms
            AND convert_from(caller_number, 'UTF8') LIKE '74%'")
((late == 0)) || fail "$late calls reached ivr-b after it drained"
spread 74 ivr-a ivr-b ivr-c
ok "no call reached ivr-b once it drained"

passed=1
echo "cluster test passed in $((SECONDS - started_s)) s"
