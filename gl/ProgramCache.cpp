#include "gl/ProgramCache.h"

#include <algorithm>
#include <cstring>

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

uint64_t ProgramCache::nameHash(const char* name) {
    uint64_t hash = 14695981039346656037ull;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c; ++c)
        hash = (hash ^ *c) * 1099511628211ull;
    return hash;
}

ProgramCache::Uniform* ProgramCache::Entry::find(const char* name) {
    const uint64_t hash = nameHash(name);
    auto it = std::lower_bound(uniforms.begin(), uniforms.end(), hash,
                               [](const Uniform& u, uint64_t h) { return u.hash < h; });
    for (; it != uniforms.end() && it->hash == hash; ++it)
        if (std::strcmp(it->name.c_str(), name) == 0) return &*it;
    return nullptr;
}

void ProgramCache::Entry::forgetValues() {
    for (Uniform& u : uniforms) u.known = false;
}

namespace {

std::vector<ProgramCache::Uniform> activeUniforms(GLuint program) {
    std::vector<ProgramCache::Uniform> uniforms;
    GLint count = 0, longest = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    glGetProgramiv(program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &longest);
    std::vector<char> buffer(size_t(std::max(longest, 1) + 1), '\0');
    for (GLint i = 0; i < count; ++i) {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program, GLuint(i), GLsizei(buffer.size()), &length, &size, &type, buffer.data());
        std::string name(buffer.data(), size_t(length));
        const GLint location = glGetUniformLocation(program, name.c_str());
        if (location < 0) continue; // a member of a uniform block
        if (name.size() > 3 && name.compare(name.size() - 3, 3, "[0]") == 0) name.resize(name.size() - 3);
        ProgramCache::Uniform uniform;
        uniform.hash = ProgramCache::nameHash(name.c_str());
        uniform.name = std::move(name);
        uniform.location = location;
        uniforms.push_back(std::move(uniform));
    }
    std::sort(uniforms.begin(), uniforms.end(),
              [](const ProgramCache::Uniform& a, const ProgramCache::Uniform& b) { return a.hash < b.hash; });
    return uniforms;
}

} // namespace

ProgramCache::Entry* ProgramCache::insert(void* context, std::string key, GLuint program) {
    auto* entry = new Entry{context, std::move(key), program, 1, activeUniforms(program)};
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
