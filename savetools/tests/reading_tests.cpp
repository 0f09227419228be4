/*
 * Pins the text parsing and formatting rules that the save steps depend on. Each test is a table
 * of inputs and expected results, and every failure message echoes the input.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "SaveReading.h"
#include "SaveSteps.h"

namespace cartsmith::VavUvaDi {
namespace {

// A number is read from the start of the text and ends at the first character that cannot continue
// it. Spaces between digits are skipped (" 1 2 M" gives 12), an exponent marker without digits is
// dropped ("1.5E" gives 1.5), a second point ends the number ("1..5" gives 1), and text with no
// digits gives 0.
TEST(LeadingNumber, ReadsTheNumberAtTheStart) {
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"8M", 8},          {"1.5M", 1.5},      {"0.5", 0.5},      {".5 MB", 0.5},
        {"16M", 16},        {"abc", 0},         {"", 0},           {" 1 2 M", 12},
        {"-3x", -3},        {"+4", 4},          {"1E3", 1000},     {"2e-1", 0.2},
        {"1.5E", 1.5},      {"7E+", 7},         {"3.M", 3},        {".", 0},
        {"-", 0},           {"12.9", 12.9},     {"1..5", 1},       {"5-3", 5},
        {"写入数字为Sram->EEP，以字节为单位", 0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(LeadingNumber(c.text), c.value) << c.text;
}

// Overflow gives an infinity with the number's sign rather than an error, and underflow, even 400
// zeros after the point, gives exactly 0.
TEST(LeadingNumber, HugeNumbersBecomeInfinityAndTinyOnesZero) {
    EXPECT_TRUE(std::isinf(LeadingNumber("1E999")));
    EXPECT_GT(LeadingNumber("1E999"), 0);
    EXPECT_LT(LeadingNumber("-1E99999999999"), 0);
    EXPECT_TRUE(std::isinf(LeadingNumber(std::string(400, '9'))));
    EXPECT_EQ(LeadingNumber("1E-999"), 0.0);
    EXPECT_EQ(LeadingNumber("0." + std::string(400, '0') + "1"), 0.0);
}

// One to eight hex digits in either case, with surrounding spaces ignored and no "0x" prefix or
// sign allowed. The value must not exceed 0x7FFFFFFF, so "80000000" is refused, and so is any
// ninth digit.
TEST(ReadHexAddress, AcceptsOneToEightDigitsBelowTheSignBit) {
    const struct {
        const char* text;
        std::optional<std::int32_t> value;
    } cases[] = {
        {"0", 0},          {"3FFFFF", 0x3FFFFF},    {"3fffff", 0x3FFFFF}, {" 1F ", 0x1F},
        {"7FFFFFFF", 0x7FFFFFFF}, {"00000010", 0x10},
        {"", std::nullopt},        {"   ", std::nullopt},      {"xyz", std::nullopt},
        {"12G", std::nullopt},     {"0x10", std::nullopt},     {"-1", std::nullopt},
        {"123456789", std::nullopt}, {"80000000", std::nullopt}, {"FFFFFFFF", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadHexAddress(c.text), c.value) << '"' << c.text << '"';
}

// "Fix" goes before the last dot anywhere in the full path, even a dot in a folder name
// ("/my.games/readme"). With no dot it is appended, and a name that starts with a dot gets "Fix"
// just before that dot.
TEST(FixOutputPath, PutsFixBeforeTheLastDotOfTheWholePath) {
    const struct {
        const char* full;
        const char* output;
    } cases[] = {
        {"/a.sav", "/aFix.sav"},
        {"/saves/game.sav", "/saves/gameFix.sav"},
        {"/saves/save.sav.bak", "/saves/save.savFix.bak"},
        {"/games/readme", "/games/readmeFix"},
        {"/my.games/readme", "/myFix.games/readme"},
        {"/saves/.hidden", "/saves/Fix.hidden"},
    };
    for (const auto& c : cases) EXPECT_EQ(FixOutputPath(c.full), c.output) << c.full;
}

// Numbers are written without a leading zero before the point or trailing zeros, and very small
// values switch to exponent form. For example, 1000 bytes is 1000/1024 = .9765625 KB.
TEST(SizeTooltipText, ShowsBytesKilobytesAndMegabytes) {
    const struct {
        std::uint64_t length;
        const char* text;
    } cases[] = {
        {1572864, "1572864 Byte 1536 KB 1.5 MB"},
        {524288, "524288 Byte 512 KB .5 MB"},
        {0, "0 Byte 0 KB 0 MB"},
        {1048576, "1048576 Byte 1024 KB 1 MB"},
        {65536, "65536 Byte 64 KB .0625 MB"},
        {1000, "1000 Byte .9765625 KB .00095367431640625 MB"},
        {1, "1 Byte .0009765625 KB 9.5367431640625E-07 MB"},  // exponent below 1E-4
    };
    for (const auto& c : cases) EXPECT_EQ(SizeTooltipText(c.length), c.text) << c.length;
}

// The count is truncated toward zero and must fit in 0 to 32767; anything negative, even -0.5, is
// refused. Text with no leading number counts as 0.
TEST(ReadByteCount, RoundsDownAndRefusesWhatDoesNotFit) {
    const struct {
        const char* text;
        std::optional<std::int16_t> count;
    } cases[] = {
        {"写入数字为Sram->EEP，以字节为单位", 0}, {"", 0}, {"512", 512}, {"12.9", 12},
        {"32767", 32767}, {"32767.9", 32767}, {"0.4", 0},
        {"32768", std::nullopt}, {"-1", std::nullopt}, {"-0.5", std::nullopt},
        {"1E9", std::nullopt},   {"1E999", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadByteCount(c.text), c.count) << c.text;
}

TEST(FillTargetBytes, IsTheLeadingNumberInMebibytesRounded) {
    EXPECT_EQ(FillTargetBytes("8M"), 8388608.0);
    EXPECT_EQ(FillTargetBytes("0.5"), 524288.0);
    EXPECT_EQ(FillTargetBytes("16M"), 16777216.0);
    EXPECT_EQ(FillTargetBytes("abc"), 0.0);
    EXPECT_EQ(FillTargetBytes("0.0000007"), 1.0);  // 0.734 bytes
}

// Always two upper-case digits, with a leading zero below 16; ReadFillByte parses them back.
TEST(FillValueItem, IsTwoUpperCaseHexDigits) {
    EXPECT_EQ(FillValueItem(0), "00");
    EXPECT_EQ(FillValueItem(15), "0F");
    EXPECT_EQ(FillValueItem(16), "10");
    EXPECT_EQ(FillValueItem(255), "FF");
    EXPECT_EQ(ReadFillByte("FF"), 0xFF);
    EXPECT_EQ(ReadFillByte("0A"), 0x0A);
}

}  // namespace
}  // namespace cartsmith::VavUvaDi
