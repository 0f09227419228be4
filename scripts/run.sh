#!/bin/sh
# Builds the programs and starts the main one. Arguments go to the program.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCARTSMITH_TESTS=OFF
cmake --build build -j "$(nproc)"
exec build/bin/savemend "$@"
