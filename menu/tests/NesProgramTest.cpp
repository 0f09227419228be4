// NES test programs run through the host build of the emulator core, which the boot image's
// build shares: CPU instructions and timing, the APU length counter, MMC3's scanline counter.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "NesProgramRun.h"
#include "TestRoms.h"

extern "C" {
#include "cpu6502.h"
#include "nes.h"
#include "ppu.h"
#include "video.h"
}

namespace cartsmith::test {
namespace {

std::string Rom(const std::string& relative) { return std::string(NES_TEST_ROMS) + "/" + relative; }

// "mmc3_test/1-clocking.nes" -> "1_clocking"
std::string CaseName(std::string path) {
    path = path.substr(path.find_last_of('/') + 1);
    path = path.substr(0, path.size() - 4);
    for (char& c : path)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return path;
}

struct ProtocolCase {
    const char* path;
    std::uint32_t maxFrames;
};

class NesProtocolProgram : public ::testing::TestWithParam<ProtocolCase> {};

TEST_P(NesProtocolProgram, Passes) {
    NesOutcome outcome = RunUntilProtocolResult(ReadFileBytes(Rom(GetParam().path)), GetParam().maxFrames);
    ASSERT_TRUE(outcome.finished) << "no result after " << outcome.frames << " frames:\n" << outcome.text;
    EXPECT_EQ(outcome.code, 0) << outcome.text;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, NesProtocolProgram,
    ::testing::Values(ProtocolCase{"instr_test-v5/rom_singles/01-basics.nes", 600},
                      ProtocolCase{"instr_test-v5/rom_singles/02-implied.nes", 600},
                      ProtocolCase{"instr_test-v5/rom_singles/03-immediate.nes", 600},
                      ProtocolCase{"instr_test-v5/rom_singles/04-zero_page.nes", 600},
                      ProtocolCase{"instr_test-v5/rom_singles/05-zp_xy.nes", 900},
                      ProtocolCase{"instr_test-v5/rom_singles/06-absolute.nes", 600},
                      ProtocolCase{"instr_test-v5/rom_singles/07-abs_xy.nes", 1200},
                      ProtocolCase{"instr_test-v5/rom_singles/08-ind_x.nes", 600},
                      ProtocolCase{"instr_test-v5/rom_singles/09-ind_y.nes", 600},
                      ProtocolCase{"instr_test-v5/rom_singles/10-branches.nes", 600},
                      ProtocolCase{"instr_test-v5/rom_singles/11-stack.nes", 600},
                      ProtocolCase{"instr_test-v5/rom_singles/12-jmp_jsr.nes", 600},
                      ProtocolCase{"instr_test-v5/rom_singles/13-rts.nes", 600},
                      ProtocolCase{"instr_test-v5/rom_singles/14-rti.nes", 600},
                      ProtocolCase{"instr_test-v5/rom_singles/15-brk.nes", 600},
                      ProtocolCase{"instr_test-v5/rom_singles/16-special.nes", 600},
                      ProtocolCase{"instr_test-v5/all_instrs.nes", 3000},
                      ProtocolCase{"instr_timing/instr_timing.nes", 2400},
                      ProtocolCase{"mmc3_test/1-clocking.nes", 600},
                      ProtocolCase{"mmc3_test/2-details.nes", 600},
                      ProtocolCase{"mmc3_test/3-A12_clocking.nes", 600},
                      ProtocolCase{"mmc3_test/5-MMC3.nes", 600},
                      ProtocolCase{"apu_test/rom_singles/1-len_ctr.nes", 600},
                      ProtocolCase{"apu_test/rom_singles/2-len_table.nes", 600},
                      ProtocolCase{"apu_test/rom_singles/3-irq_flag.nes", 600},
                      ProtocolCase{"apu_test/rom_singles/4-jitter.nes", 600},
                      ProtocolCase{"apu_test/rom_singles/5-len_timing.nes", 600},
                      ProtocolCase{"apu_test/rom_singles/6-irq_flag_timing.nes", 600},
                      ProtocolCase{"apu_test/rom_singles/7-dmc_basics.nes", 600},
                      ProtocolCase{"apu_test/rom_singles/8-dmc_rates.nes", 600},
                      ProtocolCase{"apu_test/apu_test.nes", 1200}),
    [](const auto& param) { return CaseName(param.param.path); });

struct ScreenCase {
    const char* path;
    std::uint32_t maxFrames;
    std::uint8_t pad = 0;  // buttons held from power-on
    // The older programs print a result code instead: "$01" is passed.
    bool resultCode = false;
};

class NesScreenProgram : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(NesScreenProgram, SaysPassed) {
    const std::vector<std::string> words =
        GetParam().resultCode ? std::vector<std::string>{"$01", "$02", "$03", "$04", "$05", "$06", "$07", "$08", "$09"}
                              : std::vector<std::string>{"PASSED", "FAILED", "Failed"};
    NesOutcome outcome =
        RunUntilScreenSays(ReadFileBytes(Rom(GetParam().path)), words, GetParam().maxFrames, GetParam().pad);
    ASSERT_TRUE(outcome.finished) << "no result after " << outcome.frames << " frames:\n" << outcome.text;
    EXPECT_EQ(outcome.code, 0) << outcome.text;
    if (GetParam().pad & NES_PAD_B) {
        EXPECT_NE(outcome.text.find("OFFICIAL + UNDOCUMENTED"), std::string::npos) << outcome.text;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, NesScreenProgram,
                         // B held at the start makes the timing test cover the unofficial instructions too.
                         ::testing::Values(ScreenCase{"cpu_timing_test6/cpu_timing_test.nes", 1500, NES_PAD_B},
                                           ScreenCase{"branch_timing_tests/1.Branch_Basics.nes", 600},
                                           ScreenCase{"branch_timing_tests/2.Backward_Branch.nes", 600},
                                           ScreenCase{"branch_timing_tests/3.Forward_Branch.nes", 600},
                                           ScreenCase{"sprite_hit_tests_2005.10.05/01.basics.nes", 300},
                                           ScreenCase{"sprite_hit_tests_2005.10.05/02.alignment.nes", 300},
                                           ScreenCase{"sprite_hit_tests_2005.10.05/03.corners.nes", 300},
                                           ScreenCase{"sprite_hit_tests_2005.10.05/04.flip.nes", 300},
                                           ScreenCase{"sprite_hit_tests_2005.10.05/05.left_clip.nes", 300},
                                           ScreenCase{"sprite_hit_tests_2005.10.05/06.right_edge.nes", 300},
                                           ScreenCase{"sprite_hit_tests_2005.10.05/07.screen_bottom.nes", 300},
                                           ScreenCase{"sprite_hit_tests_2005.10.05/08.double_height.nes", 300},
                                           ScreenCase{"sprite_hit_tests_2005.10.05/09.timing_basics.nes", 300},
                                           ScreenCase{"sprite_hit_tests_2005.10.05/10.timing_order.nes", 300},
                                           ScreenCase{"sprite_hit_tests_2005.10.05/11.edge_timing.nes", 300},
                                           ScreenCase{"vbl_nmi_timing/1.frame_basics.nes", 600},
                                           ScreenCase{"vbl_nmi_timing/2.vbl_timing.nes", 600},
                                           ScreenCase{"vbl_nmi_timing/3.even_odd_frames.nes", 600},
                                           ScreenCase{"vbl_nmi_timing/4.vbl_clear_timing.nes", 600},
                                           ScreenCase{"vbl_nmi_timing/5.nmi_suppression.nes", 600},
                                           ScreenCase{"vbl_nmi_timing/6.nmi_disable.nes", 600},
                                           ScreenCase{"vbl_nmi_timing/7.nmi_timing.nes", 600},
                                           ScreenCase{"blargg_ppu_tests_2005.09.15b/palette_ram.nes", 300, 0, true},
                                           ScreenCase{"blargg_ppu_tests_2005.09.15b/power_up_palette.nes", 300, 0, true},
                                           ScreenCase{"blargg_ppu_tests_2005.09.15b/sprite_ram.nes", 300, 0, true},
                                           ScreenCase{"blargg_ppu_tests_2005.09.15b/vbl_clear_time.nes", 300, 0, true},
                                           ScreenCase{"blargg_ppu_tests_2005.09.15b/vram_access.nes", 300, 0, true}),
                         [](const auto& param) { return CaseName(param.param.path); });

// The PPU's steps of a frame come when the CPU's cycle reaches their dot (when it next touches
// the PPU), never before: the Y increment at dot 257 of a rendered line, a line's record (taken
// for the next line) at dot 320, several lines at once when the CPU has run past them.
struct StepCase {
    const char* name;
    std::int32_t dot;          // the CPU's cycle is the last one before this dot, or the first at it
    bool reached;
    int recordedLines;         // lines 1.. whose record is taken
    std::uint16_t fineY;       // of v, as the steps leave it (rendering from the first dot)
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

// NROM with 32 KiB of NOPs (reset at $8000) and CHR ROM filled with 0xEA.
std::vector<std::uint8_t> NopNrom() {
    std::vector<std::uint8_t> rom(16 + 0x8000 + 0x2000, 0xEA);
    const std::uint8_t header[8] = {'N', 'E', 'S', 0x1A, 2, 1, 0, 0};
    std::copy(header, header + 8, rom.begin());
    rom[16 + 0x7FFC] = 0x00;
    rom[16 + 0x7FFD] = 0x80;
    return rom;
}

class NesFrameSteps : public ::testing::TestWithParam<StepCase> {};

TEST_P(NesFrameSteps, ComeWhenTheirDotComes) {
    const StepCase& c = GetParam();
    const std::vector<std::uint8_t> rom = NopNrom();
    ASSERT_EQ(nes_load(rom.data(), static_cast<std::uint32_t>(rom.size())), nullptr);
    nes_ppu.mask = 0x18;
    for (NesLine& line : nes_lines) line.fine_x = 0xEE;  // not recorded
    const std::int32_t first = nes_cycle_at_dot(c.dot);
    nes_cpu.cycles = c.reached ? first : first - 1;
    nes_catch_up();
    for (int line = 1; line < 8; ++line)
        EXPECT_EQ(nes_lines[line].fine_x != 0xEE, line <= c.recordedLines) << c.name << ", line " << line;
    EXPECT_EQ(nes_ppu.v >> 12, c.fineY) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Dots, NesFrameSteps,
    ::testing::Values(StepCase{"before_dot_257", 257, false, 0, 0}, StepCase{"at_dot_257", 257, true, 0, 1},
                      StepCase{"before_dot_320", 320, false, 0, 1}, StepCase{"at_dot_320", 320, true, 1, 1},
                      StepCase{"line_2_before_dot_257", 2 * 341 + 257, false, 2, 2},
                      StepCase{"line_4_at_dot_320", 4 * 341 + 320, true, 5, 5}),
    [](const auto& param) { return std::string(param.param.name); });

// The image counts $2002 polling loops across the PPU's steps up to the first one that may set
// a sprite flag: no step before that dot sets one, and (with sprite 0 opaque over an opaque
// background) the step at it does.
struct FlagCase {
    const char* name;
    int sprite0Y;
    int crowdedLine;  // a line with nine sprites, or -1
    int startLine;    // the frame's steps are taken up to this line's dot 0 first
    int flagLine;     // the line whose record sets a flag, or -1: none before the flags' clearing
};

void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.name; }

class NesStatusSteps : public ::testing::TestWithParam<FlagCase> {};

TEST_P(NesStatusSteps, NoneSetsASpriteFlagBeforeTheirDot) {
    const FlagCase& c = GetParam();
    const std::vector<std::uint8_t> rom = NopNrom();  // CHR rows of 0xEA: opaque pixels
    ASSERT_EQ(nes_load(rom.data(), static_cast<std::uint32_t>(rom.size())), nullptr);
    nes_ppu.mask = 0x1E;
    for (int i = 0; i < 64; ++i) {
        nes_ppu.oam[4 * i] = 0xF0;
        nes_ppu.oam[4 * i + 3] = 100;
    }
    nes_ppu.oam[0] = static_cast<std::uint8_t>(c.sprite0Y);
    if (c.crowdedLine >= 0)
        for (int i = 1; i <= 9; ++i) nes_ppu.oam[4 * i] = static_cast<std::uint8_t>(c.crowdedLine - 1);
    nes_cpu.cycles = nes_cycle_at_dot(c.startLine * 341);
    nes_catch_up();
    ASSERT_EQ(nes_ppu.sprite0_hit_dot, PPU_NEVER);
    const std::int32_t dot = nes_status_step_dot();
    EXPECT_EQ(dot, c.flagLine < 0 ? PPU_VBLANK_CLEAR_DOT : (c.flagLine - 1) * 341 + 320);
    nes_cpu.cycles = nes_cycle_at_dot(dot) - 1;
    nes_catch_up();
    EXPECT_EQ(nes_ppu.sprite0_hit_dot, PPU_NEVER);
    EXPECT_EQ(nes_ppu.overflow_dot, PPU_NEVER);
    if (c.flagLine >= 0) {
        nes_cpu.cycles = nes_cycle_at_dot(dot);
        nes_catch_up();
        EXPECT_TRUE(nes_ppu.sprite0_hit_dot != PPU_NEVER || nes_ppu.overflow_dot != PPU_NEVER);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, NesStatusSteps,
    ::testing::Values(FlagCase{"sprite0_on_line_31", 30, -1, 0, 31}, FlagCase{"sprite0_on_line_1", 0, -1, 0, 1},
                      FlagCase{"crowded_line_first", 100, 20, 0, 20},
                      FlagCase{"sprite0_first", 40, 120, 0, 41},
                      FlagCase{"from_line_10", 30, -1, 10, 31},
                      FlagCase{"none_on_screen", 0xF0, -1, 0, -1}),
    [](const auto& param) { return std::string(param.param.name); });

// Sprite overflow: nine sprites on a line raise the flag at dot 257 of the line before, whether
// the steps come a whole run of lines at a time or one line record at a time.
struct OverflowCase {
    const char* name;
    bool tall;                      // 8x16 sprites
    std::vector<std::pair<int, int>> groups;  // (Y, sprites) in OAM order; the rest off screen
    int flagLine;                   // the first line with nine sprites, or -1
};

void PrintTo(const OverflowCase& c, std::ostream* os) { *os << c.name; }

class NesOverflowFlag : public ::testing::TestWithParam<OverflowCase> {};

TEST_P(NesOverflowFlag, RisesOnTheLineBeforeTheFirstCrowdedOne) {
    const OverflowCase& c = GetParam();
    const std::vector<std::uint8_t> rom = NopNrom();
    for (bool lineByLine : {false, true}) {
        ASSERT_EQ(nes_load(rom.data(), static_cast<std::uint32_t>(rom.size())), nullptr);
        nes_ppu.mask = 0x10;  // sprites only: no sprite 0 hit
        nes_ppu.ctrl = c.tall ? 0x20 : 0x00;
        for (int i = 0; i < 64; ++i) nes_ppu.oam[4 * i] = 0xFF;
        int sprite = 0;
        for (const auto& [y, count] : c.groups)
            for (int i = 0; i < count; ++i) nes_ppu.oam[4 * sprite++] = static_cast<std::uint8_t>(y);
        if (lineByLine) {
            for (int line = 0; line < NES_VISIBLE_LINES; ++line)
                for (int dot : {300, 330}) {  // after the Y increment, then after the record
                    nes_cpu.cycles = nes_cycle_at_dot(line * 341 + dot);
                    nes_catch_up();
                }
        } else {
            nes_cpu.cycles = nes_cycle_at_dot(NES_VISIBLE_LINES * 341);
            nes_catch_up();
        }
        EXPECT_EQ(nes_ppu.overflow_dot, c.flagLine < 0 ? PPU_NEVER : (c.flagLine - 1) * 341 + 257)
            << (lineByLine ? "line by line" : "in one run");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sprites, NesOverflowFlag,
    ::testing::Values(OverflowCase{"eight_on_a_line", false, {{49, 8}}, -1},
                      OverflowCase{"nine_on_a_line", false, {{49, 9}}, 50},
                      OverflowCase{"nine_overlapping", false, {{40, 5}, {44, 4}}, 45},
                      OverflowCase{"apart_when_short", false, {{40, 5}, {48, 4}}, -1},
                      OverflowCase{"overlapping_when_tall", true, {{40, 5}, {48, 4}}, 49},
                      OverflowCase{"first_of_two", false, {{200, 9}, {20, 9}}, 21},
                      OverflowCase{"last_line", false, {{238, 9}}, 239},
                      OverflowCase{"below_the_picture", false, {{239, 20}}, -1},
                      OverflowCase{"all_on_line_1", true, {{0, 64}}, 1}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace cartsmith::test
