// Tests of savemend on synthetic ROMs: random filler with a library ID and
// motifs at chosen offsets. End-to-end cases run the real savemend binary,
// and the file cases run it twice over: as built (an unnamed temporary file)
// and as built for a file system without unnamed files (a named one).
#include "platform.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/un.h>

using namespace savemend_test;

namespace {

RunResult run_savemend(const std::vector<std::string>& args, const RunOptions& options = {}) {
    return run_program(SAVEMEND_BINARY, args, options);
}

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

class PatchSets : public ::testing::TestWithParam<SetCase> {};

TEST_P(PatchSets, ConsoleStatusAndBytes) {
    check_set_case(GetParam(), [](const fs::path& in, const fs::path& out) {
        return run_savemend({in.string(), out.string()});
    });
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
    const Bytes rom = rom_that_grows(rom_length - 3, "111");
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
    const Bytes rom = rom_that_grows(33554177, "110");
    TempFolder folder;
    write_file(folder / "game.gba", rom);
    const RunResult run = run_savemend({(folder / "game.gba").string()});
    EXPECT_EQ(run.output, "Type de Backup: Eeprom, Version: 110Patched ROM would exceed the 32 MiB cartridge space");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(same_bytes(rom, read_file(folder / "game.gba")));
    EXPECT_EQ(folder.names(), std::vector<std::string>{"game.gba"});
}

// ---------------------------------------------------------------- files and command line

// A copy of savemend that user 65534 can run, for a test run as root that
// needs a user to whom permissions apply.
fs::path runnable_copy(const TempFolder& folder, const char* binary = SAVEMEND_BINARY) {
    const fs::path copy = folder / "bin" / "savemend";
    fs::create_directories(copy.parent_path());
    fs::copy_file(binary, copy, fs::copy_options::overwrite_existing);
    fs::permissions(folder.path(), fs::perms(0755));
    fs::permissions(copy.parent_path(), fs::perms(0755));
    fs::permissions(copy, fs::perms(0755));
    return copy;
}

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
    ASSERT_EQ(mkfifo((folder / "a-fifo").c_str(), 0644), 0);
    const std::string outputs[] = {
        (folder / "missing" / "out.gba").string(),  // folder does not exist
        (folder / "a-folder").string(),             // a folder, not a file
        (folder / "a-fifo").string(),               // a FIFO that nobody reads: fails at once
        "/dev/full",                                // every write fails
    };
    for (const std::string& output : outputs) {
        if (output == "/dev/full" && !fs::exists(output)) continue;
        RunOptions options;
        options.timeout_seconds = 20;
        const RunResult run = run_savemend({(folder / "in.gba").string(), output}, options);
        EXPECT_FALSE(run.timed_out) << output;
        EXPECT_EQ(run.output, detected + "Prob with the file : " + output);
        EXPECT_EQ(run.status, 1);
    }
    EXPECT_TRUE(fs::is_directory(folder / "a-folder"));
    EXPECT_TRUE(fs::is_empty(folder / "a-folder"));
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"a-fifo", "a-folder", "in.gba"}));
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

// A dangling link names the file to create; a loop is a file that cannot be.
TEST(CommandLine, SymlinkOutputs) {
    TempFolder folder;
    const Bytes rom = patchable_rom();
    write_file(folder / "in.gba", rom);
    fs::create_directory(folder / "sub");
    const mode_t mask = umask(0);
    umask(mask);
    struct Case {
        std::string output;     // the link given as output, in the folder
        std::string target;     // what it points to
        std::string second;     // a second link: second -> target (a chain or a loop)
        std::string created;    // the file that should get the result, or empty for a failure
    };
    const Case cases[] = {
        {"dangling.gba", "sub/real.gba", "", "sub/real.gba"},
        {"absolute.gba", (folder / "sub" / "abs.gba").string(), "", "sub/abs.gba"},
        {"chain.gba", "sub/next.gba", "sub/next.gba -> end.gba", "sub/end.gba"},
        {"nofolder.gba", "missing/real.gba", "", ""},
        {"self.gba", "self.gba", "", ""},
        {"loop.gba", "sub/back.gba", "sub/back.gba -> ../loop.gba", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        fs::create_symlink(c.target, folder / c.output);
        if (!c.second.empty()) {
            const std::size_t arrow = c.second.find(" -> ");
            fs::create_symlink(c.second.substr(arrow + 4), folder / c.second.substr(0, arrow));
        }
        const std::string output = (folder / c.output).string();
        const RunResult run = run_savemend({(folder / "in.gba").string(), output});
        EXPECT_TRUE(fs::is_symlink(folder / c.output));
        EXPECT_EQ(fs::read_symlink(folder / c.output), fs::path(c.target));
        if (c.created.empty()) {
            EXPECT_EQ(run.output, detected + "Prob with the file : " + output);
            EXPECT_EQ(run.status, 1);
        } else {
            EXPECT_EQ(run.output, detected);
            EXPECT_EQ(run.status, 0);
            EXPECT_TRUE(same_bytes(patched(rom), read_file(folder / c.created)));
            struct stat info {};
            ASSERT_EQ(lstat((folder / c.created).c_str(), &info), 0);
            EXPECT_TRUE(S_ISREG(info.st_mode));
            EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask);
        }
    }
    EXPECT_EQ(folder.names("sub"), (std::vector<std::string>{"abs.gba", "back.gba", "end.gba", "next.gba", "real.gba"}));
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"absolute.gba", "chain.gba", "dangling.gba", "in.gba",
                                                        "loop.gba", "nofolder.gba", "self.gba", "sub"}));
}

TEST(CommandLine, ReadOnlyOutputStaysUntouched) {
    TempFolder folder;
    RunOptions options;
    options.as_nobody = geteuid() == 0;  // root may write any file
    const fs::path program = runnable_copy(folder);
    fs::create_directory(folder / "roms");
    fs::permissions(folder / "roms", fs::perms(0777));
    const fs::path game = folder / "roms" / "game.gba";
    write_file(game, patchable_rom());
    ASSERT_EQ(chmod(game.c_str(), 0444), 0);
    const RunResult run = run_program(program.string(), {game.string()}, options);
    EXPECT_EQ(run.output, detected + "Prob with the file : " + game.string());
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(same_bytes(patchable_rom(), read_file(game)));
    EXPECT_EQ(folder.names("roms"), std::vector<std::string>{"game.gba"});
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

// A FIFO, a device, a socket or a folder is no ROM: refused at once, even a
// FIFO that nobody writes to.
TEST(CommandLine, NonRegularInputsAreRefusedAtOnce) {
    TempFolder folder;
    const std::string fifo = (folder / "pipe.gba").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string socket_path = (folder / "socket.gba").string();
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socket_path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    fs::create_directory(folder / "folder.gba");
    const std::string inputs[] = {fifo, socket_path, (folder / "folder.gba").string(), "/dev/null", "/dev/zero"};
    for (const std::string& input : inputs) {
        RunOptions options;
        options.timeout_seconds = 20;
        const RunResult run = run_savemend({input, (folder / "out.gba").string()}, options);
        EXPECT_FALSE(run.timed_out) << input;
        EXPECT_LT(run.seconds, 10.0) << input;
        EXPECT_EQ(run.output, "Prob with the file : " + input);
        EXPECT_EQ(run.status, 1);
    }
    close(listener);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"folder.gba", "pipe.gba", "socket.gba"}));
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

// ---------------------------------------------------------------- temporary files, kills, full disks

// savemend as built, and built for a file system without unnamed files.
struct Binary {
    const char* name;
    const char* path;
    bool unnamed_temp;
};

std::ostream& operator<<(std::ostream& out, const Binary& b) { return out << b.name; }

const Binary binaries[] = {
    {"UnnamedTemp", SAVEMEND_BINARY, true},
    {"NamedTemp", SAVEMEND_NAMED_TEMP_BINARY, false},
};

bool is_rename(std::uint64_t nr) {
#ifdef SYS_rename
    if (nr == SYS_rename) return true;
#endif
    return nr == SYS_renameat || nr == SYS_renameat2;
}

bool is_sync(std::uint64_t nr) { return nr == SYS_fsync || nr == SYS_fdatasync; }

struct TracedRun {
    RunResult run;
    std::vector<std::uint64_t> syscalls;  // the numbers of the system calls entered, in order
    bool killed = false;
};

// Runs the program stopping at every system call it makes. With kill_at > 0
// it is killed (SIGKILL) as it enters its kill_at-th system call: the files
// are then as they were after the one before it.
TracedRun run_traced(const std::string& program, const std::vector<std::string>& args, std::size_t kill_at,
                     const std::map<std::string, std::string>& environment = {}) {
    std::vector<std::string> argument_strings{program};
    argument_strings.insert(argument_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argument_strings) argv.push_back(a.data());
    argv.push_back(nullptr);
    // LeakSanitizer cannot work in a traced program (sanitizer builds).
    std::map<std::string, std::string> changes = environment;
    const char* asan_options = std::getenv("ASAN_OPTIONS");
    changes["ASAN_OPTIONS"] = std::string(asan_options != nullptr ? asan_options : "") + ":detect_leaks=0";
    std::vector<std::string> env_strings = child_environment(changes);
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);

    TracedRun traced;
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return traced;
    const pid_t pid = fork();
    if (pid < 0) return traced;
    if (pid == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(pipe_fds[1]);
    int status = 0;
    waitpid(pid, &status, 0);  // stopped by the exec
    if (!WIFSTOPPED(status)) {
        close(pipe_fds[0]);
        return traced;
    }
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    int pending = 0;
    for (;;) {
        if (ptrace(PTRACE_SYSCALL, pid, nullptr, pending) != 0) break;
        pending = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) break;
        const int signal = WSTOPSIG(status);
        if (signal != (SIGTRAP | 0x80)) {
            pending = signal;
            continue;
        }
        __ptrace_syscall_info info{};
        if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0 || info.op != PTRACE_SYSCALL_INFO_ENTRY) {
            continue;
        }
        traced.syscalls.push_back(info.entry.nr);
        if (traced.syscalls.size() == kill_at) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            traced.killed = true;
            break;
        }
    }
    char chunk[4096];
    ssize_t got = 0;
    while ((got = read(pipe_fds[0], chunk, sizeof chunk)) > 0) traced.run.output.append(chunk, static_cast<std::size_t>(got));
    close(pipe_fds[0]);
    if (WIFEXITED(status)) traced.run.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) traced.run.signal = WTERMSIG(status);
    return traced;
}

class Files : public ::testing::TestWithParam<Binary> {
protected:
    RunResult run(const std::vector<std::string>& args, const RunOptions& options = {}) const {
        return run_program(GetParam().path, args, options);
    }
};

// After a kill the ROM is the original or the full result. A temporary file
// is left only where the test allows one, and the next run removes it.
void check_after_kill(const Binary& binary, const TempFolder& folder, const Bytes& original, const Bytes& result,
                      const std::string& moment, int& leftovers, const std::vector<std::uint64_t>* syscalls) {
    const fs::path game = folder / "game.gba";
    const Bytes now = read_file(game);
    const bool is_original = now == original;
    ASSERT_TRUE(is_original || now == result) << "killed " << moment;
    const std::vector<std::string> names = folder.names();
    if (names == std::vector<std::string>{"game.gba"}) return;
    ++leftovers;
    ASSERT_EQ(names.size(), 2u) << "killed " << moment;
    ASSERT_TRUE(savemend::is_temp_name(names[0].c_str())) << names[0] << ", killed " << moment;
    EXPECT_TRUE(is_original) << "killed " << moment;
    if (binary.unnamed_temp && syscalls != nullptr) {
        // The unnamed file has a name only between its link and the rename.
        const std::size_t n = syscalls->size();
        EXPECT_TRUE(n >= 2 && is_rename((*syscalls)[n - 1]) && (*syscalls)[n - 2] == SYS_linkat)
            << "left " << names[0] << " when killed " << moment;
    }
    const RunResult again = run_program(binary.path, {game.string()});
    EXPECT_EQ(again.output, detected);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"game.gba"}) << "after a run that followed a kill " << moment;
    EXPECT_TRUE(same_bytes(result, read_file(game)));
}

TEST_P(Files, KillAtEverySystemCall) {
    const Binary& binary = GetParam();
    TempFolder folder;
    const fs::path game = folder / "game.gba";
    const Bytes original = patchable_rom();
    const Bytes result = patched(original);
    write_file(game, original);
    const TracedRun full = run_traced(binary.path, {game.string()}, 0);
    if (full.run.status == 126) GTEST_SKIP() << "no ptrace here; KillAtMomentsOfALargeWrite still kills";
    ASSERT_EQ(full.run.status, 0) << full.run.output;
    ASSERT_TRUE(same_bytes(result, read_file(game)));
    ASSERT_GT(full.syscalls.size(), 10u);

    int leftovers = 0;
    for (std::size_t k = 1; k <= full.syscalls.size(); ++k) {
        write_file(game, original);
        const TracedRun traced = run_traced(binary.path, {game.string()}, k);
        const std::string moment = "at system call " + std::to_string(k) + " of " +
                                   std::to_string(full.syscalls.size()) + " (number " +
                                   std::to_string(traced.syscalls.empty() ? 0 : traced.syscalls.back()) + ")";
        check_after_kill(binary, folder, original, result, moment, leftovers, &traced.syscalls);
        if (HasFatalFailure()) return;
    }
    // Unnamed: only at the rename that follows the link. Named: from its
    // creation to its rename.
    if (binary.unnamed_temp) {
        EXPECT_EQ(leftovers, 1);
    } else {
        EXPECT_GT(leftovers, 3);
    }
}

// Kills in the middle of a system call too: at moments spread over a run
// that writes and flushes a 4 MiB ROM.
TEST_P(Files, KillAtMomentsOfALargeWrite) {
    const Binary& binary = GetParam();
    TempFolder folder;
    const fs::path game = folder / "game.gba";
    const Bytes original = patchable_rom(4 * 1024 * 1024);
    const Bytes result = patched(original);
    double shortest = 1e9;  // the run's length, for the moments to spread over
    for (int i = 0; i < 3; ++i) {
        write_file(game, original);
        const RunResult full = run({game.string()});
        ASSERT_EQ(full.status, 0);
        shortest = std::min(shortest, full.seconds);
    }
    const auto span = std::chrono::microseconds(static_cast<long long>(shortest * 1e6));
    int leftovers = 0;
    int kills = 0;
    constexpr int moments = 16;
    for (int i = 1; i <= moments; ++i) {
        write_file(game, original);
        RunOptions options;
        options.kill_after = std::max(std::chrono::microseconds(1), span * i / moments);
        const RunResult killed = run({game.string()}, options);
        const std::string moment = "after " + std::to_string(options.kill_after.count()) + " us (" +
                                   (killed.signal == SIGKILL ? "killed" : "had ended") + ")";
        kills += killed.signal == SIGKILL ? 1 : 0;
        check_after_kill(binary, folder, original, result, moment, leftovers, nullptr);
        if (HasFatalFailure()) return;
    }
    EXPECT_GE(kills, moments / 4);  // most moments fall inside the run
}

// fsync of the new file before the rename, of the folder after it; neither
// with SAVEMEND_NO_SYNC=1.
TEST_P(Files, SyncsTheFileBeforeTheRenameAndTheFolderAfter) {
    const Binary& binary = GetParam();
    TempFolder folder;
    const fs::path game = folder / "game.gba";
    for (const bool sync : {true, false}) {
        for (const bool exists : {true, false}) {
            SCOPED_TRACE(std::string(sync ? "synced" : "SAVEMEND_NO_SYNC=1") + (exists ? ", replacing" : ", new"));
            write_file(game, patchable_rom());
            const fs::path out = exists ? game : folder / "new.gba";
            std::map<std::string, std::string> environment{{"SAVEMEND_NO_SYNC", sync ? "" : "1"}};
            const TracedRun traced = run_traced(binary.path, {game.string(), out.string()}, 0, environment);
            if (traced.run.status == 126) GTEST_SKIP() << "no ptrace here";
            ASSERT_EQ(traced.run.status, 0);
            EXPECT_TRUE(same_bytes(patched(patchable_rom()), read_file(out)));
            const auto& calls = traced.syscalls;
            // The call that puts the new file in place: the rename, or the link of a new unnamed file.
            std::size_t placed = calls.size();
            for (std::size_t i = 0; i < calls.size(); ++i) {
                if (is_rename(calls[i]) || (calls[i] == SYS_linkat && !exists)) placed = i;
            }
            ASSERT_LT(placed, calls.size());
            const auto syncs_between = [&](std::size_t from, std::size_t to) {
                return std::count_if(calls.begin() + static_cast<std::ptrdiff_t>(from),
                                     calls.begin() + static_cast<std::ptrdiff_t>(to), is_sync);
            };
            EXPECT_EQ(syncs_between(0, placed), sync ? 1 : 0);
            EXPECT_EQ(syncs_between(placed, calls.size()), sync ? 1 : 0);
            std::error_code ignored;
            fs::remove(folder / "new.gba", ignored);
        }
    }
}

// The next run that writes into a folder removes the temporary files of
// savemend's naming that are older than the run and that no run holds.
TEST_P(Files, StaleTemporaryFilesAreRemoved) {
    TempFolder folder;
    const fs::path game = folder / "game.gba";
    write_file(game, patchable_rom());
    const auto age = [&](const std::string& name, std::chrono::seconds by) {
        const auto when = std::chrono::system_clock::now() + by;
        const timespec times[2] = {{std::chrono::system_clock::to_time_t(when), 0},
                                   {std::chrono::system_clock::to_time_t(when), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (folder / name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << name;
    };
    const std::chrono::seconds hour(3600);
    for (const char* name : {".savemend-Stale1", ".savemend-Held22", ".savemend-Fresh3", ".savemend-notes",
                             ".savemend-ab-cd1", "savemend-Stale4", ".savemend-Stale55.tmp"}) {
        write_file(folder / name, Bytes(1000, 0x55));
        age(name, -hour);
    }
    age(".savemend-Fresh3", hour);  // written after this run started
    fs::create_directory(folder / ".savemend-Dir555");
    age(".savemend-Dir555", -hour);
    fs::create_symlink("game.gba", folder / ".savemend-Link66");
    age(".savemend-Link66", -hour);
    // A run at work holds its temporary file locked.
    const int held = open((folder / ".savemend-Held22").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    const RunResult patched_run = run({game.string()});
    close(held);
    EXPECT_EQ(patched_run.output, detected);
    EXPECT_EQ(patched_run.status, 0);
    EXPECT_EQ(folder.names(),
              (std::vector<std::string>{".savemend-Dir555", ".savemend-Fresh3", ".savemend-Held22",
                                        ".savemend-Link66", ".savemend-Stale55.tmp", ".savemend-ab-cd1",
                                        ".savemend-notes", "game.gba", "savemend-Stale4"}));
    EXPECT_TRUE(same_bytes(patched(patchable_rom()), read_file(game)));
}

// A full disk: the run fails, the ROM stays, nothing is left and no room is
// lost. A stale temporary file that holds the room is removed first.
TEST_P(Files, FullFileSystem) {
    TempFolder folder;
    const fs::path card = folder / "card";
    fs::create_directory(card);
    if (mount("tmpfs", card.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0755") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                     << "); FileSizeLimit covers the failed write";
    }
    struct Unmount {
        fs::path at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{card};
    const auto free_blocks = [&] {
        struct statvfs info {};
        statvfs(card.c_str(), &info);
        return info.f_bfree;
    };
    const fs::path game = card / "game.gba";
    const Bytes big = patchable_rom(640 * 1024);  // twice does not fit in 1 MiB
    write_file(game, big);
    const auto free_before = free_blocks();
    for (const fs::path& out : {game, card / "out.gba"}) {
        const RunResult failed = run({game.string(), out.string()});
        EXPECT_EQ(failed.output, detected + "Prob with the file : " + out.string());
        EXPECT_EQ(failed.status, 1);
        EXPECT_TRUE(same_bytes(big, read_file(game)));
        EXPECT_EQ(folder.names("card"), std::vector<std::string>{"game.gba"});
        EXPECT_EQ(free_blocks(), free_before);
    }

    fs::remove(game);
    const Bytes rom = patchable_rom(400 * 1024);
    write_file(game, rom);
    write_file(card / ".savemend-Stale1", Bytes(500 * 1024, 0x55));
    const timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (card / ".savemend-Stale1").c_str(), long_ago, 0), 0);
    const RunResult fits = run({game.string()});
    EXPECT_EQ(fits.output, detected);
    EXPECT_EQ(fits.status, 0);
    EXPECT_TRUE(same_bytes(patched(rom), read_file(game)));
    EXPECT_EQ(folder.names("card"), std::vector<std::string>{"game.gba"});
}

// A file size limit (RLIMIT_FSIZE) fails the write as a full disk does; the
// run is not ended by SIGXFSZ.
TEST_P(Files, FileSizeLimit) {
    TempFolder folder;
    const fs::path game = folder / "game.gba";
    write_file(game, patchable_rom());
    RunOptions options;
    options.file_size_limit = 16 * 1024;
    for (const fs::path& out : {game, folder / "out.gba"}) {
        const RunResult failed = run({game.string(), out.string()}, options);
        EXPECT_EQ(failed.signal, 0);
        EXPECT_EQ(failed.output, detected + "Prob with the file : " + out.string());
        EXPECT_EQ(failed.status, 1);
        EXPECT_TRUE(same_bytes(patchable_rom(), read_file(game)));
        EXPECT_EQ(folder.names(), std::vector<std::string>{"game.gba"});
    }
}

TEST_P(Files, UnwritableFolder) {
    TempFolder folder;
    RunOptions options;
    options.as_nobody = geteuid() == 0;  // root may write into any folder
    const fs::path program = runnable_copy(folder, GetParam().path);
    const fs::path roms = folder / "roms";
    fs::create_directory(roms);
    const fs::path game = roms / "game.gba";
    write_file(game, patchable_rom());
    fs::permissions(game, fs::perms(0644));
    fs::permissions(roms, fs::perms(0555));
    for (const fs::path& out : {game, roms / "out.gba"}) {
        const RunResult failed = run_program(program.string(), {game.string(), out.string()}, options);
        EXPECT_EQ(failed.output, detected + "Prob with the file : " + out.string());
        EXPECT_EQ(failed.status, 1);
        EXPECT_TRUE(same_bytes(patchable_rom(), read_file(game)));
        EXPECT_EQ(folder.names("roms"), std::vector<std::string>{"game.gba"});
    }
}

INSTANTIATE_TEST_SUITE_P(Binaries, Files, ::testing::ValuesIn(binaries),
                         [](const ::testing::TestParamInfo<Binary>& b) { return std::string(b.param.name); });

}  // namespace
