// The ROM image buffer: heap blocks and file mappings, and growing them.
#include "savemend.h"

#include <cstring>

#ifndef _WIN32
#include <sys/mman.h>
#endif

namespace savemend {

void ReleaseImage::operator()(std::uint8_t* bytes) const noexcept {
#ifndef _WIN32
    if (mapped != 0) {
        munmap(bytes, mapped);
        return;
    }
#endif
    std::free(bytes);
}

RomImage copy_image(const std::uint8_t* source, std::uint32_t length) {
    RomImage image;
    const std::size_t size = length == 0 ? 1 : length;
    image.bytes.reset(static_cast<std::uint8_t*>(std::malloc(size)));
    if (!image.bytes) return image;
    if (length != 0) std::memcpy(image.data(), source, length);
    image.length = length;
    image.capacity = size;
    return image;
}

bool grow_image(RomImage& image, std::uint32_t new_length) {
    if (new_length <= image.capacity) {
        image.length = new_length;
        return true;
    }
    if (image.bytes.get_deleter().mapped == 0) {
        // realloc can move a large block by remapping it instead of copying.
        auto* grown = static_cast<std::uint8_t*>(std::realloc(image.data(), new_length));
        if (grown == nullptr) return false;
        (void)image.bytes.release();
        image.bytes.reset(grown);
    } else {
        auto* grown = static_cast<std::uint8_t*>(std::malloc(new_length));
        if (grown == nullptr) return false;
        std::memcpy(grown, image.data(), image.length);
        image.bytes = std::unique_ptr<std::uint8_t, ReleaseImage>(grown, ReleaseImage{});
    }
    image.length = new_length;
    image.capacity = new_length;
    return true;
}

}  // namespace savemend
