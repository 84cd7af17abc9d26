#include "RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Platform.h"

namespace qor {

#ifdef _WIN32

// Windows has no FIFOs to wait on in a file's name; its devices are refused by type.
std::FILE* openRegularStream(const std::string& path, std::string& why, std::uint64_t* bytes) {
    std::FILE* file = platform::openFile(path, "rb");
    if (!file) {
        why = std::strerror(errno);
        return nullptr;
    }
    struct _stat64 info {};
    if (_fstat64(_fileno(file), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
        std::fclose(file);
        why = "not a regular file";
        return nullptr;
    }
    if (bytes) *bytes = std::uint64_t(info.st_size);
    return file;
}

#else

int openRegularFile(const std::string& path, std::string& why, std::uint64_t* bytes) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        why = std::strerror(errno);
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        why = S_ISDIR(info.st_mode) ? "a folder, not a file" : "not a regular file";
        ::close(fd);
        return -1;
    }
    if (bytes) *bytes = std::uint64_t(info.st_size);
    // Reads of a regular file never wait on a writer; blocking reads are what stdio expects.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

std::FILE* openRegularStream(const std::string& path, std::string& why, std::uint64_t* bytes) {
    const int fd = openRegularFile(path, why, bytes);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        why = std::strerror(errno);
        ::close(fd);
    }
    return file;
}

#endif

} // namespace qor
