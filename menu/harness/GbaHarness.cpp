#include "GbaHarness.h"

// libmgba's struct layouts depend on its build flags, which its headers do not pull in.
#include <mgba/flags.h>

#include <mgba/core/blip_buf.h>
#include <mgba/core/core.h>
#include <mgba/core/log.h>
#include <mgba/gba/core.h>
#include <mgba/internal/arm/arm.h>
#include <mgba/internal/gba/gba.h>
#include <mgba/internal/gba/savedata.h>
#include <mgba-util/vfs.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

// libmgba takes a small ROM file whose code looks like multiboot code for a multiboot image and
// runs it from EWRAM; a cartridge never runs that way, so the harness loads every ROM as a
// cartridge. Both functions are exported by libmgba 0.10 without a public header.
extern "C" {
struct GBA;
bool GBAIsMB(struct VFile* vf);
bool GBALoadROM(struct GBA* gba, struct VFile* vf);
}

namespace cartsmith {
namespace {

void SilentLog(struct mLogger*, int, enum mLogLevel, const char*, va_list) {}

struct mLogger silentLogger = {SilentLog, nullptr};

// The boot menu's screen: BG0 control register and the map's rows.
constexpr std::uint32_t kBg0Control = 0x04000008;
constexpr std::uint32_t kVram = 0x06000000;
constexpr int kMapColumns = 32;
constexpr int kTextColumns = 30;
constexpr int kTextRows = 20;

// rawRead's segment argument: -1 means the current bank.
constexpr int kAnySegment = -1;

}  // namespace

std::uint32_t KeyFromName(const std::string& name) {
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const std::array<std::pair<const char*, std::uint32_t>, 10> names = {{
        {"a", kKeyA}, {"b", kKeyB}, {"select", kKeySelect}, {"start", kKeyStart},
        {"right", kKeyRight}, {"left", kKeyLeft}, {"up", kKeyUp}, {"down", kKeyDown},
        {"r", kKeyR}, {"l", kKeyL},
    }};
    for (const auto& [keyName, bit] : names)
        if (lower == keyName) return bit;
    return 0;
}

GbaHarness::GbaHarness() : video_(static_cast<std::size_t>(kWidth) * kHeight, 0) {
    mLogSetDefaultLogger(&silentLogger);
}

GbaHarness::~GbaHarness() { Close(); }

void GbaHarness::Close() {
    capturing_ = false;
    audio_.clear();
    if (!core_) return;
    mCoreConfigDeinit(&core_->config);
    core_->deinit(core_);
    core_ = nullptr;
}

bool GbaHarness::LoadFile(const std::string& path) {
    struct VFile* vf = VFileOpen(path.c_str(), O_RDONLY);
    if (!vf) {
        error_ = "cannot open " + path;
        return false;
    }
    return Start(vf);
}

bool GbaHarness::LoadBytes(const std::vector<std::uint8_t>& rom) {
    if (rom.empty()) {
        error_ = "empty ROM";
        return false;
    }
    // The chunk is a copy that the core owns from here on.
    return Start(VFileMemChunk(rom.data(), rom.size()));
}

bool GbaHarness::Start(struct VFile* rom) {
    Close();
    error_.clear();
    core_ = GBACoreCreate();
    if (!core_ || !core_->init(core_)) {
        error_ = "libmgba could not create a GBA core";
        core_ = nullptr;
        rom->close(rom);
        return false;
    }
    mCoreInitConfig(core_, nullptr);
    std::fill(video_.begin(), video_.end(), 0u);
    core_->setVideoBuffer(core_, video_.data(), kWidth);
    bool loaded = GBAIsMB(rom) ? GBALoadROM(static_cast<struct GBA*>(core_->board), rom)
                               : core_->loadROM(core_, rom);
    if (!loaded) {
        error_ = "libmgba did not accept the ROM";
        rom->close(rom);
        Close();
        return false;
    }
    core_->reset(core_);
    // A flash cartridge's 64 KiB of SRAM, whatever the ROM's strings suggest to libmgba.
    struct GBASavedata* savedata = &static_cast<struct GBA*>(core_->board)->memory.savedata;
    GBASavedataForceType(savedata, SAVEDATA_SRAM512);
    std::fill(savedata->data, savedata->data + kSramSize, 0xFF);
    return true;
}

void GbaHarness::SetSram(const std::vector<std::uint8_t>& contents) {
    if (!core_) return;
    std::uint8_t* data = static_cast<struct GBA*>(core_->board)->memory.savedata.data;
    std::copy_n(contents.begin(), std::min(contents.size(), kSramSize), data);
}

std::vector<std::uint8_t> GbaHarness::Sram() const {
    if (!core_) return {};
    const std::uint8_t* data = static_cast<struct GBA*>(core_->board)->memory.savedata.data;
    return std::vector<std::uint8_t>(data, data + kSramSize);
}

void GbaHarness::RunFrames(int frames) {
    if (!core_) return;
    for (int i = 0; i < frames; ++i) {
        core_->runFrame(core_);
        if (!capturing_) continue;
        // Drained every frame: libmgba's buffer holds only a few frames of sound.
        blip_t* left = core_->getAudioChannel(core_, 0);
        blip_t* right = core_->getAudioChannel(core_, 1);
        std::array<short, 1024> samples;
        while (int n = blip_read_samples(left, samples.data(), static_cast<int>(samples.size()), 0))
            audio_.insert(audio_.end(), samples.begin(), samples.begin() + n);
        blip_clear(right);
    }
}

void GbaHarness::CaptureAudio() {
    if (!core_) return;
    capturing_ = true;
    audio_.clear();
    for (int channel = 0; channel < 2; ++channel) {
        blip_set_rates(core_->getAudioChannel(core_, channel), core_->frequency(core_), kAudioRate);
        blip_clear(core_->getAudioChannel(core_, channel));
    }
}

std::vector<std::int16_t> GbaHarness::TakeAudio() {
    std::vector<std::int16_t> taken;
    taken.swap(audio_);
    return taken;
}

void GbaHarness::SetKeys(std::uint32_t keys) {
    if (core_) core_->setKeys(core_, keys);
}

void GbaHarness::Press(std::uint32_t keys, int holdFrames, int releaseFrames) {
    SetKeys(keys);
    RunFrames(holdFrames);
    SetKeys(0);
    RunFrames(releaseFrames);
}

void GbaHarness::RunFramesCounting(int frames, std::unordered_map<std::uint32_t, std::uint64_t>& cyclesAt) {
    if (!core_) return;
    struct GBA* gba = static_cast<struct GBA*>(core_->board);
    struct ARMCore* cpu = gba->cpu;
    const std::uint32_t end = core_->frameCounter(core_) + static_cast<std::uint32_t>(frames);
    std::uint32_t now = static_cast<std::uint32_t>(mTimingCurrentTime(&gba->timing));
    while (static_cast<std::int32_t>(core_->frameCounter(core_) - end) < 0) {
        // The PC runs two instructions ahead of the one about to execute.
        const std::uint32_t pc = static_cast<std::uint32_t>(cpu->gprs[15]) -
                                 (cpu->executionMode == MODE_THUMB ? 4u : 8u);
        core_->step(core_);
        const std::uint32_t after = static_cast<std::uint32_t>(mTimingCurrentTime(&gba->timing));
        cyclesAt[pc] += after - now;
        now = after;
    }
}

std::uint8_t GbaHarness::Read8(std::uint32_t address) {
    return core_ ? static_cast<std::uint8_t>(core_->rawRead8(core_, address, kAnySegment)) : 0;
}

std::uint16_t GbaHarness::Read16(std::uint32_t address) {
    return core_ ? static_cast<std::uint16_t>(core_->rawRead16(core_, address, kAnySegment)) : 0;
}

std::uint32_t GbaHarness::Read32(std::uint32_t address) {
    return core_ ? core_->rawRead32(core_, address, kAnySegment) : 0;
}

void GbaHarness::Write32(std::uint32_t address, std::uint32_t value) {
    if (core_) core_->rawWrite32(core_, address, kAnySegment, value);
}

std::vector<std::string> GbaHarness::ScreenText() {
    std::vector<std::string> rows;
    if (!core_) return rows;
    std::uint32_t map = kVram + ((Read16(kBg0Control) >> 8) & 0x1Fu) * 0x800u;
    for (int r = 0; r < kTextRows; ++r) {
        std::string row;
        for (int c = 0; c < kTextColumns; ++c) {
            auto entry = Read16(map + static_cast<std::uint32_t>((r * kMapColumns + c) * 2));
            auto ch = static_cast<unsigned>(entry & 0x7Fu);
            if (ch < 0x20u) ch = ' ';
            row += ch == 0x7Fu ? kBoxCharacter : static_cast<char>(ch);
        }
        row.erase(row.find_last_not_of(' ') + 1);
        rows.push_back(row);
    }
    return rows;
}

std::vector<int> GbaHarness::HighlightedRows() {
    std::vector<int> rows;
    if (!core_) return rows;
    std::uint32_t map = kVram + ((Read16(kBg0Control) >> 8) & 0x1Fu) * 0x800u;
    for (int r = 0; r < kTextRows; ++r) {
        auto entry = Read16(map + static_cast<std::uint32_t>(r * kMapColumns * 2));
        if ((entry & 0x3FFu) >= 0x80u && (entry & 0x3FFu) < 0x100u) rows.push_back(r);
    }
    return rows;
}

std::vector<std::uint8_t> GbaHarness::ScreenRgb() const {
    std::vector<std::uint8_t> rgb;
    rgb.reserve(video_.size() * 3);
    for (std::uint32_t pixel : video_) {  // red in the low byte
        rgb.push_back(static_cast<std::uint8_t>(pixel));
        rgb.push_back(static_cast<std::uint8_t>(pixel >> 8));
        rgb.push_back(static_cast<std::uint8_t>(pixel >> 16));
    }
    return rgb;
}

std::vector<std::uint8_t> RgbFromGbaColors(const std::vector<std::uint16_t>& colors) {
    std::vector<std::uint8_t> rgb;
    rgb.reserve(colors.size() * 3);
    for (std::uint16_t color : colors)
        for (unsigned shift : {0u, 5u, 10u}) {
            const unsigned c = (color >> shift) & 31u;
            rgb.push_back(static_cast<std::uint8_t>(c << 3 | c >> 2));
        }
    return rgb;
}

bool GbaHarness::SavePng(const std::string& path) const {
    return WritePng(path, kWidth, kHeight, ScreenRgb());
}

}  // namespace cartsmith
