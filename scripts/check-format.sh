#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Fails when a C++ source file of the repository differs from what
# .clang-format makes of it; prints the files to reformat.
set -euo pipefail
cd "$(dirname "$0")/.."
bad=()
while IFS= read -r f; do
    clang-format --style=file "$f" | cmp -s - "$f" || bad+=("$f")
done < <(git ls-files '*.cpp' '*.h')
if ((${#bad[@]})); then
    printf 'not formatted (run clang-format -i on them):\n'
    printf '  %s\n' "${bad[@]}"
    exit 1
fi
echo "formatting checked: every C++ file follows .clang-format"
