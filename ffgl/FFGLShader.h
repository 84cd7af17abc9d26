// A program object: holds at most one linked GL program, obtained through the process-wide
// program cache, which also keeps the program's uniforms and the values last sent to them. The
// pass that draws with the program finds handles on the uniforms it sets once the program is
// compiled (fx::Uniform); a value the program already holds is not sent again, whichever holder of
// the shared program sent it. Building and destroying the object makes no GL call;
// compileProgram and releaseProgram must run with the GL context current.
#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <string>

#include "gl/ProgramCache.h"
#include "gl/Uniform.h"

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
    // Whether the last compileProgram made the program, rather than taking one already made in
    // the context (by another instance).
    bool Built() const { return built_; }
    GLuint GetGLID() const { return program_; }

    // Points the handles at this program's uniforms of their names (empty where it has none, or
    // none of the handle's type). They are valid while this object holds the program: find them
    // again after every compileProgram, and draw with them only while IsReady().
    template <class... Handles> void find(Handles&... handles) { (findOne(handles), ...); }

    // Sets by name, for tests and tools (a frame's passes hold handles): a name the program lacks
    // is ignored, and so is a value the program already holds.
    void Set(const char* name, float value) { set(name, value); }
    void Set(const char* name, float x, float y) { set(name, fx::Vec2{x, y}); }
    void Set(const char* name, float x, float y, float z, float w) { set(name, fx::Vec4{x, y, z, w}); }
    void Set(const char* name, int value) { set(name, value); }
    void Set(const char* name, int x, int y) { set(name, fx::IVec2{x, y}); }

private:
    template <class T> void findOne(fx::Uniform<T>& handle) {
        handle.find(program_, entry_);
        reportTypeMismatch(handle);
    }
    template <class T> void set(const char* name, const T& value) {
        fx::Uniform<T> handle(name);
        handle.find(program_, entry_);
        handle.set(value);
    }
    // A uniform of the handle's name with another type is a mistake in the pass: said on the
    // debugger output.
    void reportTypeMismatch(const fx::UniformHandle& handle) const;

    fx::ProgramCache::Entry* entry_ = nullptr;
    GLuint program_ = 0;
    bool built_ = false;
};

} // namespace ffglex
