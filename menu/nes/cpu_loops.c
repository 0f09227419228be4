/* Polling loops that the image's CPU core (cpu6502_arm.s) counts instead of running: a few
   reads of RAM or of $2002, compares and branches out, and a branch back, which has gone round
   twice in the same number of cycles. Such a loop writes nothing, so while $2002 reads the same
   and no interrupt comes, each round leaves what the one before left. The image only; the host
   runs every round. It runs once a loop has come round twice, not at every instruction, so it
   sits in EWRAM and leaves IWRAM to the core. */
#include "cpu6502.h"
#include "memory.h"
#include "nes.h"
#include "placement.h"
#include "ppu.h"

#define MAX_BODY 16 /* bytes from the loop's start to its branch back */

enum { FLAG_N = 1, FLAG_V = 2, FLAG_Z = 4, FLAG_C = 8 };

/* The code byte at `address` where reading has no side effects, or -1. */
NES_COLD static int peek(uint32_t address) {
    address &= 0xFFFFu;
    if (address < 0x2000u) return nes_ram[address & 0x7FFu];
    if (address >= 0x8000u) return nes_memory.prg[(address >> 13) & 3u][address & 0x1FFFu];
    if (address >= 0x6000u && nes_memory.prg_ram_enabled) return nes_prg_ram[address & 0x1FFFu];
    return -1;
}

/* What a read of $2002 at `dot` gives with the PPU as it stands (its steps taken up to `dot`),
   and in *until the first dot from which that may change (`next` at the latest: the first step
   that may change it); 0 when C must read it (the VBlank flag is about to rise). */
NES_COLD static int status_at(int32_t dot, int32_t next, uint8_t *value, int32_t *until) {
    if (dot >= PPU_VBLANK_SET_DOT - 1 && dot <= PPU_VBLANK_SET_DOT + 1) return 0;
    uint8_t v = (uint8_t)(nes_ppu.io_latch & 0x1Fu);
    if (dot < PPU_VBLANK_SET_DOT - 1 && PPU_VBLANK_SET_DOT - 1 < next) next = PPU_VBLANK_SET_DOT - 1;
    if (dot < PPU_VBLANK_CLEAR_DOT) {
        if (PPU_VBLANK_CLEAR_DOT < next) next = PPU_VBLANK_CLEAR_DOT;
        if (dot >= nes_ppu.sprite0_hit_dot) v |= PPU_STATUS_SPRITE0;
        else if (nes_ppu.sprite0_hit_dot < next) next = nes_ppu.sprite0_hit_dot;
        if (dot >= nes_ppu.overflow_dot) v |= PPU_STATUS_OVERFLOW;
        else if (nes_ppu.overflow_dot < next) next = nes_ppu.overflow_dot;
        if (dot >= PPU_VBLANK_SET_DOT && !nes_ppu.vblank_read && !nes_ppu.vblank_suppressed)
            v |= PPU_STATUS_VBLANK;
    }
    *value = v;
    *until = next;
    return 1;
}

/* The PPU's steps up to the read at `cycle`, as that read would take them first. */
NES_COLD static void steps_to(int32_t cycle) {
    int32_t now = nes_cpu.cycles;
    nes_cpu.cycles = cycle;
    nes_catch_up();
    nes_cpu.cycles = now;
}

/* The loop starting at `start`, ended by the taken branch the CPU just made back there, went
   round in `period` cycles twice; nes_cpu.cycles is where it starts again. Returns the cycles of
   the rounds that end before `limit` and read $2002 as the last round did, or -1 when the loop
   is no such loop. */
NES_COLD int32_t cpu_loop_skip(uint32_t start, int32_t period, int32_t limit) {
    uint32_t pc = start;
    int32_t cycles = 0, status_read = -1; /* the cycle within a round of its $2002 read */
    uint32_t set = 0;                      /* flags set so far in the round */
    uint32_t used_before_set = 0;          /* flags that branches take from the round before */
    for (;;) {
        int op = peek(pc);
        if (op < 0 || pc - start > MAX_BODY) return -1;
        if ((op & 0x1F) == 0x10) { /* a branch: out of the loop, or back to its start */
            int offset = peek(pc + 1);
            if (offset < 0) return -1;
            uint32_t target = (pc + 2u + (uint32_t)(offset ^ 0x80) - 0x80u) & 0xFFFFu;
            static const uint8_t tested[4] = {FLAG_N, FLAG_V, FLAG_C, FLAG_Z};
            uint32_t flag = tested[op >> 6];
            if (!(set & flag)) used_before_set |= flag;
            if (target == start) {
                if (((pc + 2u) ^ start) & 0xFF00u) return -1; /* taken in its page: 3 cycles */
                cycles += 3;
                break;
            }
            if (target > start && target <= pc + 1u) return -1; /* a jump within the loop */
            cycles += 2;                                      /* not taken, as last round */
            pc += 2u;
            continue;
        }
        uint32_t produced, length = 2u, cost = 3u;
        switch (op) {
        case 0xA5: case 0xA6: case 0xA4: case 0x25: produced = FLAG_N | FLAG_Z; break;
        case 0xAD: case 0xAE: case 0xAC: case 0x2D: produced = FLAG_N | FLAG_Z; length = 3u; break;
        case 0xC5: case 0xE4: case 0xC4: produced = FLAG_N | FLAG_Z | FLAG_C; break;
        case 0xCD: case 0xEC: case 0xCC: produced = FLAG_N | FLAG_Z | FLAG_C; length = 3u; break;
        case 0x24: produced = FLAG_N | FLAG_V | FLAG_Z; break;
        case 0x2C: produced = FLAG_N | FLAG_V | FLAG_Z; length = 3u; break;
        case 0xC9: case 0xE0: case 0xC0: case 0x29: /* immediates */
            produced = op == 0x29 ? FLAG_N | FLAG_Z : FLAG_N | FLAG_Z | FLAG_C;
            cost = 2u;
            break;
        default:
            return -1;
        }
        if (length == 3u) {
            int low = peek(pc + 1u), high = peek(pc + 2u);
            if (low < 0 || high < 0) return -1;
            uint32_t address = (uint32_t)low | (uint32_t)high << 8;
            cost = 4u;
            if (address == 0x2002u && status_read < 0) status_read = cycles + 4;
            else if (address >= 0x2000u) return -1;
        }
        set |= produced;
        cycles += (int32_t)cost;
        pc += length;
    }
    /* A flag a branch takes from the round before must be one the loop never sets. */
    if (cycles != period || (used_before_set & set)) return -1;

    int32_t now = nes_cpu.cycles;
    if (limit <= now) return 0;
    int32_t last = limit - 1; /* the latest cycle a counted round may end at */
    if (status_read >= 0) {
        /* Round by round where the PPU takes a step: the rounds up to a read must all fit before
           `last`, since that read takes the steps before it (which nothing else may see early). */
        int32_t read = now + status_read;
        for (;;) {
            uint8_t value;
            int32_t until;
            if (read + period - status_read > last) break;
            steps_to(read);
            int32_t steps = nes_status_step_dot();
            if (!status_at(nes_dot_at(read), steps, &value, &until) || value != nes_ppu.io_latch) {
                last = read - status_read; /* this round reads something new: stop before it */
                break;
            }
            if (until > PPU_FRAME_DOTS) until = PPU_FRAME_DOTS; /* the frame ends first */
            int32_t change = nes_cycle_at_dot(until);        /* the first cycle that may not */
            while (read + period < change && read + 2 * period - status_read <= last) read += period;
            if (until != steps || read + 2 * period - status_read > last) {
                if (read - status_read + period < last) last = read - status_read + period;
                break;
            }
            read += period; /* the round whose read takes the next step */
        }
    }
    if (last < now) return 0;
    return (last - now) / period * period;
}
