; Code for the image's translating core: work that runs round and round, with every way a block
; of translated code has to hand over to the interpreter, and far more code that runs every
; frame than the image can keep translated. Nothing is drawn; a test compares the CPU and RAM
; with the host's at held frames.
;   edges   indexed and indirect accesses that reach PPU registers only for some of their
;           indexes and pointers, cartridge RAM read by pointer, a read-modify-write of a register,
;           register reads and writes amid other work, NMIs switched off and on again (an NMI
;           that comes at once when VBlank is on), a write to PRG ROM
;   cross   a branch that ends at a 2 KiB region's end, an instruction across the next one
;   chain   a stretch of code that runs on into a subroutine that is called on its own too
;   many    96 routines, each run every round
.include "common.inc"

INES_HEADER 2, 1, 0, MIRROR_VERTICAL

ROUTINES = 96
work     = $0300              ; 32 bytes the routines stir
table    = $0400              ; 256 bytes

.segment "ZEROPAGE"
sum:     .res 2
count:   .res 1
round:   .res 1
pointer: .res 2               ; RAM or a register, by round
ram_ptr: .res 2
cart_ptr: .res 2              ; $6000, cartridge RAM

; ---- the regions' ends: in the low 16 KiB, where the addresses can be placed ----
.segment "BANKS"
bank_start:                   ; $8000
    .res $07F0, $FF
cross:                        ; $87F0
    ldy #3
@again:
    lda sum
    clc
    adc #7
    sta sum
    nop
    nop
    nop
    nop
    dey
    .assert * = $87FE, error, "the branch must end at the region's end"
    bne @again
    lda sum+1                 ; $8800, the next region
    adc #0
    sta sum+1
    jmp straddle
    .res $0FFB - (* - bank_start), $FF
straddle:                     ; $8FFB
    ldx round
    inx
    .assert * = $8FFE, error, "the load must cross into the next region"
    lda table,x               ; $8FFE-$9000
    eor sum+1
    sta sum+1
    rts

.segment "CODE"
reset:
    POWER_ON
    ldx #0
:   txa
    eor #$5A
    sta table,x
    inx
    bne :-
    lda #<work
    sta ram_ptr
    lda #>work
    sta ram_ptr+1
    lda #$00
    sta cart_ptr
    lda #$60
    sta cart_ptr+1
    lda #$80                  ; NMI on, rendering stays off
    sta PPUCTRL

main:
    inc round
    jsr edges
    jsr cross
    jsr chain_b
    jsr chain_a
    jsr many
    jmp main

; Every fourth round the pointer and the index reach registers: OAMADDR ($2003), which nothing
; reads while rendering is off, and PPUSTATUS ($2002).
edges:
    lda round
    and #3
    bne @ram
    lda #<OAMADDR
    ldx #4
    bne @set                  ; always
@ram:
    lda #<(work + 8)
    ldx #0
@set:
    sta pointer
    lda #>OAMADDR
    cpx #0
    bne :+
    lda #>work
:   sta pointer+1
    ldy #0
    lda (pointer),y           ; RAM, or OAMADDR (open bus)
    sta work+1
    lda sum
    sta (pointer),y           ; RAM, or OAMADDR
    txa
    sta $1FFF,x               ; $1FFF (RAM), or OAMADDR
    lda $1FFE,x               ; $1FFE (RAM), or PPUSTATUS
    and #$1F                  ; the flags' bits differ by timing alone
    sta work+2
    inc $1FFF,x               ; RAM, or a read-modify-write of OAMADDR
    lda (cart_ptr),y          ; cartridge RAM through the read table
    lda $6000
    ldx #2
    lda (ram_ptr-2,x)         ; (zp,X) in RAM
    adc work+3
    sta work+3
    lda #0
    sta PPUCTRL               ; no NMI for a moment
    lda PPUSTATUS
    and #$1F
    eor work+9
    sta work+9
    lda #$80
    sta PPUCTRL               ; again: at once when VBlank is on
    inc work+10
    sta $8000                 ; PRG ROM: nothing happens
    lda work+10
    adc work+11
    sta work+11
    rts

; chain_a runs on into chain_b, which has its own block by then.
chain_a:
    inc count
    lda count
    asl a
    sta work+4
chain_b:
    lda work+4
    clc
    adc count
    sta work+5
    ror work+6
    rts

; Each routine stirs `work` its own way, with loads, stores, arithmetic, shifts and branches.
.macro ROUTINE n
    .local skip
    lda sum
    eor #(n * 37) & $FF
    clc
    adc work + (n & 15)
    sta work + (n & 15)
    ldx #n & 7
    lda table + n,x
    adc sum+1
    sta sum+1
    ror work + 16
    ldy #n & 3
    lda (ram_ptr),y
    adc #n
    sta (ram_ptr),y
    bcc skip
    inc sum
skip:
    dec work + 20 + (n & 7)
    rts
.endmacro

.repeat ROUTINES, n
.ident(.sprintf("routine%d", n)):
    ROUTINE n
.endrepeat

many:
.repeat ROUTINES, n
    jsr .ident(.sprintf("routine%d", n))
.endrepeat
    rts

    COUNTING_HANDLERS

.segment "VECTORS"
    .word nmi, reset, irq

.segment "CHR"
    .res $2000, 0
