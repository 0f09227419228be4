@ Start code of the Cartsmith boot menu. The image may sit at any 4-byte aligned place in
@ cartridge ROM, so this part runs position independent: it copies the image to EWRAM,
@ where the rest is linked to run, and passes the image's ROM address on to the menu.

    .syntax unified
    .arm

    .section .header, "ax"
image_header:
    b       start                   @ 2E 00 00 EA: branch to offset 0xC0
    .space  0xA0 - 4
    .ascii  "CARTSMITH\0\0\0"       @ 0xA0 title
    .space  4                       @ 0xAC game code
    .space  2                       @ 0xB0 maker code
    .byte   0x96                    @ 0xB2 fixed value
    .space  0xBD - 0xB3             @ unit code .. version
    @ 0xBD complement check over 0xA0..0xBC: -(sum + 0x19)
    .byte   (-(0x43 + 0x41 + 0x52 + 0x54 + 0x53 + 0x4D + 0x49 + 0x54 + 0x48 + 0x96 + 0x19)) & 0xFF
    .space  2

    .section .start, "ax"
    .global start
    .type   start, %function
start:                              @ image offset 0xC0, ARM state, still in ROM
    msr     cpsr_c, #0xDF           @ system mode, IRQ and FIQ masked
    mov     r12, #0x04000000
    add     r1, r12, #0x200
    mov     r0, #0
    strh    r0, [r1, #8]            @ IME = 0
    adr     r4, start
    sub     r4, r4, #0xC0           @ r4 = where the image sits
    msr     cpsr_c, #0xD3           @ the BIOS call runs on the supervisor stack
    ldr     sp, =0x03007FE0
    msr     cpsr_c, #0xDF
    add     r0, r4, #0x100          @ the program, packed (build-image.sh)
    mov     r1, #0x02000000
    swi     0x110000                @ LZ77UnCompReadNormalWrite8bit
    ldr     pc, =in_ewram           @ absolute jump into the unpacked program
    .ltorg

    .section .text.start_ewram, "ax"
    .type   in_ewram, %function
in_ewram:
    msr     cpsr_c, #0xD2           @ IRQ mode stack
    ldr     sp, =0x03007FA0
    msr     cpsr_c, #0xD3           @ supervisor mode stack
    ldr     sp, =0x03007FE0
    msr     cpsr_c, #0xDF           @ system mode stack, where the menu runs
    ldr     sp, =0x03007F00
    ldr     r0, =__iwram_load       @ the ARM code and data that run from IWRAM
    ldr     r1, =__iwram_start
    ldr     r2, =__iwram_end
4:  cmp     r1, r2
    ldrlo   r3, [r0], #4
    strlo   r3, [r1], #4
    blo     4b
    mov     r2, #0
    ldr     r0, =__iwram_bss_start
    ldr     r1, =__iwram_bss_end
5:  cmp     r0, r1
    strlo   r2, [r0], #4
    blo     5b
    ldr     r0, =__bss_start
    ldr     r1, =__bss_end
2:  cmp     r0, r1
    strlo   r2, [r0], #4
    blo     2b
    mov     r0, r4
    ldr     r1, =menu_main
    mov     lr, pc
    bx      r1
3:  b       3b
    .ltorg

@ Hands the machine to the GBA game in front: the stacks as the start-up sets them, system
@ mode, ARM state, and the game's own entry point at cartridge offset 0xC0.
    .section .text.start_front_game, "ax"
    .global start_front_game
    .type   start_front_game, %function
start_front_game:
    msr     cpsr_c, #0xD2
    ldr     sp, =0x03007FA0
    msr     cpsr_c, #0xD3
    ldr     sp, =0x03007FE0
    mov     lr, #0
    msr     cpsr_c, #0xDF
    ldr     sp, =0x03007F00
    mov     r0, #0x03000000
    add     r0, r0, #0x7F00
    strb    lr, [r0, #0xFA]         @ 0x03007FFA: a soft reset returns to ROM
    msr     cpsr_c, #0x1F           @ system mode with the CPU's interrupt mask as at power-on;
                                    @ IME and IE are 0, so no interrupt is taken
    mov     r0, #0
    mov     r1, #0
    mov     r2, #0
    mov     r3, #0
    mov     r4, #0
    mov     r5, #0
    mov     r6, #0
    mov     r7, #0
    mov     r8, #0
    mov     r9, #0
    mov     r10, #0
    mov     r11, #0
    mov     r12, #0
    ldr     lr, =0x080000C0
    bx      lr                      @ bit 0 clear: ARM state
    .ltorg

@ The CPU's IRQ mask, for C code built as Thumb, which cannot reach CPSR.
    .section .text.interrupts, "ax"
    .global interrupts_on
    .type   interrupts_on, %function
interrupts_on:
    mrs     r0, cpsr
    bic     r0, r0, #0x80
    msr     cpsr_c, r0
    bx      lr

    .global interrupts_off
    .type   interrupts_off, %function
interrupts_off:
    mrs     r0, cpsr
    orr     r0, r0, #0x80
    msr     cpsr_c, r0
    bx      lr

    .section .placeholder, "a"
@ The entry that stands for the GBA game in front; a multi-cart build writes the game's
@ name over the first 30 bytes.
placeholder_entry:
    .ascii  "GBA GAME                        "
    .word   16
    .space  12
    .ascii  "NES\x1A"
    .byte   1, 1
    .space  10
