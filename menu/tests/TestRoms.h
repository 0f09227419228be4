// ROM pieces for the boot menu tests, built the way the cartridge builds lay them out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cartsmith::test {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kImageSize = 48620;
inline constexpr std::size_t kPlaceholderOffset = 48556;

// Where the test game records that it ran: "GAME", then CPSR, DISPCNT, SOUNDCNT_X, IME.
inline constexpr std::uint32_t kGameRecord = 0x03000100;
inline constexpr std::uint32_t kGameMarker = 0x454D4147;

Bytes ReadFileBytes(const std::string& path);
Bytes MenuImage();  // the committed image

// A 48-byte entry header with `name` (cut or padded with blanks to 30 bytes) and `length`,
// followed by `length` bytes of data.
Bytes NesEntry(const std::string& name, std::uint32_t length);

// The test game padded with zeros to `size` bytes (a multiple of 4, at least 256), its first
// branch redirected to size + 0xC0 as a multi-cart build does it.
Bytes RedirectedTestGame(std::size_t size);

// Puts `name` (30 bytes, blank padded) over the placeholder's name in a copy of the image.
Bytes ImageWithGameName(const std::string& name);

void Append(Bytes& to, const Bytes& from);

}  // namespace cartsmith::test
