#include "ppu.h"

#include <stddef.h>

#include "cpu6502.h"
#include "mapper.h"
#include "memory.h"
#include "nes.h"
#include "placement.h"
#include "video.h"

NesLine nes_lines[NES_VISIBLE_LINES] __attribute__((aligned(4))) NES_EWRAM_DATA;

/* A line record as two words, written at once to the GBA's 16-bit EWRAM. */
typedef uint32_t __attribute__((may_alias)) LineWord;
_Static_assert(sizeof(NesLine) == 8 && offsetof(NesLine, fine_x) == 2 && offsetof(NesLine, ctrl) == 3 &&
                   offsetof(NesLine, mask) == 4 && offsetof(NesLine, chr_set) == 5 &&
                   offsetof(NesLine, map_set) == 6 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
               "a line record's words");

Ppu nes_ppu;

/* cpu6502_arm.s reads $2002 from these itself. */
_Static_assert(offsetof(Ppu, write_toggle) == 9 && offsetof(Ppu, io_latch) == 11 &&
                   offsetof(Ppu, vblank_read) == 12 && offsetof(Ppu, vblank_suppressed) == 13 &&
                   offsetof(Ppu, sprite0_hit_dot) == 20 && offsetof(Ppu, overflow_dot) == 24,
               "the ARM core's view of the PPU");

/* The lines with more than eight sprites as OAM and the sprite height stand (bit n % 32 of word
   n / 32), for the overflow flag; worked out again only after either changes, rather than 64
   sprites a line. */
static uint32_t crowded_lines[(NES_VISIBLE_LINES + 31) / 32];
static uint8_t line_sprites_stale = 1;

/* What a console's palette RAM tends to hold at power-on; some test programs check for it. */
static const uint8_t power_up_palette[32] = {
    0x09, 0x01, 0x00, 0x01, 0x00, 0x02, 0x02, 0x0D, 0x08, 0x10, 0x08, 0x24, 0x00, 0x00, 0x04, 0x2C,
    0x09, 0x01, 0x34, 0x03, 0x00, 0x04, 0x00, 0x14, 0x08, 0x3A, 0x00, 0x02, 0x00, 0x20, 0x2C, 0x08,
};

NES_COLD void ppu_power(void) {
    uint8_t *p = (uint8_t *)&nes_ppu;
    for (uint32_t i = 0; i < sizeof nes_ppu; ++i) p[i] = 0;
    for (uint32_t i = 0; i < 32; ++i) nes_ppu.palette[i] = power_up_palette[i];
    nes_ppu.sprite0_hit_dot = PPU_NEVER;
    nes_ppu.overflow_dot = PPU_NEVER;
    line_sprites_stale = 1;
}

/* The NMI line follows (VBlank flag AND $2000 bit 7); the CPU sees its rising edges. The
   VBlank edge of this frame is known ahead, so it is handed to the CPU as a cycle. */
static void schedule_vblank_nmi(void) {
    if (!(nes_ppu.ctrl & 0x80u) || nes_ppu.vblank_suppressed) return;
    int32_t at = nes_cycle_at_dot(PPU_VBLANK_SET_DOT - 1);
    if (at < nes_cpu.cycles) return; /* this frame's edge has passed */
    if (nes_cpu.nmi_at == CPU_NO_EVENT || nes_cpu.nmi_at > nes_cpu.cycles) nes_cpu.nmi_at = at;
}

NES_COLD void ppu_frame_start(void) {
    nes_ppu.vblank_read = 0;
    nes_ppu.vblank_suppressed = 0;
    schedule_vblank_nmi();
}

static int vblank_flag(int32_t dot) {
    return dot >= PPU_VBLANK_SET_DOT && dot < PPU_VBLANK_CLEAR_DOT && !nes_ppu.vblank_read &&
           !nes_ppu.vblank_suppressed;
}

/* A12 as $2006/$2007 accesses drive it while the PPU is not rendering; the MMC3 counts a rise
   only after A12 has been low for a few CPU cycles. */
static void set_address_line(uint16_t address) {
    uint8_t high = (address & 0x1000u) != 0;
    if (high && !nes_ppu.a12_high) {
        if (nes_cpu.cycles - nes_ppu.a12_low_since >= 3) {
            mapper_a12_rise();
            nes_plan_changed();
        }
    } else if (!high && nes_ppu.a12_high) {
        nes_ppu.a12_low_since = nes_cpu.cycles;
    }
    nes_ppu.a12_high = high;
}

static uint8_t *palette_entry(uint16_t address) {
    uint32_t i = address & 0x1Fu;
    if ((i & 0x13u) == 0x10u) i &= 0x0Fu; /* $3F10/$14/$18/$1C mirror the backdrop entries */
    return &nes_ppu.palette[i];
}

NES_COLD uint8_t ppu_memory_read(uint16_t address) { /* $2007 reads: seldom in games */
    address &= 0x3FFFu;
    if (address < 0x2000u) return nes_memory.chr[address >> 10][address & 0x3FFu];
    if (address < 0x3F00u) return nes_memory.nametable[(address >> 10) & 3u][address & 0x3FFu];
    return *palette_entry(address);
}

void ppu_memory_write(uint16_t address, uint8_t value) {
    address &= 0x3FFFu;
    if (address < 0x2000u) {
        if (nes_memory.chr_writable) {
            nes_memory.chr[address >> 10][address & 0x3FFu] = value;
            video_chr_written(address);
        }
    } else if (address < 0x3F00u) {
        uint8_t *at = &nes_memory.nametable[(address >> 10) & 3u][address & 0x3FFu];
        *at = value;
        video_nametable_written(at);
    } else {
        *palette_entry(address) = value & 0x3Fu;
    }
}

static uint8_t read_status(void) {
    int32_t dot = nes_dot_at(nes_cpu.cycles);
    uint8_t value = (uint8_t)(nes_ppu.io_latch & 0x1Fu);
    if (dot < PPU_VBLANK_CLEAR_DOT) { /* both go down with VBlank at the pre-render line */
        if (dot >= nes_ppu.sprite0_hit_dot) value |= PPU_STATUS_SPRITE0;
        if (dot >= nes_ppu.overflow_dot) value |= PPU_STATUS_OVERFLOW;
    }
    if (dot == PPU_VBLANK_SET_DOT - 1) {
        /* Read just as the flag would rise: it stays down, and no NMI this frame. */
        nes_ppu.vblank_suppressed = 1;
        if (nes_cpu.nmi_at >= nes_cpu.cycles) nes_cpu.nmi_at = CPU_NO_EVENT;
    } else if (vblank_flag(dot)) {
        value |= PPU_STATUS_VBLANK;
        nes_ppu.vblank_read = 1;
        if (dot <= PPU_VBLANK_SET_DOT + 1) nes_cpu.nmi_at = CPU_NO_EVENT; /* read with the edge */
    }
    nes_ppu.write_toggle = 0;
    return value;
}

static void increment_address(void) {
    nes_ppu.v = (uint16_t)((nes_ppu.v + ((nes_ppu.ctrl & 0x04u) ? 32u : 1u)) & 0x7FFFu);
    set_address_line(nes_ppu.v);
}

uint8_t ppu_read_register(uint16_t address) {
    uint8_t value;
    nes_catch_up();
    switch (address & 7u) {
    case 2:
        value = read_status();
        break;
    case 4:
        value = nes_ppu.oam[nes_ppu.oam_address];
        if ((nes_ppu.oam_address & 3u) == 2u) value &= 0xE3u; /* attribute bits 2-4 do not exist */
        break;
    case 7: {
        uint16_t at = nes_ppu.v & 0x3FFFu;
        if (at >= 0x3F00u) {
            value = (uint8_t)((nes_ppu.io_latch & 0xC0u) | *palette_entry(at));
            nes_ppu.read_buffer = ppu_memory_read((uint16_t)(at - 0x1000u));
        } else {
            value = nes_ppu.read_buffer;
            nes_ppu.read_buffer = ppu_memory_read(at);
        }
        increment_address();
        break;
    }
    default:
        return nes_ppu.io_latch; /* write-only registers read back the bus */
    }
    nes_ppu.io_latch = value;
    return value;
}

void ppu_write_register(uint16_t address, uint8_t value) {
    nes_catch_up();
    nes_ppu.io_latch = value;
    switch (address & 7u) {
    case 0: {
        uint8_t was = nes_ppu.ctrl;
        nes_ppu.ctrl = value;
        if ((was ^ value) & 0x20u) line_sprites_stale = 1;
        if ((was ^ value) & 0x38u) nes_plan_changed(); /* where A12 rises */
        nes_ppu.t = (uint16_t)((nes_ppu.t & 0x73FFu) | ((value & 3u) << 10));
        if ((value & 0x80u) && !(was & 0x80u)) {
            if (vblank_flag(nes_dot_at(nes_cpu.cycles))) nes_cpu.nmi_at = nes_cpu.cycles;
            else schedule_vblank_nmi();
        } else if (!(value & 0x80u) && nes_cpu.nmi_at != CPU_NO_EVENT &&
                   (nes_cpu.nmi_at > nes_cpu.cycles ||
                    nes_dot_at(nes_cpu.cycles) - PPU_VBLANK_SET_DOT < 2)) {
            nes_cpu.nmi_at = CPU_NO_EVENT; /* disabled before the edge had time to reach the CPU */
        }
        break;
    }
    case 1:
        if ((nes_ppu.mask ^ value) & 0x18u) nes_plan_changed(); /* whether A12 rises */
        nes_ppu.mask = value;
        break;
    case 3:
        nes_ppu.oam_address = value;
        break;
    case 4:
        nes_ppu.oam[nes_ppu.oam_address++] = value;
        line_sprites_stale = 1;
        break;
    case 5:
        if (!nes_ppu.write_toggle) {
            nes_ppu.t = (uint16_t)((nes_ppu.t & 0x7FE0u) | (value >> 3));
            nes_ppu.fine_x = value & 7u;
        } else {
            nes_ppu.t = (uint16_t)((nes_ppu.t & 0x0C1Fu) | ((value & 7u) << 12) | ((value & 0xF8u) << 2));
        }
        nes_ppu.write_toggle ^= 1u;
        break;
    case 6:
        if (!nes_ppu.write_toggle) {
            nes_ppu.t = (uint16_t)((nes_ppu.t & 0x00FFu) | ((value & 0x3Fu) << 8));
        } else {
            nes_ppu.t = (uint16_t)((nes_ppu.t & 0x7F00u) | value);
            nes_ppu.v = nes_ppu.t;
            set_address_line(nes_ppu.v);
        }
        nes_ppu.write_toggle ^= 1u;
        break;
    case 7:
        ppu_memory_write(nes_ppu.v, value);
        increment_address();
        break;
    default:
        break;
    }
}

void ppu_oam_dma(uint8_t page) {
    nes_catch_up();
    /* One cycle to halt, one more to align on an odd cycle, then a read and a write per byte. */
    int32_t absolute_odd = (nes_cpu.cycles & 1) ^ nes.odd_cycle_base;
    nes_cpu.cycles += absolute_odd ? 2 : 1;
    uint16_t base = (uint16_t)(page << 8);
    const uint8_t *plain = 0; /* RAM and PRG ROM read without side effects */
    if (page < 0x20u) plain = &nes_ram[base & 0x700u];
    else if (page >= 0x80u) plain = &nes_memory.prg[(page >> 5) & 3u][base & 0x1F00u];
    if (plain && !(((uintptr_t)plain | nes_ppu.oam_address) & 3u)) { /* word by word */
        typedef uint32_t __attribute__((may_alias)) Word;
        const Word *from = (const Word *)plain;
        Word *oam = (Word *)nes_ppu.oam;
        for (uint32_t i = 0, to = nes_ppu.oam_address >> 2; i < 64; ++i) oam[(to + i) & 63u] = from[i];
        nes_cpu.cycles += 512;
    } else if (plain) {
        for (uint32_t i = 0; i < 256; ++i) nes_ppu.oam[(uint8_t)(nes_ppu.oam_address + i)] = plain[i];
        nes_cpu.cycles += 512;
    } else {
        for (uint32_t i = 0; i < 256; ++i) {
            nes_cpu.cycles += 1;
            uint8_t value = nes_read((uint16_t)(base + i));
            nes_cpu.cycles += 1;
            nes_ppu.oam[(uint8_t)(nes_ppu.oam_address + i)] = value;
        }
    }
    line_sprites_stale = 1;
}

static inline uint32_t incremented_y(uint32_t v) {
    if ((v & 0x7000u) != 0x7000u) return v + 0x1000u;
    v &= 0x0FFFu;
    uint32_t y = (v >> 5) & 31u;
    if (y == 29u) {
        y = 0;
        v ^= 0x0800u; /* on to the nametable below */
    } else if (y == 31u) {
        y = 0; /* rows 30 and 31 wrap without switching nametables */
    } else {
        ++y;
    }
    return (v & ~0x03E0u) | (y << 5);
}

void ppu_increment_y(void) { nes_ppu.v = (uint16_t)incremented_y(nes_ppu.v); }

void ppu_copy_horizontal(void) { nes_ppu.v = (uint16_t)((nes_ppu.v & ~0x041Fu) | (nes_ppu.t & 0x041Fu)); }

void ppu_copy_vertical(void) { nes_ppu.v = (uint16_t)((nes_ppu.v & ~0x7BE0u) | (nes_ppu.t & 0x7BE0u)); }

void ppu_clear_sprite_flags(void) {
    nes_ppu.sprite0_hit_dot = PPU_NEVER;
    nes_ppu.overflow_dot = PPU_NEVER;
}

static uint32_t sprite_height(void) { return (nes_ppu.ctrl & 0x20u) ? 16u : 8u; }

/* A pattern byte, at a PPU address below $2000. */
static inline uint32_t pattern(uint32_t address) { return nes_memory.chr[address >> 10][address & 0x3FFu]; }

/* The opaque pixels of background tile `coarse_x` (0-63 across two nametables) on the line drawn
   with VRAM address v, leftmost in bit 7. */
static uint32_t background_tile(uint32_t v, uint32_t coarse_x, uint32_t table) {
    uint32_t nametable = ((v >> 10) & 3u) ^ ((coarse_x >> 5) & 1u);
    uint32_t tile = nes_memory.nametable[nametable][(v & 0x03E0u) + (coarse_x & 31u)];
    uint32_t address = table + tile * 16u + ((v >> 12) & 7u);
    return pattern(address) | pattern(address + 8u);
}

/* Sprite 0 hit: the first pixel of the line where an opaque sprite 0 pixel meets an opaque
   background pixel, with the left-edge clipping and never at x = 255. Line `index` is drawn with
   VRAM address v and $2000/$2001 as they stand; eight pixels at once, leftmost in bit 7. */
static void check_sprite0(int32_t index, uint32_t v) {
    if (nes_ppu.sprite0_hit_dot != PPU_NEVER || (nes_ppu.mask & 0x18u) != 0x18u) return;
    const uint8_t *sprite = nes_ppu.oam;
    int32_t row = index - 1 - sprite[0];
    uint32_t height = sprite_height(), attributes = sprite[2], tile = sprite[1], table;
    if (row < 0 || (uint32_t)row >= height) return;
    if (height == 16u) {
        if (attributes & 0x80u) row = 15 - row;
        table = (tile & 1u) << 12;
        tile = (tile & 0xFEu) + ((uint32_t)row >> 3);
        row &= 7;
    } else {
        if (attributes & 0x80u) row = 7 - row;
        table = (nes_ppu.ctrl & 0x08u) ? 0x1000u : 0u;
    }
    uint32_t address = table + tile * 16u + (uint32_t)row;
    uint32_t pixels = pattern(address) | pattern(address + 8u);
    if (!pixels) return;
    if (attributes & 0x40u) { /* flipped: reverse the byte */
        pixels = ((pixels & 0xF0u) >> 4) | ((pixels & 0x0Fu) << 4);
        pixels = ((pixels & 0xCCu) >> 2) | ((pixels & 0x33u) << 2);
        pixels = ((pixels & 0xAAu) >> 1) | ((pixels & 0x55u) << 1);
    }
    uint32_t x = sprite[3];
    uint32_t first = (nes_ppu.mask & 0x06u) == 0x06u ? 0u : 8u;
    if (x < first) pixels &= 0xFFu >> (first - x);
    if (x > 247u) pixels &= (0xFF00u >> (255u - x)) & 0xFFu; /* pixels from x = 255 on never hit */
    if (!pixels) return;
    /* The background under the sprite's eight pixels spans one tile or two. */
    uint32_t total = nes_ppu.fine_x + x;
    uint32_t coarse_x = (v & 31u) + (total >> 3);
    uint32_t background_table = (nes_ppu.ctrl & 0x10u) ? 0x1000u : 0u;
    uint32_t background = background_tile(v, coarse_x, background_table) << 8;
    if (total & 7u) background |= background_tile(v, coarse_x + 1u, background_table);
    uint32_t hits = pixels & (background << (total & 7u) >> 8);
    if (!hits) return;
    uint32_t i = 0;
    while (!(hits & (0x80u >> i))) ++i;
    nes_ppu.sprite0_hit_dot = index * PPU_DOTS_PER_LINE + (int32_t)(x + i) + 2;
}

/* Overflow flag checks need the crowded lines as OAM now stands: the sprites on each line
   counted from where each starts and ends. */
static void count_line_sprites(void) {
    uint32_t height = sprite_height();
    int8_t changes[256 + 16 + 4] __attribute__((aligned(4)));
    typedef uint32_t __attribute__((may_alias)) Word;
    for (uint32_t i = 0; i < sizeof changes / 4u; ++i) ((Word *)changes)[i] = 0;
    for (uint32_t i = 0; i < 256u; i += 4u) { /* line index shows row index - 1 - Y */
        uint32_t top = nes_ppu.oam[i] + 1u;
        ++changes[top];
        --changes[top + height];
    }
    int32_t count = 0;
    const Word *fours = (const Word *)changes; /* four lines at a time: most have no change */
    for (uint32_t word = 0; word < (NES_VISIBLE_LINES + 31) / 32; ++word) {
        uint32_t bits = 0;
        for (uint32_t bit = 0; bit < 32u; bit += 4u) {
            uint32_t four = *fours++;
            if (!four) {
                if (count > 8) bits |= 15u << bit;
                continue;
            }
            for (uint32_t k = 0; k < 4u; ++k) {
                count += (int8_t)(four >> (8u * k));
                if (count > 8) bits |= 1u << (bit + k);
            }
        }
        crowded_lines[word] = bits;
    }
    crowded_lines[NES_VISIBLE_LINES / 32] &= (1u << (NES_VISIBLE_LINES % 32)) - 1u;
    line_sprites_stale = 0;
}

/* The first crowded line in from..to-1, or `to`. */
static int32_t first_crowded_line(int32_t from, int32_t to) {
    for (int32_t index = from; index < to;) {
        uint32_t bits = crowded_lines[index >> 5] >> (index & 31);
        if (bits) {
            while (!(bits & 1u)) {
                bits >>= 1;
                ++index;
            }
            return index < to ? index : to;
        }
        index = (index | 31) + 1;
    }
    return to;
}

/* More than eight sprites on a line: the flag rises while that line's sprites are evaluated,
   on the line before. */
static void check_overflow(int32_t index) {
    if (nes_ppu.overflow_dot != PPU_NEVER || index < 1) return;
    if (line_sprites_stale) count_line_sprites();
    if ((crowded_lines[index >> 5] >> (index & 31)) & 1u)
        nes_ppu.overflow_dot = (index - 1) * PPU_DOTS_PER_LINE + 257;
}

void ppu_lines_run(int32_t first, int32_t last) {
    /* Nothing but these steps runs in between, so what they depend on stays as it is: the
       records differ only in v. */
    int rendering = ppu_rendering();
    uint32_t sprite0_top = nes_ppu.oam[0] + 1u, height = sprite_height();
    uint32_t sprite0_possible = rendering && nes_ppu.sprite0_hit_dot == PPU_NEVER && (nes_ppu.mask & 0x18u) == 0x18u;
    uint32_t t_horizontal = nes_ppu.t & 0x041Fu, v = nes_ppu.v;
    uint32_t same = (uint32_t)nes_ppu.fine_x << 16 | (uint32_t)nes_ppu.ctrl << 24;
    LineWord *record = (LineWord *)&nes_lines[first + 1];
    uint32_t rest = 0;
    for (int32_t index = first + 1; index <= last + 1; ++index, record += 2) {
        if (rendering) v = (incremented_y(v) & ~0x041Fu) | t_horizontal;
        record[0] = v | same;
        if (index == first + 1) { /* the picture's choice holds for the lines after it too */
            record[1] = nes_ppu.mask;
            video_line_start(index);
            rest = nes_lines[index].mask | (uint32_t)nes_lines[index].chr_set << 8 |
                   (uint32_t)nes_lines[index].map_set << 16;
        }
        record[1] = rest;
        if (sprite0_possible && (uint32_t)index - sprite0_top < height) {
            check_sprite0(index, v);
            sprite0_possible = nes_ppu.sprite0_hit_dot == PPU_NEVER;
        }
    }
    nes_ppu.v = (uint16_t)v;
    if (rendering && nes_ppu.overflow_dot == PPU_NEVER) {
        if (line_sprites_stale) count_line_sprites();
        int32_t crowded = first_crowded_line(first + 1, last + 2);
        if (crowded <= last + 1) nes_ppu.overflow_dot = (crowded - 1) * PPU_DOTS_PER_LINE + 257;
    }
}

int32_t ppu_first_flag_line(int32_t from) {
    int32_t first = NES_VISIBLE_LINES;
    if (!ppu_rendering()) return first;
    if (from < 1) from = 1; /* line 0's record checks neither */
    if (nes_ppu.sprite0_hit_dot == PPU_NEVER && (nes_ppu.mask & 0x18u) == 0x18u) {
        int32_t top = nes_ppu.oam[0] + 1, bottom = top + (int32_t)sprite_height() - 1;
        if (bottom >= from) first = top > from ? top : from;
    }
    if (nes_ppu.overflow_dot == PPU_NEVER) {
        if (line_sprites_stale) count_line_sprites();
        int32_t crowded = first_crowded_line(from, first < NES_VISIBLE_LINES ? first : NES_VISIBLE_LINES);
        if (crowded < first) return crowded;
    }
    return first < NES_VISIBLE_LINES ? first : NES_VISIBLE_LINES;
}

void ppu_line_prepare(int32_t index) {
    NesLine *line = &nes_lines[index];
    line->v = nes_ppu.v;
    line->fine_x = nes_ppu.fine_x;
    line->ctrl = nes_ppu.ctrl;
    line->mask = nes_ppu.mask;
    line->chr_set = 0;
    line->map_set = 0;
    if (ppu_rendering() && index > 0) {
        check_sprite0(index, nes_ppu.v);
        check_overflow(index);
    }
    video_line_start(index);
}
