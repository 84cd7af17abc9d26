// A handle on one uniform of a linked program: its location and type, looked up once by name when
// the program is made, and the value the program holds, shared by every holder of the program (the
// program cache keeps it). Setting a value the program already holds makes no GL call. Values go
// to the program by glProgramUniform, so it need not be in use.
//
// A pass keeps the handles of the uniforms it sets beside its program and finds them right after
// compiling it (ffglex::FFGLShader::find); they are valid while the program is held. A handle
// whose program lacks the name, or declares it with another type, is empty and its sets do
// nothing, as GL ignores location −1.
#pragma once

#include <GL/glew.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "gl/ProgramCache.h"

namespace fx {

using Vec2 = std::array<float, 2>;
using Vec4 = std::array<float, 4>;
using IVec2 = std::array<int, 2>;
using IVec4 = std::array<int, 4>;

// What every handle has, whatever its type.
class UniformHandle {
public:
    explicit constexpr UniformHandle(const char* name) : name_(name) {}
    const char* name() const { return name_; }
    bool found() const { return slot_ != nullptr; }

protected:
    const char* name_;
    GLuint program_ = 0;
    ProgramCache::Uniform* slot_ = nullptr;
};

template <class T> class Uniform : public UniformHandle {
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, int> || std::is_same_v<T, Vec2> ||
                      std::is_same_v<T, Vec4> || std::is_same_v<T, IVec2> || std::is_same_v<T, IVec4>,
                  "uniforms are float, int, vec2, vec4, ivec2 or ivec4");

public:
    explicit constexpr Uniform(const char* name) : UniformHandle(name) {}

    // Finds the uniform in `program`, whose cache entry is `entry` (null: none).
    void find(GLuint program, ProgramCache::Entry* entry) {
        slot_ = nullptr;
        program_ = program;
        if (!entry) return;
        ProgramCache::Uniform* uniform = entry->find(name_);
        if (uniform && accepts(uniform->type)) slot_ = uniform;
    }

    void set(const T& value) const {
        if (!slot_) return;
        constexpr size_t kWords = sizeof(T) / sizeof(uint32_t);
        static_assert(kWords <= 4, "at most four components");
        if (slot_->known && std::memcmp(slot_->value, &value, sizeof(T)) == 0) return;
        std::memcpy(slot_->value, &value, sizeof(T));
        slot_->known = true;
        send(value);
    }

private:
    static bool accepts(GLenum type) {
        if constexpr (std::is_same_v<T, float>) return type == GL_FLOAT;
        if constexpr (std::is_same_v<T, Vec2>) return type == GL_FLOAT_VEC2;
        if constexpr (std::is_same_v<T, Vec4>) return type == GL_FLOAT_VEC4;
        if constexpr (std::is_same_v<T, IVec2>) return type == GL_INT_VEC2;
        if constexpr (std::is_same_v<T, IVec4>) return type == GL_INT_VEC4;
        if constexpr (std::is_same_v<T, int>)
            return type == GL_INT || type == GL_BOOL || type == GL_SAMPLER_2D || type == GL_SAMPLER_2D_ARRAY;
        return false;
    }
    void send(const T& value) const {
        if constexpr (std::is_same_v<T, float>) glProgramUniform1f(program_, slot_->location, value);
        if constexpr (std::is_same_v<T, Vec2>) glProgramUniform2f(program_, slot_->location, value[0], value[1]);
        if constexpr (std::is_same_v<T, Vec4>)
            glProgramUniform4f(program_, slot_->location, value[0], value[1], value[2], value[3]);
        if constexpr (std::is_same_v<T, int>) glProgramUniform1i(program_, slot_->location, value);
        if constexpr (std::is_same_v<T, IVec2>) glProgramUniform2i(program_, slot_->location, value[0], value[1]);
        if constexpr (std::is_same_v<T, IVec4>)
            glProgramUniform4i(program_, slot_->location, value[0], value[1], value[2], value[3]);
    }
};

} // namespace fx
