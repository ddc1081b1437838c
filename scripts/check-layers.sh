#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Fails when an include breaks the one-way layer rule, when a layer without
# Qt includes a Qt header, or when two headers of the tree share a file name
# (an include's folder would then depend on the include-path order).
# Tests, benchmarks and fuzz targets may include any layer.
set -euo pipefail
cd "$(dirname "$0")/.."

# Layer of a source path: its folder, except the Qt parts of config/,
# console/ and tools/, and the console program's entry file.
layer_of() {
    case "$1" in
    console/main.cpp) echo program ;;
    config/ui/* | console/window/* | tools/ui/*) echo "${1%/*}" ;;
    platform/*) echo platform ;;
    *) echo "${1%%/*}" ;;
    esac
}

# What each layer may include besides itself.
declare -A allowed=(
    [include]=""
    [dsp]=""
    [platform]="include"
    [audio]="dsp platform include"
    [engine]="dsp platform audio include"
    [lib]="dsp platform audio engine include"
    [config]="platform include"
    [services]="config platform include"
    [calllog]="services config platform include"
    [tools]="calllog services config platform include"
    [console]="calllog services config platform include"
    [config/ui]="config platform include"
    [tools/ui]="config/ui tools calllog services config platform include"
    [console/window]="tools/ui config/ui console tools calllog services config platform include"
    [program]="console/window tools/ui config/ui console tools calllog services config platform include"
    [sim]=""
    [sip]="sim"
)
qt_layers=" config/ui tools/ui console/window program "
unchecked=" tests bench fuzz "

failures=0
fail() {
    echo "$1"
    failures=$((failures + 1))
}

declare -A owner
while IFS= read -r header; do
    name=${header##*/}
    if [[ -n ${owner[$name]:-} ]]; then
        fail "two headers named $name: ${owner[$name]#*:} and $header"
    fi
    owner[$name]="$(layer_of "$header"):$header"
done < <(git ls-files '*.h' | sort -u)

while IFS=: read -r file include; do
    layer=$(layer_of "$file")
    [[ $unchecked == *" $layer "* ]] && continue
    if [[ -z ${allowed[$layer]+set} ]]; then
        fail "$file: folder $layer has no place in the layer table of scripts/check-layers.sh"
        continue
    fi
    case "$include" in
    '<Q'*)
        [[ $qt_layers == *" $layer "* ]] || fail "$file: Qt header $include in $layer, which is Qt-free"
        ;;
    '"'*)
        name=${include//\"/}
        name=${name##*/}
        if [[ -z ${owner[$name]:-} ]]; then
            [[ $name == ui_*.h && $qt_layers == *" $layer "* ]] ||
                fail "$file: $include is no header of the tree"
            continue
        fi
        target=${owner[$name]%%:*}
        [[ $target == "$layer" || " ${allowed[$layer]} " == *" $target "* ]] ||
            fail "$file: $layer may not include $target ($include)"
        ;;
    esac
done < <(git ls-files '*.cpp' '*.h' | sort -u | xargs grep -oE '^#include [<"][^>"]+[>"]' | sed 's/:#include /:/')

if ((failures)); then
    echo "layer check: $failures problem(s)"
    exit 1
fi
echo "layers checked: every include points one way, no two headers share a name"
