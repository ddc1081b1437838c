#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what the build needs, checks the formatting and the one-way
# layer rule of the includes, compiles the engine library and the console
# core with clang's thread-safety analysis (the lock annotations, as
# errors), builds the project and runs every test:
# a warnings-as-errors build with all labels, then the unit and integration
# tests under AddressSanitizer + UndefinedBehaviorSanitizer, then the tests
# labelled `threads` under ThreadSanitizer; the first build also runs three
# servers behind Kamailio with PostgreSQL (scripts/cluster-test.sh) and is packaged
# and the package checked (scripts/check-package.sh); last, every libFuzzer
# target runs for 15 s from its seed corpus (scripts/fuzz.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
bash scripts/check-format.sh
bash scripts/check-layers.sh
jobs=$(nproc)
# The end-to-end and integration tests spend most of their time waiting on
# real time (paced audio, ringing, sockets, child programs) and use a small
# share of a core each, also under the sanitizers: the runs that they make
# long take three tests to a core. The sanitizers' unit runs, which compute,
# take one to a core.
waiting=$((jobs * 3))

configure() { # dir, optimisation, extra cmake args...
    local dir=$1 opt=$2; shift 2
    # Line tables only (-g1): sanitizer reports keep file and line, and the
    # three builds compile and link faster than with full debug information.
    cmake -S . -B "$dir" -DWERROR=ON -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$opt -g1 -DNDEBUG" "$@" >/dev/null
}

# The lock contracts: a compile only, at -O0 (so without the hardening's
# fortified calls, which need optimisation), of the libraries and the console core.
cmake -S . -B build-tsa -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DWERROR=ON -DTHREAD_SAFETY=ON \
      -DHARDENING=OFF -DBUILD_TESTING=OFF -DBUILD_GUI=OFF -DBUILD_BENCHMARKS=OFF \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O0" >/dev/null
cmake --build build-tsa -j "$jobs" --target linecard lc_console

configure build -O2
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$waiting"
bash scripts/cluster-test.sh build
bash scripts/check-package.sh build

sanitized=(-DBUILD_GUI=OFF -DBUILD_BENCHMARKS=OFF -DBUILD_E2E_TESTS=OFF)
# AddressSanitizer at -O1, as its documentation advises: it compiles faster.
configure build-asan -O1 -DSANITIZE=address,undefined "${sanitized[@]}"
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs" -L unit -LE integration
ctest --test-dir build-asan --output-on-failure -j "$waiting" -L integration

configure build-tsan -O2 -DSANITIZE=thread "${sanitized[@]}"
cmake --build build-tsan -j "$jobs" --target threaded_tests
export TSAN_OPTIONS=halt_on_error=1
ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threads -LE integration
ctest --test-dir build-tsan --output-on-failure -j "$waiting" -L integration

bash scripts/fuzz.sh 15

echo "all tests passed"
