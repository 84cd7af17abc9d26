/*
 * Keeps linked programs in one list, found by context and key and counted by use. A program enters
 * either through insert(), already linked and with one use, or through start(), which only issues
 * the compile and link calls and leaves the entry with no use. acquire() settles a started entry
 * the first time it is asked for, and dropStarted() clears those nobody asked for. The mutex
 * guards the list, and the entries are heap objects, so pointers to them survive changes to the
 * list.
 */
#include "gl/ProgramCache.h"

#include <algorithm>
#include <cstring>

namespace fx {

ProgramCache& ProgramCache::instance() {
    // Destroyed with the library, so unloading it leaves nothing behind.
    static ProgramCache cache;
    return cache;
}

// The 0x01 after each text keeps the boundaries in the key: "ab" + "c" and "a" + "bc" would
// otherwise be the same. With vertex "ab", no geometry and fragment "c" the key is 2 + 0 + 1 + 3 =
// 6 bytes.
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

namespace {

std::vector<ProgramCache::Uniform> activeUniforms(GLuint program) {
    std::vector<ProgramCache::Uniform> uniforms;
    GLint count = 0, longest = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    glGetProgramiv(program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &longest);
    // At least two bytes even when the program has no uniforms, so data() is a valid buffer.
    std::vector<char> buffer(size_t(std::max(longest, 1) + 1), '\0');
    for (GLint i = 0; i < count; ++i) {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program, GLuint(i), GLsizei(buffer.size()), &length, &size, &type, buffer.data());
        std::string name(buffer.data(), size_t(length));
        const GLint location = glGetUniformLocation(program, name.c_str());
        if (location < 0) continue; // a member of a uniform block
        // Done after the location lookup, which uses the name as GL gave it: "weights[0]" is
        // looked up whole and then kept as "weights", the form find() compares with.
        if (name.size() > 3 && name.compare(name.size() - 3, 3, "[0]") == 0) name.resize(name.size() - 3);
        ProgramCache::Uniform uniform;
        uniform.name = std::move(name);
        uniform.location = location;
        uniform.type = type;
        uniforms.push_back(std::move(uniform));
    }
    return uniforms;
}

void deleteStages(ProgramCache::Entry& entry) {
    for (GLuint& stage : entry.stages) {
        // A shader marked for deletion lives on while it is attached, so it is detached first for
        // the delete to free it.
        if (stage && entry.program) glDetachShader(entry.program, stage);
        if (stage) glDeleteShader(stage);
        stage = 0;
    }
}

// Waits for a started program; true when it compiled and linked.
bool finishStarted(ProgramCache::Entry& entry) {
    bool ok = true;
    for (GLuint stage : entry.stages) {
        if (!stage) continue;
        GLint compiled = GL_FALSE;
        glGetShaderiv(stage, GL_COMPILE_STATUS, &compiled);
        ok = ok && compiled == GL_TRUE;
    }
    GLint linked = GL_FALSE;
    // Asking for a status makes the driver finish the work, which is the wait here. After a failed
    // compile the link status is not asked and stays GL_FALSE.
    if (ok) glGetProgramiv(entry.program, GL_LINK_STATUS, &linked);
    deleteStages(entry);
    entry.started = false;
    return ok && linked == GL_TRUE;
}

} // namespace

ProgramCache::Entry* ProgramCache::acquire(void* context, const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        Entry* entry = *it;
        // glIsProgram only answers for the current context, which is the entry's own here.
        if (entry->context != context || entry->key != key || !glIsProgram(entry->program)) continue;
        // Runs under the lock and once per entry, since finishStarted() clears the flag. Only now
        // can the uniforms be read, because they need the finished link.
        if (entry->started) {
            if (!finishStarted(*entry)) {
                glDeleteProgram(entry->program);
                entries_.erase(it);
                delete entry;
                return nullptr;
            }
            entry->uniforms = activeUniforms(entry->program);
        }
        ++entry->uses;
        return entry;
    }
    return nullptr;
}

void ProgramCache::start(void* context, std::string key, const std::string& vertex, const std::string& geometry,
                         const std::string& fragment) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Entry* entry : entries_)
            if (entry->context == context && entry->key == key) return;
    }
    // No use and no uniforms yet: acquire() raises the count, and reading uniforms here would wait
    // for the link.
    auto* entry = new Entry{context, std::move(key), glCreateProgram(), 0, {}};
    entry->started = true;
    const std::string* texts[3] = {&vertex, &geometry, &fragment};
    const GLenum kinds[3] = {GL_VERTEX_SHADER, GL_GEOMETRY_SHADER, GL_FRAGMENT_SHADER};
    for (int i = 0; i < 3; ++i) {
        // An empty text means the stage is absent; its slot in stages stays 0, which
        // finishStarted() and deleteStages() skip.
        if (texts[i]->empty()) continue;
        const GLuint stage = glCreateShader(kinds[i]);
        const char* source = texts[i]->c_str();
        glShaderSource(stage, 1, &source, nullptr);
        glCompileShader(stage);
        glAttachShader(entry->program, stage);
        entry->stages[i] = stage;
    }
    glLinkProgram(entry->program);
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(entry);
}

void ProgramCache::dropStarted(void* context) {
    std::vector<Entry*> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto unused = [&](Entry* e) { return e->context == context && e->started && e->uses == 0; };
        // The pointers are collected before the erase, because remove_if leaves unspecified values
        // in the tail it moves aside. The GL deletes then run outside the lock.
        for (Entry* entry : entries_)
            if (unused(entry)) dropped.push_back(entry);
        entries_.erase(std::remove_if(entries_.begin(), entries_.end(), unused), entries_.end());
    }
    for (Entry* entry : dropped) {
        deleteStages(*entry);
        if (glIsProgram(entry->program)) glDeleteProgram(entry->program);
        delete entry;
    }
}

ProgramCache::Uniform* ProgramCache::Entry::find(const char* name) {
    for (Uniform& uniform : uniforms)
        if (uniform.name == name) return &uniform;
    return nullptr;
}

ProgramCache::Entry* ProgramCache::insert(void* context, std::string key, GLuint program) {
    auto* entry = new Entry{context, std::move(key), program, 1, activeUniforms(program)};
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(entry);
    return entry;
}

GLuint ProgramCache::release(Entry* entry) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // With two holders the first call goes from 2 to 1 and returns 0; the second reaches 0,
        // unlists the entry and hands the program back. No GL call is made here.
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
