#include "TestRoms.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace cartsmith::test {

Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes MenuImage() { return ReadFileBytes(CARTSMITH_MENU_IMAGE); }

namespace {

void PutName(std::uint8_t* field, const std::string& name) {
    for (std::size_t i = 0; i < 30; ++i)
        field[i] = i < name.size() ? static_cast<std::uint8_t>(name[i]) : std::uint8_t{' '};
}

// testgame.s, assembled: entered at 0xC0, it writes its record to 0x03000100 and halts.
constexpr std::uint32_t kTestGameCode[] = {
    0xE3A00403,  // mov  r0, #0x03000000
    0xE3800C01,  // orr  r0, r0, #0x100
    0xE59F1028,  // ldr  r1, ="GAME"
    0xE5801000,  // str  r1, [r0]
    0xE10F1000,  // mrs  r1, cpsr
    0xE5801004,  // str  r1, [r0, #4]
    0xE3A02301,  // mov  r2, #0x04000000
    0xE1D210B0,  // ldrh r1, [r2]          DISPCNT
    0xE5801008,  // str  r1, [r0, #8]
    0xE1D218B4,  // ldrh r1, [r2, #0x84]   SOUNDCNT_X
    0xE580100C,  // str  r1, [r0, #12]
    0xE5921208,  // ldr  r1, [r2, #0x208]  IME
    0xE5801010,  // str  r1, [r0, #16]
    0xEAFFFFFE,  // b    .
    0x454D4147,  // "GAME"
};

}  // namespace

Bytes NesEntry(const std::string& name, std::uint32_t length) {
    Bytes entry(48 + length, 0);
    PutName(entry.data(), name);
    for (int i = 0; i < 4; ++i) entry[32 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
    for (std::uint32_t i = 0; i < length; ++i) entry[48 + i] = static_cast<std::uint8_t>(i * 7 + 1);
    return entry;
}

Bytes RedirectedTestGame(std::size_t size) {
    if (size % 4 != 0 || size < 256) throw std::invalid_argument("bad test game size");
    Bytes game(size, 0);
    game[0] = 0x2E;  // its own branch to 0xC0, replaced below
    game[3] = 0xEA;
    const char title[] = "TESTGAME";
    std::copy(title, title + 8, game.begin() + 0xA0);
    game[0xB2] = 0x96;
    std::size_t at = 0xC0;
    for (std::uint32_t word : kTestGameCode)
        for (int i = 0; i < 4; ++i) game[at++] = static_cast<std::uint8_t>(word >> (8 * i));

    const auto v = static_cast<std::uint32_t>(size / 4 + 46);
    game[0] = static_cast<std::uint8_t>(v);
    game[1] = static_cast<std::uint8_t>(v >> 8);
    game[2] = static_cast<std::uint8_t>(v >> 16);
    return game;
}

Bytes ImageWithGameName(const std::string& name) {
    Bytes image = MenuImage();
    PutName(image.data() + kPlaceholderOffset, name);
    return image;
}

void Append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

}  // namespace cartsmith::test
