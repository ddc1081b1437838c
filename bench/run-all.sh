#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs every benchmark program of a build: each bench_* executable in
# BUILD_DIR/bench, in name order, with the speech corpus they may use.
#
# Usage: bench/run-all.sh BUILD_DIR [CORPUS_DIR]
#   CORPUS_DIR (default BUILD_DIR/bench-data) receives speech.raw, made once
#   by bench/make-speech-corpus.sh; programs find it in $LC_BENCH_CORPUS.
set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 ]]; then
    echo "usage: $0 BUILD_DIR [CORPUS_DIR]" >&2
    exit 2
fi
build=$1
corpus=${2:-$build/bench-data}
here=$(cd "$(dirname "$0")" && pwd)

"$here/make-speech-corpus.sh" "$corpus"
export LC_BENCH_CORPUS=$corpus/speech.raw

shopt -s nullglob
programs=("$build"/bench/bench_*)
if [[ ${#programs[@]} -eq 0 ]]; then
    echo "$0: no bench_* programs in $build/bench (build with -DBUILD_BENCHMARKS=ON)" >&2
    exit 1
fi
status=0
for program in "${programs[@]}"; do
    [[ -x $program && -f $program ]] || continue
    echo "=== $(basename "$program")"
    "$program" || { echo "$(basename "$program") failed" >&2; status=1; }
done
exit $status
