#include "PatcherImage.h"

#include <cerrno>
#include <random>
#include <string>
#include <system_error>

#include "FileIo.h"

#ifdef _WIN32
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace cartsmith::VavUvaDi {
namespace fs = std::filesystem;

namespace {

constexpr const char* kFolderPrefix = "cartsmith-";

std::string Reason(int error) { return std::generic_category().message(error); }

[[noreturn]] void Fail(const fs::path& path, int error) {
    throw FileError(FileError::Action::Write, Utf8FromPath(path), Reason(error != 0 ? error : EIO));
}

#ifdef _WIN32
// The user's temp folder is already private to the user; a fresh name that the system creates
// exclusively keeps anyone from handing us a folder made beforehand.
fs::path MakePrivateFolder(const fs::path& tempFolder) {
    static std::mt19937_64 random{std::random_device{}()};
    int error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path folder = tempFolder / (kFolderPrefix + std::to_string(random()));
        if (_wmkdir(folder.c_str()) == 0) return folder;
        error = errno;
        if (error != EEXIST) break;
    }
    Fail(tempFolder, error);
}

void WriteExecutable(const fs::path& file, std::string_view image) {
    const int fd = _wopen(file.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE);
    if (fd < 0) Fail(file, errno);
    const char* bytes = image.data();
    std::size_t left = image.size();
    while (left > 0) {
        const unsigned chunk = left > (1u << 30) ? (1u << 30) : static_cast<unsigned>(left);
        const int written = _write(fd, bytes, chunk);
        if (written <= 0) {
            const int error = errno;
            _close(fd);
            Fail(file, error);
        }
        bytes += written;
        left -= static_cast<std::size_t>(written);
    }
    if (_close(fd) != 0) Fail(file, errno);
}
#else
fs::path MakePrivateFolder(const fs::path& tempFolder) {
    // mkdtemp creates a new folder with mode 0700 and never reuses an existing one.
    std::string name = (tempFolder / (std::string(kFolderPrefix) + "XXXXXX")).string();
    if (::mkdtemp(name.data()) == nullptr) Fail(tempFolder, errno);
    return fs::path(name);
}

void WriteExecutable(const fs::path& file, std::string_view image) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0) Fail(file, errno);
    const auto failWith = [&](int error) {
        ::close(fd);
        Fail(file, error);
    };
    // The mode asked for at creation passes through the umask; set it outright.
    if (::fchmod(fd, 0700) != 0) failWith(errno);
    const char* bytes = image.data();
    std::size_t left = image.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, bytes, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            failWith(errno);
        }
        bytes += written;
        left -= static_cast<std::size_t>(written);
    }
    // A file still open for writing cannot be started.
    if (::close(fd) != 0) Fail(file, errno);
}
#endif

}  // namespace

fs::path WritePatcherImage(const fs::path& tempFolder, std::string_view image) {
    const fs::path folder = MakePrivateFolder(tempFolder);
    const fs::path executable = folder / kPatcherFileName;
    try {
        WriteExecutable(executable, image);
    } catch (...) {
        DeletePatcherImage(executable);
        throw;
    }
    return executable;
}

bool DeletePatcherImage(const fs::path& executable) noexcept {
    std::error_code error;
    fs::remove(executable, error);
    if (error) return false;
    // Only an empty folder goes: whatever else is in it is not ours to delete.
    fs::remove(executable.parent_path(), error);
    return !error;
}

}  // namespace cartsmith::VavUvaDi
