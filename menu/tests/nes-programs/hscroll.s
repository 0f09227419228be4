; Horizontal scrolling across two nametables (vertical mirroring): X scroll goes up by one pixel
; a frame and wraps over 512 through the nametable bit of $2000.
.include "common.inc"
.include "tiles.inc"

INES_HEADER 2, 1, 0, MIRROR_VERTICAL

.segment "ZEROPAGE"
scroll:   .res 2              ; 0-511: the X scroll of the next frame

.segment "CODE"
reset:
    POWER_ON
    SET_PTR palette
    jsr load_palette

    PATTERN_NAMETABLES

    ; Column numbers 00-3F over both, and a name for each.
    PPU_ADDR $2040
    lda #0
    jsr print_ruler
    PPU_ADDR $2060
    lda #0
    ldx #16
    jsr ruler_tens
    PPU_ADDR $2440
    lda #0
    jsr print_ruler
    PPU_ADDR $2460
    lda #2
    ldx #16
    jsr ruler_tens
    CLEAR_ROW $20A0
    CLEAR_ROW $24A0
    CLEAR_ROW $2360
    CLEAR_ROW $2760
    PRINT_AT $20A2, "LEFT NAMETABLE 2000"
    PRINT_AT $24A2, "RIGHT NAMETABLE 2400"
    PRINT_AT $2362, "HSCROLL"
    PRINT_AT $2762, "HSCROLL"

    lda #$80                  ; NMI on; rendering starts in the first NMI
    sta PPUCTRL
forever:
    jmp forever

; Writes 16 tiles of digit A, then 16 of A + 1: the high digit of the column numbers.
ruler_tens:
    jsr hex_tile
:   sta PPUDATA
    dex
    bne :-
    sec
    sbc #'0' - 1
    ldx #16
    jsr hex_tile
:   sta PPUDATA
    dex
    bne :-
    rts

nmi:
    PUSH_REGS
    OAM_DMA
    bit PPUSTATUS
    lda scroll
    sta PPUSCROLL
    lda #0
    sta PPUSCROLL
    lda scroll+1
    ora #$80
    sta PPUCTRL
    lda #%00011110
    sta PPUMASK
    inc scroll
    bne :+
    lda scroll+1
    eor #1
    sta scroll+1
:   COUNT_FRAME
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

.segment "VECTORS"
    .word nmi, reset, irq

.segment "CHR"
    PATTERN_TABLE_BG 0, 1, 1
    PATTERN_TABLE_SPRITES
