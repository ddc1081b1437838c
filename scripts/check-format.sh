#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Fails when a C++ source file of the repository differs from what
# .clang-format makes of it; prints the files to reformat.
set -euo pipefail
cd "$(dirname "$0")/.."
# One clang-format per batch of files, as many batches at once as there are
# cores; --dry-run names every place where a file differs.
if out=$(git ls-files -z '*.cpp' '*.h' |
         xargs -0 -P "$(nproc)" -n 40 clang-format --style=file --dry-run --Werror 2>&1); then
    echo "formatting checked: every C++ file follows .clang-format"
    exit 0
fi
bad=$(grep -E '^[^:]+:[0-9]+:[0-9]+: error: code should be clang-formatted' <<<"$out" | cut -d: -f1 | sort -u || true)
if [[ -z $bad ]]; then
    echo "$out" # clang-format itself failed
    exit 1
fi
printf 'not formatted (run clang-format -i on them):\n'
while IFS= read -r f; do
    printf '  %s\n' "$f"
done <<<"$bad"
exit 1
