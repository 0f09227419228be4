; MMC3 scanline IRQ split: the upper part scrolls right slowly with one set of background banks;
; an IRQ at about line 120 gives the lower part its own X scroll (the other way) and other CHR
; banks through R0/R1; the NMI puts back the upper part's. Rows 14-15 are a separator and a blank
; row that look the same in every bank and at every X, so the exact dot of the switch cannot show.
.include "common.inc"
.include "tiles.inc"

INES_HEADER 8, 4, 4, MIRROR_VERTICAL

CTRL     = $88                ; NMI on, sprites from $1000 (A12 rises once a line), background $0000
SPLIT    = 120                ; the IRQ counter's reload value
UPPER_R0 = 0                  ; 1 KiB CHR bank numbers of the 2 KiB halves of the background
UPPER_R1 = 2
LOWER_R0 = 8
LOWER_R1 = 10

.segment "ZEROPAGE"
lower_x:  .res 1              ; the lower part's X scroll for this frame
lower_ctl:.res 1              ; $2000 value for the lower part (nametable bit)

.segment "CODE"
reset:
    POWER_ON
    stx $E000                 ; no IRQ yet
    ; PRG mode 0, CHR mode 0: R0/R1 are 2 KiB at $0000, R2-R5 1 KiB at $1000.
    ldx #7
:   stx $8000
    lda initial_banks,x
    sta $8001
    dex
    bpl :-
    lda #0
    sta $A000                 ; vertical mirroring
    SET_PTR palette
    jsr load_palette

    PATTERN_NAMETABLES

    lda #$20
    ldy #%00000100            ; rows 14-15 in palette 0, so they are one colour across
    jsr separator
    lda #$24
    ldy #%00001011
    jsr separator
    CLEAR_ROW $2020
    CLEAR_ROW $2420
    CLEAR_ROW $2220
    CLEAR_ROW $2620
    PRINT_AT $2022, "MMC3 SPLIT  UPPER  LEFT"
    PRINT_AT $2422, "MMC3 SPLIT  UPPER  RIGHT"
    PRINT_AT $2222, "LOWER  LEFT"
    PRINT_AT $2622, "LOWER  RIGHT"

    ldx #0
:   lda sprites,x
    sta oam,x
    inx
    cpx #sprites_end - sprites
    bne :-

    lda #CTRL
    sta PPUCTRL
    cli
forever:
    jmp forever

; Row 14 of the nametable at A:00 gets the separator, row 15 blanks; Y is the attribute byte
; of rows 12-15.
separator:
    pha
    ora #$01
    sta PPUADDR
    lda #$C0
    sta PPUADDR
    lda #$10
    ldx #32
:   sta PPUDATA
    dex
    bne :-
    lda #0
    ldx #32
:   sta PPUDATA
    dex
    bne :-
    pla
    ora #$03
    sta PPUADDR
    lda #$D8
    sta PPUADDR
    ldx #8
:   sty PPUDATA
    dex
    bne :-
    rts

nmi:
    PUSH_REGS
    OAM_DMA
    ; The upper part: its banks, and X = frame / 2 over 512.
    lda #0
    sta $8000
    lda #UPPER_R0
    sta $8001
    lda #1
    sta $8000
    lda #UPPER_R1
    sta $8001
    bit PPUSTATUS
    lda frame_hi
    lsr a
    lda frame_lo
    ror a
    sta PPUSCROLL
    lda #0
    sta PPUSCROLL
    lda frame_hi
    lsr a
    and #1
    ora #CTRL
    sta PPUCTRL
    lda #%00011110
    sta PPUMASK
    ; The lower part: X = -frame over 512.
    lda #0
    sec
    sbc frame_lo
    sta lower_x
    lda #0
    sbc frame_hi
    and #1
    ora #CTRL
    sta lower_ctl
    ; Count SPLIT lines from the pre-render line on.
    sta $E000
    lda #SPLIT
    sta $C000
    sta $C001
    sta $E001
    COUNT_FRAME
    PULL_REGS
    rti

irq:
    pha
    sta $E000                 ; acknowledge; no second IRQ this frame
    lda #0
    sta $8000
    lda #LOWER_R0
    sta $8001
    lda #1
    sta $8000
    lda #LOWER_R1
    sta $8001
    bit PPUSTATUS
    lda lower_x
    sta PPUSCROLL
    sta PPUSCROLL             ; the Y half only matters from the next frame, which sets it again
    lda lower_ctl
    sta PPUCTRL
    pla
    rti

.segment "RODATA"
initial_banks:                ; R0-R7
    .byte UPPER_R0, UPPER_R1, 4, 5, 6, 7, 0, 1
palette:
    STANDARD_PALETTE
left_tiles:                   ; from both 2 KiB halves
    .byte $04, $88, $0A, $8B
right_tiles:
    .byte $85, $07, $89, $0C
sprites:                      ; Y, tile, attributes, X
    .byte 40, $01, $00, 40
    .byte 80, $03, $01, 180
    .byte 160, $01, $42, 60
    .byte 200, $03, $03, 200
sprites_end:

.segment "VECTORS"
    .word nmi, reset, irq

; 1 KiB banks 0-3: art A + white font, art B high; 4-7 sprites; 8-11: art B + font in colour 3,
; art A high; 12-15 sprites; 16-31 two more background sets for variety.
.segment "CHR"
    PATTERN_TABLE_BG 0, 1, 1
    PATTERN_TABLE_SPRITES
    PATTERN_TABLE_BG 1, 3, 0
    PATTERN_TABLE_SPRITES
    PATTERN_TABLE_BG 0, 2, 0
    PATTERN_TABLE_SPRITES
    PATTERN_TABLE_BG 1, 2, 1
    PATTERN_TABLE_SPRITES
