#!/usr/bin/env bash
# Installs what the build needs, builds the project and runs every test:
# a warnings-as-errors build with all labels, then the unit and integration
# tests under AddressSanitizer + UndefinedBehaviorSanitizer, then the tests
# labelled `threads` under ThreadSanitizer. Under the sanitizers the
# integration tests (real threads, sockets and 10 ms audio pacing) run one at
# a time, so the slowed-down programs keep their real-time pace.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
jobs=$(nproc)

build() { # dir, extra cmake args...
    local dir=$1; shift
    cmake -S . -B "$dir" -DWERROR=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}

build build
ctest --test-dir build --output-on-failure -j "$jobs"

build build-asan -DSANITIZE=address,undefined -DBUILD_GUI=OFF -DBUILD_BENCHMARKS=OFF
ctest --test-dir build-asan --output-on-failure -j "$jobs" -L unit -LE integration
ctest --test-dir build-asan --output-on-failure -L integration

build build-tsan -DSANITIZE=thread -DBUILD_GUI=OFF -DBUILD_BENCHMARKS=OFF
export TSAN_OPTIONS=halt_on_error=1
ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threads -LE integration
ctest --test-dir build-tsan --output-on-failure -L integration

echo "all tests passed"
