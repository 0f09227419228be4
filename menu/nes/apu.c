#include "apu.h"

#include "cpu6502.h"
#include "memory.h"
#include "nes.h"
#include "sound.h"
#include "placement.h"

Apu nes_apu;

/* Frame counter events, in CPU cycles from the start of a sequence (NTSC). */
#define STEP_QUARTER 0x01u
#define STEP_HALF 0x02u
#define STEP_IRQ 0x04u
#define STEP_WRAP 0x08u

typedef struct Step {
    int32_t at;
    uint8_t actions;
} Step;

static const Step four_step[] = {
    {7457, STEP_QUARTER},
    {14913, STEP_QUARTER | STEP_HALF},
    {22371, STEP_QUARTER},
    {29828, STEP_IRQ},
    {29829, STEP_QUARTER | STEP_HALF | STEP_IRQ},
    {29830, STEP_IRQ | STEP_WRAP},
};

static const Step five_step[] = {
    {7457, STEP_QUARTER},
    {14913, STEP_QUARTER | STEP_HALF},
    {22371, STEP_QUARTER},
    {29829, 0},
    {37281, STEP_QUARTER | STEP_HALF},
    {37282, STEP_WRAP},
};

static const uint8_t length_table[32] = {
    10, 254, 20, 2,  40, 4,  80, 6,  160, 8,  60, 10, 14, 12, 26, 14,
    12, 16,  24, 18, 48, 20, 96, 22, 192, 24, 72, 26, 16, 28, 32, 30,
};

static const Step *sequence(void) { return nes_apu.frame_mode ? five_step : four_step; }

static const uint16_t dmc_periods[16] = {
    428, 380, 340, 320, 286, 254, 226, 214, 190, 160, 142, 128, 106, 84, 72, 54,
};

/* The cycle at which the DMC's last sample byte is fetched and its IRQ rises, if it will. */
static int32_t dmc_irq_cycle(void) {
    const Dmc *d = &nes_apu.dmc;
    if (!d->remaining || !(nes_apu.regs[0x10] & 0x80u) || (nes_apu.regs[0x10] & 0x40u)) return CPU_NO_EVENT;
    /* A full buffer is taken at the end of the output cycle, and the reader fetches again then. */
    int32_t cycle_end = d->next_clock + (int32_t)(d->bits - 1u) * d->period;
    return cycle_end + (int32_t)(d->remaining - 1u) * 8 * d->period;
}

static void update_next_event(void) {
    int32_t dmc = dmc_irq_cycle();
    nes_apu.next_event = dmc < nes_apu.frame_event ? dmc : nes_apu.frame_event;
}

static void schedule(void) {
    nes_apu.frame_event = nes_apu.origin + sequence()[nes_apu.step].at;
    update_next_event();
}

static void dmc_restart(void) {
    nes_apu.dmc.address = (uint16_t)(0xC000u | (nes_apu.regs[0x12] << 6));
    nes_apu.dmc.remaining = (uint16_t)((nes_apu.regs[0x13] << 4) + 1u);
}

/* The memory reader fills the empty buffer from the sample, if any of it is left. */
static void dmc_fetch(void) {
    Dmc *d = &nes_apu.dmc;
    if (d->buffer_full || !d->remaining) return;
    d->buffer = nes_memory.prg[(d->address >> 13) & 3u][d->address & 0x1FFFu];
    d->buffer_full = 1;
    d->address = d->address == 0xFFFFu ? 0x8000u : (uint16_t)(d->address + 1u);
    if (--d->remaining) return;
    if (nes_apu.regs[0x10] & 0x40u) {
        dmc_restart();
    } else if (nes_apu.regs[0x10] & 0x80u) {
        d->irq_flag = 1;
        nes_cpu.irq |= CPU_IRQ_DMC;
    }
}

/* Clocks the DMC's timer up to the CPU's current cycle. Only the ends of output cycles change
   what a program sees, so the clocks between are counted, not run. */
static void dmc_catch_up(void) {
    Dmc *d = &nes_apu.dmc;
    int32_t now = nes_cpu.cycles;
    while (d->next_clock <= now) {
        /* The clocks due, up to the end of the output cycle: at most 8, so counted rather than
           divided (the divide helper costs more than the 8 turns). */
        int32_t run = 1;
        for (int32_t at = d->next_clock + d->period; run < d->bits && at <= now; at += d->period) ++run;
        for (int32_t i = 0; i < run && !d->silent; ++i) {
            if (d->shift & 1u) {
                if (d->level <= 125u) d->level = (uint8_t)(d->level + 2u);
            } else if (d->level >= 2u) {
                d->level = (uint8_t)(d->level - 2u);
            }
            d->shift >>= 1;
        }
        d->next_clock += run * d->period;
        d->bits = (uint8_t)(d->bits - run);
        if (d->bits) continue;
        d->bits = 8;
        d->silent = !d->buffer_full;
        if (d->buffer_full) {
            d->shift = d->buffer;
            d->buffer_full = 0;
            dmc_fetch();
        }
    }
}

static void clock_lengths(void) {
    for (uint32_t ch = 0; ch < 4; ++ch)
        if (nes_apu.length[ch] && !nes_apu.halt[ch]) --nes_apu.length[ch];
}

static uint32_t sweep_target(uint32_t n) {
    uint32_t control = nes_apu.regs[n * 4u + 1u];
    uint32_t period = nes_apu.pulse[n].period;
    uint32_t change = period >> (control & 7u);
    if (!(control & 0x08u)) return period + change;
    /* Pulse 1 subtracts in one's complement, pulse 2 in two's. */
    change += n == 0 ? 1u : 0u;
    return change > period ? 0u : period - change;
}

uint32_t apu_pulse_muted(uint32_t n) {
    return nes_apu.pulse[n].period < 8u || sweep_target(n) > 0x7FFu;
}

static void clock_sweeps(void) {
    for (uint32_t n = 0; n < 2u; ++n) {
        Pulse *pulse = &nes_apu.pulse[n];
        uint32_t control = nes_apu.regs[n * 4u + 1u];
        if (pulse->sweep_divider == 0 && (control & 0x80u) && (control & 7u) && !apu_pulse_muted(n))
            pulse->period = (uint16_t)sweep_target(n);
        if (pulse->sweep_divider == 0 || pulse->sweep_reload) {
            pulse->sweep_divider = (control >> 4) & 7u;
            pulse->sweep_reload = 0;
        } else {
            --pulse->sweep_divider;
        }
    }
}

static void clock_linear(void) {
    uint32_t control = nes_apu.regs[0x08];
    if (nes_apu.linear_reload) nes_apu.linear = control & 0x7Fu;
    else if (nes_apu.linear) --nes_apu.linear;
    if (!(control & 0x80u)) nes_apu.linear_reload = 0;
}

static void run_step(uint8_t actions) {
    if (actions & STEP_QUARTER) clock_linear();
    if (actions & STEP_HALF) {
        clock_lengths();
        clock_sweeps();
    }
    if (actions & (STEP_QUARTER | STEP_HALF)) sound_frame_step(actions & STEP_HALF);
    if ((actions & STEP_IRQ) && !nes_apu.irq_inhibit) {
        nes_apu.frame_irq = 1;
        nes_cpu.irq |= CPU_IRQ_FRAME;
    }
}

void apu_catch_up(void) {
    dmc_catch_up();
    while (nes_apu.frame_event <= nes_cpu.cycles) {
        const Step *step = &sequence()[nes_apu.step];
        run_step(step->actions);
        if (step->actions & STEP_WRAP) {
            nes_apu.origin += step->at;
            nes_apu.step = 0;
        } else {
            ++nes_apu.step;
        }
        schedule();
    }
    update_next_event();
}

NES_COLD void apu_power(void) {
    uint8_t *p = (uint8_t *)&nes_apu;
    for (uint32_t i = 0; i < sizeof nes_apu; ++i) p[i] = 0;
    /* At power-on the frame counter runs as if $4017 had been written with 0 just before the
       first instruction. */
    nes_apu.origin = nes_cpu.cycles;
    nes_apu.dmc.period = dmc_periods[0];
    nes_apu.dmc.next_clock = nes_cpu.cycles + nes_apu.dmc.period;
    nes_apu.dmc.bits = 8;
    nes_apu.dmc.silent = 1;
    schedule();
}

void apu_rebase(int32_t cycles) {
    nes_apu.origin -= cycles;
    nes_apu.frame_event -= cycles;
    nes_apu.dmc.next_clock -= cycles;
    update_next_event();
}

uint8_t apu_read_status(void) {
    apu_catch_up();
    uint8_t value = 0;
    for (uint32_t ch = 0; ch < 4; ++ch)
        if (nes_apu.length[ch]) value |= (uint8_t)(1u << ch);
    if (nes_apu.dmc.remaining) value |= 0x10u;
    if (nes_apu.frame_irq) value |= 0x40u;
    if (nes_apu.dmc.irq_flag) value |= 0x80u;
    nes_apu.frame_irq = 0;
    nes_cpu.irq &= (uint8_t)~CPU_IRQ_FRAME;
    return value;
}

static void write_frame_counter(uint8_t value) {
    nes_apu.frame_mode = (value & 0x80u) != 0;
    nes_apu.irq_inhibit = (value & 0x40u) != 0;
    if (nes_apu.irq_inhibit) {
        nes_apu.frame_irq = 0;
        nes_cpu.irq &= (uint8_t)~CPU_IRQ_FRAME;
    }
    /* The sequence restarts 3 or 4 cycles later, depending on where in the APU's two-cycle
       beat the write lands. */
    nes_apu.origin = nes_cpu.cycles + 3 + ((nes_cpu.cycles ^ nes.odd_cycle_base) & 1);
    nes_apu.step = 0;
    schedule();
    if (nes_apu.frame_mode) run_step(STEP_QUARTER | STEP_HALF);
}

void apu_write(uint16_t address, uint8_t value) {
    apu_catch_up();
    uint32_t reg = address - 0x4000u;
    if (reg < sizeof nes_apu.regs) nes_apu.regs[reg] = value;
    switch (address) {
    case 0x4000:
    case 0x4004:
    case 0x400C:
        nes_apu.halt[(address >> 2) & 3u] = (value & 0x20u) != 0;
        break;
    case 0x4008:
        nes_apu.halt[2] = (value & 0x80u) != 0;
        break;
    case 0x4001:
    case 0x4005:
        nes_apu.pulse[(address >> 2) & 1u].sweep_reload = 1;
        break;
    case 0x4002:
    case 0x4006: {
        Pulse *pulse = &nes_apu.pulse[(address >> 2) & 1u];
        pulse->period = (uint16_t)((pulse->period & 0x700u) | value);
        break;
    }
    case 0x400A:
        nes_apu.triangle_period = (uint16_t)((nes_apu.triangle_period & 0x700u) | value);
        break;
    case 0x4003:
    case 0x4007:
    case 0x400B:
    case 0x400F: {
        uint32_t ch = (address >> 2) & 3u;
        if (nes_apu.enabled & (1u << ch)) nes_apu.length[ch] = length_table[value >> 3];
        uint16_t high = (uint16_t)((value & 7u) << 8);
        if (ch < 2u) nes_apu.pulse[ch].period = (uint16_t)((nes_apu.pulse[ch].period & 0xFFu) | high);
        if (ch == 2u) {
            nes_apu.triangle_period = (uint16_t)((nes_apu.triangle_period & 0xFFu) | high);
            nes_apu.linear_reload = 1;
        }
        break;
    }
    case 0x4010:
        nes_apu.dmc.period = dmc_periods[value & 0x0Fu];
        if (!(value & 0x80u)) {
            nes_apu.dmc.irq_flag = 0;
            nes_cpu.irq &= (uint8_t)~CPU_IRQ_DMC;
        }
        break;
    case 0x4011:
        nes_apu.dmc.level = value & 0x7Fu;
        break;
    case 0x4015:
        nes_apu.enabled = value & 0x0Fu;
        for (uint32_t ch = 0; ch < 4; ++ch)
            if (!(value & (1u << ch))) nes_apu.length[ch] = 0;
        nes_apu.dmc.irq_flag = 0;
        nes_cpu.irq &= (uint8_t)~CPU_IRQ_DMC;
        if (!(value & 0x10u)) {
            nes_apu.dmc.remaining = 0;
        } else if (!nes_apu.dmc.remaining) {
            dmc_restart();
            dmc_fetch();
        }
        break;
    case 0x4017:
        write_frame_counter(value);
        break;
    default:
        break;
    }
    update_next_event();
    sound_register_written(address, value);
}
