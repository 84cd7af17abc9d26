#include "gl/ProgramCache.h"

#include <algorithm>

namespace fx {

ProgramCache& ProgramCache::instance() {
    // Destroyed with the library, so unloading it leaves nothing behind.
    static ProgramCache cache;
    return cache;
}

std::string ProgramCache::makeKey(const std::string& vertex, const std::string& geometry,
                                  const std::string& fragment) {
    std::string key;
    key.reserve(vertex.size() + geometry.size() + fragment.size() + 3);
    key += vertex;
    key += '\x01';
    key += geometry;
    key += '\x01';
    key += fragment;
    key += '\x01';
    return key;
}

ProgramCache::Entry* ProgramCache::acquire(void* context, const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Entry* entry : entries_) {
        // glIsProgram only answers for the current context, which is the entry's own here.
        if (entry->context == context && entry->key == key && glIsProgram(entry->program)) {
            ++entry->uses;
            return entry;
        }
    }
    return nullptr;
}

ProgramCache::Entry* ProgramCache::insert(void* context, std::string key, GLuint program) {
    auto* entry = new Entry{context, std::move(key), program, 1};
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(entry);
    return entry;
}

GLuint ProgramCache::release(Entry* entry) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (--entry->uses > 0) return 0;
        entries_.erase(std::remove(entries_.begin(), entries_.end(), entry), entries_.end());
    }
    GLuint program = entry->program;
    delete entry;
    return program;
}

size_t ProgramCache::size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

} // namespace fx
