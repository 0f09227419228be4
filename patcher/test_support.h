// What the tests of savemend share: synthetic ROMs (random filler with a
// library ID and motifs at chosen offsets), files, a temporary folder, a
// runner for child processes, and the table of patch-set cases that runs
// end to end both on Linux and, as savemend.exe, under wine.
#pragma once

#include "savemend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace savemend_test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Copies the motif's bytes out of the library's table so that tests can place them in a ROM and
// compare them as vectors. The index goes to get_motif without any check here.
inline Bytes motif_bytes(int index) {
    const savemend::Motif motif = savemend::get_motif(index);
    return Bytes(motif.bytes, motif.bytes + motif.length);
}

// The fixed seed gives the same filler on every run, so each case's ROM can be reproduced. Each
// byte is drawn uniformly from 0 to 255.
inline Bytes random_filler(std::size_t length, unsigned seed = 7) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    Bytes data(length);
    for (auto& b : data) b = static_cast<std::uint8_t>(byte(random));
    return data;
}

// Overwrites in place starting at offset. The caller must keep offset + bytes.size() within rom,
// because std::copy does no bounds check. For example, an 11-byte ID at 0x200 fills 0x200 through
// 0x20A.
inline void put(Bytes& rom, std::size_t offset, const Bytes& bytes) {
    std::copy(bytes.begin(), bytes.end(), rom.begin() + static_cast<std::ptrdiff_t>(offset));
}

// The characters are written without a terminating zero, so "SRAM_V" at end_of_rom - 6 fills
// exactly the last six bytes.
inline void put(Bytes& rom, std::size_t offset, const std::string& text) {
    put(rom, offset, Bytes(text.begin(), text.end()));
}

// Reads the whole file as raw bytes. An unreadable or missing file gives an empty vector, which
// same_bytes then reports as a length difference.
inline Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const fs::path& path, const Bytes& bytes) {
    // Binary mode keeps the bytes unchanged, and trunc replaces anything a file of that name held
    // before.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Large images: report the first differing offset instead of dumping bytes.
inline ::testing::AssertionResult same_bytes(const Bytes& expected, const std::uint8_t* actual, std::size_t length) {
    // Lengths are compared first, so the mismatch below walks only equal-length ranges and never
    // reads past the end of actual.
    if (expected.size() != length) {
        return ::testing::AssertionFailure() << "length " << length << ", expected " << expected.size();
    }
    // If the byte at 0x1003 differs, the message reads "first difference at offset 4099".
    const auto diff = std::mismatch(expected.begin(), expected.end(), actual);
    if (diff.first == expected.end()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "first difference at offset " << (diff.first - expected.begin());
}

inline ::testing::AssertionResult same_bytes(const Bytes& expected, const Bytes& actual) {
    return same_bytes(expected, actual.data(), actual.size());
}

// Owns a uniquely named directory under the system temporary path, deleted with its contents when
// the object is destroyed. Copying is disabled so that only one object deletes it.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp rewrites the XXXXXX in the buffer itself, which is why the same string then
        // becomes the path. If mkdtemp fails, path_ stays empty.
        std::string pattern = (fs::temp_directory_path() / "savemend-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data()) != nullptr ? fs::path(pattern) : fs::path();
    }
    ~TempFolder() {
        std::error_code ignored;
        // Owner permissions are added back to the folder and to every subdirectory before removal,
        // so remove_all can delete entries even where a directory lacks write or search
        // permission. Symlinks are skipped so that their targets are left alone. Errors are
        // ignored so that the destructor does not throw.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        for (const auto& entry : fs::recursive_directory_iterator(path_, ignored)) {
            if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
            }
        }
        fs::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }
    // The names in the folder (or in a folder inside it), sorted.
    std::vector<std::string> names(const std::string& sub = {}) const {
        std::vector<std::string> found;
        // directory_iterator throws if the folder does not exist. The sort makes comparisons with
        // fixed lists independent of directory order.
        for (const auto& entry : fs::directory_iterator(sub.empty() ? path_ : path_ / sub)) {
            found.push_back(entry.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

private:
    fs::path path_;
};

// ---------------------------------------------------------------- child processes

struct RunResult {
    int status = -1;   // exit status; -1 when ended by a signal or not started
    int signal = 0;    // the signal that ended it
    // Set when timeout_seconds passed and the harness killed the child.
    bool timed_out = false;
    // Everything read from the child's standard output. Standard error is not captured.
    std::string output;
    // Wall-clock time from just before fork until the child is reaped.
    double seconds = 0;
};

struct RunOptions {
    std::map<std::string, std::string> environment;  // set (or, with an empty value, removed) in the child
    // Applied in the child as both the soft and the hard RLIMIT_FSIZE, in bytes. RLIM_INFINITY
    // leaves the inherited limit as it is.
    rlim_t file_size_limit = RLIM_INFINITY;
    bool as_nobody = false;  // run as user and group 65534 (for a test run as root)
    int timeout_seconds = 120;
    // Sends the child's standard error to /dev/null. Otherwise it goes to the test's own standard
    // error.
    bool discard_stderr = false;
    std::chrono::microseconds kill_after{0};  // SIGKILL this long after the start (0: never)
};

// Keeps each current variable whose name is not among the changes, then appends the changed ones
// with their new values. For example, {"LANG", ""} drops LANG entirely.
inline std::vector<std::string> child_environment(const std::map<std::string, std::string>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (changes.count(name) == 0) env.push_back(entry);
    }
    for (const auto& [name, value] : changes) {
        if (!value.empty()) env.push_back(name + "=" + value);
    }
    return env;
}

// Runs a program with the arguments, its standard output collected; ends it
// after the time-out.
inline RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                             const RunOptions& options = {}) {
    // argv[0] is the program path itself. The char* arrays point into argument_strings and
    // env_strings, which must outlive the execve call.
    std::vector<std::string> argument_strings{program};
    argument_strings.insert(argument_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argument_strings) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_strings = child_environment(options.environment);
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);

    RunResult result;
    int pipe_fds[2];
    // O_CLOEXEC keeps the pipe's original descriptors out of the executed program, while the dup2
    // copy on standard output loses the flag and stays open. If pipe or fork fails, the default
    // result with status -1 is returned.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return result;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) return result;
    if (pid == 0) {
        // Child failures end with _exit, which skips the atexit handlers and stdio buffers
        // inherited from the test process. Exit status 126 marks a failed setup step and 127 a
        // failed execve.
        dup2(pipe_fds[1], STDOUT_FILENO);
        if (options.discard_stderr) {
            const int null_fd = open("/dev/null", O_WRONLY);
            if (null_fd >= 0) dup2(null_fd, STDERR_FILENO);
        }
        if (options.file_size_limit != RLIM_INFINITY) {
            const rlimit limit{options.file_size_limit, options.file_size_limit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        // Supplementary groups are dropped and the group is set before the user, because after
        // setuid the process could no longer change its groups.
        if (options.as_nobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(126);
        }
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // The parent closes its write end so that read returns 0 once every process holding the write
    // end has closed it.
    close(pipe_fds[1]);
    const auto deadline = start + std::chrono::seconds(options.timeout_seconds);
    int wait_status = 0;
    bool reaped = false;
    char chunk[4096];
    bool kill_sent = false;
    for (;;) {
        // Each round waits at most 20 ms, or less when kill_after is due sooner, so the kill time
        // and the deadline are checked at least that often.
        auto wait = std::chrono::microseconds(20000);
        if (options.kill_after.count() > 0 && !kill_sent) {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                start + options.kill_after - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                kill(pid, SIGKILL);
                kill_sent = true;
            } else {
                wait = std::min(wait, left);
            }
        }
        pollfd wanted{pipe_fds[0], POLLIN, 0};
        // timespec takes nanoseconds, so 20000 µs becomes {0, 20000000}. A zero tv_sec is valid
        // because wait never exceeds 20 ms.
        const timespec wait_time{0, static_cast<long>(wait.count()) * 1000};
        const int ready = ppoll(&wanted, 1, &wait_time, nullptr);
        // A successful read loops straight back to keep draining the pipe. A poll time-out or a
        // read error falls through to the reaping and deadline checks.
        if (ready > 0) {
            const ssize_t got = read(pipe_fds[0], chunk, sizeof chunk);
            if (got > 0) {
                result.output.append(chunk, static_cast<std::size_t>(got));
                continue;
            }
            if (got == 0) break;  // every writer has closed it
        }
        // A helper that the program left running (wine's server, say) may
        // still hold the pipe: the program's end ends the reading too.
        if (!reaped && waitpid(pid, &wait_status, WNOHANG) == pid) {
            reaped = true;
            // Once the child is reaped, the pipe is made non-blocking. The final drain then takes
            // only what is already buffered and stops at EAGAIN, instead of waiting on a helper
            // that still holds the write end.
            const int flags = fcntl(pipe_fds[0], F_GETFL);
            fcntl(pipe_fds[0], F_SETFL, flags | O_NONBLOCK);
            ssize_t got = 0;
            while ((got = read(pipe_fds[0], chunk, sizeof chunk)) > 0) {
                result.output.append(chunk, static_cast<std::size_t>(got));
            }
            break;
        }
        // The killed child is not reaped here. The waitpid after the loop collects it, so the
        // result records the signal.
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            result.timed_out = true;
            break;
        }
    }
    close(pipe_fds[0]);
    // Blocks until the child ends when the loop left through end of file, a time-out or the kill.
    if (!reaped) waitpid(pid, &wait_status, 0);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A normal exit sets status. A signal leaves status at -1 and records the signal, for example
    // SIGKILL after a time-out or kill_after.
    if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) result.signal = WTERMSIG(wait_status);
    return result;
}

// ---------------------------------------------------------------- the table of patch sets

struct Placement {
    std::uint32_t offset;
    // Index passed to motif_bytes.
    int motif;
};

struct Text {
    std::uint32_t offset;
    std::string text;
};

// Every case ROM has this length. end_of_rom is one past the last byte, so a placement at
// end_of_rom - n starts n bytes before the end.
inline constexpr std::uint32_t rom_length = 64 * 1024;
inline constexpr std::uint32_t end_of_rom = rom_length;

struct SetCase {
    const char* name;
    std::vector<Text> texts;          // library IDs and their digits
    std::vector<Placement> finds;     // find motifs placed in the ROM
    std::vector<Placement> written;   // replacement motifs expected in the output
    // The exact, complete standard output expected. Any error text follows the detection line with
    // no separator.
    std::string console;
    // The expected exit status. Only cases with status 0 expect an out.gba file.
    int status;
};

// Lets gtest print a parameterised case by its name.
inline std::ostream& operator<<(std::ostream& out, const SetCase& c) { return out << c.name; }

// written lists only the places where the output differs from the input. Every other byte of
// out.gba must equal in.gba.
inline const SetCase set_cases[] = {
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

// The input of a case, and the output it should give.
inline std::pair<Bytes, Bytes> case_roms(const SetCase& c) {
    // Texts are written before find motifs, so a motif placed over a text would overwrite it.
    // expected starts as a copy of the input. For Eeprom122BothPairs it differs only by motifs 7
    // and 8 at 0x1000 and 0x2000.
    Bytes rom = random_filler(rom_length);
    for (const Text& t : c.texts) put(rom, t.offset, t.text);
    for (const Placement& p : c.finds) put(rom, p.offset, motif_bytes(p.motif));
    Bytes expected = rom;
    for (const Placement& p : c.written) put(expected, p.offset, motif_bytes(p.motif));
    return {rom, expected};
}

// Runs a case of the table: `run(in, out)` starts the program on in.gba with out.gba as its output,
// in a folder of its own. Checks the console, the status and what the folder then holds.
template <typename Run>
void check_set_case(const SetCase& c, Run run) {
    // The TempFolder deletes everything when the function returns, after all the checks have run.
    const auto [rom, expected] = case_roms(c);
    TempFolder folder;
    write_file(folder / "in.gba", rom);
    const RunResult result = run(folder / "in.gba", folder / "out.gba");
    EXPECT_EQ(result.output, c.console);
    EXPECT_EQ(result.status, c.status);
    // The input file must stay unchanged whether or not the run succeeds.
    EXPECT_TRUE(same_bytes(rom, read_file(folder / "in.gba")));
    // On success the folder must hold exactly in.gba and out.gba. On failure it must hold only
    // in.gba, so no partial or temporary output file may be left behind.
    if (c.status == 0) {
        EXPECT_TRUE(same_bytes(expected, read_file(folder / "out.gba")));
        EXPECT_EQ(folder.names(), (std::vector<std::string>{"in.gba", "out.gba"}));
    } else {
        EXPECT_EQ(folder.names(), std::vector<std::string>{"in.gba"});
    }
}

// ---------------------------------------------------------------- a ROM that patches

inline Bytes patchable_rom(std::size_t length = rom_length) {
    // Uses the same ID and motif offsets as Eeprom122BothPairs, but with filler seed 3 and a
    // length the caller chooses. patched() gives the output expected for it.
    Bytes rom = random_filler(length, 3);
    put(rom, 0x200, std::string("EEPROM_V122"));
    put(rom, 0x1000, motif_bytes(5));
    put(rom, 0x2000, motif_bytes(6));
    return rom;
}

// An EEPROM game whose write routine has no room at its place: savemend relocates it to the end,
// so the file grows.
inline Bytes rom_that_grows(std::size_t length, const std::string& version) {
    // Filler uses the default seed 7. The caller's version digits follow "EEPROM_V", and motifs 0
    // and 3 are placed at 0x1000 and 0x2000.
    Bytes rom = random_filler(length);
    put(rom, 0x200, "EEPROM_V" + version);
    put(rom, 0x1000, motif_bytes(0));
    put(rom, 0x2000, motif_bytes(3));
    return rom;
}

// Takes the ROM by value, so the caller's input stays untouched. Writes motifs 7 and 8 at 0x1000
// and 0x2000, the replacements expected in Eeprom122BothPairs.
inline Bytes patched(Bytes rom) {
    put(rom, 0x1000, motif_bytes(7));
    put(rom, 0x2000, motif_bytes(8));
    return rom;
}

// The console output expected for patchable_rom, identical to the table's successful EEPROM_V122
// cases.
inline const std::string detected = "Type de Backup: Eeprom, Version: 122";

}  // namespace savemend_test
