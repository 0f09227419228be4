#!/bin/sh
# NES emulation speed of the boot image, measured in emulated time: NES frames emulated per GBA
# frame in libmgba (1.0 is full speed), where the GBA cycles of an NES frame go (CPU, its bus
# calls, frame loop, picture), and the room left in the image.
# Usage: bench/nes.sh [BUILD_DIR]   (default: build; configured and built when needed)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
roms=../shared/nes-test-roms
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j 2 --target nes_speed_bench nes_programs >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/nes-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
sh menu/build-image.sh --check "$work" >/dev/null
sh menu/build-image.sh --profile "$work/profile" >/dev/null
own="$build/menu/nes-programs"
games="$roms/other/nestest.nes $roms/spritecans-2011/spritecans.nes $roms/scrolltest/scroll.nes"
games="$games $own/hscroll.nes $own/vscroll.nes $own/sprite0_split.nes $own/mmc3_split.nes $own/sprites64.nes"
games="$games $own/sprites_tall.nes $own/busy_nrom.nes $own/busy_mmc1.nes $own/busy_uxrom.nes $own/busy_mmc3.nes"

echo "== NES frames per GBA frame (600 GBA frames after 120 to warm up)"
# shellcheck disable=SC2086
"$build/bin/nes_speed_bench" menu/cartsmith-menu.bin $games

echo
echo "== GBA cycles of an NES frame (a profiling build of the image, timers 2 and 3; its counting"
echo "   adds to what it counts: bus calls most, and 6 cycles an interpreted instruction, taken off"
echo "   'own'; the instructions counted are the interpreter's alone: translated code counts none)"
# shellcheck disable=SC2086
"$build/bin/nes_speed_bench" --profile "$work/profile/cartsmith-menu-profile.bin" $games

echo
echo "== Room in the image"
symbol() { arm-none-eabi-nm "$work/menu.elf" | awk -v name="$1" '$3 == name { print $1 }'; }
unpacked=$(( 0x$(symbol __image_copy_end) - 0x02000000 ))
used=$(( 256 + $(wc -c < "$work/packed.bin") ))
echo "image: $used bytes used before the placeholder entry (the program, $unpacked bytes, packed), $((48556 - used)) free"
iwram=$(( 0x$(symbol __iwram_bss_end) - 0x03000000 ))
cache=$(( 0x$(symbol __tr_cache_end) - 0x$(symbol __tr_cache_start) ))
echo "IWRAM: $iwram bytes of code and data, $cache for translated code"
