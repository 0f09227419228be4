// Measures how fast the boot image emulates NES games in libmgba: each game file becomes the
// only entry behind the image, is chosen in the menu, warms up, and then runs for a fixed span
// of GBA frames while the image's NES frame counter is read.
// Usage: nes_speed_bench [--profile | --where SYMBOLS] [--warm-up FRAMES] [--frames FRAMES]
//                        IMAGE GAME.nes [GAME.nes ...]
// With --profile the image must be a profiling build (build-image.sh
// --profile), which counts the GBA cycles its picture code, frame loop, CPU core and the CPU's
// bus calls take, and the instructions it runs; the tool prints them per NES frame instead.
// With --where, SYMBOLS is `arm-none-eabi-nm -n` of the image's ELF file: the tool runs the
// measured frames instruction by instruction and prints the GBA cycles of an NES frame spent in
// each function (slow; use fewer frames). --warm-up and --frames change the spans (120 and 600
// GBA frames), e.g. to measure a game's later stretch.
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <unordered_map>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "GbaHarness.h"

namespace {

constexpr std::uint32_t kFrameCount = 0x0203E000;
constexpr std::uint32_t kPictureCycles = 0x0203E00C;
// Profiling builds: GBA cycles in nes_run_frame, in cpu_run, in the CPU's calls of C; instructions;
// GBA cycles in the PPU's steps.
constexpr std::uint32_t kProfile = 0x0203E020;
constexpr int kProfileWords = 5;
// What counting an instruction adds to the CPU's own time in a profiling build (ldr, add, str).
constexpr double kCountCycles = 6.0;
constexpr double kGbaCyclesPerFrame = 280896.0;
int kWarmUpFrames = 120;
int kMeasuredFrames = 600;

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The image followed by one entry: a 48-byte header (name, 32-bit length) and the file padded to 4.
std::vector<std::uint8_t> RomWithGame(std::vector<std::uint8_t> rom, const std::vector<std::uint8_t>& game) {
    std::vector<std::uint8_t> header(48, ' ');
    const std::string name = "001.Bench";
    std::copy(name.begin(), name.end(), header.begin());
    const auto length = static_cast<std::uint32_t>((game.size() + 3) & ~std::size_t{3});
    for (int i = 0; i < 4; ++i) header[32 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
    std::fill(header.begin() + 36, header.end(), 0);
    rom.insert(rom.end(), header.begin(), header.end());
    rom.insert(rom.end(), game.begin(), game.end());
    rom.resize(rom.size() + (length - game.size()), 0);
    return rom;
}

// Function start addresses and names from an `nm -n` listing (code symbols only).
std::map<std::uint32_t, std::string> ReadSymbols(const std::string& path) {
    std::map<std::uint32_t, std::string> symbols;
    std::ifstream in(path);
    std::string address, type, name;
    while (in >> address >> type >> name)
        if (type == "T" || type == "t") symbols[static_cast<std::uint32_t>(std::stoul(address, nullptr, 16))] = name;
    return symbols;
}

void PrintWhere(const std::map<std::uint32_t, std::string>& symbols,
                const std::unordered_map<std::uint32_t, std::uint64_t>& cyclesAt, std::uint32_t frames) {
    std::map<std::string, std::uint64_t> byFunction;
    std::uint64_t all = 0;
    for (const auto& [pc, cycles] : cyclesAt) {
        auto it = symbols.upper_bound(pc);
        std::string name = "?";
        if (pc >= 0x08000000u) name = "(ROM)";
        else if (it != symbols.begin()) name = std::prev(it)->second;
        byFunction[name] += cycles;
        all += cycles;
    }
    // WHERE_DETAIL=function prints that function's instructions one by one.
    if (const char* detail = std::getenv("WHERE_DETAIL")) {
        std::map<std::uint32_t, std::uint64_t> ordered;
        for (const auto& [pc, cycles] : cyclesAt) {
            auto it = symbols.upper_bound(pc);
            if (it != symbols.begin() && std::prev(it)->second == detail) ordered[pc] = cycles;
        }
        for (const auto& [pc, cycles] : ordered) std::printf("  %08x %8.1f\n", pc, double(cycles) / frames);
    }
    std::vector<std::pair<std::uint64_t, std::string>> sorted;
    for (const auto& [name, cycles] : byFunction) sorted.emplace_back(cycles, name);
    std::sort(sorted.rbegin(), sorted.rend());
    for (const auto& [cycles, name] : sorted) {
        if (cycles * 500 < all) break;
        std::printf("  %-32s %8.0f GBA cycles an NES frame (%4.1f%%)\n", name.c_str(), double(cycles) / frames,
                    100.0 * double(cycles) / double(all));
    }
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    bool profile = false;
    std::map<std::uint32_t, std::string> symbols;
    for (; first + 1 < argc && argv[first][0] == '-'; ++first) {
        const std::string option = argv[first];
        if (option == "--profile") profile = true;
        else if (option == "--where") symbols = ReadSymbols(argv[++first]);
        else if (option == "--warm-up") kWarmUpFrames = std::atoi(argv[++first]);
        else if (option == "--frames") kMeasuredFrames = std::atoi(argv[++first]);
        else break;
    }
    if (argc < first + 2 || kMeasuredFrames <= 0) {
        std::fprintf(stderr, "usage: nes_speed_bench [--profile | --where SYMBOLS] [--warm-up FRAMES] "
                             "[--frames FRAMES] IMAGE GAME.nes [GAME.nes ...]\n");
        return 2;
    }
    const std::vector<std::uint8_t> image = ReadFile(argv[first]);
    if (image.empty()) {
        std::fprintf(stderr, "nes_speed_bench: cannot read %s\n", argv[first]);
        return 1;
    }
    for (int i = first + 1; i < argc; ++i) {
        const std::vector<std::uint8_t> game = ReadFile(argv[i]);
        if (game.empty()) {
            std::fprintf(stderr, "nes_speed_bench: cannot read %s\n", argv[i]);
            return 1;
        }
        cartsmith::GbaHarness gba;
        if (!gba.LoadBytes(RomWithGame(image, game))) {
            std::fprintf(stderr, "nes_speed_bench: %s\n", gba.Error().c_str());
            return 1;
        }
        gba.RunFrames(20);
        gba.Press(cartsmith::kKeyA);
        gba.RunFrames(kWarmUpFrames);
        const std::uint32_t before = gba.Read32(kFrameCount);
        const std::uint32_t cyclesBefore = gba.Read32(kPictureCycles);
        std::uint32_t profileBefore[kProfileWords];
        for (int w = 0; w < kProfileWords; ++w) profileBefore[w] = gba.Read32(kProfile + 4u * static_cast<std::uint32_t>(w));
        std::unordered_map<std::uint32_t, std::uint64_t> cyclesAt;
        if (symbols.empty()) gba.RunFrames(kMeasuredFrames);
        else gba.RunFramesCounting(kMeasuredFrames, cyclesAt);
        const std::uint32_t frames = gba.Read32(kFrameCount) - before;
        const std::string name = std::string(argv[i]).substr(std::string(argv[i]).find_last_of('/') + 1);
        if (!symbols.empty()) {
            std::printf("%s: %.3f NES frames per GBA frame\n", name.c_str(), double(frames) / kMeasuredFrames);
            if (frames) PrintWhere(symbols, cyclesAt, frames);
            continue;
        }
        if (profile) {
            if (!frames) {
                std::printf("%-24s no NES frame\n", name.c_str());
                continue;
            }
            double per[kProfileWords];
            for (int w = 0; w < kProfileWords; ++w)
                per[w] = (gba.Read32(kProfile + 4u * static_cast<std::uint32_t>(w)) - profileBefore[w]) / double(frames);
            const double picture = (gba.Read32(kPictureCycles) - cyclesBefore) / double(frames);
            const double all = kGbaCyclesPerFrame * kMeasuredFrames / frames;
            const double cpuOwn = per[1] - per[2] - kCountCycles * per[3];
            std::printf("%-16s per NES frame: %7.0f GBA cycles: %7.0f in nes_run_frame: CPU %7.0f (own %7.0f, "
                        "calls of C %6.0f), frame loop %6.0f; of these PPU steps %6.0f; picture %6.0f; "
                        "outside %6.0f; %5.0f instructions, %5.1f GBA cycles each (own code)\n",
                        name.c_str(), all, per[0], per[1], cpuOwn, per[2], per[0] - per[1], per[4], picture,
                        all - per[0], per[3], cpuOwn / per[3]);
            continue;
        }
        std::printf("%-40s %5u NES frames in %d GBA frames: %.3f NES frames per GBA frame\n",
                    name.c_str(), frames,
                    kMeasuredFrames, static_cast<double>(frames) / kMeasuredFrames);
    }
    return 0;
}
