; Steady tones, one channel at a time, each for 120 frames (about 2 s), round and round:
;   0  pulse 1   440 Hz   f = 1789773 / (16 * (t + 1)), t = 253: 1789773 / 4064 = 440.40 Hz
;   1  pulse 2   660 Hz   t = 168: 1789773 / 2704 = 661.90 Hz (t = 169 would give 658.0 Hz)
;   2  triangle  220 Hz   f = 1789773 / (32 * (t + 1)), t = 253: 1789773 / 8128 = 220.20 Hz
;   3  noise              period index 8: the shift register steps every 202 CPU cycles, long mode
; Constant volume 15 (the triangle has none), length counters halted, pulses at 50% duty.
; $0300 holds the channel that plays now (0-3); it changes in the NMI that starts the tone.
.include "common.inc"
.include "tiles.inc"

INES_HEADER 2, 1, 0, MIRROR_VERTICAL

channel   = $0300
TONE_FRAMES = 120

.segment "ZEROPAGE"
left:     .res 1              ; frames until the next channel

.segment "CODE"
reset:
    POWER_ON
    SET_PTR palette
    jsr load_palette
    lda #0
    jsr clear_nametables
    PRINT_AT $2084, "TONES"
    PRINT_AT $2106, "PULSE 1   440 HZ"
    PRINT_AT $2146, "PULSE 2   660 HZ"
    PRINT_AT $2186, "TRIANGLE  220 HZ"
    PRINT_AT $21C6, "NOISE     PERIOD 8"
    PPU_ADDR $23C0            ; each line its own palette
    lda #0
    ldx #16
:   sta PPUDATA
    dex
    bne :-
    lda #%01010000
    ldx #8
:   sta PPUDATA
    dex
    bne :-
    lda #%11111010
    ldx #8
:   sta PPUDATA
    dex
    bne :-

    lda #$FF                  ; no channel yet: the first NMI starts channel 0
    sta channel
    lda #1
    sta left
    lda #$80
    sta PPUCTRL
forever:
    jmp forever

nmi:
    PUSH_REGS
    dec left
    bne :+
    lda #TONE_FRAMES
    sta left
    ldx channel
    inx
    txa
    and #3
    sta channel
    jsr start_tone
    ; The arrow sprite points at the line of the channel: y = 63 + 16 * channel.
:   lda channel
    asl a
    asl a
    asl a
    asl a
    adc #63
    sta oam
    lda #$04
    sta oam+1
    lda #0
    sta oam+2
    lda #32
    sta oam+3
    OAM_DMA
    bit PPUSTATUS
    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
    lda #$88
    sta PPUCTRL
    lda #%00011110
    sta PPUMASK
    COUNT_FRAME
    PULL_REGS
irq:
    rti

; Silences everything, then starts channel A alone. Its length counter is loaded after the
; channel is enabled (a disabled one ignores the load) and then stays put (halt).
start_tone:
    ldx #0
    stx APUSTATUS
    asl a
    asl a
    tax
    lda tone_enable,x
    sta APUSTATUS
    lda tone_regs,x           ; register base, four bytes from tone_values
    sta ptr
    lda #$40
    sta ptr+1
    ldy #0
    txa
    asl a
    tax                       ; 8 bytes a channel in tone_values
:   lda tone_values,x
    sta (ptr),y
    inx
    iny
    cpy #4
    bne :-
    rts

.segment "RODATA"
; Per channel: $4015 bit, register base (then two unused bytes to keep the index simple).
tone_enable = *
tone_regs   = * + 1
    .byte $01, $00, 0, 0
    .byte $02, $04, 0, 0
    .byte $04, $08, 0, 0
    .byte $08, $0C, 0, 0
; Per channel: the four register values, then four unused.
tone_values:
    .byte $BF, $00, <253, $08 | >253, 0, 0, 0, 0   ; duty 50%, halt, volume 15; sweep off, and its
    .byte $BF, $00, <168, $08 | >168, 0, 0, 0, 0   ; target 2t stays under $800, so it never mutes
    .byte $FF, $00, <253, $08 | >253, 0, 0, 0, 0   ; control (halt) set, linear reload 127
    .byte $3F, $00, $08,  $08,        0, 0, 0, 0   ; halt, volume 15; long mode, period index 8
palette:
    STANDARD_PALETTE

.segment "VECTORS"
    .word nmi, reset, irq

.segment "CHR"
    PATTERN_TABLE_BG 0, 1, 1
    PATTERN_TABLE_SPRITES
