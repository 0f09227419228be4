// Save-library detection, the pattern patch sets and the EEPROM V11x
// relocation patch, all working on the ROM image in memory.
#include "savemend.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace savemend {
namespace {

struct LibraryId {
    const char* text;
    int backup_type;
};

// Searched in this order; the first that occurs anywhere decides.
constexpr LibraryId library_ids[] = {
    {"EEPROM_V", backup_eeprom}, {"FLASH_V", backup_flash},    {"SRAM_V", backup_sram},
    {"SRAM_F_V", backup_sram},   {"FLASH1M_V", backup_flash}, {"FLASH512_V", backup_flash},
};

constexpr const char* motif_v11x_missing = "Motif for version V11x not found";
constexpr const char* motif_v12x_missing = "Motif for version V12x not found";
constexpr const char* motif_v13x_missing = "Motif for version V13x not found";
constexpr const char* version_unknown = "Library version not known or not found";

struct Pair {
    int find;
    int replacement;
};

struct PatchSet {
    int backup_type;
    std::int32_t first_version;
    std::int32_t last_version;
    Pair pairs[4];
    int pair_count;
    bool every_pair_decides;  // otherwise the first pair alone decides
    bool relocation;          // the EEPROM V11x patch instead of pairs
    const char* failure;
};

constexpr PatchSet patch_sets[] = {
    {backup_flash, 120, 121, {{9, 10}, {11, 12}, {13, 14}, {15, 16}}, 4, false, false, motif_v12x_missing},
    {backup_flash, 122, 126, {{17, 18}, {19, 20}, {21, 22}, {23, 22}}, 4, false, false, motif_v12x_missing},
    {backup_flash, 130, 130, {{24, 25}, {26, 20}, {21, 22}, {23, 22}}, 4, false, false, motif_v13x_missing},
    {backup_eeprom, 100, 100, {}, 0, false, true, motif_v11x_missing},
    {backup_eeprom, 110, 111, {}, 0, false, true, motif_v11x_missing},
    {backup_eeprom, 120, 122, {{5, 7}, {6, 8}}, 2, true, false, motif_v12x_missing},
};

// Relocation patch layout.
constexpr int poll_find = 0;         // EEPROM poll code at A
constexpr int poll_replacement = 1;  // the same code reading SRAM
constexpr int bridge_motif = 2;      // appended at P
constexpr int hook_find = 3;         // transfer start-up code at H
constexpr int stub_motif = 4;        // jump stub written at H
constexpr std::uint32_t stub_length = 10;
constexpr std::uint32_t stub_target = 4;  // word the stub branches through
constexpr std::uint32_t bridge_length = 188;
constexpr std::uint32_t bridge_return = 184;  // word the bridge returns through
constexpr std::uint32_t gba_rom_base = 0x08000000;
// The bridge returns to the hooked code 32 bytes after H, in Thumb state.
constexpr std::uint32_t hook_resume = 33;

void put_le32(std::uint8_t* to, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) to[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

void print_text(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}

RomImage copy_image(const std::uint8_t* source, std::uint32_t length) {
    RomImage image;
    image.bytes.reset(static_cast<std::uint8_t*>(std::malloc(length == 0 ? 1 : length)));
    if (!image.bytes) return image;
    if (length != 0) std::memcpy(image.data(), source, length);
    image.length = length;
    return image;
}

const char* backup_type_name(int backup_type) {
    switch (backup_type) {
    case backup_sram: return "Sram";
    case backup_flash: return "Flash";
    case backup_eeprom: return "Eeprom";
    default: return "None";
    }
}

Detection detect_backup(const RomImage& image) {
    Detection result;
    for (const LibraryId& id : library_ids) {
        const std::size_t id_length = std::strlen(id.text);
        const std::int64_t at = search_bytes(image.data(), image.length,
                                             reinterpret_cast<const std::uint8_t*>(id.text), id_length);
        if (at < 0) continue;
        // Three version digits follow the ID; each byte is taken as byte - '0'
        // without checking that it is a digit. Digits past the end count 0.
        const std::size_t digits = static_cast<std::size_t>(at) + id_length;
        std::int32_t version = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            const std::int32_t digit =
                digits + i < image.length ? static_cast<std::int32_t>(image.data()[digits + i]) - '0' : 0;
            version = version * 10 + digit;
        }
        result.backup_type = id.backup_type;
        result.version = version;
        break;
    }
    return result;
}

std::int64_t find_motif(const RomImage& image, int index) {
    const Motif motif = get_motif(index);
    return search_bytes(image.data(), image.length, motif.bytes, motif.length);
}

bool apply_motif(RomImage& image, int find_index, int replacement_index) {
    const std::int64_t at = find_motif(image, find_index);
    if (at < 1) return false;
    const Motif replacement = get_motif(replacement_index);
    const auto offset = static_cast<std::uint64_t>(at);
    if (offset + replacement.length > image.length) return false;
    std::memcpy(image.data() + offset, replacement.bytes, replacement.length);
    return true;
}

bool patch_eeprom_v11x(RomImage& image) {
    const std::int64_t poll_at = find_motif(image, poll_find);
    const std::int64_t hook_at = find_motif(image, hook_find);
    if (hook_at < 1 || poll_at < 1) {
        print_text("%s", motif_v11x_missing);
        return false;
    }

    // The bridge routine goes to the next 256-byte boundary at or after the end.
    const std::uint32_t old_length = image.length;
    const std::uint64_t block = (static_cast<std::uint64_t>(old_length) + 255u) & ~std::uint64_t{255};
    const std::uint64_t new_length = block + bridge_length;
    if (new_length > cartridge_space) {
        print_text("Patched ROM would exceed the 32 MiB cartridge space");
        return false;
    }
    // realloc lets a large buffer grow in place instead of being copied.
    auto* grown = static_cast<std::uint8_t*>(std::realloc(image.data(), static_cast<std::size_t>(new_length)));
    if (grown == nullptr) {
        print_text("Not enough memory for the patched ROM");
        return false;
    }
    (void)image.bytes.release();
    image.bytes.reset(grown);
    image.length = static_cast<std::uint32_t>(new_length);
    std::uint8_t* rom = image.data();
    const auto bridge_at = static_cast<std::uint32_t>(block);
    const auto hook = static_cast<std::uint32_t>(hook_at);
    std::memset(rom + old_length, 0xFF, bridge_at - old_length);  // padding like erased flash

    const Motif poll = get_motif(poll_replacement);
    std::memcpy(rom + poll_at, poll.bytes, poll.length);

    std::uint8_t stub[stub_length];
    std::memcpy(stub, get_motif(stub_motif).bytes, stub_length);
    put_le32(stub + stub_target, gba_rom_base + bridge_at + 1u);  // Thumb bit
    std::memcpy(rom + hook, stub, stub_length);

    std::uint8_t bridge[bridge_length];
    std::memcpy(bridge, get_motif(bridge_motif).bytes, bridge_length);
    put_le32(bridge + bridge_return, gba_rom_base + hook + hook_resume);
    std::memcpy(rom + bridge_at, bridge, bridge_length);
    return true;
}

bool patch_by_library(RomImage& image, int backup_type, std::int32_t version) {
    if (backup_type != backup_flash && backup_type != backup_eeprom) return false;
    for (const PatchSet& set : patch_sets) {
        if (set.backup_type != backup_type || version < set.first_version || version > set.last_version) {
            continue;
        }
        if (set.relocation) return patch_eeprom_v11x(image);
        // Every pair runs, each on the image as the pairs before left it.
        bool patched = true;
        for (int i = 0; i < set.pair_count; ++i) {
            const bool applied = apply_motif(image, set.pairs[i].find, set.pairs[i].replacement);
            if (i == 0 || set.every_pair_decides) patched = patched && applied;
        }
        if (!patched) print_text("%s", set.failure);
        return patched;
    }
    print_text("%s", version_unknown);
    return false;
}

bool patch_image(RomImage& image) {
    const Detection found = detect_backup(image);
    print_text("Type de Backup: %s, Version: %d", backup_type_name(found.backup_type),
               static_cast<int>(found.version));
    return patch_by_library(image, found.backup_type, found.version);
}

}  // namespace savemend
