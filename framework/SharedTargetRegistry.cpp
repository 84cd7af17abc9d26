#include "framework/SharedTargetRegistry.h"

#include <algorithm>
#include <vector>

#include "platform/Platform.h"

namespace fx {

namespace {

// Function-local, so the list goes away with the library when a host unloads it.
std::vector<SharedTarget*>& registry() {
    static std::vector<SharedTarget*> entries;
    return entries;
}

bool matches(const SharedTarget* entry, void* context, int width, int height) {
    return entry->context == context && entry->width == width && entry->height == height &&
           entry->format == GL_RGBA8 && entry->target.IsReady();
}

} // namespace

bool acquireSharedTarget(SharedTarget*& slot, int width, int height) {
    void* context = platform::currentGLContext();
    if (slot && matches(slot, context, width, height)) return true;
    releaseSharedTarget(slot);

    auto& entries = registry();
    auto found = std::find_if(entries.begin(), entries.end(),
                              [&](const SharedTarget* e) { return matches(e, context, width, height); });
    if (found != entries.end()) {
        ++(*found)->references;
        slot = *found;
        return true;
    }

    auto* entry = new SharedTarget();
    entry->context = context;
    entry->width = width;
    entry->height = height;
    entry->references = 1;
    if (!entry->target.Initialise(width, height, GL_RGBA8)) {
        delete entry;
        return false;
    }
    entries.push_back(entry);
    slot = entry;
    return true;
}

void releaseSharedTarget(SharedTarget*& slot) {
    SharedTarget* entry = slot;
    slot = nullptr;
    if (!entry || --entry->references > 0) return;
    auto& entries = registry();
    entries.erase(std::remove(entries.begin(), entries.end(), entry), entries.end());
    // GL names belong to the entry's context; in any other context they would name something
    // else, so a target released from the wrong context is leaked rather than deleted.
    if (entry->context == platform::currentGLContext()) entry->target.Release();
    delete entry;
}

size_t sharedTargetCount() { return registry().size(); }

} // namespace fx
