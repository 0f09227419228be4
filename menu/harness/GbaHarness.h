// Runs GBA ROMs in libmgba for tests: load, run frames, press keys, read memory, read the boot
// menu's screen back as text, save a screenshot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct mCore;
struct VFile;

namespace cartsmith {

// Key bits as the GBA's key register numbers them.
enum GbaKey : std::uint32_t {
    kKeyA = 1u << 0,
    kKeyB = 1u << 1,
    kKeySelect = 1u << 2,
    kKeyStart = 1u << 3,
    kKeyRight = 1u << 4,
    kKeyLeft = 1u << 5,
    kKeyUp = 1u << 6,
    kKeyDown = 1u << 7,
    kKeyR = 1u << 8,
    kKeyL = 1u << 9,
};

// Key names for command lines: "a", "b", "select", "start", "right", "left", "up", "down",
// "r", "l" (any case). Returns 0 for an unknown name.
std::uint32_t KeyFromName(const std::string& name);

// The boot menu draws with tile c for character c (0x20..0x7E), tile 0x7F for a byte its font
// lacks, and tile 0x80 + c for the same character on the selection bar. ScreenText() shows the
// box tile as this character.
inline constexpr char kBoxCharacter = '\x7f';

class GbaHarness {
public:
    static constexpr int kWidth = 240;
    static constexpr int kHeight = 160;

    GbaHarness();
    ~GbaHarness();
    GbaHarness(const GbaHarness&) = delete;
    GbaHarness& operator=(const GbaHarness&) = delete;

    // Loading resets the machine, which then starts as after power-on (no BIOS file: libmgba
    // enters the cartridge at 0x08000000 directly). On failure Error() says why.
    bool LoadFile(const std::string& path);
    bool LoadBytes(const std::vector<std::uint8_t>& rom);
    const std::string& Error() const { return error_; }

    void RunFrames(int frames);
    // Runs the frames one instruction at a time and adds each instruction's GBA cycles to
    // cyclesAt[its address] (for the speed bench's view of where the time goes).
    void RunFramesCounting(int frames, std::unordered_map<std::uint32_t, std::uint64_t>& cyclesAt);
    // Keys held from now on (a mask of GbaKey bits).
    void SetKeys(std::uint32_t keys);
    // Holds the keys for holdFrames frames, then releases them for releaseFrames frames.
    void Press(std::uint32_t keys, int holdFrames = 2, int releaseFrames = 2);

    std::uint8_t Read8(std::uint32_t address);
    std::uint16_t Read16(std::uint32_t address);
    std::uint32_t Read32(std::uint32_t address);
    void Write32(std::uint32_t address, std::uint32_t value);

    // The 20 visible rows of BG0's tile map (30 columns each) decoded to characters, with
    // trailing blanks removed.
    std::vector<std::string> ScreenText();
    // The rows drawn on the selection bar (tiles 0x80..0xFF), top to bottom.
    std::vector<int> HighlightedRows();
    // The screen as 8-bit RGB, row by row (kWidth * kHeight * 3 bytes).
    std::vector<std::uint8_t> ScreenRgb() const;
    bool SavePng(const std::string& path) const;

    // The cartridge's 64 KiB of battery SRAM. Loading a ROM gives a fresh cartridge with blank
    // SRAM (all 0xFF); SetSram then fills it, as a cartridge that kept its save.
    static constexpr std::size_t kSramSize = 0x10000;
    void SetSram(const std::vector<std::uint8_t>& contents);
    std::vector<std::uint8_t> Sram() const;

    static constexpr int kAudioRate = 32768;  // samples a second
    // From now on, keeps the sound the GBA makes (its left channel) as the frames run.
    void CaptureAudio();
    // The sound kept since the last call, kAudioRate samples a second.
    std::vector<std::int16_t> TakeAudio();

private:
    bool Start(::VFile* rom);
    void Close();

    ::mCore* core_ = nullptr;
    std::vector<std::uint32_t> video_;
    bool capturing_ = false;
    std::vector<std::int16_t> audio_;
    std::string error_;
};

// GBA colours (RGB555, red in the low bits) as 8-bit RGB, three bytes a pixel.
std::vector<std::uint8_t> RgbFromGbaColors(const std::vector<std::uint16_t>& colors);

// Writes 8-bit RGB pixels as a PNG file (through libpng).
bool WritePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb);

}  // namespace cartsmith
