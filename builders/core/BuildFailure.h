#pragma once
// Why a build stopped, and the one message the user sees for it.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "FileIo.h"

namespace cartsmith::VavUvaDi {

// An input the builds do not take: it would give a broken ROM.
class RefusedFile : public std::runtime_error {
public:
    enum class Why {
        EmptyGame,      // a NES file of zero bytes
        GameTooLarge,   // a NES file whose padded length does not fit the entry header
        EmptyEmulator,  // an emulator image of zero bytes
        EmptyGbaGame,       // a GBA game of zero bytes
        GbaGameTooLarge,    // a GBA game whose first branch cannot reach the emulator behind it
        EmulatorTooShort,   // a multi-cart emulator image without room for the game's name
    };
    RefusedFile(Why why, std::string file, std::uint64_t length);
    Why why() const { return why_; }
    const std::string& file() const { return file_; }
    std::uint64_t length() const { return length_; }

private:
    Why why_;
    std::string file_;
    std::uint64_t length_;
};

// Message texts (UTF-8). Each names the file; a file error adds the system's reason.
std::string FailureText(const FileError& error);
std::string FailureText(const RefusedFile& refusal);
// The GBA game could not be taken in; the slot stays as it was.
std::string IntakeFailureText(const FileError& error);
// The ROM is already in place and only its list file could not replace the earlier one.
std::string ListFailureText(const FileError& error, const std::string& romName);

}  // namespace cartsmith::VavUvaDi
