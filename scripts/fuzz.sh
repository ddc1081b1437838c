#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for SECONDS seconds (default 25),
# starting from its seed corpus in fuzz/corpus/<target>, as many at once as
# there are cores. Fails when a target finds something; the crashing input is
# left in build-fuzz/findings/.
#
# Usage: bash scripts/fuzz.sh [SECONDS] [TARGET ...]
#   Longer run of every target, e.g. an hour each: bash scripts/fuzz.sh 3600
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-25}
shift || true
build=build-fuzz
cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DBUILD_FUZZERS=ON \
      -DSANITIZE=address,undefined -DBUILD_TESTING=OFF -DBUILD_GUI=OFF -DBUILD_BENCHMARKS=OFF \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz_targets
targets=("$@")
if ((${#targets[@]} == 0)); then
    for dir in fuzz/corpus/*/; do
        targets+=("$(basename "$dir")")
    done
fi
mkdir -p "$build/findings"
# One target: its figures printed as one block, non-zero on a finding.
fuzz_one() {
    local target=$1 work="$build/corpus/$1" log="$build/findings/$1.log" status=0 report
    # New inputs go to a scratch copy, so the repository's seeds stay as they are.
    mkdir -p "$work"
    cp -n "fuzz/corpus/$target"/* "$work"/ 2>/dev/null || true
    "$build/fuzz/$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$build/findings/$target-" "$work" >"$log" 2>&1 || status=$?
    report=$(echo "=== $target: ${seconds} s"
             grep -E "^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::new_units_added)" "$log" || true)
    echo "$report"
    if ((status != 0)); then
        grep -E "ERROR|SUMMARY|Test unit written|artifact" "$log" >&2 || tail -20 "$log" >&2
        echo "fuzz: $target failed (exit $status); log: $log" >&2
        return 1
    fi
}
# Each target is one process on one core: as many run side by side as there
# are cores, and each still gets its SECONDS of a core.
slots=$(nproc)
failed=0
running=()
collect() {
    local pid
    for pid in "${running[@]}"; do
        wait "$pid" || failed=1
    done
    running=()
}
for target in "${targets[@]}"; do
    fuzz_one "$target" &
    running+=($!)
    if ((${#running[@]} == slots)); then
        collect
    fi
done
collect
if ((failed)); then
    exit 1
fi
echo "fuzz: no findings"
