/*
 * Moves single-channel masks from framebuffers into a vector of bytes by way of one pixel-pack
 * buffer. request packs its sources end to end and records the byte total, which take uses both as
 * the sign that something is waiting and as the length to map. Until create has made the buffer,
 * and again after release, request and take do nothing useful and take returns false.
 */
#include "effects/key/MaskReadback.h"


#include "gl/GLState.h"

namespace key {

namespace {

// The host's packing state, set to tight rows for the reads and put back after them.
class PackState {
public:
    PackState() {
        glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &buffer_);
        glGetIntegerv(GL_PACK_ALIGNMENT, &alignment_);
        glGetIntegerv(GL_PACK_ROW_LENGTH, &rowLength_);
        glGetIntegerv(GL_PACK_SKIP_ROWS, &skipRows_);
        glGetIntegerv(GL_PACK_SKIP_PIXELS, &skipPixels_);
        // Rows must be tight for request's offsets to hold: at alignment 4 a row 5 bytes wide
        // would take up 8, and the next source would overwrite the end of this one.
        if (alignment_ != 1) glPixelStorei(GL_PACK_ALIGNMENT, 1);
        if (rowLength_ != 0) glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        if (skipRows_ != 0) glPixelStorei(GL_PACK_SKIP_ROWS, 0);
        if (skipPixels_ != 0) glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    }
    ~PackState() {
        if (alignment_ != 1) glPixelStorei(GL_PACK_ALIGNMENT, alignment_);
        if (rowLength_ != 0) glPixelStorei(GL_PACK_ROW_LENGTH, rowLength_);
        if (skipRows_ != 0) glPixelStorei(GL_PACK_SKIP_ROWS, skipRows_);
        if (skipPixels_ != 0) glPixelStorei(GL_PACK_SKIP_PIXELS, skipPixels_);
        // Put back unconditionally, since request binds its own buffer after this object has saved
        // the host's.
        glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(buffer_));
    }
    PackState(const PackState&) = delete;
    PackState& operator=(const PackState&) = delete;

private:
    GLint buffer_ = 0, alignment_ = 4, rowLength_ = 0, skipRows_ = 0, skipPixels_ = 0;
};

} // namespace

bool MaskReadback::create() {
    // Calling create again replaces the buffer and drops any pending request.
    release();
    glGenBuffers(1, &buffer_);
    return buffer_ != 0;
}

void MaskReadback::release() {
    if (buffer_) {
        fx::GLState::get().deletingBuffer(buffer_);
        glDeleteBuffers(1, &buffer_);
    }
    buffer_ = 0;
    capacity_ = pending_ = 0;
}

void MaskReadback::request(const Source* sources, int count) {
    pending_ = 0;
    if (!buffer_) return;
    size_t total = 0;
    for (int i = 0; i < count; ++i) total += size_t(sources[i].width) * size_t(sources[i].height);
    // Must come before the bind below, or the binding saved as the host's would be this buffer.
    const PackState pack;
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer_);
    // The store only grows; a smaller request reuses it, and take maps no further than that
    // request's bytes.
    if (total > capacity_) {
        glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(total), nullptr, GL_STREAM_READ);
        capacity_ = total;
    }
    fx::GLState& gl = fx::GLState::get();
    size_t offset = 0;
    for (int i = 0; i < count; ++i) {
        const Source& s = sources[i];
        gl.bindReadFramebuffer(s.framebuffer);
        // With a pack buffer bound, the pointer argument is a byte offset into it: after a 64 x 64
        // source the next starts at 4096.
        glReadPixels(0, 0, s.width, s.height, GL_RED, GL_UNSIGNED_BYTE, reinterpret_cast<void*>(offset));
        offset += size_t(s.width) * size_t(s.height);
    }
    pending_ = total;
}

bool MaskReadback::take(std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (!buffer_ || pending_ == 0) return false;
    const size_t size = pending_;
    pending_ = 0;
    // Mapping reads no packing state: only the host's buffer binding is put back.
    GLint hostBuffer = 0;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &hostBuffer);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer_);
    if (const void* mapped = glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, GLsizeiptr(size), GL_MAP_READ_BIT)) {
        const auto* first = static_cast<const uint8_t*>(mapped);
        bytes.assign(first, first + size);
        // A buffer whose store was lost while mapped holds nothing to go by.
        if (glUnmapBuffer(GL_PIXEL_PACK_BUFFER) != GL_TRUE) bytes.clear();
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(hostBuffer));
    return !bytes.empty();
}

} // namespace key
