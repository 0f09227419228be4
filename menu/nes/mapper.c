#include "mapper.h"

#include "cpu6502.h"
#include "memory.h"

static void ignore_write(uint16_t address, uint8_t value) {
    (void)address;
    (void)value;
}

/* The board as mapper_power found it, plus the registers of the mapper chip. */
static struct {
    const uint8_t *prg;
    uint8_t *chr;           /* CHR ROM, or nes_chr_ram */
    uint32_t prg_banks;     /* 8 KiB banks in the ROM */
    uint32_t prg_mask;      /* the bank count rounded up to a power of two, minus one */
    uint32_t chr_banks;     /* 1 KiB banks */
    uint32_t chr_mask;
    uint16_t mapper;
    uint8_t submapper;
    uint8_t four_screen;
    uint8_t has_prg_ram;

    /* MMC1 */
    int32_t last_write;     /* nes_cpu.cycles of the previous write */
    uint8_t shift, shift_count;
    uint8_t mmc1[4];        /* control, CHR bank 0, CHR bank 1, PRG bank: $8000-$E000 */

    /* MMC3 */
    uint8_t select, regs[8];
    uint8_t irq_latch, irq_counter, irq_reload, irq_enabled;
} board;

/* The board's register writes; nothing until mapper_power picks a board. */
static void (*board_write)(uint16_t address, uint8_t value) = ignore_write;

enum { MMC1_CONTROL, MMC1_CHR0, MMC1_CHR1, MMC1_PRG };

static uint32_t round_mask(uint32_t count) {
    uint32_t size = 1;
    while (size < count) size <<= 1;
    return size - 1;
}

/* Bank numbers wrap at the ROM size as the chip's unused address lines would. A size that is not
   a power of two wraps once more, so no window ever leaves the data. */
static uint32_t wrap(uint32_t bank, uint32_t count, uint32_t mask) {
    bank &= mask;
    return bank < count ? bank : bank - count;
}

static void prg8(unsigned window, uint32_t bank) {
    nes_memory.prg[window] = board.prg + (wrap(bank, board.prg_banks, board.prg_mask) << 13);
}

static void prg16(unsigned window, uint32_t bank) {
    prg8(window, bank << 1);
    prg8(window + 1, (bank << 1) | 1);
}

static void chr1(unsigned window, uint32_t bank) {
    uint8_t *at = board.chr + (wrap(bank, board.chr_banks, board.chr_mask) << 10);
    if (nes_memory.chr[window] == at) return; /* the picture need not look again */
    nes_memory.chr[window] = at;
    nes_banks_changed = 1;
}

static void chr_span(unsigned window, unsigned count, uint32_t first) {
    for (unsigned i = 0; i < count; ++i) chr1(window + i, first + i);
}

/* Four-screen boards wire the nametables themselves; the mapper's mirroring does nothing. */
static void set_mirroring(uint8_t mirroring) {
    if (!board.four_screen) memory_set_mirroring(mirroring);
}

static void mmc1_update(void) {
    static const uint8_t mirrorings[4] = {NES_MIRROR_SINGLE_LOW, NES_MIRROR_SINGLE_HIGH,
                                          NES_MIRROR_VERTICAL, NES_MIRROR_HORIZONTAL};
    set_mirroring(mirrorings[board.mmc1[MMC1_CONTROL] & 3]);

    /* SUROM wires CHR bit 4 to PRG A18. With 4 KiB CHR banks the chip switches between both
       registers' bits as the PPU fetches; games keep them equal, so the first one stands in. */
    uint32_t outer = board.mmc1[MMC1_CHR0] & 0x10u;
    uint32_t bank = board.mmc1[MMC1_PRG] & 0x0Fu;
    uint32_t banks16 = board.prg_banks >> 1;
    uint32_t last = banks16 > 16 ? (outer | 15u) : banks16 - 1;
    unsigned mode = (board.mmc1[MMC1_CONTROL] >> 2) & 3;
    if (mode < 2) {
        prg16(0, outer | (bank & 0x0Eu));
        prg16(2, outer | bank | 1u);
    } else if (mode == 2) {
        prg16(0, outer);
        prg16(2, outer | bank);
    } else {
        prg16(0, outer | bank);
        prg16(2, last);
    }

    if (board.mmc1[MMC1_CONTROL] & 0x10) {
        chr_span(0, 4, (uint32_t)board.mmc1[MMC1_CHR0] << 2);
        chr_span(4, 4, (uint32_t)board.mmc1[MMC1_CHR1] << 2);
    } else {
        chr_span(0, 8, (uint32_t)(board.mmc1[MMC1_CHR0] & 0x1Eu) << 2);
    }

    /* MMC1B: bit 4 of the PRG register switches the RAM off. */
    uint8_t ram = board.has_prg_ram && !(board.mmc1[MMC1_PRG] & 0x10);
    nes_memory.prg_ram_enabled = ram;
    nes_memory.prg_ram_writable = ram;
}

static void mmc1_write(uint16_t address, uint8_t value) {
    /* The chip takes no write in the cycle right after another: a read-modify-write
       instruction's second (dummy) write is lost. */
    int32_t now = nes_cpu.cycles;
    int follows = now - 1 == board.last_write;
    board.last_write = now;
    if (follows) return;

    if (value & 0x80) {
        board.shift = 0;
        board.shift_count = 0;
        board.mmc1[MMC1_CONTROL] |= 0x0C;
        mmc1_update();
        return;
    }
    board.shift |= (uint8_t)((value & 1u) << board.shift_count);
    if (++board.shift_count < 5) return;
    board.mmc1[(address >> 13) & 3] = board.shift;
    board.shift = 0;
    board.shift_count = 0;
    mmc1_update();
}

/* The windows that bank register `reg` (0-7) sets, as $8000's modes stand. */
static void mmc3_update_reg(unsigned reg) {
    unsigned flip = (board.select & 0x80) ? 4 : 0;
    if (reg < 2) {
        chr1((reg * 2) ^ flip, board.regs[reg] & 0xFEu);
        chr1((reg * 2 + 1) ^ flip, board.regs[reg] | 1u);
    } else if (reg < 6) {
        chr1((reg + 2) ^ flip, board.regs[reg]);
    } else if (reg == 6) {
        prg8((board.select & 0x40) ? 2 : 0, board.regs[6]);
    } else {
        prg8(1, board.regs[7]);
    }
}

static void mmc3_update(void) {
    unsigned swap = (board.select & 0x40) ? 2 : 0;
    prg8(2 ^ swap, board.prg_banks - 2);
    prg8(3, board.prg_banks - 1);
    for (unsigned reg = 0; reg < 8; ++reg) mmc3_update_reg(reg);
}

static void mmc3_write(uint16_t address, uint8_t value) {
    /* Eight registers: A14-A13 pick the pair, A0 the one within it. */
    unsigned pair = (address >> 13) & 3, odd = address & 1;
    if (pair == 0) {
        /* Games write here many times a frame: only the windows that change are set again. */
        if (odd) {
            board.regs[board.select & 7] = value;
            mmc3_update_reg(board.select & 7u);
        } else {
            uint8_t modes = (board.select ^ value) & 0xC0u;
            board.select = value;
            if (modes) mmc3_update();
        }
    } else if (pair == 1) {
        if (!odd) {
            set_mirroring((value & 1) ? NES_MIRROR_HORIZONTAL : NES_MIRROR_VERTICAL);
        } else if (board.submapper != 1) {
            /* The MMC6 (submapper 1) gives these bits other meanings; its games would lock
               their own RAM if we read them as the MMC3's. */
            uint8_t on = board.has_prg_ram && (value & 0x80);
            nes_memory.prg_ram_enabled = on;
            nes_memory.prg_ram_writable = on && !(value & 0x40);
        }
    } else if (pair == 2) {
        if (odd) {
            board.irq_counter = 0;
            board.irq_reload = 1;
        } else {
            board.irq_latch = value;
        }
    } else {
        board.irq_enabled = (uint8_t)odd;
        if (!odd) nes_cpu.irq &= (uint8_t)~CPU_IRQ_MAPPER;
    }
}

/* UxROM and CNROM see the ROM's byte on the bus too; games write a matching value, so
   taking the CPU's value alone gives the same bank. */
static void uxrom_write(uint16_t address, uint8_t value) {
    (void)address;
    prg16(0, value);
}

static void cnrom_write(uint16_t address, uint8_t value) {
    (void)address;
    chr_span(0, 8, (uint32_t)value << 3);
}

static void axrom_write(uint16_t address, uint8_t value) {
    (void)address;
    uint32_t bank = (uint32_t)(value & 7u) << 1;
    prg16(0, bank);
    prg16(2, bank | 1u);
    set_mirroring((value & 0x10) ? NES_MIRROR_SINGLE_HIGH : NES_MIRROR_SINGLE_LOW);
}

int mapper_supported(uint16_t mapper) {
    return mapper <= 4 || mapper == 7;
}

void mapper_power(const Cartridge *cart) {
    static const uint8_t mmc3_regs[8] = {0, 2, 4, 5, 6, 7, 0, 1};

    board.prg = cart->prg;
    board.prg_banks = cart->prg_size >> 13;
    board.prg_mask = round_mask(board.prg_banks);
    if (cart->chr_size) {
        board.chr = (uint8_t *)cart->chr; /* read only: chr_writable stays 0 */
        board.chr_banks = cart->chr_size >> 10;
        nes_memory.chr_writable = 0;
    } else {
        board.chr = nes_chr_ram;
        board.chr_banks = NES_CHR_RAM_SIZE >> 10;
        nes_memory.chr_writable = 1;
    }
    board.chr_mask = round_mask(board.chr_banks);
    board.mapper = cart->mapper;
    board.submapper = cart->submapper;
    board.four_screen = cart->mirroring == NES_MIRROR_FOUR_SCREEN;
    board.has_prg_ram = cart->prg_ram_size != 0;

    memory_set_mirroring(cart->mirroring);
    nes_memory.prg_ram_enabled = board.has_prg_ram;
    nes_memory.prg_ram_writable = board.has_prg_ram;
    if (cart->trainer)
        for (unsigned i = 0; i < 512; ++i) nes_prg_ram[0x1000 + i] = cart->trainer[i];
    nes_cpu.irq &= (uint8_t)~CPU_IRQ_MAPPER;

    /* NROM, UxROM and CNROM start here; a 16 KiB PRG shows at both halves. */
    prg16(0, 0);
    prg16(2, (board.prg_banks >> 1) - 1);
    chr_span(0, 8, 0);

    board.last_write = INT32_MIN;
    board.shift = 0;
    board.shift_count = 0;
    board.mmc1[MMC1_CONTROL] = 0x0C;
    board.mmc1[MMC1_CHR0] = 0;
    board.mmc1[MMC1_CHR1] = 0;
    board.mmc1[MMC1_PRG] = 0;

    board.select = 0;
    for (unsigned i = 0; i < 8; ++i) board.regs[i] = mmc3_regs[i];
    board.irq_latch = 0;
    board.irq_counter = 0;
    board.irq_reload = 0;
    board.irq_enabled = 0;

    /* A table rather than a switch: Thumb switch tables call into libgcc, which the boot
       image does not link. */
    static void (*const writes[8])(uint16_t, uint8_t) = {
        ignore_write, mmc1_write, uxrom_write, cnrom_write,
        mmc3_write, ignore_write, ignore_write, axrom_write};
    board_write = board.mapper < 8 ? writes[board.mapper] : ignore_write;
    if (board.mapper == 1) mmc1_update();
    else if (board.mapper == 4) mmc3_update();
    else if (board.mapper == 7) axrom_write(0x8000, 0);
}

void mapper_write(uint16_t address, uint8_t value) {
    board_write(address, value);
}

int mapper_counts_a12(void) { return board.mapper == 4; }

int mapper_a12_rises_to_irq(void) {
    if (board.mapper != 4 || !board.irq_enabled) return 0;
    /* As mapper_a12_rise counts: a reload takes one rise, then the latch's value counts down. */
    if (board.irq_counter == 0 || board.irq_reload) return 1 + board.irq_latch;
    return board.irq_counter;
}

void mapper_a12_rise(void) {
    if (board.mapper != 4) return;
    if (board.irq_counter == 0 || board.irq_reload) {
        board.irq_counter = board.irq_latch;
        board.irq_reload = 0;
    } else {
        --board.irq_counter;
    }
    /* MMC3B: the IRQ comes whenever a clock leaves the counter at 0, reloaded or counted down,
       so a latch of 0 fires at every clock. */
    if (board.irq_counter == 0 && board.irq_enabled) nes_cpu.irq |= CPU_IRQ_MAPPER;
}

void mapper_a12_rises(uint32_t rises) {
    if (board.mapper != 4) return;
    while (rises) {
        if (board.irq_counter == 0 || board.irq_reload) {
            mapper_a12_rise();
            --rises;
            if (board.irq_counter == 0) { /* a latch of 0: every further rise is the same */
                if (rises && board.irq_enabled) nes_cpu.irq |= CPU_IRQ_MAPPER;
                return;
            }
        } else {
            uint32_t down = rises < board.irq_counter ? rises : board.irq_counter;
            board.irq_counter = (uint8_t)(board.irq_counter - down);
            rises -= down;
            if (board.irq_counter == 0 && board.irq_enabled) nes_cpu.irq |= CPU_IRQ_MAPPER;
        }
    }
}

void mapper_cycles_rebased(int32_t frame_cycles) {
    board.last_write =
        board.last_write > INT32_MIN + frame_cycles ? board.last_write - frame_cycles : INT32_MIN;
}
