#!/usr/bin/env bash
# Installs what is missing, builds Sorvane and starts the editor.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVANE_BUILD_TESTS=OFF -DSORVANE_BUILD_BENCH=OFF
cmake --build build --target sorvane sorvane-cli mp4tag tagformats
exec build/bin/sorvane "$@"
