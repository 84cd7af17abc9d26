// Scratch render targets shared between instances: a pass draws the whole target and a later pass
// of the same render call reads it, so instances that render in one GL context at one size can
// use one target. Reference-counted; process-wide; no lock (the host calls the hooks of its
// instances one at a time, on the thread of their context).
#pragma once

#include <GL/glew.h>

#include <cstddef>

#include "ffgl/FFGLFBO.h"

namespace fx {

struct SharedTarget {
    void* context = nullptr;
    int width = 0, height = 0;
    GLenum format = GL_RGBA8;
    int references = 0;
    ffglex::FFGLFBO target;
};

// Makes `slot` refer to a live RGBA8 target of the current context and the given size, sharing an
// existing one when there is one. False when no such target could be made (the slot is empty).
bool acquireSharedTarget(SharedTarget*& slot, int width, int height);

// Drops the slot's reference; the last reference deletes the target. An empty slot is left alone.
void releaseSharedTarget(SharedTarget*& slot);

// Number of live entries, for tests.
size_t sharedTargetCount();

} // namespace fx
