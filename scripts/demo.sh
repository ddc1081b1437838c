#!/usr/bin/env bash
# Main job: builds the project and shows what runs so far: the engine's
# library is built and installed into a private folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc)"
cmake --install build --prefix "$root/build/install" >/dev/null
echo "Built and installed into build/install:"
find build/install -type f | sort
