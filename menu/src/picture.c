/* Draws the NES picture with the GBA's own hardware: pattern tables become 4-bit tiles, the
   four nametables one 64x64 map, the NES sprites GBA sprites, and each displayed line gets its
   scroll and layer switches from HBlank DMA. Built as ARM code for IWRAM: the PPU calls in here
   on every nametable and CHR RAM write. */
#include "picture.h"

#include "memory.h"
#include "nes.h"
#include "nes_colors.h"
#include "placement.h"
#include "ppu.h"
#include "video.h"

void interrupts_on(void);  /* start.s */
void interrupts_off(void); /* start.s */

#define REG_DISPSTAT REG16(IO_BASE + 0x004)
#define REG_BGCNT01 REG32(IO_BASE + 0x008) /* BG0CNT with BG1CNT */
#define REG_BG0HOFS REG32(IO_BASE + 0x010) /* with BG0VOFS */
#define REG_BG1HOFS REG32(IO_BASE + 0x014) /* with BG1VOFS */
#define DMA_SAD(n) REG32(IO_BASE + 0x0B0u + (n) * 12u)
#define DMA_DAD(n) REG32(IO_BASE + 0x0B4u + (n) * 12u)
#define DMA_CNT(n) REG32(IO_BASE + 0x0B8u + (n) * 12u)
#define BIOS_IRQ_FLAGS (*(volatile u16 *)0x03007FF8)
#define IRQ_VECTOR (*(volatile u32 *)0x03007FFC)

/* DMA on HBlank, repeating, destination reloaded each time */
#define DMA_HBLANK_REPEAT (0x8000u | 0x2000u | 0x0200u | 0x0060u)
#define DMA_32BIT 0x0400u

/* Two sets of background tiles and two maps: set 0 as the frame starts, set 1 for the banks or
   the mirroring a game switches to in mid-frame (status bars, split screens). Set 0's tiles are
   in char blocks 0 ($0000 table) and 1 ($1000), set 1's in blocks 2 and 3; the 64x64 maps of
   the four nametables are at screen blocks 28 and 4. */
#define TILE_BLOCK(set, table) ((set) * 2u + (table))
#define TILES(set, table) ((volatile u32 *)(VRAM_BASE + TILE_BLOCK(set, table) * 0x4000u))
#define MAP_BLOCK_0 28u
#define MAP_BLOCK_1 4u
#define MAP(set) ((volatile u16 *)(VRAM_BASE + ((set) ? MAP_BLOCK_1 : MAP_BLOCK_0) * 0x800u))
#define OBJ_TILES ((volatile u32 *)(VRAM_BASE + 0x10000u)) /* $0000 at 0-255, $1000 at 256-511 */
#define OBJ_PALETTE ((volatile u16 *)(PALETTE_BASE + 0x200u))
#define BGCNT_64X64 0xC000u

#define GBA_LINES 160u
#define VIEW_MAX (NES_VISIBLE_LINES - GBA_LINES)
#define CROP 8u

#define DISPCNT_OBJ_1D 0x0040u
#define DISPCNT_BG0 0x0100u
#define DISPCNT_BG1 0x0200u
#define DISPCNT_OBJ 0x1000u

/* Per displayed line, as HBlank DMA writes it from BG0CNT on: both backgrounds' tiles and map,
   then both backgrounds' offsets; and DISPCNT. Two of each: one shown, one filled. */
#define LINE_WORDS 4u
static u32 line_backgrounds[2][GBA_LINES][LINE_WORDS] NES_EWRAM_DATA;
static u16 line_display[2][GBA_LINES] NES_EWRAM_DATA;
static volatile u32 ready_set = 0xFFu; /* the set waiting for the next VBlank, 0xFF for none */
static volatile u32 shown_frames;       /* VBlanks so far */
static u32 made_frames;
static u32 fill_set;
static u32 scaled = 1;
static u32 view_top = VIEW_MAX / 2u;
/* For outside tools: the first NES line the unscaled view shows, all ones in scaled mode. */
static volatile u32 shown_top __attribute__((section(".nes_view_top")));

#ifdef PICTURE_PROFILE
/* Bench builds only: the GBA cycles spent in the picture's code, counted by timers 2 and 3
   chained into one 32-bit clock. */
static volatile u32 picture_cycles __attribute__((section(".nes_picture_cycles")));
#define REG_TM2CNT REG32(IO_BASE + 0x108u)
#define REG_TM3CNT REG32(IO_BASE + 0x10Cu)
__attribute__((noinline)) static u32 profile_clock(void) {
    u32 high = REG_TM3CNT & 0xFFFFu;
    u32 low = REG_TM2CNT & 0xFFFFu;
    if ((REG_TM3CNT & 0xFFFFu) != high) return profile_clock(); /* the low half wrapped */
    return high << 16 | low;
}
static void profile_start(void) {
    REG_TM2CNT = 0;
    REG_TM3CNT = 0;
    REG_TM3CNT = 0x00840000u; /* counts timer 2's overflows */
    REG_TM2CNT = 0x00800000u; /* every cycle */
    picture_cycles = 0;
}
#define PROFILE_BEGIN u32 profile_started = profile_clock();
#define PROFILE_END picture_cycles += profile_clock() - profile_started;
#else
#define PROFILE_BEGIN
#define PROFILE_END
#endif

/* For outside tools: hold at the end of the picture of a frame (see README). */
static volatile u32 picture_hold __attribute__((section(".nes_picture_hold")));
static volatile u32 picture_held __attribute__((section(".nes_picture_held")));

static void publish_view(void) { shown_top = scaled ? 0xFFFFFFFFu : view_top; }

/* Expands a pattern byte to 4-bit pixels: bit 7 (leftmost) to the lowest nibble. */
static u32 spread[256] NES_EWRAM_DATA;
/* Per set: what each 1 KiB CHR window showed when its tiles were last converted. */
static const u8 *converted[2][8];
/* Per set: what each nametable window showed when the map was last built. */
static const u8 *mapped[2][4];
/* The sets the lines from here on use. */
static u32 chr_set, map_set;

static u32 tile_row(const u8 *tile, u32 row) {
    return spread[tile[row]] | (spread[tile[row + 8u]] << 1);
}

/* Converts one row of NES tile `index` (0-511) wherever it is shown: the sprites' tiles and each
   background set that holds its bank. */
static void convert_row(u32 index, u32 row) {
    u32 bank = index >> 6;
    const u8 *source = nes_memory.chr[bank];
    u32 pixels = tile_row(source + (index & 63u) * 16u, row);
    OBJ_TILES[index * 8u + row] = pixels;
    for (u32 set = 0; set < 2u; ++set)
        if (converted[set][bank] == source) TILES(set, index >> 8)[(index & 255u) * 8u + row] = pixels;
}

static void convert_bank(u32 set, u32 bank, u32 with_sprites) {
    const u8 *source = nes_memory.chr[bank];
    converted[set][bank] = source;
    for (u32 i = 0; i < 64u; ++i) {
        u32 index = bank * 64u + i;
        const u8 *tile = source + i * 16u;
        volatile u32 *bg = TILES(set, index >> 8) + (index & 255u) * 8u;
        volatile u32 *obj = OBJ_TILES + index * 8u;
        for (u32 row = 0; row < 8u; ++row) {
            u32 pixels = tile_row(tile, row);
            bg[row] = pixels;
            if (with_sprites) obj[row] = pixels;
        }
    }
}

/* The map entry of nametable byte `offset` (tile rows 30 and 31 are the attribute bytes, as the
   NES shows them when scrolled there). */
static void map_entry(volatile u16 *map, u32 nametable, const u8 *page, u32 offset) {
    u32 row = offset >> 5;
    u32 col = offset & 31u;
    u32 attribute = page[0x3C0u + (row >> 2) * 8u + (col >> 2)];
    u32 palette = (attribute >> (((row & 2u) << 1) | (col & 2u))) & 3u;
    map[nametable * 1024u + offset] = (u16)(page[offset] | (palette << 12));
}

static void map_nametable(u32 set, u32 nametable) {
    const u8 *page = nes_memory.nametable[nametable];
    volatile u16 *map = MAP(set);
    mapped[set][nametable] = page;
    for (u32 offset = 0; offset < 1024u; ++offset) map_entry(map, nametable, page, offset);
}

void video_nametable_written(const uint8_t *at) {
    PROFILE_BEGIN
    for (u32 set = 0; set < 2u; ++set)
        for (u32 n = 0; n < 4u; ++n) {
            const u8 *page = mapped[set][n];
            if (at < page || at >= page + 1024) continue;
            volatile u16 *map = MAP(set);
            u32 offset = (u32)(at - page);
            map_entry(map, n, page, offset);
            if (offset >= 0x3C0u) { /* an attribute byte colours a 4x4 block of tiles */
                u32 a = offset - 0x3C0u;
                u32 first = (a >> 3) * 128u + (a & 7u) * 4u;
                for (u32 r = 0; r < 4u; ++r)
                    for (u32 c = 0; c < 4u; ++c) {
                        u32 tile = first + r * 32u + c;
                        if (tile < 1024u) map_entry(map, n, page, tile);
                    }
            }
        }
    PROFILE_END
}

void video_chr_written(uint16_t address) {
    PROFILE_BEGIN
    convert_row(address >> 4, address & 7u);
    PROFILE_END
}

static u32 chr_matches(u32 set) {
    for (u32 bank = 0; bank < 8u; ++bank)
        if (nes_memory.chr[bank] != converted[set][bank]) return 0;
    return 1;
}

static u32 map_matches(u32 set) {
    for (u32 n = 0; n < 4u; ++n)
        if (nes_memory.nametable[n] != mapped[set][n]) return 0;
    return 1;
}

/* What this frame's lines look like so far: the first line's $2001 and $2000 bits that DISPCNT
   takes and its chr_set and map_set (as look() packs them), and the bits in which a later line
   differs. video_line_start sees every line's record or the first of a run of equal ones. */
static u32 frame_look, frame_mixed;

static u32 look(const NesLine *line) {
    return (line->mask & 0x18u) | (line->ctrl & 0x10u) << 4 | (u32)line->chr_set << 16 | (u32)line->map_set << 24;
}

void video_line_start(int32_t line) {
    PROFILE_BEGIN
    if (line == 0) {
        /* Bank switches and mirroring changes made since the last frame take effect here; the
           sprites take their tiles from the banks as the frame starts. */
        for (u32 bank = 0; bank < 8u; ++bank)
            if (nes_memory.chr[bank] != converted[0][bank]) convert_bank(0, bank, 1);
        for (u32 n = 0; n < 4u; ++n)
            if (nes_memory.nametable[n] != mapped[0][n]) map_nametable(0, n);
        chr_set = map_set = 0;
        nes_banks_changed = 0;
    } else if (nes_banks_changed) {
        nes_banks_changed = 0;
        chr_set = chr_matches(0) ? 0u : 1u;
        if (chr_set)
            for (u32 bank = 0; bank < 8u; ++bank)
                if (nes_memory.chr[bank] != converted[1][bank]) convert_bank(1, bank, 0);
        map_set = map_matches(0) ? 0u : 1u;
        if (map_set)
            for (u32 n = 0; n < 4u; ++n)
                if (nes_memory.nametable[n] != mapped[1][n]) map_nametable(1, n);
    }
    nes_lines[line].chr_set = (u8)chr_set;
    nes_lines[line].map_set = (u8)map_set;
    u32 line_look = look(&nes_lines[line]);
    if (line == 0) {
        frame_look = line_look;
        frame_mixed = 0;
    } else {
        frame_mixed |= line_look ^ frame_look;
    }
    PROFILE_END
}

static u32 third(u32 value) { return (value * 43691u) >> 17; } /* value / 3 below 98,304 */

static u32 background_control(u32 chr, u32 map, u32 table) {
    return 0x0001u | (TILE_BLOCK(chr, table) << 2) | ((map ? MAP_BLOCK_1 : MAP_BLOCK_0) << 8) | BGCNT_64X64;
}

/* Per set of line_backgrounds and line_display: the background choice and DISPCNT that all its
   lines hold, or NOT_ONE when they differ. EWRAM writes are slow, and most frames show all
   their lines alike, so lines that already hold the value are not written again. */
#define NOT_ONE 0xFFFFFFFFu
static u32 set_choice[2] = {NOT_ONE, NOT_ONE};
static u32 set_display[2] = {NOT_ONE, NOT_ONE};
static u32 display_of(u32 look) {
    u32 shown = DISPCNT_OBJ_1D;
    if (look & 0x08u) shown |= (look & 0x100u) ? DISPCNT_BG1 : DISPCNT_BG0;
    if (look & 0x10u) shown |= DISPCNT_OBJ;
    return shown;
}

static u32 controls_of(u32 look) {
    u32 chr = (look >> 16) & 0xFFu, map = look >> 24;
    return background_control(chr, map, 0) | background_control(chr, map, 1) << 16;
}

/* The second word of each line's entry in line_backgrounds is never written: BG2CNT and BG3CNT
   stay 0 from the clearing of .bss on. */
static void fill_lines(void) {
    typedef u32 __attribute__((may_alias)) Word;
    u32 (*backgrounds)[LINE_WORDS] = line_backgrounds[fill_set];
    u16 *display = line_display[fill_set];
    const Word *records = (const Word *)nes_lines;
    u32 source = scaled ? 0u : view_top, odd = scaled; /* scaled: 3 NES lines to 2 */
    u32 mixed = frame_mixed, last_look = NOT_ONE, controls = 0, shown = 0;
    for (u32 y = 0; y < GBA_LINES; ++y) {
        const Word *record = &records[source * 2u];
        u32 head = record[0]; /* v, fine_x, ctrl */
        source += 1u + (y & odd);
        u32 x = ((head & 31u) << 3) + ((head >> 16) & 0xFFu) + ((head & 0x0400u) >> 2) + CROP;
        u32 map_y = ((head >> 2) & 0xF8u) + ((head >> 12) & 7u) + ((head & 0x0800u) >> 3);
        u32 word = (x & 511u) | (((map_y - y) & 511u) << 16);
        backgrounds[y][2] = word;
        backgrounds[y][3] = word;
        if (mixed) {
            u32 tail = record[1]; /* mask, chr_set, map_set: as look() packs them */
            u32 line_look = (tail & 0x18u) | ((head >> 20) & 0x100u) | ((tail << 8) & 0xFFFF0000u);
            if (line_look != last_look) {
                last_look = line_look;
                controls = controls_of(line_look);
                shown = display_of(line_look);
            }
            backgrounds[y][0] = controls;
            display[y] = (u16)shown;
        }
    }
    if (mixed) {
        set_choice[fill_set] = set_display[fill_set] = NOT_ONE;
        return;
    }
    controls = controls_of(frame_look);
    shown = display_of(frame_look);
    if (set_choice[fill_set] != controls) {
        for (u32 y = 0; y < GBA_LINES; ++y) backgrounds[y][0] = controls;
        set_choice[fill_set] = controls;
    }
    if (set_display[fill_set] != shown) {
        for (u32 y = 0; y < GBA_LINES; ++y) display[y] = (u16)shown;
        set_display[fill_set] = shown;
    }
}

static void fill_palette(void) {
    u32 grey = (nes_ppu.mask & 1u) ? 0x30u : 0x3Fu;
    volatile u16 *bg = (volatile u16 *)PALETTE_BASE;
    bg[0] = nes_colors[nes_ppu.palette[0] & grey];
    for (u32 p = 0; p < 4u; ++p)
        for (u32 c = 1; c < 4u; ++c) {
            bg[p * 16u + c] = nes_colors[nes_ppu.palette[p * 4u + c] & grey];
            OBJ_PALETTE[p * 16u + c] = nes_colors[nes_ppu.palette[16u + p * 4u + c] & grey];
        }
}

#define OAM ((volatile u16 *)OAM_BASE)

#define TRIMMED_TILES 512u /* OBJ tiles from here hold sprites with rows left out */

/* The NES draws only the first 8 sprites (in OAM order) on a line. Marks, per sprite, the rows
   that a line's limit leaves out; returns 0 when no line has more than 8. */
static u32 find_dropped_rows(u32 height, u32 *dropped) {
    u8 count[NES_VISIBLE_LINES + 16u];
    for (u32 i = 0; i < NES_VISIBLE_LINES; i += 4u) *(u32 *)&count[i] = 0;
    u32 any = 0;
    for (u32 i = 0; i < 64u; ++i) {
        u32 top = nes_ppu.oam[i * 4u] + 1u;
        u32 mask = 0;
        if (top < NES_VISIBLE_LINES)
            for (u32 row = 0; row < height; ++row)
                if (count[top + row]++ >= 8u) mask |= 1u << row;
        dropped[i] = mask;
        any |= mask;
    }
    return any;
}

/* Copies the sprite's tiles to spare OBJ tiles with the dropped screen rows left transparent;
   returns the first spare tile. */
static u32 trim_sprite(u32 tile, u32 height, u32 vertical_flip, u32 dropped, u32 *next_spare) {
    u32 spare = *next_spare;
    *next_spare += height >> 3;
    volatile u32 *from = OBJ_TILES + tile * 8u;
    volatile u32 *to = OBJ_TILES + spare * 8u;
    for (u32 row = 0; row < height; ++row) {
        u32 screen_row = vertical_flip ? height - 1u - row : row;
        to[row] = (dropped & (1u << screen_row)) ? 0u : from[row];
    }
    return spare;
}

static void fill_sprites(void) {
    u32 tall = (nes_ppu.ctrl & 0x20u) != 0;
    u32 height = tall ? 16u : 8u;
    u32 table = (nes_ppu.ctrl & 0x08u) ? 256u : 0u;
    u32 dropped[64];
    u32 limited = find_dropped_rows(height, dropped);
    u32 next_spare = TRIMMED_TILES;
    for (u32 i = 0; i < 64u; ++i) {
        const u8 *sprite = &nes_ppu.oam[i * 4u];
        volatile u16 *object = &OAM[i * 4u];
        u32 top = sprite[0] + 1u; /* a sprite shows from the line after its Y */
        int y;
        if (scaled) y = (int)third((top + height / 2u) * 2u) - (int)(height / 2u);
        else y = (int)top - (int)view_top;
        u32 rows_out = limited ? dropped[i] : 0u;
        if (top >= NES_VISIBLE_LINES || y >= (int)GBA_LINES || y <= -(int)height ||
            rows_out == (1u << height) - 1u) {
            object[0] = 0x0200u; /* hidden */
            continue;
        }
        u32 attributes = sprite[2];
        u32 tile = tall ? ((sprite[1] & 1u) << 8) + (sprite[1] & 0xFEu) : table + sprite[1];
        u32 flips = (attributes >> 6) & 3u; /* bit 0 horizontal, bit 1 vertical */
        if (rows_out) tile = trim_sprite(tile, height, flips >> 1, rows_out, &next_spare);
        u32 attr0 = ((u32)y & 0xFFu) | (tall ? 0x8000u : 0u);
        u32 attr1 = ((u32)sprite[3] - CROP) & 0x1FFu;
        if (scaled) {
            attr0 |= 0x0100u; /* affine: squeezed by 2/3 like the lines */
            attr1 |= flips << 9;
        } else {
            attr1 |= flips << 12;
        }
        object[0] = (u16)attr0;
        object[1] = (u16)attr1;
        object[2] = (u16)(tile | ((attributes & 0x20u) ? 2u << 10 : 0u) | ((attributes & 3u) << 12));
    }
}

/* The four affine matrices of scaled mode, one per flip: 1.5 texels a line vertically. */
NES_COLD static void set_matrices(void) {
    for (u32 m = 0; m < 4u; ++m) {
        volatile u16 *p = &OAM[m * 16u + 3u];
        p[0] = (u16)((m & 1u) ? -256 : 256);
        p[4] = 0;
        p[8] = 0;
        p[12] = (u16)((m & 2u) ? -384 : 384);
    }
}

void video_frame_done(void) {
    PROFILE_BEGIN
    fill_lines();
    fill_palette();
    fill_sprites();
    ready_set = fill_set;
    fill_set ^= 1u;
    ++made_frames;
    PROFILE_END
    /* Outside tools may hold the game here, where the picture and the nametables still agree
       (the frame counts once the frame is over). */
    u32 frame = nes_frame_count + 1u;
    if (picture_hold && frame >= picture_hold) {
        picture_held = frame;
        while (picture_hold && frame >= picture_hold) {}
        picture_held = 0;
    }
}

static void show_set(u32 set) {
    DMA_CNT(0) = 0;
    DMA_CNT(3) = 0;
    const u32 *first = line_backgrounds[set][0];
    REG_BGCNT01 = first[0];
    REG_BG0HOFS = first[2];
    REG_BG1HOFS = first[3];
    REG_DISPCNT = line_display[set][0];
    DMA_SAD(0) = (u32)line_backgrounds[set][1];
    DMA_DAD(0) = IO_BASE + 0x008u;
    DMA_CNT(0) = LINE_WORDS | ((DMA_HBLANK_REPEAT | DMA_32BIT) << 16);
    DMA_SAD(3) = (u32)&line_display[set][1];
    DMA_DAD(3) = IO_BASE;
    DMA_CNT(3) = 1u | (DMA_HBLANK_REPEAT << 16);
}

static u32 last_shown = 0xFFu;

/* Once a GBA frame, so kept in EWRAM; ARM code, as the BIOS jumps here with ldr pc. */
NES_SECTION(".text_rare") static void on_interrupt(void) {
    PROFILE_BEGIN
    u16 flags = REG_IF;
    if (flags & 1u) {
        ++shown_frames;
        u32 set = ready_set;
        if (set != 0xFFu) {
            ready_set = 0xFFu;
            last_shown = set;
        }
        if (last_shown != 0xFFu) show_set(last_shown);
    }
    REG_IF = flags;
    BIOS_IRQ_FLAGS |= flags;
    PROFILE_END
}

void picture_wait_for_display(void) {
    while (shown_frames < made_frames) {}
}

NES_COLD void picture_set_scaled(u32 on) {
    scaled = on != 0;
    if (scaled) set_matrices();
    publish_view();
}

u32 picture_scaled(void) { return scaled; }

NES_COLD void picture_move_view(int lines) {
    int top = (int)view_top + lines;
    if (top < 0) top = 0;
    if (top > (int)VIEW_MAX) top = (int)VIEW_MAX;
    view_top = (u32)top;
    publish_view();
}

NES_COLD void picture_start(void) {
    for (u32 b = 0; b < 256u; ++b) {
        u32 v = 0;
        for (u32 i = 0; i < 8u; ++i)
            if (b & (0x80u >> i)) v |= 1u << (i * 4u);
        spread[b] = v;
    }
    REG_DISPCNT = 0x0080u; /* blank while the tiles, map and sprites are set up */
    for (u32 set = 0; set < 2u; ++set) {
        for (u32 i = 0; i < 8u; ++i) converted[set][i] = 0;
        for (u32 i = 0; i < 4u; ++i) mapped[set][i] = 0;
    }
    for (u32 i = 0; i < 128u; ++i) OAM[i * 4u] = 0x0200u;
    volatile u16 *colors = (volatile u16 *)PALETTE_BASE;
    for (u32 i = 0; i < 512u; ++i) colors[i] = 0; /* nothing of the menu's colours stays */
    video_line_start(0);
    set_matrices();
    /* Both backgrounds show the same map; BG1 takes the $1000 pattern table. */
    REG_BGCNT01 = background_control(0, 0, 0) | background_control(0, 0, 1) << 16;
    ready_set = 0xFFu;
    last_shown = 0xFFu;
    fill_set = 0;
    shown_frames = made_frames = 0;
    picture_hold = picture_held = 0;
    publish_view();
#ifdef PICTURE_PROFILE
    profile_start();
#endif
    REG_DISPCNT = DISPCNT_OBJ_1D;
    IRQ_VECTOR = (u32)on_interrupt;
    REG_DISPSTAT = 0x0008u; /* VBlank interrupt */
    REG_IE = 0x0001u;
    REG_IF = 0xFFFFu;
    REG_IME = 1;
    interrupts_on();
}

NES_COLD void picture_stop(void) {
    interrupts_off();
    REG_IME = 0;
    REG_IE = 0;
    REG_DISPSTAT = 0;
    REG_IF = 0xFFFFu;
    DMA_CNT(0) = 0;
    DMA_CNT(3) = 0;
    REG_BG0HOFS = 0;
    REG_BG1HOFS = 0;
    REG_BGCNT01 = 0;
    for (u32 i = 0; i < 128u; ++i) OAM[i * 4u] = 0x0200u;
}
