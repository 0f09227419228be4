; Code that switches away its own bank (UxROM). Banks 0 and 1 hold the same routine at $8000
; up to its bank switch, which maps the other one: what follows the switch comes from the bank
; just mapped in, which does other work. Bank 2's routine maps bank 2 again and goes on in it.
; Called round and round, so that the image's translated code meets the switch in the middle of
; its blocks. The routines also keep their results in cartridge RAM. Nothing is drawn; a test
; compares the CPU, RAM and cartridge RAM with the host's at held frames.
.include "common.inc"

INES_HEADER 8, 0, 2, MIRROR_VERTICAL | $02   ; battery: cartridge RAM at $6000

.segment "ZEROPAGE"
visits:  .res 3
work:    .res 2
round:   .res 1
cart_ptr: .res 2              ; $6200, cartridge RAM

; Bank n's routine: the same bytes in banks 0 and 1 up to the switch (but for the bank number).
.macro SWAP n, other
    inc visits + n
    lda #other
    sta bank_numbers + other  ; the other bank from here on (the board has bus conflicts)
    lda work
    clc
    adc #n * 16 + 3
    sta work
    eor visits
    adc work+1
    sta work+1
    sta $6000 + n * $0801     ; cartridge RAM
    adc $6100
    sta $6100
    ldy visits + n
    sta (cart_ptr),y          ; cartridge RAM through a pointer
    rts
.endmacro

.segment "BANK0"
    SWAP 0, 1
.segment "BANK1"
    SWAP 1, 0
.segment "BANK2"
    SWAP 2, 2

.segment "BANK3"
.segment "BANK4"
.segment "BANK5"
.segment "BANK6"

.segment "CODE"
reset:
    POWER_ON
    lda #0
    sta bank_numbers
    sta cart_ptr
    lda #$62
    sta cart_ptr+1
    lda #$80                  ; NMI on, rendering stays off
    sta PPUCTRL

main:
    inc round
    jsr $8000                 ; bank 0 or 1, whichever the last call left
    jsr $8000
    jsr $8000
    lda round
    and #7
    bne main
    lda #2
    sta bank_numbers + 2
    jsr $8000                 ; bank 2 keeps itself
    lda #0
    sta bank_numbers
    jmp main

    COUNTING_HANDLERS

.segment "RODATA"
bank_numbers:
    .byte 0, 1, 2, 3, 4, 5, 6, 7

.segment "VECTORS"
    .word nmi, reset, irq
