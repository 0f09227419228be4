#pragma once
// File access for the builds: measuring, streaming copies and outputs that only replace their
// target once they are complete. Every failure is a FileError naming the file and the system's
// reason, so the caller can show one clear message.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace cartsmith::VavUvaDi {

// An open file: a C stream on Windows, a descriptor elsewhere (which lets copies stay inside
// the kernel).
struct NativeFile {
#ifdef _WIN32
    std::FILE* stream = nullptr;
    bool open() const { return stream != nullptr; }
#else
    int descriptor = -1;
    bool open() const { return descriptor >= 0; }
#endif
};

// Paths travel through the program as UTF-8 text; this turns one into a path the system opens.
std::filesystem::path PathFromUtf8(const std::string& utf8);
std::string Utf8FromPath(const std::filesystem::path& path);

class FileError : public std::runtime_error {
public:
    enum class Action { Read, Write };
    FileError(Action action, std::string file, std::string reason);
    Action action() const { return action_; }
    const std::string& file() const { return file_; }      // UTF-8, as the user knows it
    const std::string& reason() const { return reason_; }  // the system's words

private:
    Action action_;
    std::string file_;
    std::string reason_;
};

// The length of a file, or nothing when the system cannot tell it (missing, a folder, ...).
std::optional<std::uint64_t> MeasureFile(const std::string& pathUtf8);

// Where an output named `name` goes in `folder`: an existing file keeps the spelling it has on
// disk, since names match without regard to case.
std::filesystem::path OutputPath(const std::filesystem::path& folder, const char* name);

// A file opened for reading; throws FileError when it cannot be opened.
class InputFile {
public:
    explicit InputFile(const std::string& pathUtf8);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    std::uint64_t length() const { return length_; }
    const std::string& name() const { return name_; }
    // Fills exactly `size` bytes; a file that ends early is an error.
    void Read(void* data, std::size_t size);

private:
    friend class StagedFile;
    std::string name_;
    NativeFile file_{};
    std::uint64_t length_ = 0;
};

// An output written to a temporary file beside its target. Commit() renames it into place;
// an output that is never committed is removed and the target keeps its earlier content.
class StagedFile {
public:
    explicit StagedFile(std::filesystem::path target);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    void Write(const void* data, std::size_t size);
    void WriteZeros(std::size_t count);
    // Appends the first `length` bytes of a file that is already open.
    void Append(InputFile& source, std::uint64_t length);
    void Commit();

    const std::filesystem::path& target() const { return target_; }
    std::uint64_t size() const { return size_; }

private:
    [[noreturn]] void FailWrite(int error);
    void Discard() noexcept;
    // Copies inside the system where it can; false when that is not available here.
    bool SystemCopy(InputFile& source, std::uint64_t& length);

    std::filesystem::path target_;
    std::filesystem::path temp_;
    NativeFile file_{};
    std::uint64_t size_ = 0;
    std::unique_ptr<char[]> buffer_;  // the copy buffer, made on first use
};

}  // namespace cartsmith::VavUvaDi
