// The boot image's CPU core (ARM code, cpu6502_arm.s) against the host build's (cpu6502.c): the
// same NES program, held at the same frames in libmgba, must leave the same CPU registers and
// cycle count, NES RAM, nametable RAM and cartridge RAM as the host after as many frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <cstdio>
#include <string>
#include <vector>

#include "GbaHarness.h"
#include "TestRoms.h"

extern "C" {
#include "cpu6502.h"
#include "memory.h"
#include "nes.h"
}

namespace cartsmith::test {
namespace {

// The image's test interface (README).
constexpr std::uint32_t kCartRam = 0x0203C000;
constexpr std::uint32_t kFrameCount = 0x0203E000;
constexpr std::uint32_t kHoldAtFrame = 0x0203E004;
constexpr std::uint32_t kHeldCpu = 0x0203E010;
constexpr std::uint32_t kNametableRam = 0x0203E800;
constexpr std::uint32_t kHeldRam = 0x0203F000;

constexpr int kPatience = 20000;  // GBA frames to reach the last frame of a case

// An NROM-256 file with CHR RAM, its 32 KiB of PRG all NOPs until the program puts code in.
Bytes BlankNrom() {
    Bytes nes(16 + 0x8000, 0xEA);
    const std::uint8_t header[16] = {'N', 'E', 'S', 0x1A, 2, 0, 0, 0};
    std::copy(header, header + 16, nes.begin());
    return nes;
}

void Put(Bytes& nes, std::uint32_t address, const std::uint8_t* bytes, std::size_t count) {
    std::copy(bytes, bytes + count, nes.begin() + 16 + (address - 0x8000));
}

// Every vector at $C000, where the code starts.
const std::uint8_t kVectorsAtC000[6] = {0x00, 0xC0, 0x00, 0xC0, 0x00, 0xC0};

// A small NROM program for the corners the test programs leave alone: an instruction in
// cartridge RAM whose operand is in PRG ROM ($7FFF-$8001), one in RAM whose operand is in RAM's
// mirror ($07FF-$0800), an RTI fetched from open bus ($4020), a jump to itself until three NMIs,
// then instructions fetched from open bus across a 2 KiB boundary ($4FF0-$5200) up to a halt.
Bytes CornersProgram() {
    Bytes nes = BlankNrom();
    auto at = [&](std::uint32_t address, std::initializer_list<std::uint8_t> bytes) {
        Put(nes, address, bytes.begin(), bytes.size());
    };
    at(0x8000, {0x10, 0x00,         //        operand of the LDA $0010 at $7FFF
                0x8D, 0x11, 0x00,   //        STA $11
                0x4C, 0x00, 0xC1}); //        JMP $C100
    at(0xC000, {0x78, 0xD8, 0xA2, 0xFF, 0x9A,  // SEI, CLD, LDX #$FF, TXS
                0xA9, 0x00, 0x8D, 0x00, 0x20,  // NMI off
                0xA9, 0xA9, 0x8D, 0xFC, 0x7F,  // $7FFC: LDA #$42
                0xA9, 0x42, 0x8D, 0xFD, 0x7F,
                0xA9, 0xEA, 0x8D, 0xFE, 0x7F,  // $7FFE: NOP
                0xA9, 0xAD, 0x8D, 0xFF, 0x7F,  // $7FFF: LDA $0010
                0xA9, 0x5A, 0x85, 0x10,
                0x4C, 0xFC, 0x7F});            // JMP $7FFC
    at(0xC100, {0xA9, 0xA9, 0x8D, 0xFF, 0x07,  // $07FF: LDA #($0800, RAM's $00)
                0xA9, 0x77, 0x85, 0x00,
                0xA9, 0x85, 0x85, 0x01,        // $0801: STA $12
                0xA9, 0x12, 0x85, 0x02,
                0xA9, 0x4C, 0x85, 0x03,        // $0803: JMP $C200
                0xA9, 0x00, 0x85, 0x04,
                0xA9, 0xC2, 0x85, 0x05,
                0x4C, 0xFF, 0x07});            // JMP $07FF
    at(0xC200, {0xA9, 0xC3, 0x48, 0xA9, 0x00, 0x48,  // RTI's frame: $C300, P = $C5 (I set:
                0xA9, 0xC5, 0x48,                    // the frame counter's IRQ waits)
                0x4C, 0x20, 0x40});                  // JMP $4020: open bus reads $40, RTI
    at(0xC300, {0x08, 0x68, 0x85, 0x13,        // PHP, PLA, STA $13
                0xA9, 0x80, 0x8D, 0x00, 0x20,  // NMI on
                0x4C, 0x09, 0xC3});            // JMP to itself
    at(0xC400, {0xE6, 0x20, 0xA5, 0x20,        // NMI: INC $20, LDA $20
                0xC9, 0x03, 0xF0, 0x01, 0x40,  // CMP #3, BEQ +1, RTI
                0xA9, 0x00, 0x8D, 0x00, 0x20,  // NMI off
                0x68, 0x68, 0x68,              // PLA x3
                0xA9, 0x40, 0x85, 0x14, 0x24, 0x14,  // V set: BVC falls through below
                0x4C, 0xF0, 0x4F});            // JMP $4FF0: SRE $4F4F..., BVC $50..., EOR ($51),Y..., halt at $5200
    at(0xFFFA, {0x00, 0xC4, 0x00, 0xC0, 0x00, 0xC0});
    return nes;
}

// Waits for VBlank three times with rendering off: a 2-instruction $2002 loop, a 4-instruction
// one (a RAM read, a branch out, $2002, the branch back), then a loop that counts its rounds in
// RAM ($11, $12), so that the count shows to the cycle when the waits before it ended.
Bytes PollingProgram() {
    const std::uint8_t code[] = {
        0x78, 0xD8, 0xA2, 0xFF, 0x9A,  // C000: SEI, CLD, LDX #$FF, TXS
        0xA9, 0x00, 0x8D, 0x00, 0x20,  // C005: NMI off
        0x8D, 0x01, 0x20,              // C00A: rendering off
        0x85, 0x10, 0x85, 0x11, 0x85, 0x12,  // C00D: $10-$12 = 0
        0x2C, 0x02, 0x20,              // C013: BIT $2002
        0x2C, 0x02, 0x20, 0x10, 0xFB,  // C016: BIT $2002, BPL C016
        0xA5, 0x10, 0xD0, 0x05,        // C01B: LDA $10, BNE C024
        0x2C, 0x02, 0x20, 0x10, 0xF7,  // C01F: BIT $2002, BPL C01B
        0xE6, 0x11, 0xD0, 0x02,        // C024: INC $11, BNE C02A
        0xE6, 0x12,                    // C028: INC $12
        0x2C, 0x02, 0x20, 0x10, 0xF5,  // C02A: BIT $2002, BPL C024
        0x4C, 0x2F, 0xC0,              // C02F: JMP to itself
    };
    Bytes nes = BlankNrom();
    Put(nes, 0xC000, code, sizeof code);
    Put(nes, 0xFFFA, kVectorsAtC000, sizeof kVectorsAtC000);
    return nes;
}

// Each frame: waits for sprite 0's hit with a 4-instruction loop (a RAM read, a branch out,
// $2002, the branch back), counts rounds of a loop in RAM ($11, $12) up to VBlank, waits for the
// flags to clear. Tile 1 (CHR RAM) is opaque, on row 10 of the background and as sprite 0.
Bytes SpriteHitProgram() {
    const std::uint8_t code[] = {
        0x78, 0xD8, 0xA2, 0xFF, 0x9A,                    // C000: SEI, CLD, LDX #$FF, TXS
        0xA9, 0x00, 0x8D, 0x00, 0x20, 0x8D, 0x01, 0x20,  // C005: NMI and rendering off
        0x85, 0x10, 0x85, 0x11, 0x85, 0x12,              // C00D: $10-$12 = 0
        0x2C, 0x02, 0x20, 0x10, 0xFB,                    // C013: wait for VBlank
        0xA9, 0x00, 0x8D, 0x06, 0x20, 0xA9, 0x10, 0x8D, 0x06, 0x20,  // C018: tile 1 ($0010)
        0xA9, 0xFF, 0xA2, 0x10,                          // C022
        0x8D, 0x07, 0x20, 0xCA, 0xD0, 0xFA,              // C026: 16 x $FF
        0xA9, 0x21, 0x8D, 0x06, 0x20, 0xA9, 0x40, 0x8D, 0x06, 0x20,  // C02C: row 10 ($2140)
        0xA9, 0x01, 0xA2, 0x20,                          // C036
        0x8D, 0x07, 0x20, 0xCA, 0xD0, 0xFA,              // C03A: 32 x tile 1
        0xA9, 0x00, 0x8D, 0x03, 0x20,                    // C040: sprite 0: Y 79, tile 1,
        0xA9, 0x4F, 0x8D, 0x04, 0x20,                    //       attributes 0, X 100
        0xA9, 0x01, 0x8D, 0x04, 0x20,
        0xA9, 0x00, 0x8D, 0x04, 0x20,
        0xA9, 0x64, 0x8D, 0x04, 0x20,
        0xA9, 0x00, 0x8D, 0x05, 0x20, 0x8D, 0x05, 0x20, 0x8D, 0x00, 0x20,  // C059: scroll 0
        0x2C, 0x02, 0x20, 0x10, 0xFB,                    // C064: wait for VBlank
        0xA9, 0x18, 0x8D, 0x01, 0x20,                    // C069: background and sprites on
        0xA5, 0x10, 0xD0, 0x05,                          // C06E: LDA $10, BNE C077
        0x2C, 0x02, 0x20, 0x50, 0xF7,                    // C072: BIT $2002, BVC C06E
        0xE6, 0x11, 0xD0, 0x02, 0xE6, 0x12,              // C077: INC $11, BNE C07D, INC $12
        0x2C, 0x02, 0x20, 0x10, 0xF5,                    // C07D: BIT $2002, BPL C077
        0x2C, 0x02, 0x20, 0x70, 0xFB,                    // C082: BIT $2002, BVS C082
        0x4C, 0x6E, 0xC0,                                // C087: JMP C06E
    };
    Bytes nes = BlankNrom();
    Put(nes, 0xC000, code, sizeof code);
    Put(nes, 0xFFFA, kVectorsAtC000, sizeof kVectorsAtC000);
    return nes;
}

struct Case {
    // under the NES test programs folder, "own/" and a program of ours, or a name for `program`
    const char* path;
    std::vector<std::uint32_t> frames;
    Bytes (*program)() = nullptr;
};

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"fixture/corners.nes", {1, 2, 3, 8}, CornersProgram},
        {"fixture/polling.nes", {1, 2, 3, 5}, PollingProgram},
        {"fixture/sprite_hit.nes", {3, 4, 6, 9}, SpriteHitProgram},
        {"other/nestest.nes", {3, 20, 90}},
        {"spritecans-2011/spritecans.nes", {3, 30, 150}},
        {"scrolltest/scroll.nes", {3, 45, 200}},
        {"instr_test-v5/rom_singles/02-implied.nes", {10, 50, 103}},
        {"instr_test-v5/rom_singles/07-abs_xy.nes", {40, 200, 367}},
        {"instr_test-v5/rom_singles/14-rti.nes", {5, 20}},
        {"instr_test-v5/rom_singles/15-brk.nes", {10, 32}},
        {"instr_test-v5/rom_singles/16-special.nes", {8, 17}},
        {"mmc3_test/4-scanline_timing.nes", {10, 60}},
        {"mmc3_test/5-MMC3.nes", {10, 60}},
        {"vbl_nmi_timing/7.nmi_timing.nes", {20, 200}},
        // Translated code: its ways back to the interpreter, a cache too small for the game.
        {"own/blocks.nes", {3, 30, 120}},
        {"own/bankswap.nes", {3, 30, 120}},
        {"own/busy_mmc3.nes", {5, 60, 200}},
    };
    return cases;
}

// The image with the game as its only entry.
Bytes RomWithGame(const Bytes& game) {
    Bytes rom = MenuImage();
    const auto length = static_cast<std::uint32_t>((game.size() + 3) & ~std::size_t{3});
    Bytes entry = NesEntry("001.Game", length);
    std::copy(game.begin(), game.end(), entry.begin() + 48);
    std::fill(entry.begin() + 48 + static_cast<std::ptrdiff_t>(game.size()), entry.end(), 0);
    Append(rom, entry);
    return rom;
}

std::string Registers(unsigned a, unsigned x, unsigned y, unsigned s, unsigned p, unsigned pc, int cycles) {
    char text[96];
    std::snprintf(text, sizeof text, "A=%02X X=%02X Y=%02X S=%02X P=%02X PC=%04X cycle %d", a, x, y, s, p, pc,
                  cycles);
    return text;
}

// Where the GBA's copy first differs from the host's, or "" when they agree.
std::string FirstDifference(GbaHarness& gba, std::uint32_t at, const std::uint8_t* host, std::uint32_t size,
                            std::uint32_t nesBase) {
    for (std::uint32_t i = 0; i < size; ++i) {
        const std::uint8_t mine = gba.Read8(at + i);
        if (mine != host[i]) {
            char text[64];
            std::snprintf(text, sizeof text, "$%04X: GBA %02X, host %02X", nesBase + i, mine, host[i]);
            return text;
        }
    }
    return "";
}

class NesGbaMatch : public ::testing::TestWithParam<std::size_t> {};

TEST_P(NesGbaMatch, SameStateAtEachHeldFrame) {
    const Case& c = Cases()[GetParam()];
    const std::string path = c.path;
    const bool own = path.rfind("own/", 0) == 0;
    if (own && std::string(NES_OWN_PROGRAMS).empty()) GTEST_SKIP() << "our NES programs were not assembled (no cc65)";
    const Bytes game = c.program ? c.program()
                       : own     ? ReadFileBytes(std::string(NES_OWN_PROGRAMS) + "/" + path.substr(4))
                                 : ReadFileBytes(std::string(NES_TEST_ROMS) + "/" + path);

    GbaHarness gba;
    ASSERT_TRUE(gba.LoadBytes(RomWithGame(game))) << gba.Error();
    gba.RunFrames(20);
    // The game loads while A is held and starts once it is let go: the hold is in place before
    // its first frame.
    gba.SetKeys(kKeyA);
    gba.RunFrames(4);
    gba.Write32(kHoldAtFrame, c.frames.front());
    gba.SetKeys(0);

    ASSERT_EQ(nes_load(game.data(), static_cast<std::uint32_t>(game.size())), nullptr);
    std::uint32_t hostFrames = 0;
    int gbaFrames = 0;
    for (std::uint32_t frame : c.frames) {
        SCOPED_TRACE("NES frame " + std::to_string(frame));
        gba.Write32(kHoldAtFrame, frame);
        while (gba.Read32(kFrameCount) < frame && gbaFrames < kPatience) {
            gba.RunFrames(10);
            gbaFrames += 10;
        }
        ASSERT_EQ(gba.Read32(kFrameCount), frame) << "the image did not hold there";
        gba.RunFrames(1);  // the copy for outside tools is made before the hold begins
        while (hostFrames < frame) {
            nes_run_frame();
            ++hostFrames;
        }

        EXPECT_EQ(Registers(gba.Read8(kHeldCpu), gba.Read8(kHeldCpu + 1), gba.Read8(kHeldCpu + 2),
                            gba.Read8(kHeldCpu + 3), gba.Read8(kHeldCpu + 4), gba.Read16(kHeldCpu + 6),
                            static_cast<int>(gba.Read32(kHeldCpu + 8))),
                  Registers(nes_cpu.a, nes_cpu.x, nes_cpu.y, nes_cpu.s, nes_cpu.p, nes_cpu.pc, nes_cpu.cycles));
        EXPECT_EQ(FirstDifference(gba, kHeldRam, nes_ram, 0x800, 0x0000), "") << "NES RAM";
        EXPECT_EQ(FirstDifference(gba, kNametableRam, nes_ciram, 0x800, 0x2000), "") << "nametable RAM";
        EXPECT_EQ(FirstDifference(gba, kCartRam, nes_prg_ram, NES_PRG_RAM_SIZE, 0x6000), "") << "cartridge RAM";
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, NesGbaMatch, ::testing::Range(std::size_t{0}, Cases().size()),
                         [](const auto& param) {
                             std::string path = Cases()[param.param].path;
                             std::string name = path.substr(0, path.find_first_of("_-/")) + "_" +
                                                path.substr(path.find_last_of('/') + 1);
                             name = name.substr(0, name.size() - 4);
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace
}  // namespace cartsmith::test
