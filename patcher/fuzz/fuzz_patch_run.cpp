// Fuzzes the whole patch run (detection, every patch set, the relocation
// patch) on an image in memory, and checks what a run may do to the image.
#include "savemend.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The run's console texts are checked by the tests, not here.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > UINT32_MAX) return 0;
    const auto length = static_cast<std::uint32_t>(size);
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
