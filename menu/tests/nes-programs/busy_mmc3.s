; A busy game on MMC3: fourteen 8 KiB banks switched at $8000 (R6) four times a frame; the
; scanline IRQ splits off a fixed status area at line 168 with its own background banks (R0/R1),
; and the playfield above changes banks every 32 frames.
.include "common.inc"
.include "tiles.inc"

INES_HEADER 8, 4, 4, MIRROR_VERTICAL

NUM_BANKS = 14
CTRL      = $88               ; sprites from $1000: A12 rises once a line for the IRQ counter
SPLIT     = 168
STATUS_R0 = 8                 ; 1 KiB numbers: the status area's font and art set
STATUS_R1 = 10

.include "busy.inc"

.segment "ZEROPAGE"
bank_select: .res 1           ; last value written to $8000, for interrupts to put back
cart_ptr:    .res 2           ; $6002

.repeat NUM_BANKS, n
.segment .sprintf("BANK%d", n)
    BANK_CONTENT n
.endrepeat

.segment "CODE"
board_init:
    stx $E000                 ; no IRQ yet (X = 0 after POWER_ON)
    ldx #7
:   stx $8000
    lda initial_banks,x
    sta $8001
    dex
    bpl :-
    lda #6
    sta bank_select
    sta $8000
    lda #0
    sta $A000                 ; vertical mirroring
    rts

board_select:
    pha
    lda #6
    sta bank_select
    sta $8000
    pla
    sta $8001
    lda #$80
    sta bank_page
    rts

; Cartridge RAM with its writes switched off and on again: $6000 and $6002 keep 0, $6001 and
; $6003 follow the frame.
board_frame:
    lda #$02
    sta cart_ptr
    lda #$60
    sta cart_ptr+1
    ldy #0
    lda #$C0                  ; on, no writes
    sta $A001
    lda frame_lo
    sta $6000
    sta (cart_ptr),y
    lda #$80                  ; on
    sta $A001
    lda frame_lo
    eor #$55
    sta $6001
    iny
    sta (cart_ptr),y
    rts

; The playfield's background banks: set (frame / 32) & 3, each set 8 KiB apart.
board_nmi:
    lda frame_lo
    lsr a
    lsr a
    and #$18
    ldx #0
    stx $8000
    sta $8001
    inx
    stx $8000
    ora #2
    sta $8001
    lda bank_select
    sta $8000
    sta $E000
    lda #SPLIT
    sta $C000
    sta $C001
    sta $E001
    rts

irq:
    pha
    sta $E000
    lda #0
    sta $8000
    lda #STATUS_R0
    sta $8001
    lda #1
    sta $8000
    lda #STATUS_R1
    sta $8001
    lda bank_select
    sta $8000
    bit PPUSTATUS
    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
    lda #CTRL
    sta PPUCTRL
    pla
    rti

title:
    .asciiz "BUSY MMC3"

.segment "RODATA"
initial_banks:                ; R0-R7
    .byte 0, 2, 4, 5, 6, 7, 0, 1

.segment "VECTORS"
    .word nmi, reset, irq

.segment "CHR"
    PATTERN_TABLE_BG 0, 1, 1
    PATTERN_TABLE_SPRITES
    PATTERN_TABLE_BG 1, 3, 0
    PATTERN_TABLE_SPRITES
    PATTERN_TABLE_BG 0, 2, 1
    PATTERN_TABLE_SPRITES
    PATTERN_TABLE_BG 1, 1, 0
    PATTERN_TABLE_SPRITES
