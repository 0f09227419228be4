#!/bin/sh
# Start time of cartbench: from the process start to the window's first painted frame, the median
# of repeated runs (hyperfine). cartbench quits right after that frame when
# CARTBENCH_EXIT_WHEN_SHOWN is set. The program runs from a copy in a fresh folder that already
# holds language.dat (as every start after the first does). Goal: under 0.3 s.
# Usage: bench/startup.sh [BUILD_DIR] [RUNS]   (default: build, 30; built when needed)
# QT_QPA_PLATFORM is used as set; without a display the offscreen platform is used.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-30}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j 2 --target cartbench >/dev/null
command -v hyperfine >/dev/null 2>&1 || { echo "hyperfine is missing (scripts/setup.sh)"; exit 1; }
if [ -z "${QT_QPA_PLATFORM:-}" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/cartbench-start.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
cp "$build/bin/cartbench" "$work/cartbench"
cd "$work"
export CARTBENCH_EXIT_WHEN_SHOWN=1
./cartbench 2>/dev/null   # the first start writes language.dat
[ -f language.dat ] || { echo "cartbench did not start"; exit 1; }

hyperfine --warmup 3 --runs "$runs" --style basic --export-json "$work/start.json" \
  "./cartbench" 2>/dev/null
median=$(sed -n 's/.*"median": *\([0-9.e-]*\).*/\1/p' "$work/start.json" | head -n 1)
echo "platform: ${QT_QPA_PLATFORM:-default}"
awk -v m="$median" 'BEGIN { printf "median start to first frame: %.1f ms (goal < 300 ms)\n", m * 1000 }'
