// A clip that FFmpeg reads through a descriptor opened here (openRegularFile) rather than by
// opening its path itself: a FIFO put where a clip was would have it wait for a writer for ever.
// Linux only, with FFmpeg's libraries.
#pragma once

#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

namespace qor {

class ClipFile {
public:
    ClipFile() = default;
    ClipFile(const ClipFile&) = delete;
    ClipFile& operator=(const ClipFile&) = delete;
    ~ClipFile();

    // Opens `path` when it is a regular file and makes `format` (allocated, not yet opened) read
    // through it; this file must outlive `format`. False with the reason in `why`.
    bool open(const std::string& path, AVFormatContext* format, std::string& why);

private:
    static int read(void* opaque, uint8_t* buffer, int size);
    static int64_t seek(void* opaque, int64_t offset, int whence);

    static constexpr int kBufferBytes = 1 << 16;
    int fd_ = -1;
    AVIOContext* io_ = nullptr;
};

} // namespace qor
