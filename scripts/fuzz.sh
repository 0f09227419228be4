#!/bin/sh
# Runs the patch-run fuzz target: fuzz.sh BUILD_DIR RUNS
set -eu
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
runs=${2:-10000000}
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
"$build/bin/fuzz_patch_run" -runs="$runs" -max_len=65536 -print_final_stats=1 \
  "$corpus" patcher/fuzz/seeds
