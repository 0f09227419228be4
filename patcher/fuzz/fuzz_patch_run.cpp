// Fuzzes the whole patch run (detection, every patch set, the relocation
// patch) on an image in memory. Checks what a run may do to the image, and
// that the one-pass searches give what plain searches and pair-by-pair
// patching give.
#include "savemend.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

std::int64_t plain_search(const std::uint8_t* data, std::size_t length, const savemend::Pattern& pattern) {
    if (pattern.length == 0) return -1;
    const std::uint8_t* end = data + length;
    const std::uint8_t* hit = std::search(data, end, pattern.bytes, pattern.bytes + pattern.length);
    return hit == end ? -1 : hit - data;
}

void check_searches(const std::uint8_t* data, std::size_t length) {
    savemend::Pattern finds[savemend::motif_count];
    std::size_t count = 0;
    for (int i = 0; i < savemend::motif_count; ++i) {
        const savemend::Motif motif = savemend::get_motif(i);
        finds[count++] = {motif.bytes, motif.length};
    }
    // Short patterns taken from the input itself, so that they do occur.
    const savemend::Pattern own[3] = {
        {data, std::min<std::size_t>(length, 3)},
        {data + length / 2, std::min<std::size_t>(length - length / 2, 6)},
        {data + (length > 9 ? length - 9 : 0), std::min<std::size_t>(length, 9)},
    };
    std::int64_t found[savemend::motif_count];
    savemend::search_each(data, length, finds, count, found);
    for (std::size_t k = 0; k < count; ++k) {
        if (found[k] != plain_search(data, length, finds[k])) __builtin_trap();
    }
    std::int64_t own_found[3];
    savemend::search_each(data, length, own, 3, own_found);
    for (std::size_t k = 0; k < 3; ++k) {
        if (own_found[k] != plain_search(data, length, own[k])) __builtin_trap();
        if (savemend::search_bytes(data, length, own[k].bytes, own[k].length) != own_found[k]) __builtin_trap();
    }
    const savemend::FirstMatch first = savemend::search_first_of(data, length, own, 3);
    int expected = -1;
    for (int k = 0; k < 3 && expected < 0; ++k) {
        if (own_found[k] >= 0) expected = k;
    }
    if (first.index != expected || (expected >= 0 && first.offset != own_found[expected])) __builtin_trap();
}

// A pattern set applied pair by pair with apply_motif, each pair searching the
// whole image, must give the same bytes and the same outcome.
void check_pairs(const std::uint8_t* data, std::uint32_t length) {
    const savemend::RomImage probe = savemend::copy_image(data, length);
    if (probe.data() == nullptr) return;
    const savemend::Detection found = savemend::detect_backup(probe);
    const savemend::PatchSet* set = savemend::find_patch_set(found.backup_type, found.version);
    if (set == nullptr || set->relocation) return;
    savemend::RomImage fused = savemend::copy_image(data, length);
    savemend::RomImage reference = savemend::copy_image(data, length);
    if (fused.data() == nullptr || reference.data() == nullptr) return;
    const bool fused_patched = savemend::patch_by_library(fused, found.backup_type, found.version);
    bool reference_patched = true;
    for (int i = 0; i < set->pair_count; ++i) {
        const bool applied = savemend::apply_motif(reference, set->pairs[i].find, set->pairs[i].replacement);
        if (i == 0 || set->every_pair_decides) reference_patched = reference_patched && applied;
    }
    if (fused_patched != reference_patched) __builtin_trap();
    if (std::memcmp(fused.data(), reference.data(), length) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The run's console texts are checked by the tests, not here.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > UINT32_MAX) return 0;
    const auto length = static_cast<std::uint32_t>(size);
    check_searches(data, length);
    check_pairs(data, length);

    savemend::RomImage image = savemend::copy_image(data, length);
    if (image.data() == nullptr) return 0;
    const bool patched = savemend::patch_image(image);

    // Only a successful relocation changes the length: to the next 256-byte
    // boundary plus the 188-byte bridge, with 0xFF padding in between.
    if (image.length != length) {
        const std::uint32_t block = (length + 255u) & ~255u;
        if (!patched || image.length != block + 188u) __builtin_trap();
        for (std::uint32_t i = length; i < block; ++i) {
            if (image.data()[i] != 0xFF) __builtin_trap();
        }
    }
    // Patches rewrite a few motifs, never the bulk of the image: at most four
    // replacements of at most 42 bytes, or the relocation's 24 + 10 bytes.
    std::uint32_t changed = 0;
    for (std::uint32_t i = 0; i < length; ++i) changed += image.data()[i] != data[i] ? 1u : 0u;
    if (changed > 4 * 42) __builtin_trap();
    return 0;
}
