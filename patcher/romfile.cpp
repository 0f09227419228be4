// Reading and writing ROM files, and the program's one run.
#include "savemend.h"

#include <cstdio>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace savemend {
namespace {

constexpr std::uint64_t max_rom_length = 0xFFFFFFFFu;

bool seek_to(std::FILE* file, long long offset, int whence) {
#ifdef _WIN32
    return _fseeki64(file, offset, whence) == 0;
#else
    return fseeko(file, static_cast<off_t>(offset), whence) == 0;
#endif
}

long long tell(std::FILE* file) {
#ifdef _WIN32
    return _ftelli64(file);
#else
    return static_cast<long long>(ftello(file));
#endif
}

// The folder part of a path, with its trailing separator; empty for a bare name.
std::string folder_of(const std::string& path) {
#ifdef _WIN32
    const std::size_t cut = path.find_last_of("/\\:");
#else
    const std::size_t cut = path.rfind('/');
#endif
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

#ifdef _WIN32

bool write_replacing(const RomImage& image, const char* path) {
    const std::string folder = folder_of(path);
    char temp[MAX_PATH];
    if (GetTempFileNameA(folder.empty() ? "." : folder.c_str(), "smd", 0, temp) == 0) return false;
    std::FILE* file = std::fopen(temp, "wb");
    bool ok = file != nullptr;
    if (ok) {
        ok = std::fwrite(image.data(), 1, image.length, file) == image.length && std::fflush(file) == 0 &&
             _commit(_fileno(file)) == 0;
        ok = std::fclose(file) == 0 && ok;
    }
    if (ok) ok = MoveFileExA(temp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok) DeleteFileA(temp);
    return ok;
}

#else

bool write_all(int fd, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = ::write(fd, bytes, count < (1u << 30) ? count : (1u << 30));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

bool write_replacing(const RomImage& image, const char* path) {
    // Patching through a symbolic link patches the file it names.
    std::string target = path;
    struct stat info {};
    if (lstat(path, &info) == 0 && S_ISLNK(info.st_mode)) {
        if (char* resolved = realpath(path, nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }
    const bool exists = stat(target.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) return false;
    if (exists && !S_ISREG(info.st_mode)) {
        // A device or pipe cannot be replaced by renaming; write to it directly.
        const int fd = open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) return false;
        const bool ok = write_all(fd, image.data(), image.length);
        return close(fd) == 0 && ok;
    }

    // Replacing by rename needs only the folder to be writable; a file that
    // may not be written stays as it is, as it would when opened for writing.
    if (exists && access(target.c_str(), W_OK) != 0) return false;
    mode_t mode = 0;
    if (exists) {
        mode = info.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }

    // Write everything to a new file beside the target and rename it over the
    // target only once it is complete: a failure or a kill at any point leaves
    // the old file whole. (No fsync: it would triple the run time, and the
    // rename already keeps a killed run from leaving a truncated ROM.)
    std::string temp = folder_of(target) + ".savemend-XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    // Best effort: only the owner or root may hand the file over, and some
    // file systems keep no owner or mode bits.
    if (exists) (void)!fchown(fd, info.st_uid, info.st_gid);
    (void)fchmod(fd, mode);
    bool ok = write_all(fd, image.data(), image.length);
    ok = close(fd) == 0 && ok;
    if (ok) ok = std::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) unlink(temp.c_str());
    return ok;
}

// Maps a regular file privately: its pages come straight from the page cache,
// unlike a heap buffer that the kernel must zero and then fill by copying.
// Room for the relocation patch to grow into is reserved behind it.
bool map_file(int fd, std::uint32_t length, RomImage& image) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t growth = 255 + 188;
    const std::size_t reserved = (std::size_t{length} + growth + page - 1) / page * page;
    void* region = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) return false;
    if (length > 0) {
        void* file = mmap(region, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, 0);
        if (file == MAP_FAILED) {
            munmap(region, reserved);
            return false;
        }
#ifdef MADV_POPULATE_READ
        // Map every page now, readable: one call instead of a fault per few
        // pages during the scans. Writes later copy only the pages they touch.
        (void)madvise(region, length, MADV_POPULATE_READ);
#endif
    }
    image.bytes = std::unique_ptr<std::uint8_t, ReleaseImage>(static_cast<std::uint8_t*>(region),
                                                              ReleaseImage{reserved});
    image.length = length;
    image.capacity = reserved;
    return true;
}

#endif

}  // namespace

bool load_rom(const char* path, RomImage& image) {
    image = RomImage{};
    std::FILE* file = std::fopen(path, "rb");
#ifndef _WIN32
    struct stat info {};
    const bool known = file != nullptr && fstat(fileno(file), &info) == 0;
    if (known && S_ISDIR(info.st_mode)) {  // a folder opens for reading here but holds no file content
        std::fclose(file);
        file = nullptr;
    }
#endif
    if (file == nullptr) {
        print_text("Prob with the file : %s", path);
        return false;
    }
#ifndef _WIN32
    if (known && S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) <= max_rom_length &&
        map_file(fileno(file), static_cast<std::uint32_t>(info.st_size), image)) {
        std::fclose(file);
        return true;
    }
#endif
    const long long end = seek_to(file, 0, SEEK_END) ? tell(file) : -1;
    if (end < 0 || !seek_to(file, 0, SEEK_SET)) {
        std::fclose(file);
        return false;
    }
    if (static_cast<std::uint64_t>(end) > max_rom_length) {
        std::fclose(file);
        print_text("File too large (4 GiB or more) : %s", path);
        return false;
    }
    const auto length = static_cast<std::uint32_t>(end);
    image.bytes.reset(static_cast<std::uint8_t*>(std::malloc(length == 0 ? 1 : length)));
    if (!image.bytes) {
        std::fclose(file);
        print_text("Not enough memory for the file : %s", path);
        return false;
    }
    image.length = length;
    image.capacity = length == 0 ? 1 : length;
    const std::size_t read = std::fread(image.data(), 1, length, file);
    std::fclose(file);
    return read == length;
}

bool save_rom(const RomImage& image, const char* path) {
    if (write_replacing(image, path)) return true;
    print_text("Prob with the file : %s", path);
    return false;
}

bool patch_file(const char* input_path, const char* output_path) {
    RomImage image;
    if (!load_rom(input_path, image)) return false;
    return patch_image(image) && save_rom(image, output_path);
}

#ifndef _WIN32
namespace {

// The image maps the input file. Should another program shrink that file
// during the run, touching a vanished page raises SIGBUS: end as a failed
// load does, before anything was written.
char bus_message[4200];
std::size_t bus_message_length = 0;

extern "C" void on_bus_error(int) {
    if (bus_message_length > 0 && ::write(STDOUT_FILENO, bus_message, bus_message_length) < 0) _exit(1);
    _exit(1);
}

void catch_vanished_pages(const char* input_path) {
    const int n = std::snprintf(bus_message, sizeof bus_message, "Prob with the file : %s", input_path);
    bus_message_length = n < 0 ? 0 : std::min(static_cast<std::size_t>(n), sizeof bus_message - 1);
    struct sigaction action {};
    action.sa_handler = on_bus_error;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, nullptr);
}

}  // namespace
#endif

int run_command_line(int argc, char** argv) {
    int status = 1;
    if (argc < 2) {
        print_text("savemend version : 2.0\nsavemend file_in [file_out]\nSample: savemend truc.gba truc.gba");
    } else {
#ifndef _WIN32
        catch_vanished_pages(argv[1]);
#endif
        status = patch_file(argv[1], argc > 2 ? argv[2] : argv[1]) ? 0 : 1;
    }
    std::fflush(stdout);
    return status;
}

}  // namespace savemend
