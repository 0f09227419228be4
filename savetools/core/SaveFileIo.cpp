/*
 * Provides the file operations behind the save tools, with paths passed as UTF-8 strings and every
 * failure returned as a FileStatus that holds the path, the system error and whether a read or a
 * write failed. An empty status means success. FailureText turns a failure into the text of a
 * message box. StagedOutput builds a new file under a random ".part" name beside the target and
 * must be used in order: Open, then any mix of Write, WriteRepeated and CopyFrom, then Commit.
 * Commit flushes and closes the part file, then renames it over the target, and the destructor
 * deletes the part file if Commit never succeeded.
 */
#include "SaveFileIo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace cartsmith::VavUvaDi {
namespace fs = std::filesystem;

namespace {

// Fill and copy buffers are capped at 1 MiB, so large counts never allocate their full size; a 3
// MiB fill becomes three 1 MiB writes.
constexpr std::size_t kChunk = 1 << 20;

// On Windows path.c_str() is a wide string, so the ASCII mode is widened one character at a time
// to match it for _wfopen; elsewhere the narrow path goes to fopen.
std::FILE* OpenFile(const fs::path& path, const char* mode) {
#ifdef _WIN32
    std::wstring wide_mode(mode, mode + std::strlen(mode));
    return _wfopen(path.c_str(), wide_mode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

// Seeks with a 64-bit offset so positions past the range of long still work; true only when the
// seek succeeded.
bool SeekTo(std::FILE* file, std::uint64_t offset) {
#ifdef _WIN32
    return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

// errno after a failed C library call; some calls fail without setting it.
std::error_code LastError() {
    // Falls back to EIO so a failure is never reported with a zero error code.
    return std::error_code(errno != 0 ? errno : EIO, std::generic_category());
}

FileFailure Failed(std::string path, std::error_code reason, FileAction action) {
    return FileFailure{std::move(path), reason, action};
}

// Reads up to `size` bytes at the file's current position; a short count means the end was reached.
bool ReadSome(std::FILE* file, std::uint8_t* data, std::size_t size, std::size_t& got) {
    got = std::fread(data, 1, size, file);
    // A short count counts as success unless the stream's error flag is set, so reaching the end
    // of the file is not a failure; the caller detects the end by got being less than size.
    return got == size || !std::ferror(file);
}

}  // namespace

fs::path PathFromUtf8(std::string_view utf8) {
    // Reinterprets the bytes as char8_t so the path is decoded as UTF-8 whatever the platform's
    // narrow encoding is; PathToUtf8 does the reverse.
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string PathToUtf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

std::string FailureText(const FileFailure& failure) {
    // The message is the prefix for the action, then the path, a newline and the system's text for
    // the error.
    const char* what = failure.action == FileAction::Read ? "无法读取文件：" : "无法写入文件：";
    return std::string(what) + failure.path + "\n" + failure.reason.message();
}

// length is set only on success. A directory reports is_a_directory and any other non-regular file
// reports invalid_argument, both as read failures.
FileStatus FileLength(const std::string& path, std::uint64_t& length) {
    std::error_code error;
    const fs::path native = PathFromUtf8(path);
    const fs::file_status status = fs::status(native, error);
    if (error) return Failed(path, error, FileAction::Read);
    if (!fs::is_regular_file(status)) {
        error = std::make_error_code(fs::is_directory(status) ? std::errc::is_a_directory
                                                               : std::errc::invalid_argument);
        return Failed(path, error, FileAction::Read);
    }
    length = fs::file_size(native, error);
    if (error) return Failed(path, error, FileAction::Read);
    return std::nullopt;
}

// Reads from the start of the file into the whole buffer. A file shorter than the buffer is not an
// error, and buffer bytes past the end of the file keep their old contents.
FileStatus ReadPrefix(const std::string& path, std::span<std::uint8_t> buffer) {
    // errno is cleared before each C call so LastError reports that call's error and not an older
    // one.
    errno = 0;
    std::FILE* file = OpenFile(PathFromUtf8(path), "rb");
    if (file == nullptr) return Failed(path, LastError(), FileAction::Read);
    std::size_t got = 0;
    errno = 0;
    const bool ok = ReadSome(file, buffer.data(), buffer.size(), got);
    const std::error_code error = ok ? std::error_code() : LastError();
    // The file is closed on both paths. A close error after reading is ignored.
    std::fclose(file);
    if (!ok) return Failed(path, error, FileAction::Read);
    return std::nullopt;
}

// Overwrites count bytes at offset in a file that must already exist ("r+b" never creates one),
// without truncating it. Writing past the end extends the file: an 8-byte file filled at offset 6
// with count 4 becomes 10 bytes long.
FileStatus FillExisting(const std::string& path, std::uint64_t offset, std::uint64_t count,
                        std::uint8_t value) {
    errno = 0;
    std::FILE* file = OpenFile(PathFromUtf8(path), "r+b");
    if (file == nullptr) return Failed(path, LastError(), FileAction::Write);
    // If the seek fails, ok is false, so the loop is skipped and the seek's errno is reported.
    bool ok = SeekTo(file, offset);
    // When count is 0 the chunk is empty and the loop never runs.
    const std::vector<std::uint8_t> chunk(
        static_cast<std::size_t>(std::min<std::uint64_t>(count, kChunk)), value);
    while (ok && count > 0) {
        const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(count, chunk.size()));
        errno = 0;
        ok = std::fwrite(chunk.data(), 1, part, file) == part;
        count -= part;
    }
    if (ok) {
        errno = 0;
        ok = std::fflush(file) == 0;
    }
#ifndef _WIN32
    // fsync makes the bytes reach the disk before success is reported.
    if (ok) ok = ::fsync(fileno(file)) == 0;
#endif
    // The error is captured before fclose, which may change errno.
    const std::error_code error = ok ? std::error_code() : LastError();
    // A close failure is reported only when every earlier step succeeded; otherwise the earlier
    // error is kept.
    if (std::fclose(file) != 0 && ok) return Failed(path, LastError(), FileAction::Write);
    if (!ok) return Failed(path, error, FileAction::Write);
    return std::nullopt;
}

bool SameFile(const std::string& a, const std::string& b) {
    const fs::path first = PathFromUtf8(a);
    const fs::path second = PathFromUtf8(b);
    std::error_code error;
    // fs::equivalent catches hard links and other spellings of one file, but it needs both paths
    // to exist.
    if (fs::exists(first, error) && fs::exists(second, error)) {
        const bool same = fs::equivalent(first, second, error);
        if (!error) return same;
    }
    // Fallback when a path is missing or equivalent failed: absolute, lexically normalized paths
    // are compared, so "dir/./in.sav" matches "dir/in.sav".
    const fs::path left = fs::absolute(first, error).lexically_normal();
    const fs::path right = fs::absolute(second, error).lexically_normal();
    return left == right;
}

StagedOutput::StagedOutput(std::string target) : target_(std::move(target)) {}

// Closes any open part file and deletes it unless Commit succeeded, so an abandoned or failed
// output leaves no ".part" file behind.
StagedOutput::~StagedOutput() {
    if (file_ != nullptr) std::fclose(file_);
    if (!committed_ && !temp_.empty()) {
        std::error_code ignored;
        fs::remove(temp_, ignored);
    }
}

FileStatus StagedOutput::WriteFailure(int error) const {
    // Errors are reported against the target path, never the part file's name, with EIO in place
    // of a zero errno.
    return Failed(target_, std::error_code(error != 0 ? error : EIO, std::generic_category()),
                  FileAction::Write);
}

// The part file sits in the target's directory under the target's name plus "." plus 8 random hex
// digits plus ".part".
FileStatus StagedOutput::Open() {
    const fs::path target = PathFromUtf8(target_);
    std::random_device seed;
    std::mt19937 random(seed());
    // Up to 16 names are tried while the name is taken. Any other error stops at once, and after
    // 16 collisions EEXIST is reported.
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%08x.part", static_cast<unsigned>(random()));
        fs::path candidate = target;
        candidate += suffix;
        errno = 0;
        // "x": never reuse a file that someone else already has.
        file_ = OpenFile(candidate, "wbx");
        if (file_ != nullptr) {
            temp_ = candidate;
            return std::nullopt;
        }
        if (errno != EEXIST) break;
    }
    return WriteFailure(errno);
}

FileStatus StagedOutput::Write(std::span<const std::uint8_t> bytes) {
    // EBADF when Open never succeeded or the file has already been closed.
    if (file_ == nullptr) return WriteFailure(EBADF);
    errno = 0;
    // An empty span skips fwrite and succeeds.
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
        return WriteFailure(errno);
    return std::nullopt;
}

// Writes count copies of value in pieces of at most kChunk bytes through Write, stopping at the
// first failure. A count of 0 writes nothing.
FileStatus StagedOutput::WriteRepeated(std::uint8_t value, std::uint64_t count) {
    const std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(count, kChunk)),
                                          value);
    while (count > 0) {
        const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(count, chunk.size()));
        if (FileStatus failure = Write(std::span(chunk.data(), part))) return failure;
        count -= part;
    }
    return std::nullopt;
}

// Copies at most limit bytes of source, starting at offset, into the part file. It stops early at
// the end of source, and copied holds the number of bytes actually written. Read problems are
// reported against source as reads and write problems against the target as writes.
FileStatus StagedOutput::CopyFrom(const std::string& source, std::uint64_t offset,
                                  std::uint64_t limit, std::uint64_t& copied) {
    copied = 0;
    errno = 0;
    std::FILE* input = OpenFile(PathFromUtf8(source), "rb");
    if (input == nullptr) return Failed(source, LastError(), FileAction::Read);
    FileStatus result;
    // An offset of 0 skips the seek.
    if (offset > 0 && !SeekTo(input, offset)) {
        result = Failed(source, LastError(), FileAction::Read);
    } else {
        std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(limit, kChunk)));
        while (copied < limit) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(limit - copied, chunk.size()));
            std::size_t got = 0;
            errno = 0;
            if (!ReadSome(input, chunk.data(), want, got)) {
                result = Failed(source, LastError(), FileAction::Read);
                break;
            }
            if (got > 0) {
                // The assignment stores a write failure in result and ends the copy; copied counts
                // only bytes that were written.
                if ((result = Write(std::span(chunk.data(), got)))) break;
                copied += got;
            }
            // A short read means the end of source was reached.
            if (got < want) break;
        }
    }
    // The input is closed on every path after a successful open.
    std::fclose(input);
    return result;
}

FileStatus StagedOutput::Close() {
    // A second Close, or one with nothing open, succeeds and does nothing.
    if (file_ == nullptr) return std::nullopt;
    errno = 0;
    bool ok = std::fflush(file_) == 0;
    // errno is saved right after fflush, before later calls can change it.
    int error = errno;
#ifndef _WIN32
    // The rename must not reach the disk before the bytes do.
    if (ok && ::fsync(fileno(file_)) != 0) {
        ok = false;
        error = errno;
    }
#endif
    errno = 0;
    // As in FillExisting, a close error is reported only if flush and sync succeeded.
    if (std::fclose(file_) != 0 && ok) {
        ok = false;
        error = errno;
    }
    // file_ is cleared even on failure so the destructor never closes it twice.
    file_ = nullptr;
    if (!ok) return WriteFailure(error);
    return std::nullopt;
}

FileStatus StagedOutput::Commit() {
    // Needs a successful Open. A failed Close or rename leaves committed_ false, so the destructor
    // still deletes the part file.
    if (temp_.empty()) return WriteFailure(EBADF);
    if (FileStatus failure = Close()) return failure;
    std::error_code error;
    // rename replaces an existing target file. It fails when the target is a directory, which the
    // tests use as the failure case.
    fs::rename(temp_, PathFromUtf8(target_), error);
    if (error) return Failed(target_, error, FileAction::Write);
    committed_ = true;
    return std::nullopt;
}

}  // namespace cartsmith::VavUvaDi
