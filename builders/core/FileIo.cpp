#include "FileIo.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace cartsmith::VavUvaDi {
namespace fs = std::filesystem;

namespace {

// Large enough that a copy costs about what the disk does, small enough to stay out of the way.
constexpr std::size_t kCopyBufferSize = std::size_t{1} << 20;

std::string Reason(int error) { return std::generic_category().message(error); }

std::FILE* Open(const fs::path& path, bool write) {
#ifdef _WIN32
    return _wfopen(path.c_str(), write ? L"wb" : L"rb");
#else
    // Exclusive creation: a temporary name that somebody else holds is never overwritten.
    return std::fopen(path.c_str(), write ? "wbx" : "rb");
#endif
}

long ProcessId() {
#ifdef _WIN32
    return static_cast<long>(_getpid());
#else
    return static_cast<long>(::getpid());
#endif
}

}  // namespace

fs::path PathFromUtf8(const std::string& utf8) {
#ifdef _WIN32
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
#else
    return fs::path(utf8);
#endif
}

std::string Utf8FromPath(const fs::path& path) {
#ifdef _WIN32
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
#else
    return path.string();
#endif
}

FileError::FileError(Action action, std::string file, std::string reason)
    : std::runtime_error(file + ": " + reason),
      action_(action),
      file_(std::move(file)),
      reason_(std::move(reason)) {}

std::optional<std::uint64_t> MeasureFile(const std::string& pathUtf8) {
    std::error_code error;
    const std::uintmax_t length = fs::file_size(PathFromUtf8(pathUtf8), error);
    if (error) return std::nullopt;
    return static_cast<std::uint64_t>(length);
}

InputFile::InputFile(const std::string& pathUtf8) : name_(pathUtf8) {
    const fs::path path = PathFromUtf8(pathUtf8);
    file_ = Open(path, false);
    if (file_ == nullptr) throw FileError(FileError::Action::Read, name_, Reason(errno));
    std::error_code error;
    const std::uintmax_t length = fs::file_size(path, error);
    if (error) {
        std::fclose(file_);
        throw FileError(FileError::Action::Read, name_, error.message());
    }
    length_ = static_cast<std::uint64_t>(length);
    // Reads go straight into the caller's large buffer.
    std::setvbuf(file_, nullptr, _IONBF, 0);
}

InputFile::~InputFile() {
    if (file_ != nullptr) std::fclose(file_);
}

void InputFile::Read(void* data, std::size_t size) {
    errno = 0;
    const std::size_t got = std::fread(data, 1, size, file_);
    if (got == size) return;
    if (std::ferror(file_) != 0)
        throw FileError(FileError::Action::Read, name_, Reason(errno != 0 ? errno : EIO));
    throw FileError(FileError::Action::Read, name_, "the file became shorter while it was read");
}

StagedFile::StagedFile(fs::path target) : target_(std::move(target)) {
    static std::atomic<unsigned> counter{0};
    const fs::path folder = target_.parent_path();
    int error = 0;
    for (int attempt = 0; attempt < 100 && file_ == nullptr; ++attempt) {
        temp_ = folder / (target_.filename().string() + "." + std::to_string(ProcessId()) + "-" +
                          std::to_string(counter++) + ".tmp");
#ifdef _WIN32
        std::error_code exists_error;
        if (fs::exists(temp_, exists_error)) continue;
#endif
        errno = 0;
        file_ = Open(temp_, true);
        error = errno;
        if (file_ == nullptr && error != EEXIST) break;
    }
    if (file_ == nullptr)
        throw FileError(FileError::Action::Write, Utf8FromPath(target_), Reason(error));
}

StagedFile::~StagedFile() { Discard(); }

void StagedFile::Discard() noexcept {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temp_.empty()) {
        std::error_code ignored;
        fs::remove(temp_, ignored);
        temp_.clear();
    }
}

void StagedFile::FailWrite(int error) {
    Discard();
    throw FileError(FileError::Action::Write, Utf8FromPath(target_),
                    Reason(error != 0 ? error : EIO));
}

void StagedFile::Write(const void* data, std::size_t size) {
    if (file_ == nullptr) FailWrite(EBADF);
    if (size == 0) return;
    errno = 0;
    if (std::fwrite(data, 1, size, file_) != size) FailWrite(errno);
    size_ += size;
}

void StagedFile::WriteZeros(std::size_t count) {
    static constexpr char zeros[64] = {};
    while (count > 0) {
        const std::size_t chunk = count < sizeof zeros ? count : sizeof zeros;
        Write(zeros, chunk);
        count -= chunk;
    }
}

void StagedFile::Append(InputFile& source, std::uint64_t length) {
    if (!buffer_) buffer_ = std::make_unique<char[]>(kCopyBufferSize);
    while (length > 0) {
        const std::size_t chunk =
            length < kCopyBufferSize ? static_cast<std::size_t>(length) : kCopyBufferSize;
        source.Read(buffer_.get(), chunk);
        Write(buffer_.get(), chunk);
        length -= chunk;
    }
}

void StagedFile::Commit() {
    if (file_ == nullptr) FailWrite(EBADF);
    errno = 0;
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (closed != 0) FailWrite(errno);
    std::error_code error;
    fs::rename(temp_, target_, error);
    if (error) {
        Discard();
        throw FileError(FileError::Action::Write, Utf8FromPath(target_), error.message());
    }
    temp_.clear();
}

}  // namespace cartsmith::VavUvaDi
