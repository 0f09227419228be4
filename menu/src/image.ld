/* The image is linked to run from the start of EWRAM; start.s copies it there from
   wherever it sits in ROM. The placeholder entry takes the last 64 bytes. */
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
        *(.text .text.*)
        *(.rodata .rodata.*)
        *(.data .data.*)
        . = ALIGN(4);
        __image_copy_end = .;
        . = 48556;
        KEEP(*(.placeholder))
        __image_end = .;
    } =0

    ASSERT(__image_end - ADDR(.image) == 48620, "the image must be 48620 bytes")

    .bss (NOLOAD) : ALIGN(4)
    {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(4);
        __bss_end = .;
    }

    ASSERT(__bss_end <= 0x02040000, "EWRAM overflow")

    /DISCARD/ : { *(.comment) *(.note*) *(.ARM.attributes) *(.ARM.exidx*) *(.ARM.extab*) }
}
