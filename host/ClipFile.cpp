/*
 * Lets FFmpeg read a clip through a descriptor: open() ties an AVIOContext to it, and FFmpeg then
 * calls the static read and seek with this object as `opaque`. The object must therefore stay at
 * its address while the format is in use.
 */
#include "ClipFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "RegularFile.h"

namespace qor {

ClipFile::~ClipFile() {
    // avio_context_free does not free the buffer, and FFmpeg may have replaced the one open()
    // allocated, so the current pointer is taken from io_.
    if (io_) av_freep(&io_->buffer);
    avio_context_free(&io_);
    if (fd_ >= 0) ::close(fd_);
}

bool ClipFile::open(const std::string& path, AVFormatContext* format, std::string& why) {
    fd_ = openRegularFile(path, why);
    if (fd_ < 0) return false;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
    io_ = buffer ? avio_alloc_context(buffer, kBufferBytes, 0, this, &ClipFile::read, nullptr, &ClipFile::seek)
                 : nullptr;
    if (!io_) {
        av_free(buffer);
        why = "out of memory";
        return false;
    }
    format->pb = io_;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    return true;
}

int ClipFile::read(void* opaque, uint8_t* buffer, int size) {
    const int fd = static_cast<ClipFile*>(opaque)->fd_;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size_t(size));
        if (n > 0) return int(n);
        if (n == 0) return AVERROR_EOF;
        if (errno != EINTR) return AVERROR(errno);
    }
}

int64_t ClipFile::seek(void* opaque, int64_t offset, int whence) {
    const int fd = static_cast<ClipFile*>(opaque)->fd_;
    // A size query must leave the read position alone, hence fstat and no lseek.
    if (whence & AVSEEK_SIZE) {
        struct stat info {};
        return ::fstat(fd, &info) == 0 ? int64_t(info.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}

} // namespace qor
