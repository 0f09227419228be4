@ The tiny GBA game the menu tests start. Its words are embedded in TestRoms.cpp; this file
@ documents them (arm-none-eabi-as tests/testgame.s; objdump -d shows the same words).
@ Entered at 0xC0 in ARM state, it records that it ran and the state it found. It fits a
@ 256-byte game.
    .syntax unified
    .arm
    .org 0xC0
game_start:
    mov     r0, #0x03000000
    orr     r0, r0, #0x100          @ record block at 0x03000100 in IWRAM
    ldr     r1, =0x454D4147         @ "GAME"
    str     r1, [r0]
    mrs     r1, cpsr
    str     r1, [r0, #4]
    mov     r2, #0x04000000
    ldrh    r1, [r2]                @ DISPCNT
    str     r1, [r0, #8]
    ldrh    r1, [r2, #0x84]         @ SOUNDCNT_X
    str     r1, [r0, #12]
    ldr     r1, [r2, #0x208]        @ IME
    str     r1, [r0, #16]
1:  b       1b
    .ltorg
