#!/bin/sh
# Builds the boot menu image from source with Debian's arm-none-eabi-gcc.
#   sh menu/build-image.sh              rewrites menu/cartsmith-menu.bin
#   sh menu/build-image.sh OUT          writes the image to OUT
#   sh menu/build-image.sh --check DIR  builds into DIR and compares with the committed image
# The flags are fixed and the output holds no paths or times, so the same compiler gives the
# same bytes on every machine. The committed image was built with this compiler:
built_with="arm-none-eabi-gcc (15:12.2.rel1-1) 12.2.1 20221205"
set -eu
here=$(cd "$(dirname "$0")" && pwd)
committed="$here/cartsmith-menu.bin"
check=0
profile=""
asm_profile=""
if [ "${1:-}" = "--check" ]; then
  check=1
  work=${2:?"--check needs a work directory"}
  out="$work/cartsmith-menu.bin"
elif [ "${1:-}" = "--profile" ]; then
  # For bench/nes.sh only: the image counts the GBA cycles its picture code, its frame loop, its
  # CPU core and the CPU's bus calls take, and the instructions it runs.
  profile="-DPICTURE_PROFILE -DNES_PROFILE"
  asm_profile="-Wa,--defsym,NES_PROFILE=1"
  work=${2:?"--profile needs a work directory"}
  out="$work/cartsmith-menu-profile.bin"
else
  out=${1:-$committed}
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"

CC=${ARM_CC:-arm-none-eabi-gcc}
OBJCOPY=${ARM_OBJCOPY:-arm-none-eabi-objcopy}
HOST_CC=${HOST_CC:-cc}          # builds the packer (tools/lz77pack.c)
cflags="-std=c11 -mcpu=arm7tdmi -mthumb -mthumb-interwork -Os -ffreestanding -fno-builtin \
-fno-common -fno-tree-loop-distribute-patterns -ffunction-sections -fdata-sections \
-Wall -Wextra -Werror"
iwram_cflags="-std=c11 -mcpu=arm7tdmi -marm -mthumb-interwork -O2 -ffreestanding -fno-builtin \
-fno-common -fno-tree-loop-distribute-patterns -Wall -Wextra -Werror"

for tool in "$CC" "$OBJCOPY"; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "build-image: $tool not found (Debian: apt-get install gcc-arm-none-eabi)" >&2
    exit 1
  fi
done
if ! command -v "$HOST_CC" >/dev/null 2>&1; then
  echo "build-image: $HOST_CC not found: a C compiler for this machine builds the packer (Debian: apt-get install gcc)" >&2
  exit 1
fi

cd "$here/src"
objects=""
for source in menu.c play.c screen.c runtime.c font.c nes_colors.c sound.c saves.c; do
  "$CC" $cflags -I../nes -c "$source" -o "$work/${source%.c}.o"
  objects="$objects $work/${source%.c}.o"
done
# The APU is called a few times a frame, so it stays Thumb code in EWRAM.
for source in cartridge.c mapper.c memory.c apu.c; do
  "$CC" $cflags -DNES_ASM_CPU -c "../nes/$source" -o "$work/nes_${source%.c}.o"
  objects="$objects $work/nes_${source%.c}.o"
done
# The translator runs in bursts when a game's code gets new blocks: Thumb code in EWRAM too,
# but built for speed.
"$CC" $(echo "$cflags" | sed 's/-Os/-O2/') -c ../nes/translate.c -o "$work/nes_translate.o"
objects="$objects $work/nes_translate.o"
# The emulator's hot paths run as ARM code from IWRAM (objects named *.iwram.o). The CPU is
# cpu6502_arm.s here; the host build runs cpu6502.c, which it does the same as.
"$CC" -mcpu=arm7tdmi -Wa,--fatal-warnings $asm_profile -c ../nes/cpu6502_arm.s -o "$work/nes_cpu6502_arm.iwram.o"
objects="$objects $work/nes_cpu6502_arm.iwram.o"
for source in nes.c ppu.c cpu_loops.c; do
  "$CC" $iwram_cflags $profile -c "../nes/$source" -o "$work/nes_${source%.c}.iwram.o"
  objects="$objects $work/nes_${source%.c}.iwram.o"
done
"$CC" $iwram_cflags $profile -I../nes -c picture.c -o "$work/picture.iwram.o"
objects="$objects $work/picture.iwram.o"
"$CC" -mcpu=arm7tdmi -c start.s -o "$work/start.o"
# libgcc only for the switch-table helpers of Thumb code.
"$CC" -mcpu=arm7tdmi -nostdlib -nostartfiles -Wl,--gc-sections -Wl,--build-id=none \
  -T image.ld "$work/start.o" $objects -lgcc -o "$work/menu.elf"
# The image: the program's first 256 bytes (header, start code), the rest of it packed for the
# BIOS's LZ77 unpacking, zeros up to 48556, the placeholder entry.
"$OBJCOPY" -O binary -j .image -j .iwram "$work/menu.elf" "$work/program.bin"
"$OBJCOPY" -O binary -j .tail "$work/menu.elf" "$work/tail.bin"
"$HOST_CC" -O2 -o "$work/lz77pack" ../tools/lz77pack.c
"$work/lz77pack" "$work/program.bin" "$work/packed.bin"
head -c 256 "$work/program.bin" > "$out.tmp"
cat "$work/packed.bin" >> "$out.tmp"
used=$(wc -c < "$out.tmp")
if [ "$used" -gt 48556 ]; then
  rm -f "$out.tmp"
  echo "build-image: the packed program needs $used bytes, more than the 48556 before the placeholder entry" >&2
  exit 1
fi
head -c $((48556 - used)) /dev/zero >> "$out.tmp"
cat "$work/tail.bin" >> "$out.tmp"
size=$(wc -c < "$out.tmp")
if [ "$size" -ne 48620 ]; then
  echo "build-image: image is $size bytes, not 48620" >&2
  exit 1
fi
mv "$out.tmp" "$out"

if [ "$check" -eq 1 ]; then
  if ! cmp "$out" "$committed"; then
    echo "build-image: the rebuilt image differs from menu/cartsmith-menu.bin;" \
         "run sh menu/build-image.sh and commit the result" >&2
    using=$("$CC" --version | head -n 1)
    if [ "$using" != "$built_with" ]; then
      echo "build-image: note: the committed image comes from $built_with, this is $using" >&2
    fi
    exit 1
  fi
  echo "build-image: rebuilt image matches menu/cartsmith-menu.bin"
fi
