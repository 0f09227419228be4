#!/bin/sh
# Builds both programs and starts cartbench. (savemend is build/bin/savemend.)
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target cartbench savemend
exec build/bin/cartbench "$@"
