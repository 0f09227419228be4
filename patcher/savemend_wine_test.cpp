// savemend.exe, cross-built with MinGW-w64, run under wine64: the table of
// patch sets, and the Windows cases: names in and out of the code page (936
// with a GBK trail byte 0x5C, 1252), single line feeds, an executable that
// runs alone, stale temporary files.
//
// One wine prefix serves the whole run: made at the start (wineboot), with a
// wine server kept running until the end, then removed. wine takes its code
// page from the locale (zh_CN.UTF-8 gives 936, en_US.UTF-8 1252); the locales
// are generated with localedef into the test's own folder (LOCPATH), once.
#include "test_support.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <cstdlib>
#include <iostream>

using namespace savemend_test;

namespace {

const std::string chinese = "zh_CN.UTF-8";  // code page 936 (GBK)
const std::string western = "en_US.UTF-8";  // code page 1252

class Wine : public ::testing::Environment {
public:
    static Wine* instance;

    void SetUp() override {
        const fs::path home = SAVEMEND_WINE_HOME;
        fs::create_directories(home);
        locales_ = home / "locales";
        for (const auto& [source, name] : {std::pair<std::string, std::string>{"zh_CN", chinese}, {"en_US", western}}) {
            make_locale(source, name);
        }
        std::string pattern = (home / "prefix-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        prefix_ = pattern;

        const auto start = std::chrono::steady_clock::now();
        // The server first, kept until the end (and a minute past the last
        // program, should the test itself be killed).
        RunOptions options = options_for(western);
        options.discard_stderr = true;
        const RunResult server = run_program(SAVEMEND_WINESERVER, {"-p60"}, options);
        ASSERT_EQ(server.status, 0) << "wineserver did not start";
        const RunResult boot = run_program(SAVEMEND_WINE64, {"wineboot", "--init"}, options);
        ASSERT_EQ(boot.status, 0) << "wineboot failed";
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::cout << "wine prefix " << prefix_ << " made in " << seconds << " s\n";
    }

    void TearDown() override {
        RunOptions options = options_for(western);
        options.discard_stderr = true;
        run_program(SAVEMEND_WINESERVER, {"-k"}, options);
        std::error_code ignored;
        fs::remove_all(prefix_, ignored);
    }

    // The environment of a wine program in the given locale.
    RunOptions options_for(const std::string& locale) const {
        RunOptions options;
        options.environment = {
            {"WINEPREFIX", prefix_.string()},
            {"WINEDEBUG", "-all"},
            {"WINEDLLOVERRIDES", "mscoree,mshtml="},  // no Mono or Gecko installer
            {"LOCPATH", locales_.string()},
            {"LC_ALL", locale},
            {"LANG", locale},
            {"LANGUAGE", ""},
            {"DISPLAY", ""},
            {"WAYLAND_DISPLAY", ""},
            {"SAVEMEND_NO_SYNC", ""},
        };
        options.timeout_seconds = 120;
        return options;
    }

private:
    void make_locale(const std::string& source, const std::string& name) {
        if (fs::exists(locales_ / name / "LC_CTYPE")) return;
        fs::create_directories(locales_);
        const fs::path temp = locales_ / (name + ".new");
        std::error_code ignored;
        fs::remove_all(temp, ignored);
        const auto start = std::chrono::steady_clock::now();
        const RunResult made = run_program(SAVEMEND_LOCALEDEF, {"-i", source, "-f", "UTF-8", temp.string()});
        ASSERT_TRUE(fs::exists(temp / "LC_CTYPE")) << "localedef " << source << " failed (" << made.status << ")";
        fs::rename(temp, locales_ / name);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::cout << "locale " << name << " generated in " << seconds << " s\n";
    }

    fs::path locales_;
    fs::path prefix_;
};

Wine* Wine::instance = nullptr;

// The Windows form of a path on this machine: drive Z: is the root.
std::string windows_path(const fs::path& path) {
    std::string text = "Z:" + path.string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

RunResult run_exe(const std::vector<std::string>& args, const std::string& locale = western,
                  const std::string& exe = SAVEMEND_EXE) {
    std::vector<std::string> wine_args{exe};
    wine_args.insert(wine_args.end(), args.begin(), args.end());
    return run_program(SAVEMEND_WINE64, wine_args, Wine::instance->options_for(locale));
}

// UTF-8 text in another character set (GBK, CP1252), as the tests expect it printed.
std::string encode(const std::string& text, const char* charset) {
    iconv_t converter = iconv_open(charset, "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) return "<no " + std::string(charset) + ">";
    std::string in = text;
    std::string out(text.size() * 4 + 4, '\0');
    char* in_at = in.data();
    std::size_t in_left = in.size();
    char* out_at = out.data();
    std::size_t out_left = out.size();
    const std::size_t done = iconv(converter, &in_at, &in_left, &out_at, &out_left);
    iconv_close(converter);
    if (done == static_cast<std::size_t>(-1)) return "<not in " + std::string(charset) + ">";
    out.resize(out.size() - out_left);
    return out;
}

// ---------------------------------------------------------------- the table

class PatchSetsUnderWine : public ::testing::TestWithParam<SetCase> {};

TEST_P(PatchSetsUnderWine, ConsoleStatusAndBytes) {
    check_set_case(GetParam(), [](const fs::path& in, const fs::path& out) {
        return run_exe({windows_path(in), windows_path(out)});
    });
}

INSTANTIATE_TEST_SUITE_P(Table, PatchSetsUnderWine, ::testing::ValuesIn(set_cases),
                         [](const ::testing::TestParamInfo<SetCase>& c) { return std::string(c.param.name); });

// ---------------------------------------------------------------- Windows cases

TEST(Windows, UsageEndsLinesWithLineFeedsOnly) {
    const RunResult run = run_exe({});
    EXPECT_EQ(run.output, "savemend version : 2.0\nsavemend file_in [file_out]\nSample: savemend truc.gba truc.gba");
    EXPECT_EQ(run.status, 1);
}

// cartbench writes the executable alone into a temp folder as S.EXE: it
// needs no DLL beside it (libgcc, libstdc++ and winpthread are linked in).
TEST(Windows, RunsAloneAsTheCopyCartbenchWrites) {
    const RunResult imports = run_program(SAVEMEND_MINGW_OBJDUMP, {"-p", SAVEMEND_EXE});
    ASSERT_EQ(imports.status, 0);
    std::vector<std::string> dlls;
    std::size_t at = 0;
    while ((at = imports.output.find("DLL Name: ", at)) != std::string::npos) {
        at += 10;
        dlls.push_back(imports.output.substr(at, imports.output.find('\n', at) - at));
    }
    for (const std::string& dll : dlls) {
        std::string lower = dll;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        EXPECT_TRUE(lower == "kernel32.dll" || lower == "msvcrt.dll" || lower.rfind("api-ms-win-", 0) == 0)
            << "savemend.exe needs " << dll;
    }
    EXPECT_FALSE(dlls.empty());

    TempFolder folder;
    fs::create_directory(folder / "temp");
    fs::copy_file(SAVEMEND_EXE, folder / "temp" / "S.EXE");
    write_file(folder / "TEMPGBA.GBA", patchable_rom());
    const RunResult run = run_exe({windows_path(folder / "TEMPGBA.GBA")}, western, (folder / "temp" / "S.EXE").string());
    EXPECT_EQ(run.output, detected);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(same_bytes(patched(patchable_rom()), read_file(folder / "TEMPGBA.GBA")));
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"TEMPGBA.GBA", "temp"}));
}

// A Chinese system (code page 936). 誠 is D5 5C in GBK: its trail byte is a
// backslash, where a path split in the ANSI form would cut the name.
TEST(Windows, ChineseNamesUnderCodePage936) {
    ASSERT_EQ(encode("誠", "GBK"), "\xD5\x5C");
    TempFolder folder;
    const fs::path roms = folder / "誠實";
    fs::create_directory(roms);
    write_file(roms / "誠實.gba", patchable_rom());

    RunResult run = run_exe({windows_path(roms / "誠實.gba")}, chinese);
    EXPECT_EQ(run.output, detected);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(same_bytes(patched(patchable_rom()), read_file(roms / "誠實.gba")));

    write_file(roms / "誠實.gba", patchable_rom());
    run = run_exe({windows_path(roms / "誠實.gba"), windows_path(roms / "補丁後的誠.gba")}, chinese);
    EXPECT_EQ(run.output, detected);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(same_bytes(patched(patchable_rom()), read_file(roms / "補丁後的誠.gba")));
    EXPECT_TRUE(same_bytes(patchable_rom(), read_file(roms / "誠實.gba")));

    // A name that GBK lacks still opens: the arguments are UTF-16.
    write_file(roms / "Ærøskøbing.gba", patchable_rom());
    run = run_exe({windows_path(roms / "Ærøskøbing.gba")}, chinese);
    EXPECT_EQ(run.output, detected);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(same_bytes(patched(patchable_rom()), read_file(roms / "Ærøskøbing.gba")));
    EXPECT_EQ(folder.names("誠實"), (std::vector<std::string>{"Ærøskøbing.gba", "補丁後的誠.gba", "誠實.gba"}));

    // Messages print the path in GBK.
    const std::string missing = windows_path(roms / "缺少的誠.gba");
    run = run_exe({missing}, chinese);
    EXPECT_EQ(run.output, "Prob with the file : " + encode(missing, "GBK"));
    EXPECT_EQ(run.status, 1);
    run = run_exe({windows_path(roms / "誠實.gba"), windows_path(folder / "無" / "誠.gba")}, chinese);
    EXPECT_EQ(run.output, detected + "Prob with the file : " + encode(windows_path(folder / "無" / "誠.gba"), "GBK"));
    EXPECT_EQ(run.status, 1);
}

// A western system (code page 1252): its own accented names, and names that
// it cannot show.
TEST(Windows, NamesUnderCodePage1252) {
    TempFolder folder;
    for (const std::string name : {"Ærøskøbing.gba", "誠實.gba", "遊戲🎮.gba"}) {
        SCOPED_TRACE(name);
        write_file(folder / name, patchable_rom());
        const RunResult run = run_exe({windows_path(folder / name)});
        EXPECT_EQ(run.output, detected);
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(same_bytes(patched(patchable_rom()), read_file(folder / name)));
    }
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"Ærøskøbing.gba", "誠實.gba", "遊戲🎮.gba"}));

    const std::string missing = windows_path(folder / "Ærø-mangler.gba");
    RunResult run = run_exe({missing});
    EXPECT_EQ(run.output, "Prob with the file : " + encode(missing, "CP1252"));
    EXPECT_EQ(run.status, 1);
    // Characters the code page lacks print as '?', never as a look-alike.
    run = run_exe({windows_path(folder / "缺少.gba")});
    EXPECT_EQ(run.output, "Prob with the file : " + windows_path(folder / "??.gba"));
    EXPECT_EQ(run.status, 1);
}

TEST(Windows, FilesThatCannotBeUsed) {
    TempFolder folder;
    write_file(folder / "in.gba", patchable_rom());
    fs::create_directory(folder / "a-folder");
    struct Case {
        std::string input;
        std::string output;
        std::string console;
    };
    const std::string in = windows_path(folder / "in.gba");
    const std::string a_folder = windows_path(folder / "a-folder");
    const std::string nowhere = windows_path(folder / "missing" / "out.gba");
    const Case cases[] = {
        {a_folder, windows_path(folder / "out.gba"), "Prob with the file : " + a_folder},
        {"NUL", windows_path(folder / "out.gba"), "Prob with the file : NUL"},
        {in, nowhere, detected + "Prob with the file : " + nowhere},
        {in, a_folder, detected + "Prob with the file : " + a_folder},
    };
    for (const Case& c : cases) {
        const RunResult run = run_exe({c.input, c.output});
        EXPECT_EQ(run.output, c.console);
        EXPECT_EQ(run.status, 1);
    }
    EXPECT_TRUE(same_bytes(patchable_rom(), read_file(folder / "in.gba")));
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"a-folder", "in.gba"}));
    EXPECT_TRUE(fs::is_empty(folder / "a-folder"));
}

TEST(Windows, GrowsTheFileInPlace) {
    const Bytes rom = rom_that_grows(rom_length - 3, "111");
    TempFolder folder;
    write_file(folder / "game.gba", rom);
    const RunResult run = run_exe({windows_path(folder / "game.gba")});
    EXPECT_EQ(run.output, "Type de Backup: Eeprom, Version: 111");
    EXPECT_EQ(run.status, 0);
    const Bytes out = read_file(folder / "game.gba");
    ASSERT_EQ(out.size(), rom_length + 188u);
    EXPECT_EQ(Bytes(out.end() - 4, out.end()), (Bytes{0x21, 0x20, 0x00, 0x08}));
    EXPECT_EQ(folder.names(), std::vector<std::string>{"game.gba"});
}

// A killed run leaves its temporary file; the next run that writes into the
// folder deletes those older than itself.
TEST(Windows, StaleTemporaryFilesAreRemoved) {
    TempFolder folder;
    write_file(folder / "game.gba", patchable_rom());
    const timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
    const timespec ahead[2] = {{4000000000, 0}, {4000000000, 0}};
    for (const char* name : {".savemend-Stale1", ".savemend-Fresh3", ".savemend-notes", "savemend-Stale4"}) {
        write_file(folder / name, Bytes(1000, 0x55));
        utimensat(AT_FDCWD, (folder / name).c_str(), long_ago, 0);
    }
    utimensat(AT_FDCWD, (folder / ".savemend-Fresh3").c_str(), ahead, 0);
    fs::create_directory(folder / ".savemend-Dir555");
    utimensat(AT_FDCWD, (folder / ".savemend-Dir555").c_str(), long_ago, 0);
    const RunResult run = run_exe({windows_path(folder / "game.gba")});
    EXPECT_EQ(run.output, detected);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{".savemend-Dir555", ".savemend-Fresh3", ".savemend-notes",
                                                        "game.gba", "savemend-Stale4"}));
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    Wine::instance = new Wine;
    ::testing::AddGlobalTestEnvironment(Wine::instance);  // owned by gtest
    return RUN_ALL_TESTS();
}
