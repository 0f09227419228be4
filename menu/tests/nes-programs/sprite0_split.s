; A fixed status bar over a playfield that scrolls sideways, split by sprite 0: the sprite sits
; behind the bar's solid bottom row, so it is never seen but hits at line 24; the main code
; then sets the playfield's X scroll. The bar's bottom row is one colour across, so the exact dot
; the new scroll lands on cannot show.
.include "common.inc"
.include "tiles.inc"

INES_HEADER 2, 1, 0, MIRROR_VERTICAL

CTRL = $88                    ; NMI on, sprites from $1000, background from $0000

.segment "ZEROPAGE"
scroll:   .res 2              ; 0-511: the playfield's X scroll in the frame being drawn

.segment "CODE"
reset:
    POWER_ON
    SET_PTR palette
    jsr load_palette

    PATTERN_NAMETABLES

    ; The bar: rows 0-3 of the left nametable, palette 0. Row 3 is solid in both nametables:
    ; the playfield's scroll takes over somewhere on it.
    CLEAR_ROW $2000
    CLEAR_ROW $2020
    CLEAR_ROW $2040
    lda #$20
    jsr bar_bottom
    lda #$24
    jsr bar_bottom
    PRINT_AT $2002, "SPRITE 0 SPLIT"
    PRINT_AT $2022, "X 0000   FRAME 0000"
    ; Column numbers on the playfield, a row down from the bar.
    PPU_ADDR $20A0
    lda #0
    jsr print_ruler
    PPU_ADDR $24A0
    lda #0
    jsr print_ruler
    CLEAR_ROW $2100
    CLEAR_ROW $2500
    PRINT_AT $2102, "LEFT"
    PRINT_AT $2502, "RIGHT"

    ldx #0
:   lda sprites,x
    sta oam,x
    inx
    cpx #sprites_end - sprites
    bne :-

    lda #CTRL
    sta PPUCTRL

main:
    lda frame_lo
:   cmp frame_lo
    beq :-
    ; The hit flag of the last frame goes at the pre-render line, this frame's comes at line 24.
:   bit PPUSTATUS
    bvs :-
:   bit PPUSTATUS
    bvc :-
    lda scroll
    sta PPUSCROLL
    lda #0
    sta PPUSCROLL
    lda scroll+1
    ora #CTRL
    sta PPUCTRL

    inc scroll
    bne :+
    lda scroll+1
    eor #1
    sta scroll+1
    ; Four balls drift right, a pixel every two frames.
:   lda frame_lo
    lsr a
    ldx #0
:   sta oam+8+3,x
    clc
    adc #64
    inx
    inx
    inx
    inx
    cpx #16
    bne :-
    jmp main

; Fills row 3 of the nametable at A:00 with the solid tile and gives rows 0-3 palette 0.
bar_bottom:
    pha
    sta PPUADDR
    lda #$60
    sta PPUADDR
    lda #$03
    ldx #32
:   sta PPUDATA
    dex
    bne :-
    pla
    ora #$03
    sta PPUADDR
    lda #$C0
    sta PPUADDR
    lda #0
    ldx #8
:   sta PPUDATA
    dex
    bne :-
    rts

nmi:
    PUSH_REGS
    OAM_DMA
    PPU_ADDR $2024
    lda scroll+1
    jsr print_hex
    lda scroll
    jsr print_hex
    PPU_ADDR $2031
    lda frame_hi
    jsr print_hex
    lda frame_lo
    jsr print_hex
    bit PPUSTATUS
    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
    lda #CTRL
    sta PPUCTRL
    lda #%00011110
    sta PPUMASK
    COUNT_FRAME
    PULL_REGS
irq:
    rti

.segment "RODATA"
palette:
    STANDARD_PALETTE
left_tiles:
    .byte $04, $08, $0A, $0B
right_tiles:
    .byte $05, $07, $09, $0C
sprites:                      ; Y, tile, attributes, X
    .byte 23, $02, $20, 192   ; sprite 0: a solid block behind the bar's bottom row
    .byte 7, $01, $01, 224    ; a flag in the bar
    .byte 80, $03, $00, 0     ; four balls over the playfield
    .byte 112, $03, $01, 64
    .byte 144, $03, $02, 128
    .byte 176, $03, $03, 192
sprites_end:

.segment "VECTORS"
    .word nmi, reset, irq

.segment "CHR"
    PATTERN_TABLE_BG 0, 1, 1
    PATTERN_TABLE_SPRITES
