#include "nes.h"

#include "apu.h"
#include "cpu6502.h"
#include "mapper.h"
#include "memory.h"
#include "placement.h"
#include "ppu.h"
#include "video.h"

Nes nes;

#ifdef __arm__
volatile uint32_t nes_frame_count __attribute__((section(".nes_frame_count")));
volatile uint32_t nes_hold_at_frame __attribute__((section(".nes_hold_at_frame")));
#else
volatile uint32_t nes_frame_count;
volatile uint32_t nes_hold_at_frame;
#endif

#ifdef NES_PROFILE
/* Bench builds only (build-image.sh --profile): GBA cycles counted by timers 2 and 3 chained,
   which the picture's profiling starts, summed over the game for outside tools. */
static volatile struct {
    uint32_t frame;        /* in nes_run_frame */
    uint32_t cpu;          /* in cpu_run, with the bus calls it makes */
    uint32_t bus;          /* in the CPU core's calls of nes_read and nes_write */
    uint32_t instructions; /* 6502 instructions run */
    uint32_t steps;        /* in the PPU's steps (nes_catch_up), within the three above */
} nes_profile __attribute__((section(".nes_profile")));
extern uint32_t cpu_profile_bus, cpu_profile_instructions; /* cpu6502_arm.s */

uint32_t nes_profile_clock(void) {
    volatile uint32_t *tm2 = (volatile uint32_t *)0x04000108u, *tm3 = (volatile uint32_t *)0x0400010Cu;
    uint32_t high, low;
    do {
        high = *tm3 & 0xFFFFu;
        low = *tm2 & 0xFFFFu;
    } while ((*tm3 & 0xFFFFu) != high);
    return high << 16 | low;
}
#endif

/* Division by 3 without a divide instruction or a long multiply: the product is exact below
   98,304, which covers a frame's dots; beyond that a slow path keeps it right. */
static int32_t div3(int32_t value) {
    uint32_t x = (uint32_t)value;
    uint32_t q = 0;
    while (x >= 98304u) {
        x -= 98304u;
        q += 32768u;
    }
    return (int32_t)(q + ((x * 43691u) >> 17));
}

int32_t nes_cycle_at_dot(int32_t dot) {
    int32_t from_base = dot - nes.dot_base;
    if (from_base <= 0) return 0;
    return div3(from_base + 2);
}

static uint8_t read_pad(void) {
    uint8_t bit;
    if (nes.pad_strobe) {
        bit = nes.pad & 1u;
    } else {
        bit = nes.pad_shift & 1u;
        nes.pad_shift = (uint8_t)((nes.pad_shift >> 1) | 0x80u); /* 1s once all eight are out */
    }
    return (uint8_t)(0x40u | bit); /* the upper bits float at the address's high byte */
}

uint8_t nes_read(uint16_t address) {
    switch (address >> 13) {
    case 0:
        return nes_ram[address & 0x7FFu];
    case 1:
        return ppu_read_register(address);
    case 2:
        if (address == 0x4015) return apu_read_status();
        if (address == 0x4016) return read_pad();
        if (address == 0x4017) return 0x40u;
        return (uint8_t)(address >> 8);
    case 3:
        if (!nes_memory.prg_ram_enabled) return (uint8_t)(address >> 8);
        return nes_prg_ram[address & 0x1FFFu];
    default:
        return nes_memory.prg[(address >> 13) & 3u][address & 0x1FFFu];
    }
}

void nes_write(uint16_t address, uint8_t value) {
    switch (address >> 13) {
    case 0:
        nes_ram[address & 0x7FFu] = value;
        return;
    case 1:
        ppu_write_register(address, value);
        return;
    case 2:
        if (address == 0x4014) {
            ppu_oam_dma(value);
        } else if (address == 0x4016) {
            nes.pad_strobe = value & 1u;
            if (nes.pad_strobe) nes.pad_shift = nes.pad;
            else nes.pad_shift = nes.pad;
        } else if (address < 0x4018) {
            apu_write(address, value);
        }
        return;
    case 3:
        if (nes_memory.prg_ram_enabled && nes_memory.prg_ram_writable)
            nes_prg_ram[address & 0x1FFFu] = value;
        return;
    default:
        nes_catch_up();
        mapper_write(address, value);
        if (address >= 0xC000u) nes_plan_changed(); /* the MMC3's IRQ registers; banks don't count */
        return;
    }
}

static void frame_steps_start(void);
static uint8_t counts_a12; /* mapper_counts_a12() of the game loaded (which lives in slow memory) */

static void clear(uint8_t *p, uint32_t n) {
    while (n--) *p++ = 0;
}

NES_COLD const char *nes_load(const uint8_t *file, uint32_t length) {
    const char *reason = cartridge_parse(&nes.cart, file, length);
    if (reason) return reason;
    clear(nes_ram, 0x800u);
    clear(nes_prg_ram, NES_PRG_RAM_SIZE);
    clear(nes_chr_ram, NES_CHR_RAM_SIZE);
    clear(nes_ciram, 0x800u);
    clear(nes_ciram_extra, 0x800u);
    nes.dot_base = 0;
    nes.odd_cycle_base = 0;
    nes.pad = nes.pad_shift = nes.pad_strobe = 0;
    nes_frame_count = 0;
    nes_hold_at_frame = 0;
    nes_cpu.cycles = 0;
    nes_cpu.nmi_at = CPU_NO_EVENT;
    nes_cpu.irq = 0;
    mapper_power(&nes.cart);
    counts_a12 = (uint8_t)mapper_counts_a12();
    ppu_power();
    apu_power();
    cpu_power();
    frame_steps_start();
    ppu_frame_start();
    return 0;
}

NES_COLD void nes_reset(void) {
    cpu_reset();
    nes_ppu.ctrl = 0;
    nes_ppu.mask = 0;
    nes_ppu.write_toggle = 0;
    nes_cpu.nmi_at = CPU_NO_EVENT;
    apu_write(0x4015, 0);
    apu_write(0x4017, nes_apu.regs[0x17]);
}

/* While rendering, PPU A12 rises once a line where the sprite and background pattern tables
   differ: at dot 260 with sprites at $1000 (or 8x16 sprites), at dot 324 with the background
   there. */
static int32_t a12_rise_dot(void) {
    if (!counts_a12) return -1;
    uint8_t sprites_high = (nes_ppu.ctrl & 0x28u) != 0;
    uint8_t background_high = (nes_ppu.ctrl & 0x10u) != 0;
    if (sprites_high && !background_high) return 260;
    if (background_high && !sprites_high) return 324;
    return -1;
}

/* The PPU's steps through a frame, in dot order: on each visible line the Y increment and
   horizontal copy (257) and the next line's record (320); on the pre-render line the sprite
   flags (1), the same two, the vertical copy (304) and whether the frame is a dot short (339).
   With the MMC3, the rise of A12 at dot 260 or 324 of each rendered line, as $2000 and $2001
   stand at dot 257, clocks its counter. The steps are taken when the CPU gets to them at a stop of
   the frame loop, or before it touches the PPU or the mapper, which are all that they depend on
   or change: so the frame loop stops the CPU only where the MMC3 raises its IRQ. */
#define LINE_STEPS (2 * NES_VISIBLE_LINES)
#define ALL_STEPS (LINE_STEPS + 5)
#define DECISION_DOT (261 * PPU_DOTS_PER_LINE + 339)
static uint32_t next_step;
static int32_t next_fixed_dot; /* of next_step */
static int32_t rise_dot;       /* this line's A12 rise still to come, or INT32_MAX */
int32_t nes_next_step_dot;
static int32_t end_dot;
static uint8_t replan;

static int32_t step_dot(uint32_t step) {
    static const int16_t pre_render[5] = {1, 257, 304, 320, 339};
    if (step < LINE_STEPS) return (int32_t)(step >> 1) * PPU_DOTS_PER_LINE + ((step & 1u) ? 320 : 257);
    if (step < ALL_STEPS) return 261 * PPU_DOTS_PER_LINE + pre_render[step - LINE_STEPS];
    return INT32_MAX;
}

static void take_step(uint32_t step) {
    int32_t line = step < LINE_STEPS ? (int32_t)(step >> 1) : 261;
    uint32_t kind = step < LINE_STEPS ? (step & 1u) : step - LINE_STEPS + 2u;
    switch (kind) {
    case 0: /* dot 257 */
    case 3:
        if (ppu_rendering()) {
            ppu_increment_y();
            ppu_copy_horizontal();
            int32_t rise = a12_rise_dot();
            if (rise >= 0) rise_dot = line * PPU_DOTS_PER_LINE + rise;
        }
        if (line == 239) video_frame_done();
        break;
    case 1: /* dot 320: the next line's first tiles are fetched from dot 321 on */
    case 5:
        if (line < 239) ppu_line_prepare(line + 1);
        else if (line == 261) ppu_line_prepare(0);
        break;
    case 2:
        ppu_clear_sprite_flags();
        break;
    case 4:
        if (ppu_rendering()) ppu_copy_vertical();
        break;
    default: /* the pre-render line is one dot short on odd frames while rendering */
        if (nes_ppu.odd_frame && ppu_rendering()) end_dot = PPU_FRAME_DOTS - 1;
        break;
    }
}

void nes_catch_up(void) {
    int32_t dot = nes_dot_at(nes_cpu.cycles);
    if (nes_next_step_dot > dot) return; /* nothing due: the common case of a register access */
#ifdef NES_PROFILE
    uint32_t started = nes_profile_clock();
#endif
    /* Whole visible lines at a time: the same steps, fewer turns. The MMC3's rises in them only
       count, which needs no order with the PPU's steps. */
    if (next_step < LINE_STEPS - 2u && !(next_step & 1u)) {
        if (rise_dot <= dot) { /* the line before's, at dot 324 */
            rise_dot = INT32_MAX;
            if (ppu_rendering()) mapper_a12_rise();
        }
        int32_t rise = ppu_rendering() ? a12_rise_dot() : -1;
        int32_t line_end = rise > 320 ? rise : 320;
        int32_t line = (int32_t)(next_step >> 1);
        int32_t last = dot >= line_end ? (dot - line_end) / PPU_DOTS_PER_LINE : -1; /* all due */
        if (last > 238) last = 238;
        if (line <= last) {
            ppu_lines_run(line, last);
            if (rise >= 0) mapper_a12_rises((uint32_t)(last - line + 1));
            line = last + 1;
        }
        next_step = (uint32_t)line * 2u;
        next_fixed_dot = step_dot(next_step);
        nes_next_step_dot = rise_dot < next_fixed_dot ? rise_dot : next_fixed_dot;
    }
    while (nes_next_step_dot <= dot) {
        if (rise_dot < next_fixed_dot) {
            rise_dot = INT32_MAX;
            if (ppu_rendering()) mapper_a12_rise();
        } else {
            take_step(next_step++);
            next_fixed_dot = step_dot(next_step);
        }
        nes_next_step_dot = rise_dot < next_fixed_dot ? rise_dot : next_fixed_dot;
    }
#ifdef NES_PROFILE
    nes_profile.steps += nes_profile_clock() - started;
#endif
}

int32_t nes_status_step_dot(void) {
    if (next_step >= LINE_STEPS) return nes_next_step_dot;
    int32_t line = (int32_t)(next_step >> 1) + 1; /* the first record still to come */
    int32_t first = ppu_first_flag_line(line);
    if (first >= NES_VISIBLE_LINES) return PPU_VBLANK_CLEAR_DOT; /* the flags' clearing */
    return (first - 1) * PPU_DOTS_PER_LINE + 320;
}

void nes_plan_changed(void) {
    if (!counts_a12) return;
    replan = 1;
    nes_cpu.stop_at = nes_cpu.cycles; /* back to the frame loop at the next instruction */
}

/* Runs the CPU up to `dot` and takes the steps up to there; returns early when the plan changed. */
__attribute__((noinline)) static void run_to_dot(int32_t dot) {
    int32_t stop = nes_cycle_at_dot(dot);
    while (nes_cpu.cycles < stop && !replan) {
        int32_t until = stop;
        if (nes_apu.next_event < until) until = nes_apu.next_event;
        nes_cpu.stop_at = until;
#ifdef NES_PROFILE
        uint32_t started = nes_profile_clock();
        cpu_run();
        nes_profile.cpu += nes_profile_clock() - started;
#else
        cpu_run();
#endif
        if (nes_cpu.cycles >= nes_apu.next_event) apu_catch_up();
    }
    nes_catch_up();
}

/* The dot of the A12 rise that raises the MMC3's IRQ if $2000 and $2001 stay as they are, or
   INT32_MAX. */
static int32_t irq_rise_dot(void) {
    if (!counts_a12) return INT32_MAX;
    int rises = mapper_a12_rises_to_irq();
    if (rises <= 0) return INT32_MAX;
    if (rise_dot != INT32_MAX && --rises == 0) return rise_dot;
    int32_t rise = ppu_rendering() ? a12_rise_dot() : -1;
    if (rise < 0) return INT32_MAX;
    /* The rendered lines whose dot 257 is still to come. */
    int32_t line;
    if (next_step < LINE_STEPS) line = (int32_t)(next_step >> 1) + (int32_t)(next_step & 1u);
    else if (next_step <= LINE_STEPS + 1) line = 261;
    else return INT32_MAX;
    int32_t visible_left = line < NES_VISIBLE_LINES ? NES_VISIBLE_LINES - line : 0;
    if (rises <= visible_left) return (line + rises - 1) * PPU_DOTS_PER_LINE + rise;
    if (rises == visible_left + 1) return 261 * PPU_DOTS_PER_LINE + rise; /* the pre-render line */
    return INT32_MAX;
}

static void frame_steps_start(void) {
    next_step = 0;
    next_fixed_dot = step_dot(0);
    rise_dot = INT32_MAX;
    nes_next_step_dot = next_fixed_dot;
    end_dot = PPU_FRAME_DOTS;
}

/* Once a frame, and its turns are few: the time goes into run_to_dot. */
NES_COLD void nes_run_frame(void) {
#ifdef NES_PROFILE
    uint32_t frame_started = nes_profile_clock();
#endif
    for (;;) {
        replan = 0;
        int32_t target = DECISION_DOT;
        int32_t irq = irq_rise_dot();
        if (irq < target) target = irq;
        run_to_dot(target);
        if (!replan && target == DECISION_DOT) break;
    }
    do { /* no more A12 rises in this frame: changes of plan do not matter */
        replan = 0;
        run_to_dot(end_dot);
    } while (nes_cpu.cycles < nes_cycle_at_dot(end_dot));

    int32_t shift = nes_cycle_at_dot(end_dot);
    nes.dot_base += 3 * shift - end_dot;
    nes.odd_cycle_base ^= (uint8_t)(shift & 1);
    nes_cpu.cycles -= shift;
    mapper_cycles_rebased(shift);
    if (nes_cpu.nmi_at != CPU_NO_EVENT) nes_cpu.nmi_at -= shift;
    nes_ppu.a12_low_since -= shift;
    apu_rebase(shift);
    nes_ppu.odd_frame ^= 1u;
    ++nes_frame_count;
    frame_steps_start();
    ppu_frame_start();
#ifdef NES_PROFILE
    nes_profile.frame += nes_profile_clock() - frame_started;
    nes_profile.bus = cpu_profile_bus;
    nes_profile.instructions = cpu_profile_instructions;
#endif
}
