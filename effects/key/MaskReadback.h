// The masks the CPU plans the next frame's views from, read back one frame late so that no frame
// waits on its own GPU work: this frame's reads go into a pixel buffer, and the next frame maps it,
// by when the GPU has long finished them.
//
// Building and destroying the object make no GL call; create, request, take and release need the
// context current. The host's pixel-pack buffer and packing are put back after each.
#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <vector>

namespace key {

class MaskReadback {
public:
    MaskReadback() = default;
    ~MaskReadback() = default; // GL objects go through release, never here
    MaskReadback(const MaskReadback&) = delete;
    MaskReadback& operator=(const MaskReadback&) = delete;

    // One framebuffer's first colour attachment, read from its bottom-left corner.
    struct Source {
        GLuint framebuffer = 0;
        int width = 0, height = 0;
    };

    bool create();
    void release();
    // Reads each source's single channel of bytes, one after the other, into the buffer.
    void request(const Source* sources, int count);
    // What the last request read, source after source, rows from the bottom; false (and
    // `bytes` empty) when nothing is pending or the buffer cannot be mapped. The request is then
    // used up.
    bool take(std::vector<uint8_t>& bytes);
    void forget() { pending_ = 0; }

private:
    GLuint buffer_ = 0;
    size_t capacity_ = 0;
    size_t pending_ = 0; // bytes the last request read
};

} // namespace key
