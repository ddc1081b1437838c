#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the Debian packages the project builds, tests and runs with.
set -euo pipefail
packages=(cmake g++ make pkg-config git
          libgtest-dev libgmock-dev libbenchmark-dev
          qt6-base-dev qt6-base-dev-tools libqt6test6
          libspandsp-dev libsndfile1-dev libsqlite3-dev libsystemd-dev sox clang-format clang libclang-rt-14-dev
          espeak-ng xvfb xauth imagemagick dpkg-dev file lintian python3 systemd init-system-helpers
          libre-dev librem-dev baresip-core sip-tester libpq-dev postgresql kamailio)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
