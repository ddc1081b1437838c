#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# SIP load benchmark: sipp places SIZE concurrent calls to linecard-sip on the
# loopback address, ivrdesk --headless answers them with the demo menu. Each
# call sends speech-like RTP, presses key 4 as an RFC 4733 event (the menu's
# prompt node) and holds until every call is up and a measured window of
# SECONDS has passed, then hangs up with BYE. Per size it prints:
#   - sipp's calls placed / answered / completed / failed;
#   - the answer time (INVITE sent to 200 OK received) and the BYE's answer
#     time: median, 95th percentile and maximum over all calls;
#   - linecard-sip's and ivrdesk's CPU over the window (utime + stime from
#     /proc/PID/stat), as microseconds per line per 10 ms frame and as % of
#     one core; sipp's own CPU as % of a core, for context;
#   - the callers' RTP as linecard-sip's jitter buffer saw it over the window:
#     frames played, frames concealed (lost, or not there in time) and late
#     packets; and RTP packets linecard-sip sent against what 20 ms packets
#     on every line would be;
#   - the lines on which ivrdesk saw key 4 and started the prompt it selects.
# Nothing leaves 127.0.0.1: SIP on ports 16000-16999, RTP on 21000-23999.
#
# Usage: bash bench/sip_load.sh [BUILD_DIR] [SIZES] [SECONDS]
#   defaults: build, 60,120,240 calls, a 10 s window
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
IFS=, read -r -a sizes <<<"${2:-60,120,240}"
window=${3:-10}
sip_bin=$build/sip/linecard-sip
desk_bin=$build/console/ivrdesk
key_pcap=/usr/share/sip-tester/dtmf_2833_4.pcap
for b in "$sip_bin" "$desk_bin"; do
    [[ -x $b ]] || { echo "sip_load: $b is missing; build the project first" >&2; exit 2; }
done
command -v sipp >/dev/null || { echo "sip_load: sipp is missing (package sip-tester)" >&2; exit 2; }
[[ -f $key_pcap ]] || { echo "sip_load: $key_pcap is missing (package sip-tester)" >&2; exit 2; }
for n in "${sizes[@]}"; do
    ((n >= 1 && n <= 240)) || { echo "sip_load: 1 to 240 calls per size" >&2; exit 2; }
done

readonly sip_port=16060 sipp_port=16061 sipp_control=16062 rtp_ports=21000-21999 sipp_media=22000 rate=50
hz_tick=$(getconf CLK_TCK)

work=$(mktemp -d /tmp/lc-sipload-XXXXXX)
prompts=$work/prompts
mkdir -p "$prompts" "$work/config/ivrdesk"

# Prompts: short tones of their own frequency.
bash "$root/bench/make-tone-prompts.sh" "$prompts"
# The callers' voice: a swept tone with a syllable rhythm, so the engine takes
# it neither for a steady disconnect tone nor for a key; raw mu-law for sipp.
sox -n -r 8000 -c 1 -t raw -e mu-law "$work/speech.ulaw" synth 4 sine 300-3400 tremolo 4 30 vol 0.3

# The scenario: INVITE, answer, ACK, key 4, speech until the hold ends, BYE.
# The two response times are "answer" (the INVITE's 200) and "release" (the
# BYE's 200).
request() { # method, cseq, to-tag, extra lines
    cat <<EOF
      $1 sip:[service]@[remote_ip]:[remote_port] SIP/2.0
      Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
      From: "Bench Caller" <sip:555[call_number]@[local_ip]:[local_port]>;tag=[pid]SIPpTag00[call_number]
      To: <sip:[service]@[remote_ip]:[remote_port]>$3
      Call-ID: [call_id]
      CSeq: $2 $1
      Contact: sip:bench@[local_ip]:[local_port]
      Max-Forwards: 70
$4
EOF
}
cat >"$work/sip_load.xml" <<EOF
<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="sip_load">
  <send retrans="500" start_rtd="answer">
    <![CDATA[
$(request INVITE 1 "" "      Content-Type: application/sdp
      Content-Length: [len]

      v=0
      o=bench 1 1 IN IP[local_ip_type] [local_ip]
      s=-
      c=IN IP[media_ip_type] [media_ip]
      t=0 0
      m=audio [media_port] RTP/AVP 0 101
      a=rtpmap:0 PCMU/8000
      a=rtpmap:101 telephone-event/8000
      a=fmtp:101 0-15
      a=ptime:20")
    ]]>
  </send>
  <recv response="100" optional="true"/>
  <recv response="180" optional="true"/>
  <recv response="200" rtd="answer"/>
  <send>
    <![CDATA[
$(request ACK 1 "[peer_tag_param]" "      Content-Length: 0
")
    ]]>
  </send>
  <pause milliseconds="1500"/>
  <nop><action><exec play_pcap_audio="$key_pcap"/></action></nop>
  <pause milliseconds="1000"/>
  <nop><action><exec rtp_stream="$work/speech.ulaw,-1,0"/></action></nop>
  <pause/>
  <send retrans="500" start_rtd="release">
    <![CDATA[
$(request BYE 2 "[peer_tag_param]" "      Content-Length: 0
")
    ]]>
  </send>
  <recv response="200" rtd="release"/>
</scenario>
EOF

pids=()
stop_all() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    [[ -n ${SIP_LOAD_KEEP:-} ]] || rm -rf "$work"
}
trap stop_all EXIT

# The status lines of linecard-sip's control socket (one per line).
sip_status() {
    python3 - "$1/sip-control" <<'EOF'
import socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
s.sendall(b"status\n")
text = b""
while True:
    data = s.recv(65536)
    if not data:
        break
    text += data
    if any(l in ("ok", "error") or l.startswith(("ok ", "error ")) for l in text.decode().split("\n")):
        break
print(text.decode(), end="")
print("at %.6f" % time.time())
EOF
}
# Sums of the sent, played, concealed and late counters over the SIP lines,
# and the time of the reply.
rtp_sums() {
    sip_status "$1" | awk '/ sip / { for (i = 1; i <= NF; i++) { split($i, kv, "="); s[kv[1]] += kv[2] } }
        /^at / { at = $2 }
        END { printf "%d %d %d %d %s\n", s["sent"], s["played"], s["concealed"], s["late"], at }'
}
connected() { sip_status "$1" | grep -c ' sip hook=off .*codec=' || true; }
cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
# median / 95th percentile / maximum of a column of numbers, in ms.
spread() {
    sort -n | awk '{ v[NR] = $1 } END {
        if (NR == 0) { print "none"; exit }
        p = int(NR * 0.95 + 0.5); if (p < 1) p = 1
        printf "median %.1f / p95 %.1f / max %.1f ms (%d calls)\n", v[int((NR + 1) / 2)], v[p], v[NR], NR }'
}

run_size() {
    local calls=$1 size_dir=$work/size-$1
    local cards=$(((calls + 15) / 16))
    local lines=$(((calls + cards - 1) / cards))
    local dev=$size_dir/dev home=$size_dir/home/
    mkdir -p "$dev" "$home/messages"
    local fill=(-e "s|@PROMPTS@|$prompts|g" -e "s|@HOME@|${home%/}|g")
    sed "${fill[@]}" "$root/demo/LC_IVR.ini.in" | sed 's/$/\r/' >"$home/LC_IVR.ini"
    sed "${fill[@]}" "$root/demo/Config.ini.in" >"$home/Config.ini"
    cp "$root/demo/users.txt" "$home/users.txt"
    cp "$root/demo/ivrdesk.ini" "$work/config/ivrdesk/ivrdesk.ini"

    echo "=== $calls calls: linecard-sip $cards cards x $lines lines; load before: $(uptime)"
    "$sip_bin" --device-dir "$dev" --listen 127.0.0.1:$sip_port --rtp-ports $rtp_ports \
        --cards "$cards" --lines "$lines" --invite-rate 1000 >"$size_dir/sip.log" 2>&1 &
    local sip=$!
    pids+=("$sip")
    for _ in $(seq 100); do grep -q '^ready' "$size_dir/sip.log" && break; sleep 0.1; done
    grep -q '^ready' "$size_dir/sip.log" || { cat "$size_dir/sip.log"; return 1; }
    LINECARD_DEVICE_DIR=$dev XDG_CONFIG_HOME=$work/config "$desk_bin" --headless --home "$home" \
        >"$size_dir/desk.log" 2>&1 &
    local desk=$!
    pids+=("$desk")
    for _ in $(seq 300); do grep -q 'ports open' "$size_dir/desk.log" && break; sleep 0.1; done
    grep -q 'ports open' "$size_dir/desk.log" || { tail -20 "$size_dir/desk.log"; return 1; }

    # Every call holds through the ramp, the settling and the window.
    local hold_ms=$(((calls / rate + 2 + 4 + window + 3) * 1000))
    (cd "$size_dir" && exec sipp 127.0.0.1:$sip_port -sf "$work/sip_load.xml" -s 100 \
        -i 127.0.0.1 -mi 127.0.0.1 -ci 127.0.0.1 -cp $sipp_control -p $sipp_port -mp $sipp_media -m "$calls" -l "$calls" -r $rate \
        -d "$hold_ms" -trace_stat -fd 1 -trace_rtt -rtt_freq 1 ${SIP_LOAD_SIPP_ARGS:-} -nostdin \
        -timeout $((hold_ms / 1000 + 60)) >"$size_dir/sipp.out" 2>&1) &
    local sipp_pid=$!
    pids+=("$sipp_pid")

    local up=0
    for _ in $(seq $(((calls / rate + 30) * 10))); do
        up=$(connected "$dev")
        ((up >= calls)) && break
        kill -0 "$sipp_pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "lines connected before the window: $up of $calls"
    sleep 4 # the key and the speech stream have started on the last call
    local rtp0 sip0 desk0 sipp0 rtp1 sip1 desk1 sipp1 t0 t1
    read -r -a rtp0 <<<"$(rtp_sums "$dev")"
    t0=$(date +%s.%N) sip0=$(cpu_ticks "$sip") desk0=$(cpu_ticks "$desk") sipp0=$(cpu_ticks "$sipp_pid")
    sleep "$window"
    t1=$(date +%s.%N) sip1=$(cpu_ticks "$sip") desk1=$(cpu_ticks "$desk") sipp1=$(cpu_ticks "$sipp_pid")
    read -r -a rtp1 <<<"$(rtp_sums "$dev")"
    local still_up
    still_up=$(connected "$dev")
    echo "lines connected after the window: $still_up of $calls; load during: $(uptime)"

    wait "$sipp_pid" || true
    local stat rtt rtp_s
    rtp_s=$(awk -v a="${rtp0[4]}" -v b="${rtp1[4]}" 'BEGIN { print b - a }')
    stat=$(ls "$size_dir"/sip_load_*_.csv 2>/dev/null | head -1)
    rtt=$(ls "$size_dir"/sip_load_*_rtt.csv 2>/dev/null | head -1)
    if [[ -n $stat ]]; then
        awk -F';' 'NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next } { last = $0 } END {
            split(last, v, ";")
            printf "sipp: placed %d, completed %d, failed %d (unexpected message %d, retransmissions %d)\n",
                v[col["TotalCallCreated"]], v[col["SuccessfulCall(C)"]], v[col["FailedCall(C)"]],
                v[col["FailedUnexpectedMessage(C)"]], v[col["FailedMaxUDPRetrans(C)"]] }' "$stat"
    else
        echo "sipp: no statistics file"; tail -20 "$size_dir/sipp.out"
    fi
    if [[ -n $rtt ]]; then
        echo "answered (200 OK to the INVITE): $(awk -F';' '$3 == "answer"' "$rtt" | wc -l)"
        echo "answer time (INVITE to 200 OK): $(awk -F';' '$3 == "answer" { print $2 }' "$rtt" | spread)"
        echo "BYE to its 200 OK: $(awk -F';' '$3 == "release" { print $2 }' "$rtt" | spread)"
    fi
    awk -v calls="$calls" -v t0="$t0" -v t1="$t1" -v hz="$hz_tick" \
        -v sip="$((sip1 - sip0))" -v desk="$((desk1 - desk0))" -v sipp="$((sipp1 - sipp0))" \
        -v sent="$((rtp1[0] - rtp0[0]))" -v played="$((rtp1[1] - rtp0[1]))" \
        -v concealed="$((rtp1[2] - rtp0[2]))" -v late="$((rtp1[3] - rtp0[3]))" -v rtp_s="$rtp_s" 'BEGIN {
        s = t1 - t0; frames = calls * s * 100
        printf "window %.2f s, %d lines x %d frames of 10 ms\n", s, calls, s * 100
        printf "linecard-sip CPU: %.2f us per line per frame, %.1f %% of a core\n", sip / hz * 1e6 / frames, sip / hz / s * 100
        printf "ivrdesk CPU:      %.2f us per line per frame, %.1f %% of a core\n", desk / hz * 1e6 / frames, desk / hz / s * 100
        printf "sipp CPU:         %.1f %% of a core\n", sipp / hz / s * 100
        printf "callers RTP into linecard-sip over %.2f s: %d frames played (%.1f %% of 100 per line per second), %d concealed (%.3f %%), %d late packets\n",
            rtp_s, played, played * 100 / (calls * rtp_s * 100), concealed, played ? concealed * 100 / played : 0, late
        printf "RTP sent by linecard-sip: %d packets, %.1f %% of 50 per line per second\n", sent, sent * 100 / (calls * rtp_s * 50) }'

    local keyed prompted
    keyed=$(awk '$6 == "key" && $7 == "4" { print $5 }' "$size_dir/desk.log" | sort -u | wc -l)
    prompted=$(awk '$6 == "prompt" && $7 == "start" && $8 ~ /hours.wav$/ { print $5 }' "$size_dir/desk.log" | sort -u | wc -l)
    echo "menu: key 4 reached ivrdesk on $keyed of $calls lines, its prompt started on $prompted"

    kill "$desk" 2>/dev/null || true
    wait "$desk" 2>/dev/null || true
    kill "$sip" 2>/dev/null || true
    wait "$sip" 2>/dev/null || true
    pids=()
}

echo "machine: $(nproc) cores; window ${window} s per size"
for n in "${sizes[@]}"; do
    run_size "$n"
done
