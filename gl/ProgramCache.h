// The process-wide list of linked GL programs, shared between program objects that ask for the
// same texts in the same GL context. Programs are never shared across contexts. Each entry keeps
// the program's active uniforms, read once after linking: their locations and types and the last
// value sent to each, so that every holder of the program sends only what changes.
#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace fx {

class ProgramCache {
public:
    // One active uniform (an array by its name without "[0]", of the type of its elements) and
    // the value the program holds when it was sent through the cache: up to four components, as
    // bits.
    struct Uniform {
        std::string name;
        GLint location;
        GLenum type;
        bool known = false;
        uint32_t value[4] = {};
    };

    struct Entry {
        void* context;
        std::string key;
        GLuint program;
        int uses;
        std::vector<Uniform> uniforms;
        // Started in the background and not yet asked for: the stages are kept until then.
        bool started = false;
        GLuint stages[3] = {};

        // The uniform named `name`, or null when the program has none.
        Uniform* find(const char* name);
    };

    static ProgramCache& instance();

    // The key of a program: the three stage texts each followed by the byte 0x01.
    static std::string makeKey(const std::string& vertex, const std::string& geometry,
                               const std::string& fragment);

    // A live entry of `context` with `key`, its use count raised by one; null when none.
    // Must be called with `context` current (it checks that the program is still alive). A
    // program started in the background is waited for here; one that failed is forgotten (the
    // caller builds it again and reports why).
    Entry* acquire(void* context, const std::string& key);

    // Where the driver compiles in the background (GL_KHR_parallel_shader_compile), starts a
    // program of these texts in `context` (current) without asking for the result, so that a
    // later acquire of its key finds it built. Nothing happens when the key is there already.
    void start(void* context, std::string key, const std::string& vertex, const std::string& geometry,
               const std::string& fragment);
    // Deletes the programs of `context` (current) that were started and never asked for.
    void dropStarted(void* context);

    // Records a freshly linked program with use count 1 and reads its active uniforms (GL calls:
    // the program's context must be current).
    Entry* insert(void* context, std::string key, GLuint program);

    // Lowers the use count; returns the program the caller must delete (0 when others still use
    // it). The entry is gone when a program is returned.
    GLuint release(Entry* entry);

    // Number of entries, for tests.
    size_t size();

private:
    ProgramCache() = default;
    std::mutex mutex_;
    std::vector<Entry*> entries_;
};

} // namespace fx
