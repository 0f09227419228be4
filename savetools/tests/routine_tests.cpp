/*
 * Runs each file routine end to end in a scratch folder, with a BoxLog recording every message box
 * in place of a real one. Each test checks the output bytes, the boxes shown with their titles and
 * icons, and the folder listing. The listing proves that inputs stay unchanged and that no part
 * file or stray output is left behind after a success, a refusal or a failure.
 */
#include <gtest/gtest.h>

#include "TestFiles.h"
#include "VavUvaDi.h"

namespace cartsmith::VavUvaDi {
namespace {

using testing::BoxLog;
using testing::Bytes;
using testing::Counting;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

// The routine receives these texts from its caller, and the tests check that they are shown word
// for word.
const std::string kSizeError = "文件大小不正确！";
const std::string kAttention = "注意！";

RunResult Resize(const std::string& in, const std::string& out, BoxLog& log) {
    return Convert64K72K(in, out, kSizeError, kAttention, log.Fn());
}

// A 0x10000-byte input grows to 0x12000 bytes padded with zeros, and a 0x12000-byte input is cut
// to its first 0x10000 bytes. Either way one untitled box without an icon names the direction.
TEST(Convert64K72K, GrowsAndShrinksBetweenTheTwoSizes) {
    ScratchFolder dir;
    const Bytes small = Counting(0x10000, 7);
    WriteBytes(dir / "a.sav", small);
    BoxLog log;
    ASSERT_EQ(Resize(dir / "a.sav", dir / "aFix.sav", log), RunResult::Done);
    Bytes grown = small;
    grown.resize(0x12000, 0);
    EXPECT_EQ(ReadBytes(dir / "aFix.sav"), grown);
    ASSERT_EQ(log.Texts(), std::vector<std::string>{"64K -->> 72K"});
    EXPECT_EQ(log.shown[0].title, "");
    EXPECT_EQ(log.shown[0].icon, BoxIcon::None);

    const Bytes large = Counting(0x12000, 3);
    WriteBytes(dir / "b.sav", large);
    BoxLog back;
    ASSERT_EQ(Resize(dir / "b.sav", dir / "bFix.sav", back), RunResult::Done);
    EXPECT_EQ(ReadBytes(dir / "bFix.sav"), Bytes(large.begin(), large.begin() + 0x10000));
    EXPECT_EQ(back.Texts(), std::vector<std::string>{"72K -->> 64K"});
    EXPECT_EQ(ReadBytes(dir / "b.sav"), large);
}

// Any other size, here one byte too many, is refused with a single critical box that uses the
// caller's text and title, and no file is created.
TEST(Convert64K72K, WrongSizeShowsTheCallersErrorBoxAndWritesNothing) {
    ScratchFolder dir;
    WriteBytes(dir / "a.sav", Bytes(0x10001, 1));
    BoxLog log;
    EXPECT_EQ(Resize(dir / "a.sav", dir / "aFix.sav", log), RunResult::Refused);
    ASSERT_EQ(log.shown.size(), 1u);
    EXPECT_EQ(log.shown[0].text, kSizeError);
    EXPECT_EQ(log.shown[0].title, kAttention);
    EXPECT_EQ(log.shown[0].icon, BoxIcon::Critical);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"a.sav"});
}

// The old 0x12000-byte output is replaced, not overwritten in place, so none of its 0x55 bytes
// remain past the new 0x10000.
TEST(Convert64K72K, ReplacesALongerOutputWhole) {
    ScratchFolder dir;
    WriteBytes(dir / "a.sav", Bytes(0x12000, 0xAA));
    WriteBytes(dir / "aFix.sav", Bytes(0x12000, 0x55));
    BoxLog log;
    ASSERT_EQ(Resize(dir / "a.sav", dir / "aFix.sav", log), RunResult::Done);
    EXPECT_EQ(ReadBytes(dir / "aFix.sav"), Bytes(0x10000, 0xAA));
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.sav", "aFix.sav"}));
}

TEST(ConvertEepSram, OutputLengthForEachCount) {
    const struct {
        std::int16_t n;
        std::uint32_t length;
    } cases[] = {{0, 65536}, {5, 8}, {8, 8}, {9, 16}, {512, 512}, {32767, 32768}};
    for (const auto& c : cases) EXPECT_EQ(EepSramLength(c.n), c.length) << c.n;
}

TEST(ConvertEepSram, ReversesEveryGroupOfEightBytes) {
    ScratchFolder dir;
    const struct {
        Bytes input;
        std::int16_t n;
        Bytes output;
    } cases[] = {
        {Counting(16), 16, {7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8}},
        {Counting(10, 0xB0), 16,
         {0xB7, 0xB6, 0xB5, 0xB4, 0xB3, 0xB2, 0xB1, 0xB0, 0, 0, 0, 0, 0, 0, 0xB9, 0xB8}},
        {Counting(20), 5, {7, 6, 5, 4, 3, 2, 1, 0}},
    };
    for (const auto& c : cases) {
        WriteBytes(dir / "e.sav", c.input);
        BoxLog log;
        ASSERT_EQ(ConvertEepSram(dir / "e.sav", dir / "eFix.sav", c.n, "存储容量为", "字节", log.Fn()),
                  RunResult::Done);
        EXPECT_EQ(ReadBytes(dir / "eFix.sav"), c.output) << c.n;
    }
}

// A count of 0 pads the 512 bytes to 65536 with every group reversed. Converting back with 512
// keeps the first 512 bytes and reverses them again, which restores the input. The second box
// shows the count between the caption and the unit that the caller passed in.
TEST(ConvertEepSram, EepromToSramAndBackGivesTheInput) {
    ScratchFolder dir;
    const Bytes eeprom = Counting(512, 1);
    WriteBytes(dir / "e.sav", eeprom);
    BoxLog log;
    ASSERT_EQ(ConvertEepSram(dir / "e.sav", dir / "eFix.sav", 0, "存储容量为", "字节", log.Fn()),
              RunResult::Done);
    const Bytes sram = ReadBytes(dir / "eFix.sav");
    ASSERT_EQ(sram.size(), 65536u);
    for (std::size_t g = 0; g < 64; ++g)
        for (std::size_t j = 0; j < 8; ++j) EXPECT_EQ(sram[8 * g + j], eeprom[8 * g + 7 - j]);
    EXPECT_EQ(Bytes(sram.begin() + 512, sram.end()), Bytes(65024, 0));

    ASSERT_EQ(ConvertEepSram(dir / "eFix.sav", dir / "eFixFix.sav", 512, "存储容量为", "字节",
                             log.Fn()),
              RunResult::Done);
    EXPECT_EQ(ReadBytes(dir / "eFixFix.sav"), eeprom);
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{"EEPROM -->> Sram",
                                                     "Sram -->> EEPROM  存储容量为 512 字节"}));
}

// A negative count is refused before any file is opened or created.
TEST(ConvertEepSram, NegativeCountIsRefusedWithoutTouchingFiles) {
    ScratchFolder dir;
    WriteBytes(dir / "e.sav", Counting(16));
    BoxLog log;
    EXPECT_EQ(ConvertEepSram(dir / "e.sav", dir / "eFix.sav", -1, "c", "u", log.Fn()),
              RunResult::Refused);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"e.sav"});
}

// FillFile returns an empty status on success and extends the file when the fill runs past its
// end. A zero count or a negative offset returns a failure, and a missing file is not created.
TEST(FillFile, WritesTheValueAtTheOffsetAndKeepsTheRest) {
    ScratchFolder dir;
    WriteBytes(dir / "f.bin", Counting(8));
    EXPECT_FALSE(FillFile(dir / "f.bin", 6, 4, 0xFF));
    EXPECT_EQ(ReadBytes(dir / "f.bin"), (Bytes{0, 1, 2, 3, 4, 5, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_FALSE(FillFile(dir / "f.bin", 1, 1, 0x11));
    EXPECT_EQ(ReadBytes(dir / "f.bin"), (Bytes{0, 0x11, 2, 3, 4, 5, 0xFF, 0xFF, 0xFF, 0xFF}));

    EXPECT_TRUE(FillFile(dir / "f.bin", 0, 0, 1));
    EXPECT_TRUE(FillFile(dir / "f.bin", -1, 1, 1));
    const FileStatus missing = FillFile(dir / "none.bin", 0, 1, 1);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->reason, std::errc::no_such_file_or_directory);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"f.bin"});
}

// end is inclusive, so the output has end - start + 1 bytes, and bytes past the input's end are
// zeros. 0xFFFC to 0x10003 gives the last 4 input bytes followed by 4 zeros. A successful cut
// shows no box.
TEST(CutFile, CopiesTheInclusiveRangeAndZeroFillsPastTheInput) {
    ScratchFolder dir;
    const Bytes input = Counting(0x10000);
    WriteBytes(dir / "c.sav", input);
    const struct {
        std::int32_t start, end;
        Bytes output;
    } cases[] = {
        {0x10, 0x1F, Counting(16, 0x10)},
        {0xFFFC, 0x10003, {0xFC, 0xFD, 0xFE, 0xFF, 0, 0, 0, 0}},
        {0x20000, 0x20004, Bytes(5, 0)},
    };
    for (const auto& c : cases) {
        WriteBytes(dir / "cFix.sav", Bytes(100000, 0x77));  // a longer old output goes whole
        BoxLog log;
        ASSERT_EQ(CutFile(dir / "c.sav", dir / "cFix.sav", c.start, c.end, log.Fn()), RunResult::Done);
        EXPECT_EQ(ReadBytes(dir / "cFix.sav"), c.output) << c.start;
        EXPECT_TRUE(log.shown.empty());
    }
    EXPECT_EQ(ReadBytes(dir / "c.sav"), input);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"c.sav", "cFix.sav"}));
}

TEST(CutFile, DefaultRangeOn64KiBGivesFourMebibytes) {
    ScratchFolder dir;
    const Bytes input = Counting(0x10000, 9);
    WriteBytes(dir / "c.sav", input);
    BoxLog log;
    // 0 to 0x3FFFFF inclusive is 0x400000 = 4194304 bytes, of which all but the first 0x10000 are
    // zeros.
    ASSERT_EQ(CutFile(dir / "c.sav", dir / "cFix.sav", 0, 0x3FFFFF, log.Fn()), RunResult::Done);
    Bytes expected = input;
    expected.resize(4194304, 0);
    EXPECT_EQ(ReadBytes(dir / "cFix.sav"), expected);
}

// Every routine, asked to write where it cannot, shows one box naming the file and the reason and
// leaves the folder as it was.
TEST(FileFailures, OneBoxNamingTheFileAndNothingHalfWritten) {
    ScratchFolder dir;
    WriteBytes(dir / "in.sav", Bytes(0x10000, 1));
    // With a directory at the output path, the final rename fails after the part file has been
    // written, which tests the cleanup.
    std::filesystem::create_directory(dir.path() / "out.sav");  // cannot be replaced by a file
    const std::string out = dir / "out.sav";
    const std::string missing_folder = dir / "nowhere/out.sav";

    // shown_path is the path the failure box must name: the output for a write failure, the input
    // for a read failure.
    const struct {
        const char* name;
        std::function<RunResult(const MessageBoxFn&)> run;
        std::string shown_path;
    } cases[] = {
        {"resize onto folder", [&](auto& box) { return Convert64K72K(dir / "in.sav", out, "e", "t", box); }, out},
        {"eep onto folder", [&](auto& box) { return ConvertEepSram(dir / "in.sav", out, 8, "c", "u", box); }, out},
        {"cut onto folder", [&](auto& box) { return CutFile(dir / "in.sav", out, 0, 15, box); }, out},
        {"cut into missing folder", [&](auto& box) { return CutFile(dir / "in.sav", missing_folder, 0, 15, box); }, missing_folder},
        {"resize missing input", [&](auto& box) { return Convert64K72K(dir / "gone.sav", dir / "goneFix.sav", "e", "t", box); }, dir / "gone.sav"},
        {"eep folder as input", [&](auto& box) { return ConvertEepSram(out, dir / "x.sav", 8, "c", "u", box); }, out},
        {"cut folder as input", [&](auto& box) { return CutFile(out, dir / "x.sav", 0, 15, box); }, out},
    };
    for (const auto& c : cases) {
        BoxLog log;
        EXPECT_EQ(c.run(log.Fn()), RunResult::Failed) << c.name;
        // At most the direction box comes first; then the one failure box.
        ASSERT_FALSE(log.shown.empty()) << c.name;
        for (std::size_t i = 0; i + 1 < log.shown.size(); ++i)
            EXPECT_EQ(log.shown[i].icon, BoxIcon::None) << c.name;
        const MessageBoxRequest& failure = log.shown.back();
        EXPECT_EQ(failure.icon, BoxIcon::Critical) << c.name;
        EXPECT_NE(failure.text.find(c.shown_path), std::string::npos) << failure.text;
        // Requires the box to hold more than the path and a short prefix, so the system's reason
        // text must be there too.
        EXPECT_GT(failure.text.size(), c.shown_path.size() + 12) << "no reason: " << c.name;
        // No part file is left, the directory is untouched and the input still holds its original
        // bytes.
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in.sav", "out.sav"})) << c.name;
        EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "out.sav"));
        EXPECT_EQ(ReadBytes(dir / "in.sav"), Bytes(0x10000, 1));
    }
}

// The same file is caught whether it is spelled the same way, with a "./" in it, or reached
// through a hard link. Each routine refuses with one SameFileText box, and the input is never
// written.
TEST(FileFailures, OutputOnTheInputIsRefused) {
    ScratchFolder dir;
    WriteBytes(dir / "in.sav", Counting(0x10000));
    std::filesystem::create_hard_link(dir.path() / "in.sav", dir.path() / "link.sav");
    const std::string same[] = {dir / "in.sav", dir / "./in.sav", dir / "link.sav"};
    for (const std::string& out : same) {
        BoxLog log;
        EXPECT_EQ(Convert64K72K(dir / "in.sav", out, "e", "t", log.Fn()), RunResult::Refused);
        EXPECT_EQ(ConvertEepSram(dir / "in.sav", out, 0, "c", "u", log.Fn()), RunResult::Refused);
        EXPECT_EQ(CutFile(dir / "in.sav", out, 0, 7, log.Fn()), RunResult::Refused);
        ASSERT_EQ(log.shown.size(), 3u);
        for (const auto& box : log.shown) EXPECT_EQ(box.text, SameFileText(out));
    }
    EXPECT_EQ(ReadBytes(dir / "in.sav"), Counting(0x10000));
}

}  // namespace
}  // namespace cartsmith::VavUvaDi
