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
if [ "${1:-}" = "--check" ]; then
  check=1
  work=${2:?"--check needs a work directory"}
  out="$work/cartsmith-menu.bin"
else
  out=${1:-$committed}
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"

CC=${ARM_CC:-arm-none-eabi-gcc}
OBJCOPY=${ARM_OBJCOPY:-arm-none-eabi-objcopy}
cflags="-std=c11 -mcpu=arm7tdmi -mthumb -mthumb-interwork -Os -ffreestanding -fno-builtin \
-fno-common -fno-tree-loop-distribute-patterns -ffunction-sections -fdata-sections \
-Wall -Wextra -Werror"

for tool in "$CC" "$OBJCOPY"; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "build-image: $tool not found (Debian: apt-get install gcc-arm-none-eabi)" >&2
    exit 1
  fi
done

cd "$here/src"
"$CC" $cflags -c menu.c -o "$work/menu.o"
"$CC" $cflags -c font.c -o "$work/font.o"
"$CC" -mcpu=arm7tdmi -c start.s -o "$work/start.o"
"$CC" -mcpu=arm7tdmi -nostdlib -nostartfiles -Wl,--gc-sections -Wl,--build-id=none \
  -T image.ld "$work/start.o" "$work/menu.o" "$work/font.o" -o "$work/menu.elf"
"$OBJCOPY" -O binary "$work/menu.elf" "$out.tmp"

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
