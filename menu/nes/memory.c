#include "memory.h"

#include "cartridge.h"
#include "placement.h"

NesMemory nes_memory;

/* The GBA build places some of these at the fixed addresses that outside tools read (see the
   linker script); the host build keeps them in ordinary arrays. */
#ifdef NES_ASM_CPU
/* The GBA's CPU core (cpu6502_arm.s) keeps RAM right above its own state. */
extern uint8_t nes_core_ram[0x800];
#define ram nes_core_ram
#else
static uint8_t ram[0x800] NES_IWRAM_DATA;
#endif
static uint8_t prg_ram[NES_PRG_RAM_SIZE] NES_SECTION(".nes_prg_ram");
static uint8_t chr_ram[NES_CHR_RAM_SIZE];
static uint8_t ciram[0x800] NES_SECTION(".nes_ciram");
static uint8_t ciram_extra[0x800];

uint8_t *const nes_ram = ram;
uint8_t *const nes_prg_ram = prg_ram;
uint8_t *const nes_chr_ram = chr_ram;
uint8_t *const nes_ciram = ciram;
uint8_t *const nes_ciram_extra = ciram_extra;

uint8_t nes_banks_changed;

void memory_set_mirroring(uint8_t mirroring) {
    static const uint8_t pages[5][4] = {
        {0, 0, 1, 1}, /* horizontal */
        {0, 1, 0, 1}, /* vertical */
        {0, 0, 0, 0}, /* single screen, lower page */
        {1, 1, 1, 1}, /* single screen, upper page */
        {0, 1, 2, 3}, /* four screens */
    };
    if (mirroring > NES_MIRROR_FOUR_SCREEN) mirroring = NES_MIRROR_HORIZONTAL;
    for (unsigned i = 0; i < 4; ++i) {
        unsigned page = pages[mirroring][i];
        uint8_t *at = page < 2 ? ciram + page * 0x400u : ciram_extra + (page - 2u) * 0x400u;
        if (nes_memory.nametable[i] == at) continue; /* the picture need not look again */
        nes_memory.nametable[i] = at;
        nes_banks_changed = 1;
    }
}
