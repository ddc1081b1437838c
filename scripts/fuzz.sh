#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for SECONDS seconds (default 25),
# starting from its seed corpus in fuzz/corpus/<target>. Fails on the first
# finding; the crashing input is left in build-fuzz/findings/.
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
for target in "${targets[@]}"; do
    # New inputs go to a scratch copy, so the repository's seeds stay as they are.
    work="$build/corpus/$target"
    mkdir -p "$work"
    cp -n "fuzz/corpus/$target"/* "$work"/ 2>/dev/null || true
    echo "=== $target: ${seconds} s"
    log="$build/findings/$target.log"
    status=0
    "$build/fuzz/$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$build/findings/$target-" "$work" >"$log" 2>&1 || status=$?
    grep -E "^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::new_units_added)" "$log" || true
    if ((status != 0)); then
        grep -E "ERROR|SUMMARY|Test unit written|artifact" "$log" >&2 || tail -20 "$log" >&2
        echo "fuzz: $target failed (exit $status); log: $log" >&2
        exit 1
    fi
done
echo "fuzz: no findings"
