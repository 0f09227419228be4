#!/bin/sh
# Builder benchmarks: the list operations of the NES game ROM tab with 1,000 listed files, and
# the NES game ROM build and the multi-cart build of about 32 MiB each against `cat` of the same
# input files into one output.
# Usage: bench/builders.sh [BUILD_DIR]   (default: build; configured and built when needed)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j 2 --target nesrom_build_bench multicart_build_bench builders_list_bench >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/builders-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

echo "== Game list of the NES game ROM tab, 1,000 files (offscreen window, best of 5)"
QT_QPA_PLATFORM=offscreen "$build/bin/builders_list_bench" 1000 2>/dev/null

echo
echo "== NES game ROM build of a 32 MiB ROM vs cat of the same inputs"
# The boot menu image as PocketNES.GBA and four NES files of 8 MiB less 2 bytes (each padded).
cp menu/cartsmith-menu.bin "$work/PocketNES.GBA"
for i in 1 2 3 4; do
  head -c 8388606 /dev/urandom >"$work/Game $i.NES"
done
set -- "$work/Game 1.NES" "$work/Game 2.NES" "$work/Game 3.NES" "$work/Game 4.NES"
"$build/bin/nesrom_build_bench" "$work" "$@"
size=$(wc -c <"$work/NesGame.GBA")
echo "NesGame.GBA: $size bytes"

# hyperfine (installed by scripts/setup.sh) runs each command alternately with warm caches.
# Two cases: the outputs of an earlier run are replaced (the usual case), and a fresh folder.
command -v hyperfine >/dev/null 2>&1 || { echo "hyperfine is missing (scripts/setup.sh)"; exit 1; }
q() { printf "'%s' " "$@"; }
build_cmd="$build/bin/nesrom_build_bench '$work' $(q "$@")"
cat_cmd="sh -c 'cat \"\$0\" \"\$@\" > \"$work/cat.out\"' '$work/PocketNES.GBA' $(q "$@")"
median() { sed -n 's/.*"median": *\([0-9.e-]*\).*/\1/p' "$1"; }
compare() {
  label=$1
  shift
  hyperfine -N --warmup 3 --runs 30 --export-json "$work/result.json" "$@" \
    "$build_cmd" "$cat_cmd" >/dev/null 2>&1 || { echo "$label hyperfine failed"; return; }
  set -- $(median "$work/result.json")
  awk -v label="$label" -v b="$1" -v c="$2" 'BEGIN {
    printf "%-30s build %6.1f ms   cat %6.1f ms   ratio %.2f (medians of 30 runs)\n",
           label, b * 1000, c * 1000, b / c }'
}
compare "replacing earlier outputs:"
compare "fresh folder:" --prepare "rm -f '$work/NesGame.GBA' '$work/NesGame.TXT' '$work/cat.out'"
echo "goal: ratio at most 1.30; machine load now: $(cut -d' ' -f1-3 /proc/loadavg)"

echo
echo "== Multi-cart build: a 16 MiB GBA game (odd length), the boot menu as fc.dat, two 8 MiB NES files"
cp menu/cartsmith-menu.bin "$work/fc.dat"
head -c 16777213 /dev/urandom >"$work/TEMPGBA.GBA"
set -- "$work/Game 1.NES" "$work/Game 2.NES"
"$build/bin/multicart_build_bench" "$work" "$work/TEMPGBA.GBA" "$@"
size=$(wc -c <"$work/VavUvaDi.GBA")
echo "VavUvaDi.GBA: $size bytes"
build_cmd="$build/bin/multicart_build_bench '$work' '$work/TEMPGBA.GBA' $(q "$@")"
cat_cmd="sh -c 'cat \"\$0\" \"\$@\" > \"$work/cat.out\"' '$work/TEMPGBA.GBA' '$work/fc.dat' $(q "$@")"
compare "replacing earlier outputs:"
compare "fresh folder:" --prepare "rm -f '$work/VavUvaDi.GBA' '$work/VavUvaDi.TXT' '$work/cat.out'"
echo "goal: ratio at most 1.30; machine load now: $(cut -d' ' -f1-3 /proc/loadavg)"
