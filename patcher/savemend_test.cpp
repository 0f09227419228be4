// Tests of savemend on synthetic ROMs: random filler with a library ID and
// motifs at chosen offsets. End-to-end cases run the real savemend binary.
#include "savemend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes motif_bytes(int index) {
    const savemend::Motif motif = savemend::get_motif(index);
    return Bytes(motif.bytes, motif.bytes + motif.length);
}

Bytes random_filler(std::size_t length, unsigned seed = 7) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    Bytes data(length);
    for (auto& b : data) b = static_cast<std::uint8_t>(byte(random));
    return data;
}

void put(Bytes& rom, std::size_t offset, const Bytes& bytes) {
    std::copy(bytes.begin(), bytes.end(), rom.begin() + static_cast<std::ptrdiff_t>(offset));
}

void put(Bytes& rom, std::size_t offset, const std::string& text) {
    put(rom, offset, Bytes(text.begin(), text.end()));
}

Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Large images: report the first differing offset instead of dumping bytes.
::testing::AssertionResult same_bytes(const Bytes& expected, const std::uint8_t* actual, std::size_t length) {
    if (expected.size() != length) {
        return ::testing::AssertionFailure() << "length " << length << ", expected " << expected.size();
    }
    const auto diff = std::mismatch(expected.begin(), expected.end(), actual);
    if (diff.first == expected.end()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "first difference at offset " << (diff.first - expected.begin());
}

::testing::AssertionResult same_bytes(const Bytes& expected, const Bytes& actual) {
    return same_bytes(expected, actual.data(), actual.size());
}

struct RunResult {
    int status = -1;
    std::string output;
};

RunResult run_savemend(const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(SAVEMEND_BINARY)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, SAVEMEND_BINARY, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    RunResult result;
    char chunk[4096];
    ssize_t got = 0;
    while ((got = read(pipe_fds[0], chunk, sizeof chunk)) > 0) result.output.append(chunk, static_cast<std::size_t>(got));
    close(pipe_fds[0]);
    if (spawned != 0) return result;
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
    return result;
}

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "savemend-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data()) != nullptr ? fs::path(pattern) : fs::path();
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    fs::path operator/(const std::string& name) const { return path_ / name; }
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(path_)) found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

private:
    fs::path path_;
};

// ---------------------------------------------------------------- search

TEST(SearchBytes, EdgesOfTheData) {
    const Bytes data{'a', 'b', 'c', 'a', 'b', 'd'};
    struct Case {
        Bytes pattern;
        std::size_t length;  // of data used
        std::int64_t expected;
    };
    const Case cases[] = {
        {{'a', 'b', 'd'}, 6, 3},                 // ends on the last byte
        {{'d'}, 6, 5},                           // one byte, the last one
        {{'a', 'b', 'c', 'a', 'b', 'd'}, 6, 0},  // the whole data
        {{'a', 'b'}, 6, 0},                      // first of two occurrences
        {{'a', 'b', 'd'}, 5, -1},                // would pass the end
        {{'a', 'b', 'c', 'a', 'b', 'd', 'e'}, 6, -1},
        {{'a'}, 0, -1},
        {{}, 6, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(savemend::search_bytes(data.data(), c.length, c.pattern.data(), c.pattern.size()), c.expected)
            << "pattern of " << c.pattern.size() << " bytes in " << c.length << " bytes";
    }
}

// The block scans must agree with a plain search at every offset and length,
// including where candidates straddle their 16-byte steps, for one pattern and
// for several searched together.
TEST(SearchBytes, AgreesWithPlainSearch) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> letter(0, 2);  // small alphabet: many near misses
    auto plain = [](const Bytes& data, const Bytes& pattern) -> std::int64_t {
        if (pattern.empty()) return -1;
        const auto hit = std::search(data.begin(), data.end(), pattern.begin(), pattern.end());
        return hit == data.end() ? -1 : hit - data.begin();
    };
    for (std::size_t length = 0; length < 90; ++length) {
        Bytes data(length);
        for (auto& b : data) b = static_cast<std::uint8_t>('a' + letter(random));
        for (int round = 0; round < 40; ++round) {
            // Up to max_patterns + 1 patterns of 1 to 20 bytes, some cut from the data.
            const std::size_t count = 1 + static_cast<std::size_t>(round) % (savemend::max_patterns + 1);
            std::vector<Bytes> patterns(count);
            for (Bytes& pattern : patterns) {
                const std::size_t m = std::uniform_int_distribution<std::size_t>(1, 20)(random);
                pattern.resize(m);
                if (random() % 2 == 0 && m <= length) {
                    const std::size_t from = std::uniform_int_distribution<std::size_t>(0, length - m)(random);
                    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(from), m, pattern.begin());
                } else {
                    for (auto& b : pattern) b = static_cast<std::uint8_t>('a' + letter(random));
                }
            }
            std::vector<savemend::Pattern> views;
            for (const Bytes& pattern : patterns) views.push_back({pattern.data(), pattern.size()});
            std::vector<std::int64_t> each(count);
            savemend::search_each(data.data(), length, views.data(), count, each.data());
            int first_index = -1;
            for (std::size_t k = 0; k < count; ++k) {
                const std::int64_t expected = plain(data, patterns[k]);
                ASSERT_EQ(savemend::search_bytes(data.data(), length, patterns[k].data(), patterns[k].size()),
                          expected)
                    << "length " << length << ", pattern length " << patterns[k].size();
                ASSERT_EQ(each[k], expected) << "length " << length << ", pattern " << k << " of " << count;
                if (first_index < 0 && expected >= 0) first_index = static_cast<int>(k);
            }
            const savemend::FirstMatch first = savemend::search_first_of(data.data(), length, views.data(), count);
            ASSERT_EQ(first.index, first_index) << "length " << length << ", " << count << " patterns";
            if (first_index >= 0) {
                ASSERT_EQ(first.offset, each[static_cast<std::size_t>(first_index)]);
            }
        }
    }
}

// ---------------------------------------------------------------- motif table

TEST(MotifTable, LengthsAndKnownRelations) {
    const std::uint32_t lengths[savemend::motif_count] = {48, 24, 188, 20, 10, 16, 16, 40, 40, 16, 42, 16, 14, 17,
                                                          36, 16, 36, 16, 38, 16, 8,  16, 4,  16, 16, 42, 16};
    std::uint32_t total = 0;
    for (int i = 0; i < savemend::motif_count; ++i) {
        EXPECT_EQ(savemend::get_motif(i).length, lengths[i]) << "motif " << i;
        total += savemend::get_motif(i).length;
    }
    EXPECT_EQ(total, 783u);
    EXPECT_EQ(savemend::get_motif(27).length, 0u);

    // Motif 1 is motif 0's head reading SRAM; the stub ends like motif 3's
    // ninth and tenth bytes; the bridge ends with its placeholder return word.
    Bytes poll = motif_bytes(0);
    poll.resize(24);
    poll[0] = 0xE0;
    EXPECT_EQ(motif_bytes(1), poll);
    EXPECT_EQ(motif_bytes(4)[8], motif_bytes(3)[8]);
    EXPECT_EQ(motif_bytes(4)[9], motif_bytes(3)[9]);
    const Bytes bridge = motif_bytes(2);
    EXPECT_EQ(Bytes(bridge.end() - 4, bridge.end()), (Bytes{0xFF, 0xFF, 0xFF, 0x08}));
}

// ---------------------------------------------------------------- patch sets, end to end

struct Placement {
    std::uint32_t offset;
    int motif;
};

struct Text {
    std::uint32_t offset;
    std::string text;
};

constexpr std::uint32_t rom_length = 64 * 1024;
constexpr std::uint32_t end_of_rom = rom_length;

struct SetCase {
    const char* name;
    std::vector<Text> texts;          // library IDs and their digits
    std::vector<Placement> finds;     // find motifs placed in the ROM
    std::vector<Placement> written;   // replacement motifs expected in the output
    std::string console;
    int status;
};

std::ostream& operator<<(std::ostream& out, const SetCase& c) { return out << c.name; }

const SetCase set_cases[] = {
    {"Flash120AllPairs", {{0x200, "FLASH_V120"}}, {{0x1000, 9}, {0x2000, 11}, {0x3000, 13}, {0x4000, 15}},
     {{0x1000, 10}, {0x2000, 12}, {0x3000, 14}, {0x4000, 16}}, "Type de Backup: Flash, Version: 120", 0},
    {"Flash121FirstPairDecides", {{0x200, "FLASH_V121"}}, {{0x1000, 9}}, {{0x1000, 10}},
     "Type de Backup: Flash, Version: 121", 0},
    {"Flash120FirstPairMissing", {{0x200, "FLASH_V120"}}, {{0x2000, 11}, {0x3000, 13}, {0x4000, 15}}, {},
     "Type de Backup: Flash, Version: 120Motif for version V12x not found", 1},
    {"Flash126AllPairs", {{0x200, "FLASH_V126"}}, {{0x1000, 17}, {0x2000, 19}, {0x3000, 21}, {0x4000, 23}},
     {{0x1000, 18}, {0x2000, 20}, {0x3000, 22}, {0x4000, 22}}, "Type de Backup: Flash, Version: 126", 0},
    {"Flash124FirstPairMissing", {{0x200, "FLASH_V124"}}, {{0x2000, 19}}, {},
     "Type de Backup: Flash, Version: 124Motif for version V12x not found", 1},
    {"Flash512V130AllPairs", {{0x200, "FLASH512_V130"}}, {{0x1000, 24}, {0x2000, 26}, {0x3000, 21}, {0x4000, 23}},
     {{0x1000, 25}, {0x2000, 20}, {0x3000, 22}, {0x4000, 22}}, "Type de Backup: Flash, Version: 130", 0},
    {"Flash1M130FirstPairMissing", {{0x200, "FLASH1M_V130"}}, {{0x2000, 26}}, {},
     "Type de Backup: Flash, Version: 130Motif for version V13x not found", 1},
    {"Flash127Unknown", {{0x200, "FLASH_V127"}}, {{0x1000, 17}}, {},
     "Type de Backup: Flash, Version: 127Library version not known or not found", 1},
    {"Flash1M103Unknown", {{0x200, "FLASH1M_V103"}}, {}, {},
     "Type de Backup: Flash, Version: 103Library version not known or not found", 1},
    {"Eeprom122BothPairs", {{0x200, "EEPROM_V122"}}, {{0x1000, 5}, {0x2000, 6}}, {{0x1000, 7}, {0x2000, 8}},
     "Type de Backup: Eeprom, Version: 122", 0},
    {"Eeprom121OnlyWriteRoutine", {{0x200, "EEPROM_V121"}}, {{0x1000, 5}}, {},
     "Type de Backup: Eeprom, Version: 121Motif for version V12x not found", 1},
    {"Eeprom120OnlyReadRoutine", {{0x200, "EEPROM_V120"}}, {{0x2000, 6}}, {},
     "Type de Backup: Eeprom, Version: 120Motif for version V12x not found", 1},
    {"Eeprom123Unknown", {{0x200, "EEPROM_V123"}}, {{0x1000, 5}, {0x2000, 6}}, {},
     "Type de Backup: Eeprom, Version: 123Library version not known or not found", 1},
    {"VersionFromNonDigits", {{0x200, "EEPROM_V12A"}}, {{0x1000, 5}, {0x2000, 6}}, {},
     "Type de Backup: Eeprom, Version: 137Library version not known or not found", 1},
    {"Eeprom110HookMissing", {{0x200, "EEPROM_V110"}}, {{0x1000, 0}}, {},
     "Type de Backup: Eeprom, Version: 110Motif for version V11x not found", 1},
    {"Eeprom100BothMissing", {{0x200, "EEPROM_V100"}}, {}, {},
     "Type de Backup: Eeprom, Version: 100Motif for version V11x not found", 1},
    {"SramLibrary", {{0x200, "SRAM_V113"}}, {{0x1000, 5}}, {}, "Type de Backup: Sram, Version: 113", 1},
    {"SramFLibrary", {{0x200, "SRAM_F_V102"}}, {}, {}, "Type de Backup: Sram, Version: 102", 1},
    {"NoLibrary", {}, {{0x1000, 5}, {0x2000, 6}}, {}, "Type de Backup: None, Version: 0", 1},
    {"EepromIdWinsOverEarlierFlashId", {{0x100, "FLASH_V126"}, {0x8000, "EEPROM_V122"}},
     {{0x1000, 5}, {0x2000, 6}, {0x3000, 17}}, {{0x1000, 7}, {0x2000, 8}}, "Type de Backup: Eeprom, Version: 122", 0},
    {"FlashIdWinsOverEarlierFlash1MId", {{0x100, "FLASH1M_V130"}, {0x8000, "FLASH_V126"}},
     {{0x1000, 17}, {0x2000, 24}}, {{0x1000, 18}}, "Type de Backup: Flash, Version: 126", 0},
    {"OnlyFirstOccurrenceReplaced", {{0x200, "EEPROM_V122"}}, {{0x1000, 5}, {0x2000, 5}, {0x3000, 6}},
     {{0x1000, 7}, {0x3000, 8}}, "Type de Backup: Eeprom, Version: 122", 0},
    // Pair 1's replacement (42 bytes) covers the first motif 11, so pair 2
    // takes the next one, as it would searching the image after pair 1.
    {"ReplacementCoversNextFindMotif", {{0x200, "FLASH_V120"}}, {{0x1000, 9}, {0x1010, 11}, {0x3000, 11}},
     {{0x1000, 10}, {0x3000, 12}}, "Type de Backup: Flash, Version: 120", 0},
    {"OccurrenceAtOffsetZeroIsAbsent", {{0x200, "EEPROM_V122"}}, {{0, 5}, {0x3000, 6}}, {},
     "Type de Backup: Eeprom, Version: 122Motif for version V12x not found", 1},
    {"ReplacementPastEndFailsPair", {{0x200, "EEPROM_V122"}}, {{0x1000, 5}, {end_of_rom - 16, 6}}, {},
     "Type de Backup: Eeprom, Version: 122Motif for version V12x not found", 1},
    {"FindMotifEndingOnLastByte", {{0x200, "FLASH_V120"}}, {{0x1000, 9}, {end_of_rom - 16, 11}},
     {{0x1000, 10}, {end_of_rom - 16, 12}}, "Type de Backup: Flash, Version: 120", 0},
    {"IdWithMissingDigitsAtEnd", {{end_of_rom - 10, "EEPROM_V12"}}, {{0x1000, 5}, {0x2000, 6}},
     {{0x1000, 7}, {0x2000, 8}}, "Type de Backup: Eeprom, Version: 120", 0},
    {"BareIdAsLastBytes", {{end_of_rom - 6, "SRAM_V"}}, {}, {}, "Type de Backup: Sram, Version: 0", 1},
};

class PatchSets : public ::testing::TestWithParam<SetCase> {};

TEST_P(PatchSets, ConsoleStatusAndBytes) {
    const SetCase& c = GetParam();
    Bytes rom = random_filler(rom_length);
    for (const Text& t : c.texts) put(rom, t.offset, t.text);
    for (const Placement& p : c.finds) put(rom, p.offset, motif_bytes(p.motif));
    Bytes expected = rom;
    for (const Placement& p : c.written) put(expected, p.offset, motif_bytes(p.motif));

    TempFolder folder;
    write_file(folder / "in.gba", rom);
    const RunResult run = run_savemend({(folder / "in.gba").string(), (folder / "out.gba").string()});
    EXPECT_EQ(run.output, c.console);
    EXPECT_EQ(run.status, c.status);
    EXPECT_TRUE(same_bytes(rom, read_file(folder / "in.gba")));
    if (c.status == 0) {
        EXPECT_TRUE(same_bytes(expected, read_file(folder / "out.gba")));
        EXPECT_EQ(folder.names(), (std::vector<std::string>{"in.gba", "out.gba"}));
    } else {
        EXPECT_EQ(folder.names(), std::vector<std::string>{"in.gba"});
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PatchSets, ::testing::ValuesIn(set_cases),
                         [](const ::testing::TestParamInfo<SetCase>& c) { return std::string(c.param.name); });

// ---------------------------------------------------------------- relocation patch

struct RelocationCase {
    const char* name;
    std::uint32_t length;    // L
    std::uint32_t hook;      // H, where motif 3 sits
    std::uint8_t last_byte;  // of the input
    std::uint32_t block;     // expected P
    Bytes stub_word;         // expected stub bytes 4..7
    Bytes return_word;       // expected bridge bytes 184..187
};

std::ostream& operator<<(std::ostream& out, const RelocationCase& c) { return out << c.name; }

const RelocationCase relocation_cases[] = {
    {"FourMiBLastByteFF", 4194304, 0x1234E4, 0xFF, 4194304, {0x01, 0x00, 0x40, 0x08}, {0x05, 0x35, 0x12, 0x08}},
    {"FourMiBLastByte00", 4194304, 0x1234E4, 0x00, 4194304, {0x01, 0x00, 0x40, 0x08}, {0x05, 0x35, 0x12, 0x08}},
    {"LengthNotMultipleOf256", 4194049, 0x1234E4, 0x00, 4194304, {0x01, 0x00, 0x40, 0x08}, {0x05, 0x35, 0x12, 0x08}},
    {"CarryIntoThirdByte", 0x200000, 0x12FFE0, 0x00, 0x200000, {0x01, 0x00, 0x20, 0x08}, {0x01, 0x00, 0x13, 0x08}},
    {"BlockPastSixteenMiB", 0x1000001, 0xFFFFE0, 0x00, 0x1000100, {0x01, 0x01, 0x00, 0x09}, {0x01, 0x00, 0x00, 0x09}},
    {"LargestThatFits", 33554176, 0x1234E4, 0x00, 33554176, {0x01, 0xFF, 0xFF, 0x09}, {0x05, 0x35, 0x12, 0x08}},
};

class Relocation : public ::testing::TestWithParam<RelocationCase> {};

TEST_P(Relocation, GrownLayout) {
    const RelocationCase& c = GetParam();
    constexpr std::uint32_t poll = 0x1000;
    Bytes rom = random_filler(c.length);
    put(rom, poll, motif_bytes(0));
    put(rom, c.hook, motif_bytes(3));
    rom.back() = c.last_byte;

    Bytes expected = rom;
    put(expected, poll, motif_bytes(1));
    Bytes stub = motif_bytes(4);
    put(stub, 4, c.stub_word);
    put(expected, c.hook, stub);
    expected.resize(c.block, 0xFF);
    Bytes bridge = motif_bytes(2);
    put(bridge, 184, c.return_word);
    expected.insert(expected.end(), bridge.begin(), bridge.end());

    savemend::RomImage image = savemend::copy_image(rom.data(), c.length);
    ASSERT_TRUE(savemend::patch_by_library(image, savemend::backup_eeprom, 110));
    EXPECT_TRUE(same_bytes(expected, image.data(), image.length));
}

INSTANTIATE_TEST_SUITE_P(Table, Relocation, ::testing::ValuesIn(relocation_cases),
                         [](const ::testing::TestParamInfo<RelocationCase>& c) {
                             return std::string(c.param.name);
                         });

TEST(RelocationEndToEnd, GrowsTheFile) {
    Bytes rom = random_filler(rom_length - 3);
    put(rom, 0x200, std::string("EEPROM_V111"));
    put(rom, 0x1000, motif_bytes(0));
    put(rom, 0x2000, motif_bytes(3));
    TempFolder folder;
    write_file(folder / "game.gba", rom);
    const RunResult run = run_savemend({(folder / "game.gba").string()});
    EXPECT_EQ(run.output, "Type de Backup: Eeprom, Version: 111");
    EXPECT_EQ(run.status, 0);
    const Bytes out = read_file(folder / "game.gba");
    ASSERT_EQ(out.size(), rom_length + 188u);
    EXPECT_EQ(Bytes(out.begin() + 0x2004, out.begin() + 0x2008), (Bytes{0x01, 0x00, 0x01, 0x08}));
    EXPECT_EQ(Bytes(out.end() - 4, out.end()), (Bytes{0x21, 0x20, 0x00, 0x08}));
    EXPECT_EQ(Bytes(out.begin() + rom_length - 3, out.begin() + rom_length), (Bytes{0xFF, 0xFF, 0xFF}));
}

TEST(RelocationEndToEnd, RefusesToGrowPastCartridgeSpace) {
    Bytes rom = random_filler(33554177);
    put(rom, 0x200, std::string("EEPROM_V110"));
    put(rom, 0x1000, motif_bytes(0));
    put(rom, 0x2000, motif_bytes(3));
    TempFolder folder;
    write_file(folder / "game.gba", rom);
    const RunResult run = run_savemend({(folder / "game.gba").string()});
    EXPECT_EQ(run.output, "Type de Backup: Eeprom, Version: 110Patched ROM would exceed the 32 MiB cartridge space");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(same_bytes(rom, read_file(folder / "game.gba")));
    EXPECT_EQ(folder.names(), std::vector<std::string>{"game.gba"});
}

// ---------------------------------------------------------------- files and command line

Bytes patchable_rom() {
    Bytes rom = random_filler(rom_length, 3);
    put(rom, 0x200, std::string("EEPROM_V122"));
    put(rom, 0x1000, motif_bytes(5));
    put(rom, 0x2000, motif_bytes(6));
    return rom;
}

Bytes patched(Bytes rom) {
    put(rom, 0x1000, motif_bytes(7));
    put(rom, 0x2000, motif_bytes(8));
    return rom;
}

const std::string detected = "Type de Backup: Eeprom, Version: 122";

TEST(CommandLine, NoArgumentPrintsUsage) {
    const RunResult run = run_savemend({});
    EXPECT_EQ(run.output, "savemend version : 2.0\nsavemend file_in [file_out]\nSample: savemend truc.gba truc.gba");
    EXPECT_EQ(run.status, 1);
}

TEST(CommandLine, PatchesInPlaceKeepingPermissions) {
    TempFolder folder;
    const fs::path game = folder / "game.gba";
    write_file(game, patchable_rom());
    ASSERT_EQ(chmod(game.c_str(), 0640), 0);
    const RunResult run = run_savemend({game.string()});
    EXPECT_EQ(run.output, detected);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(same_bytes(patched(patchable_rom()), read_file(game)));
    struct stat info {};
    ASSERT_EQ(stat(game.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"game.gba"});
}

TEST(CommandLine, FailedPatchLeavesFileUntouched) {
    TempFolder folder;
    const fs::path game = folder / "game.gba";
    Bytes rom = patchable_rom();
    put(rom, 0x2000, motif_bytes(8));  // already patched: read routine gone
    write_file(game, rom);
    struct stat before {};
    ASSERT_EQ(stat(game.c_str(), &before), 0);
    const RunResult run = run_savemend({game.string()});
    EXPECT_EQ(run.output, detected + "Motif for version V12x not found");
    EXPECT_EQ(run.status, 1);
    struct stat after {};
    ASSERT_EQ(stat(game.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_TRUE(same_bytes(rom, read_file(game)));
}

TEST(CommandLine, ReplacesExistingOutputAndIgnoresThirdArgument) {
    TempFolder folder;
    write_file(folder / "in.gba", patchable_rom());
    write_file(folder / "out.gba", Bytes(100000, 0xAB));  // longer than the result
    const RunResult run =
        run_savemend({(folder / "in.gba").string(), (folder / "out.gba").string(), (folder / "third").string()});
    EXPECT_EQ(run.output, detected);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(same_bytes(patchable_rom(), read_file(folder / "in.gba")));
    EXPECT_TRUE(same_bytes(patched(patchable_rom()), read_file(folder / "out.gba")));
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"in.gba", "out.gba"}));
}

TEST(CommandLine, FailedPatchLeavesExistingOutputUntouched) {
    TempFolder folder;
    Bytes rom = patchable_rom();
    put(rom, 0x1000, Bytes(16, 0));
    write_file(folder / "in.gba", rom);
    const Bytes old_output(5000, 0xAB);
    write_file(folder / "out.gba", old_output);
    const RunResult run = run_savemend({(folder / "in.gba").string(), (folder / "out.gba").string()});
    EXPECT_EQ(run.output, detected + "Motif for version V12x not found");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(same_bytes(old_output, read_file(folder / "out.gba")));
}

TEST(CommandLine, UnwritableOutputFails) {
    TempFolder folder;
    write_file(folder / "in.gba", patchable_rom());
    ASSERT_TRUE(fs::create_directory(folder / "a-folder"));
    const std::string outputs[] = {
        (folder / "missing" / "out.gba").string(),  // folder does not exist
        (folder / "a-folder").string(),             // a folder, not a file
        "/dev/full",                                // every write fails
    };
    for (const std::string& output : outputs) {
        if (output == "/dev/full" && !fs::exists(output)) continue;
        const RunResult run = run_savemend({(folder / "in.gba").string(), output});
        EXPECT_EQ(run.output, detected + "Prob with the file : " + output);
        EXPECT_EQ(run.status, 1);
    }
    EXPECT_TRUE(fs::is_directory(folder / "a-folder"));
    EXPECT_TRUE(fs::is_empty(folder / "a-folder"));
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"a-folder", "in.gba"}));
}

TEST(CommandLine, PatchesThroughSymlinkAndIntoDevice) {
    TempFolder folder;
    write_file(folder / "game.gba", patchable_rom());
    fs::create_symlink("game.gba", folder / "link.gba");
    RunResult run = run_savemend({(folder / "link.gba").string()});
    EXPECT_EQ(run.output, detected);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(fs::is_symlink(folder / "link.gba"));
    EXPECT_TRUE(same_bytes(patched(patchable_rom()), read_file(folder / "game.gba")));
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"game.gba", "link.gba"}));

    write_file(folder / "game.gba", patchable_rom());
    run = run_savemend({(folder / "game.gba").string(), "/dev/null"});
    EXPECT_EQ(run.output, detected);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST(CommandLine, ReadOnlyOutputStaysUntouched) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
    TempFolder folder;
    write_file(folder / "game.gba", patchable_rom());
    ASSERT_EQ(chmod((folder / "game.gba").c_str(), 0444), 0);
    const RunResult run = run_savemend({(folder / "game.gba").string()});
    EXPECT_EQ(run.output, detected + "Prob with the file : " + (folder / "game.gba").string());
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(same_bytes(patchable_rom(), read_file(folder / "game.gba")));
}

TEST(CommandLine, UnreadableInputs) {
    TempFolder folder;
    write_file(folder / "empty.gba", {});
    const std::string missing = (folder / "missing.gba").string();
    const std::string directory = (folder / "a-folder").string();
    ASSERT_TRUE(fs::create_directory(directory));
    struct Case {
        std::string path;
        std::string console;
    };
    const Case cases[] = {
        {missing, "Prob with the file : " + missing},
        {directory, "Prob with the file : " + directory},
        {(folder / "empty.gba").string(), "Type de Backup: None, Version: 0"},
    };
    for (const Case& c : cases) {
        const RunResult run = run_savemend({c.path, (folder / "out.gba").string()});
        EXPECT_EQ(run.output, c.console);
        EXPECT_EQ(run.status, 1);
    }
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"a-folder", "empty.gba"}));
}

TEST(CommandLine, FileOf4GiBIsRefused) {
    TempFolder folder;
    const fs::path huge = folder / "huge.gba";
    {
        const int fd = open(huge.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        const bool sparse = ftruncate(fd, off_t{1} << 32) == 0;
        close(fd);
        if (!sparse) GTEST_SKIP() << "no sparse 4 GiB file here";
    }
    const RunResult run = run_savemend({huge.string(), (folder / "out.gba").string()});
    EXPECT_EQ(run.output, "File too large (4 GiB or more) : " + huge.string());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"huge.gba"});
}

}  // namespace
