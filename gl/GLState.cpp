/*
 * Filters the library's bindings through records on the CPU, so that during a call GL hears only
 * of changes. begin seeds the records with the host's framebuffers and viewport, the bind methods
 * compare and update them, and end sends the host's values through those same methods. A depth
 * counter lets nested calls share the outermost one's records. The deleting methods must run
 * before the matching glDelete call, or a reused name could look already bound.
 */
#include "gl/GLState.h"

namespace fx {

GLState& GLState::get() {
    // Not thread_local: hosts load and unload the library (several copies at once, some), and a
    // plain object needs no per-module thread storage.
    static GLState state;
    return state;
}

void GLState::begin() {
    // Only the outermost begin reads the host; a nested one would take the plugin's own bindings
    // for the host's.
    if (depth_++ > 0) return;
    GLint draw = 0, read = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glGetIntegerv(GL_VIEWPORT, host_.viewport.data());
    host_.draw = GLuint(draw);
    host_.read = GLuint(read);
    // Everything else is unknown until the call sets it.
    draw_ = {GLuint(draw), true};
    read_ = {GLuint(read), true};
    viewport_ = {host_.viewport, true};
    program_ = vertexArray_ = arrayBuffer_ = activeUnit_ = {};
    textures_ = arrays_ = {};
    touchedUnits_ = touchedArrayUnits_ = 0;
    hostArrayBuffer_ = {};
}

void GLState::end() {
    // An unmatched end does nothing, and an inner one only counts down: from depth 2 it leaves 1
    // and returns.
    if (depth_ == 0 || --depth_ > 0) return;
    // Back inside the call for a moment, so that what is already right is not sent again.
    ++depth_;
    bindDrawFramebuffer(host_.draw);
    bindReadFramebuffer(host_.read);
    setViewport(host_.viewport[0], host_.viewport[1], host_.viewport[2], host_.viewport[3]);
    // Program 0, vertex array 0 and unit 0 active even when this call never changed them: hosts
    // rely on that after every call.
    useProgram(0);
    bindVertexArray(0);
    // Each step clears the lowest set bit, so a mask of binary 101 visits unit 0, then unit 2. The
    // loop walks a copy because bindTexture sets the bits again.
    for (uint32_t touched = touchedUnits_; touched != 0; touched &= touched - 1)
        bindTexture(GLuint(__builtin_ctz(touched)), 0);
    for (uint32_t touched = touchedArrayUnits_; touched != 0; touched &= touched - 1)
        bindTextureArray(GLuint(__builtin_ctz(touched)), 0);
    // Comes after the loops, since binding a texture moves the active unit.
    activate(0);
    if (hostArrayBuffer_.saved) bindArrayBuffer(hostArrayBuffer_.buffer);
    depth_ = 0;
}

void GLState::bindFramebuffer(GLuint framebuffer) {
    const bool remember = inCall();
    // Both records are updated before choosing the GL target. With draw at 5 and read at 0,
    // binding 5 changes only read, so only GL_READ_FRAMEBUFFER is sent.
    const bool draw = draw_.change(framebuffer, remember), read = read_.change(framebuffer, remember);
    if (draw && read)
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    else if (draw)
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    else if (read)
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
}

void GLState::bindDrawFramebuffer(GLuint framebuffer) {
    if (draw_.change(framebuffer, inCall())) glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
}

void GLState::bindReadFramebuffer(GLuint framebuffer) {
    if (read_.change(framebuffer, inCall())) glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
}

void GLState::setViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    if (viewport_.change({x, y, width, height}, inCall())) glViewport(x, y, width, height);
}

void GLState::useProgram(GLuint program) {
    if (program_.change(program, inCall())) glUseProgram(program);
}

void GLState::bindVertexArray(GLuint vao) {
    if (vertexArray_.change(vao, inCall())) glBindVertexArray(vao);
}

void GLState::saveHostArrayBuffer() {
    // Reads GL at most once per call and before the first change, so the value kept is the host's,
    // and a call that binds no array buffer never pays for the query.
    if (!inCall() || hostArrayBuffer_.saved) return;
    GLint held = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &held);
    hostArrayBuffer_.buffer = GLuint(held);
    hostArrayBuffer_.saved = true;
    arrayBuffer_ = {GLuint(held), true};
}

void GLState::bindArrayBuffer(GLuint buffer) {
    saveHostArrayBuffer();
    if (arrayBuffer_.change(buffer, inCall())) glBindBuffer(GL_ARRAY_BUFFER, buffer);
}

void GLState::activate(GLuint unit) {
    if (activeUnit_.change(unit, inCall())) glActiveTexture(GL_TEXTURE0 + unit);
}

void GLState::bind(GLenum target, std::array<Slot<GLuint>, kUnits>& slots, uint32_t& touched, GLuint unit,
                   GLuint texture) {
    // Units from 16 up lie outside the slot arrays, so their binds go straight to GL.
    if (unit >= GLuint(kUnits)) {
        activate(unit);
        glBindTexture(target, texture);
        return;
    }
    if (inCall()) touched |= 1u << unit;
    Slot<GLuint>& slot = slots[unit];
    if (slot.known && slot.held == texture && inCall()) return;
    // glBindTexture acts on the active unit, so the switch has to come first.
    activate(unit);
    slot.change(texture, inCall());
    glBindTexture(target, texture);
}

void GLState::bindTexture(GLuint unit, GLuint texture) {
    bind(GL_TEXTURE_2D, textures_, touchedUnits_, unit, texture);
}

void GLState::bindTextureArray(GLuint unit, GLuint texture) {
    bind(GL_TEXTURE_2D_ARRAY, arrays_, touchedArrayUnits_, unit, texture);
}

void GLState::deletingFramebuffer(GLuint framebuffer) {
    if (framebuffer == 0) return;
    // GL falls back to framebuffer 0 when a bound one is deleted; drop records the same and leaves
    // a slot with another name alone.
    draw_.drop(framebuffer);
    read_.drop(framebuffer);
}

void GLState::deletingTexture(GLuint texture) {
    if (texture == 0) return;
    // One texture can sit on several units, so every slot is checked, and going through both
    // arrays spares the caller from naming the target.
    for (Slot<GLuint>& slot : textures_) slot.drop(texture);
    for (Slot<GLuint>& slot : arrays_) slot.drop(texture);
}

void GLState::deletingVertexArray(GLuint vao) {
    if (vao != 0) vertexArray_.drop(vao);
}

void GLState::deletingBuffer(GLuint buffer) {
    if (buffer == 0) return;
    arrayBuffer_.drop(buffer);
}

} // namespace fx
