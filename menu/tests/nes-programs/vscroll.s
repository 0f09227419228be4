; Vertical scrolling through two nametables stacked by horizontal mirroring: Y scroll goes up by
; one line a frame through 480 lines, the upper 240 from $2000 and the lower from $2800 ($2000
; bit 1), so Y never takes the values 240-255.
.include "common.inc"
.include "tiles.inc"

INES_HEADER 2, 1, 0, MIRROR_HORIZONTAL

.segment "ZEROPAGE"
scroll:   .res 2              ; 0-479: the Y scroll of the next frame
row_addr: .res 2
row_num:  .res 1

.segment "CODE"
reset:
    POWER_ON
    SET_PTR palette
    jsr load_palette

    PPU_ADDR $2000
    lda #<top_tiles
    sta pattern
    lda #>top_tiles
    sta pattern+1
    lda #0
    sta slope
    jsr fill_pattern
    lda #%01010000            ; palette 0 over palette 1 in every 32x32 block
    jsr fill_attributes

    PPU_ADDR $2800
    lda #<bottom_tiles
    sta pattern
    lda #>bottom_tiles
    sta pattern+1
    lda #$FF
    sta slope
    jsr fill_pattern
    lda #%11111010            ; palette 2 over palette 3
    jsr fill_attributes

    CLEAR_ROW $2080
    CLEAR_ROW $2880
    PRINT_AT $2084, "UPPER NAMETABLE 2000"
    PRINT_AT $2884, "LOWER NAMETABLE 2800"

    ; Line numbers 00-29 down the upper nametable, 30-59 down the lower.
    lda #$20
    ldx #0
    jsr number_rows
    lda #$28
    ldx #30
    jsr number_rows


    lda #$80
    sta PPUCTRL
forever:
    jmp forever

; Writes the numbers X..X+29 at the left of the 30 rows of the nametable at A:00, a blank after.
number_rows:
    sta row_addr+1
    lda #0
    sta row_addr
    stx row_num
    ldy #30
@row:
    lda row_addr+1
    sta PPUADDR
    lda row_addr
    sta PPUADDR
    lda row_num
    jsr print_dec2
    lda #0
    sta PPUDATA
    inc row_num
    lda row_addr
    clc
    adc #32
    sta row_addr
    bcc :+
    inc row_addr+1
:   dey
    bne @row
    rts

nmi:
    PUSH_REGS
    OAM_DMA
    bit PPUSTATUS
    lda #0
    sta PPUSCROLL
    ldx #$80                  ; upper nametable
    lda scroll+1
    bne @lower
    lda scroll
    cmp #240
    bcc @set
@lower:
    lda scroll
    sec
    sbc #240
    ldx #$82                  ; lower nametable
@set:
    sta PPUSCROLL
    stx PPUCTRL
    lda #%00011110
    sta PPUMASK
    inc scroll
    bne :+
    inc scroll+1
:   lda scroll+1
    beq :+
    lda scroll
    cmp #<480
    bne :+
    lda #0
    sta scroll
    sta scroll+1
:   COUNT_FRAME
    PULL_REGS
irq:
    rti

.segment "RODATA"
palette:
    STANDARD_PALETTE
top_tiles:
    .byte $08, $04, $0A, $0F
bottom_tiles:
    .byte $09, $0C, $06, $05

.segment "VECTORS"
    .word nmi, reset, irq

.segment "CHR"
    PATTERN_TABLE_BG 0, 1, 1
    PATTERN_TABLE_SPRITES
