// The process-wide list of linked GL programs, shared between program objects that ask for the
// same texts in the same GL context. Programs are never shared across contexts.
#pragma once

#include <GL/glew.h>

#include <mutex>
#include <string>
#include <vector>

namespace fx {

class ProgramCache {
public:
    struct Entry {
        void* context;
        std::string key;
        GLuint program;
        int uses;
    };

    static ProgramCache& instance();

    // The key of a program: the three stage texts each followed by the byte 0x01.
    static std::string makeKey(const std::string& vertex, const std::string& geometry,
                               const std::string& fragment);

    // A live entry of `context` with `key`, its use count raised by one; null when none.
    // Must be called with `context` current (it checks that the program is still alive).
    Entry* acquire(void* context, const std::string& key);

    // Records a freshly linked program with use count 1.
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
