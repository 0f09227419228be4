/* The program is linked to run from the start of EWRAM. build-image.sh keeps its first 256 bytes
   (header and start code) as they are and packs the rest of it behind them; start.s unpacks it
   there with the BIOS from wherever the image sits in ROM, and from there the emulator's hot code
   and data go into IWRAM. The placeholder entry takes the image's last 64 bytes. */
OUTPUT_FORMAT("elf32-littlearm")
OUTPUT_ARCH(arm)
ENTRY(start)

SECTIONS
{
    .image 0x02000000 :
    {
        KEEP(*(.header))
        . = 0xC0;
        KEEP(*(.start))
        . = 0x100;                  /* the packed program follows the start code */
        *(EXCLUDE_FILE(*.iwram.o) .text EXCLUDE_FILE(*.iwram.o) .text.*)
        *(EXCLUDE_FILE(*.iwram.o) .rodata EXCLUDE_FILE(*.iwram.o) .rodata.*)
        *(EXCLUDE_FILE(*.iwram.o) .data EXCLUDE_FILE(*.iwram.o) .data.*)
        *(.text_rare)
        *(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
        . = ALIGN(4);
    } =0

    /* ARM code and its data for the 32-bit bus of IWRAM; loaded right behind .image. */
    .iwram 0x03000000 : AT(LOADADDR(.image) + SIZEOF(.image))
    {
        __iwram_start = .;
        *.iwram.o(.text .text.* .rodata .rodata.* .data .data.*)
        . = ALIGN(4);
        __iwram_end = .;
    }
    __iwram_load = LOADADDR(.iwram);
    __image_copy_end = __iwram_load + SIZEOF(.iwram);

    .iwram_bss (NOLOAD) : ALIGN(4)
    {
        __iwram_bss_start = .;
        *.iwram.o(.bss .bss.* COMMON)
        *(.iwram_bss)
        . = ALIGN(4);
        __iwram_bss_end = .;
    }
    ASSERT(__iwram_bss_end <= 0x03007000, "IWRAM overflow into the stacks")
    /* The rest of IWRAM holds the NES code that translate.c turns into ARM, up to 1.75 KiB
       below the system stack's top (0x03007F00): the stack stays under 1 KiB deep (measured
       with a painted stack, in the menu and in games). */
    __tr_cache_start = __iwram_bss_end;
    __tr_cache_end = 0x03007800;
    ASSERT(__tr_cache_end - __tr_cache_start >= 2048, "no room left in IWRAM for translated code")

    /* Only for build-image.sh, which puts it at the image's offset 48556. */
    .tail 0x09F00000 : AT(0x09F00000)
    {
        KEEP(*(.placeholder))
    }
    ASSERT(SIZEOF(.tail) == 64, "the placeholder entry must be 64 bytes")

    .bss __image_copy_end (NOLOAD) : ALIGN(4)
    {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        *(.ewram_bss)
        . = ALIGN(4);
        __bss_end = .;
    }

    ASSERT(__bss_end <= 0x0203C000, "EWRAM overflow into the NES test interface")

    /* Fixed places that outside tools read while an NES game runs (see README). */
    .nes_fixed 0x0203C000 (NOLOAD) :
    {
        *(.nes_prg_ram)
        . = 0x2000;
        *(.nes_frame_count)
        . = 0x2004;
        *(.nes_hold_at_frame)
        . = 0x2008;
        *(.nes_view_top)
        . = 0x200C;
        *(.nes_picture_cycles)
        . = 0x2010;
        *(.nes_held_cpu)
        . = 0x2020;
        *(.nes_profile)
        . = 0x2040;
        *(.nes_picture_hold)
        . = 0x2044;
        *(.nes_picture_held)
        . = 0x2800;
        *(.nes_ciram)
        . = 0x3000;
        *(.nes_held_ram)
        . = 0x3800;
    }

    /DISCARD/ : { *(.comment) *(.note*) *(.ARM.attributes) *(.ARM.exidx*) *(.ARM.extab*) }
}
