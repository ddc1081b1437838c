#!/usr/bin/env bash
# Builds a talk-off speech corpus for the tone detector benchmarks:
# OUTDIR/speech.raw, 8000 Hz signed 16-bit little-endian mono, at least ten
# minutes of synthetic speech in several voices, pitches and speeds, made of
# generated sentences. Skips the work when the file is already there.
#
# Usage: bench/make-speech-corpus.sh OUTDIR
set -euo pipefail

if [[ $# -ne 1 ]]; then
    echo "usage: $0 OUTDIR" >&2
    exit 2
fi
outdir=$1
out=$outdir/speech.raw
min_bytes=$((8000 * 2 * 600)) # ten minutes

if [[ -f $out && $(stat -c %s "$out") -ge $min_bytes ]]; then
    echo "$out already there"
    exit 0
fi
for tool in espeak-ng sox; do
    command -v "$tool" >/dev/null || { echo "$0: $tool is needed" >&2; exit 1; }
done
mkdir -p "$outdir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

subjects=(the_operator a_caller my_neighbour the_engineer our_teacher the_driver a_child the_doctor
          the_farmer her_brother the_old_sailor a_young_musician the_night_nurse his_sister)
verbs=(telephoned visited painted remembered carried repaired described followed discovered
       ordered counted answered questioned photographed cleaned watched)
objects=(the_red_bicycle seven_heavy_boxes a_quiet_garden the_kitchen_window forty_blue_letters
         the_broken_radio an_empty_station the_morning_train a_silver_whistle the_village_market
         nine_tired_horses the_county_library a_summer_storm the_wooden_bridge)
endings=(before_dinner on_tuesday_morning after_the_rain in_the_winter without_a_word
         at_half_past_eight near_the_harbour during_the_concert for_the_third_time
         while_the_bells_were_ringing under_a_grey_sky as_quickly_as_possible)
numbers=(one two three four five six seven eight nine zero eleven twenty hundred thousand)
voices=(en-us en-gb en-gb-scotland en-us+f3 en-gb+f2 en-029 en-us+m4 en-gb-x-rp+f4 de fr es it)
speeds=(120 145 170 195 220)
pitches=(25 40 55 70 85)

# The same corpus on every run: every random choice is made in this shell
# (bash reseeds RANDOM in each command substitution), and sox dithers in its
# repeatable mode (-R).
RANDOM=20240229
# Appends a random word of the named list to text.
pick() {
    local -n list=$1
    local w=${list[RANDOM % ${#list[@]}]}
    text+="${w//_/ }"
}

# Appends one sentence to text.
sentence() {
    case $((RANDOM % 4)) in
    0) pick subjects; text+=" "; pick verbs; text+=" "; pick objects; text+=" "; pick endings; text+="." ;;
    1) text+="Did "; pick subjects; text+=" see "; pick objects; text+=" "; pick endings; text+="?" ;;
    2)
        text+="Please call "
        for _ in 1 2 3 4; do pick numbers; text+=" "; done
        text+="and ask for "; pick subjects; text+="."
        ;;
    *)
        text+="Yes, "; pick subjects; text+=" and "; pick subjects; text+=" "; pick verbs; text+=" "
        pick objects; text+=", and then "; pick verbs; text+=" "; pick objects; text+="!"
        ;;
    esac
}

chunk=0
: >"$work/speech.raw"
while [[ $(stat -c %s "$work/speech.raw") -lt $min_bytes ]]; do
    text=""
    for _ in 1 2 3 4; do
        sentence
        text+=" "
    done
    voice=${voices[chunk % ${#voices[@]}]}
    speed=${speeds[RANDOM % ${#speeds[@]}]}
    pitch=${pitches[RANDOM % ${#pitches[@]}]}
    espeak-ng -v "$voice" -s "$speed" -p "$pitch" -w "$work/chunk.wav" "$text" 2>/dev/null
    sox -R "$work/chunk.wav" -r 8000 -c 1 -b 16 -e signed-integer -L -t raw "$work/chunk.raw" norm -12
    cat "$work/chunk.raw" >>"$work/speech.raw"
    chunk=$((chunk + 1))
done
mv "$work/speech.raw" "$out"
echo "$out: $(($(stat -c %s "$out") / 16000)) s of speech in $chunk chunks"
