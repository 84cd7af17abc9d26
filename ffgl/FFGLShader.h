// A program object: holds at most one linked GL program, obtained through the process-wide
// program cache, which also keeps the program's uniform locations and the values last sent to
// them. A value the program already holds is not sent again, whichever holder of the shared
// program sent it. Building and destroying the object makes no GL call; compileProgram and
// releaseProgram must run with the GL context current.
#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <string>

#include "gl/ProgramCache.h"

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
    // Where the driver compiles programs in the background (GL_KHR_parallel_shader_compile),
    // starts compiling these texts in the current context without waiting, so that the first
    // compileProgram of the same texts finds them built; elsewhere does nothing. What is never
    // asked for goes with DropStartedPrograms.
    static void StartProgram(const std::string& vertex, const std::string& fragment);
    static void DropStartedPrograms();

    // Gives the program back to the cache; the last holder deletes it.
    void releaseProgram();

    bool IsReady() const { return program_ != 0; }
    GLuint GetGLID() const { return program_; }

    // Uniform location by name, read once when the program was linked; -1 when the program has
    // no such active uniform.
    GLint GetUniformLocation(const char* name);

    // Setters by name on the bound program; names the program lacks are ignored, and so is a
    // value the program already holds.
    void Set(const char* name, float value);
    void Set(const char* name, float x, float y);
    void Set(const char* name, float x, float y, float z, float w);
    void Set(const char* name, int value);

    // After uniforms of this program were set with GL calls of one's own: the next Set of each
    // sends its value again.
    void ForgetUniformValues();

private:
    // The uniform when `bits` (as many as `components`) differ from what it holds; it then holds
    // them. Null when the program lacks the name or already holds the value.
    fx::ProgramCache::Uniform* changed(const char* name, bool integer, int components, const uint32_t* bits);

    fx::ProgramCache::Entry* entry_ = nullptr;
    GLuint program_ = 0;
};

} // namespace ffglex
