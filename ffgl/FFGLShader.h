// A program object: holds at most one linked GL program, obtained through the process-wide
// program cache, and a cache of its uniform locations. Building and destroying the object makes
// no GL call; compileProgram and releaseProgram must run with the GL context current.
#pragma once

#include <GL/glew.h>

#include <string>
#include <functional>
#include <map>

namespace fx {
class ProgramCache;
}

namespace ffglex {

class FFGLShader {
public:
    FFGLShader() = default;
    ~FFGLShader() = default; // GL objects are given back through releaseProgram, never here
    FFGLShader(const FFGLShader&) = delete;
    FFGLShader& operator=(const FFGLShader&) = delete;

    // Compiles and links the stages (geometry may be empty), or takes an identical program
    // already made in the current context. Releases what the object held before. On a compile or
    // link failure the stage's message goes to the debugger output and false is returned.
    bool compileProgram(const std::string& vertex, const std::string& geometry, const std::string& fragment);
    bool compileProgram(const std::string& vertex, const std::string& fragment) {
        return compileProgram(vertex, std::string(), fragment);
    }
    // Gives the program back to the cache; the last holder deletes it.
    void releaseProgram();

    bool IsReady() const { return program_ != 0; }
    GLuint GetGLID() const { return program_; }

    // Uniform location by name, cached per program; -1 when the program has no such uniform.
    GLint GetUniformLocation(const char* name);

    // Setters by name on the bound program; names the program lacks are ignored.
    void Set(const char* name, float value);
    void Set(const char* name, float x, float y);
    void Set(const char* name, float x, float y, float z, float w);
    void Set(const char* name, int value);

private:
    void* entry_ = nullptr; // fx::ProgramCache::Entry
    GLuint program_ = 0;
    // Ordered with a transparent comparison, so the per-frame lookups by C string allocate nothing.
    std::map<std::string, GLint, std::less<>> locations_;
};

} // namespace ffglex
