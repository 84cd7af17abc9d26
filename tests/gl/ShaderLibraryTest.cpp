// The GLSL library evaluated on the GPU: the guarded built-ins, the prelude's accessors and output
// guards, the noise and colour helpers and the IMAG helpers, each with the values they promise at
// their edge cases; and the Pyrella program texts compiled and drawn as the plugin builds them.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "ffgl/FFGLShaderText.h"
#include "framework/ProgramAssembly.h"
#include "gl/ShaderSources.h"
#include "support/Image.h"
#include "support/PassFixture.h"
#include "support/PassTexture.h"

namespace {

using qor::test::Image;
using qor::test::PassTexture;
using qor::test::Vec4;

struct Tolerance {
    float value;
    const char* reason;
};

// Results that only pass through a few float32 operations.
constexpr Tolerance kFewOps{2e-6f, "a few float32 roundings"};
// Values fixed by IEEE rules alone (clamps, selects, zero products): no rounding at all.
constexpr Tolerance kExact{0.0f, "selects, clamps and exact products only"};
// Built-in transcendental functions (log, atan, pow via exp2/log2) on GPUs are not correctly
// rounded.
constexpr Tolerance kTranscendental{1e-4f, "GPU log, atan and pow are accurate to a few ulp only"};
// fxPow(0, 0.5) = 1e-15: the check is relative to that tiny value.
constexpr Tolerance kTinyPow{1e-19f,
                             "pow(1e-30, 0.5) through exp2/log2 keeps ~1e-4 relative error"};
// 1/3 and 2/3 are not exact in float32, so the gradient lands a rounding step off its stop.
constexpr Tolerance kThirds{1e-5f, "1/3 and 2/3 are inexact in float32"};

// Compiles one stage; on failure returns 0 and puts the driver log into `log`.
GLuint compileStage(GLenum type, const std::string& source, std::string& log) {
    GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
        std::string text(size_t(std::max(length, 1)), '\0');
        glGetShaderInfoLog(shader, length, nullptr, text.data());
        log +=
            (type == GL_VERTEX_SHADER ? "Vertex Shader error: " : "Fragment Shader error: ") + text;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Compiles and links vertex + fragment; 0 and the driver log on failure.
GLuint buildProgram(std::string_view vertex, const std::string& fragment, std::string& log) {
    GLuint vs = compileStage(GL_VERTEX_SHADER, std::string(vertex), log);
    GLuint fs = compileStage(GL_FRAGMENT_SHADER, fragment, log);
    if (!vs || !fs) {
        if (vs)
            glDeleteShader(vs);
        if (fs)
            glDeleteShader(fs);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glDetachShader(program, vs);
    glDetachShader(program, fs);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        std::string text(size_t(std::max(length, 1)), '\0');
        glGetProgramInfoLog(program, length, nullptr, text.data());
        log += "Link error: " + text;
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// `width` × `height` texels, bottom row first.
Image texels(int width, int height, std::initializer_list<Vec4> values) {
    Image image(width, height);
    image.texels.assign(values.begin(), values.end());
    return image;
}

// A float texture with nearest filtering and clamp-to-edge, `values` bottom row first.
PassTexture floatTexture(int width, int height, std::initializer_list<Vec4> values) {
    return PassTexture(texels(width, height, values), GL_RGBA32F, {GL_NEAREST, GL_CLAMP_TO_EDGE});
}

void bindUnit(int unit, const PassTexture& texture) {
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, texture.texture());
}

void unbindUnits(int count) {
    for (int unit = 0; unit < count; ++unit) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glActiveTexture(GL_TEXTURE0);
}

void setFloat(GLuint program, const char* name, float value) {
    glUniform1f(glGetUniformLocation(program, name), value);
}
void setVec2(GLuint program, const char* name, float x, float y) {
    glUniform2f(glGetUniformLocation(program, name), x, y);
}
void setSampler(GLuint program, const char* name, int unit) {
    glUniform1i(glGetUniformLocation(program, name), unit);
}

// ---------------------------------------------------------------------------------------------
// Helper table.

// What a case sets besides its expression: the clock, the target size, the parameter uniforms the
// prelude and finish() read, and the input picture (2 x 1 texels, left and right half).
struct Env {
    float time = 0.0f;
    float resolution[2] = {64.0f, 36.0f};
    float mix = 1.0f;
    float volume3D = 0.0f;
    float scope = 1.0f;
    float maskSource = 0.0f;
    float lumaKey = 0.5f;
    float inertia = 0.0f;
    Vec4 inputLeft{0.2f, 0.1f, 0.05f, 0.5f};
    Vec4 inputRight{0.2f, 0.1f, 0.05f, 0.5f};
    bool logo = false; // an opaque white logo, top right, far wider than the screen

    Env& at(float t) {
        time = t;
        return *this;
    }
    Env& res(float x, float y) {
        resolution[0] = x;
        resolution[1] = y;
        return *this;
    }
    Env& withMix(float m) {
        mix = m;
        return *this;
    }
    Env& mask(float scopeIndex, float source, float key) {
        scope = scopeIndex;
        maskSource = source;
        lumaKey = key;
        return *this;
    }
    Env& withInertia(float v) {
        inertia = v;
        return *this;
    }
    Env& input(Vec4 texel) {
        inputLeft = inputRight = texel;
        return *this;
    }
    Env& input(Vec4 left, Vec4 right) {
        inputLeft = left;
        inputRight = right;
        return *this;
    }
    Env& withLogo() {
        logo = true;
        return *this;
    }
};

struct HelperCase {
    const char* name;
    const char* expression; // GLSL vec4 expression, evaluated at uv (0.5, 0.5)
    Vec4 expected;
    Tolerance tolerance;
    Env env;
};

// log of 1e-30: float32 keeps ~7 digits of -69.08, and GPU log is accurate to a few ulp only.
constexpr Tolerance kLogOfTiny{2e-3f, "log of 1e-30 in float32 with a few-ulp GPU log"};
// The luma key is 0.08 wide, so its slope of 18.75 magnifies the rounding of luma and its edges.
constexpr Tolerance kKeySlope{1e-5f, "slope 18.75 of the luma key magnifies float32 rounding"};
// The stated 1e-9 is below one float32 step at 1.0.
constexpr Tolerance kHsvOfRed{1.2e-7f, "one float32 step at 1.0; 1e-9 is not representable there"};

// The hashes recomputed on the CPU in float32. fract of products in the thousands keeps only about
// three decimals, and the GPU may fuse the dot product, so the two agree to a few 1e-3.
constexpr Tolerance kHash{1e-2f, "fract of products near 1e4 in float32, fused or not"};

float fract(float x) { return x - std::floor(x); }

float cpuHash11(float p) {
    p = fract(p * 0.1031f);
    p *= p + 33.33f;
    p *= p + p;
    return fract(p);
}

float cpuHash21(float x, float y) {
    float q[3] = {fract(x * 0.1031f), fract(y * 0.1031f), fract(x * 0.1031f)};
    const float d = q[0] * (q[1] + 33.33f) + q[1] * (q[2] + 33.33f) + q[2] * (q[0] + 33.33f);
    for (float& c : q)
        c += d;
    return fract((q[0] + q[1]) * q[2]);
}

// Note the yxz swizzle in the dot product, unlike hash21 and hash22.
std::array<float, 3> cpuHash32(float x, float y) {
    float q[3] = {fract(x * 0.1031f), fract(y * 0.1030f), fract(x * 0.0973f)};
    const float d = q[0] * (q[1] + 33.33f) + q[1] * (q[0] + 33.33f) + q[2] * (q[2] + 33.33f);
    for (float& c : q)
        c += d;
    return {fract((q[0] + q[1]) * q[2]), fract((q[0] + q[2]) * q[1]), fract((q[1] + q[2]) * q[0])};
}

std::array<float, 2> cpuHash22(float x, float y) {
    float q[3] = {fract(x * 0.1031f), fract(y * 0.1030f), fract(x * 0.0973f)};
    const float d = q[0] * (q[1] + 33.33f) + q[1] * (q[2] + 33.33f) + q[2] * (q[0] + 33.33f);
    for (float& c : q)
        c += d;
    return {fract((q[0] + q[1]) * q[2]), fract((q[0] + q[2]) * q[1])};
}

// Definitions the expressions use, placed in front of the test main.
const char* const kCaseSupport = R"(
uniform int caseIndex;
const vec3 kA = vec3(1.0, 0.0, 0.0);
const vec3 kB = vec3(0.0, 1.0, 0.0);
const vec3 kC = vec3(0.0, 0.0, 1.0);
const vec3 kD = vec3(1.0, 1.0, 1.0);
float nanF() { return uintBitsToFloat(0x7fc00000u); }
float infF() { return uintBitsToFloat(0x7f800000u); }
vec4 hudOverCase(vec3 col, float alpha, vec4 hud) {
    hudOver(col, alpha, hud);
    return vec4(col, alpha);
}
)";

std::vector<HelperCase> helperCases() {
    const Vec4 transparentBright{0.00001f, 0.00001f, 0.00001f, 0.00001f};
    const std::array<float, 3> h32 = cpuHash32(3.0f, 7.0f);
    const std::array<float, 2> h22 = cpuHash22(-4.5f, 12.25f);
    // clang-format off
    // One case per row (name and expression; expected, tolerance and set-up) reads better than
    // one field per line.
    return {
        // Hashes: every noise pattern of every effect rests on these constants.
        {"hash11 and hash21",
         "vec4(hash11(5.3), hash21(vec2(3.0, 7.0)), hash21(vec2(-4.5, 12.25)), 0.0)",
         {cpuHash11(5.3f), cpuHash21(3.0f, 7.0f), cpuHash21(-4.5f, 12.25f), 0}, kHash, Env()},
        {"hash32 and hash22", "vec4(hash32(vec2(3.0, 7.0)), hash22(vec2(-4.5, 12.25)).x)",
         {h32[0], h32[1], h32[2], h22[0]}, kHash, Env()},
        // Packed colours and gradients.
        {"hex", "vec4(hex(0xff7a10), 0.0)",
         {1.0f, 122.0f / 255.0f, 16.0f / 255.0f, 0.0f}, kFewOps, Env()},
        {"grad4 below 0 is a", "vec4(grad4(-0.5, kA, kB, kC, kD), 0.0)",
         {1, 0, 0, 0}, kExact, Env()},
        {"grad4 above 1 is d", "vec4(grad4(1.5, kA, kB, kC, kD), 0.0)",
         {1, 1, 1, 0}, kExact, Env()},
        {"grad4 at 0.5 is mid b-c", "vec4(grad4(0.5, kA, kB, kC, kD), 0.0)",
         {0, 0.5f, 0.5f, 0}, kFewOps, Env()},
        {"grad4 at 1/3 is b", "vec4(grad4(1.0 / 3.0, kA, kB, kC, kD), 0.0)",
         {0, 1, 0, 0}, kThirds, Env()},
        {"grad4 at 2/3 is c", "vec4(grad4(2.0 / 3.0, kA, kB, kC, kD), 0.0)",
         {0, 0, 1, 0}, kThirds, Env()},
        // Noise.
        {"vnoise at integer point is hash21",
         "vec4(vnoise(vec2(3.0, 7.0)) - hash21(vec2(3.0, 7.0)))",
         {0, 0, 0, 0}, kFewOps, Env()},
        {"rot2 turns counter-clockwise", "vec4(rot2(PI * 0.5) * vec2(1.0, 0.0), 0.0, 0.0)",
         {0, 1, 0, 0}, kTranscendental, Env()},
        // Overlay onto straight colour.
        {"hudOver onto transparent",
         "hudOverCase(vec3(0.2, 0.3, 0.4), 0.0, vec4(0.5, 0.0, 0.0, 0.5))",
         {1, 0, 0, 0.5f}, kFewOps, Env()},
        {"hudOver of nothing keeps colour", "hudOverCase(vec3(0.2, 0.3, 0.4), 0.0, vec4(0.0))",
         {0.2f, 0.3f, 0.4f, 0}, kExact, Env()},
        // Guarded built-ins.
        {"fxPow of zero base", "vec4(fxPow(0.0, 0.5))",
         {1e-15f, 1e-15f, 1e-15f, 1e-15f}, kTinyPow, Env()},
        {"fxPow of negative base", "vec4(fxPow(-2.0, 2.0), fxPow(vec3(-2.0), vec3(2.0)))",
         {0, 0, 0, 0}, kExact, Env()},
        {"fxPow of ordinary base", "vec4(fxPow(vec4(2.0), vec4(3.0)))",
         {8, 8, 8, 8}, kTranscendental, Env()},
        {"fxSqrt of negative", "vec4(fxSqrt(-1.0), fxSqrt(vec2(-4.0, 4.0)), fxSqrt(vec3(9.0)).x)",
         {0, 0, 2, 3}, kFewOps, Env()},
        {"fxLog and fxLog2 of zero",
         "vec4(fxLog(0.0), fxLog2(0.0), fxLog(vec3(0.0)).x, fxLog2(vec3(0.0)).y)",
         {-69.0776f, -99.6578f, -69.0776f, -99.6578f}, kLogOfTiny, Env()},
        {"fxAtan of origin and of (1, 0)",
         "vec4(fxAtan(0.0, 0.0), fxAtan(1.0, 0.0), fxAtan(1.0), 0.0)",
         {0, 1.5707963f, 0.7853982f, 0}, kTranscendental, Env()},
        {"fxNormalize of zero vec3 faces the viewer", "vec4(fxNormalize(vec3(0.0)), 0.0)",
         {0, 0, 1, 0}, kExact, Env()},
        {"fxNormalize of zero vec2 and vec4",
         "vec4(fxNormalize(vec2(0.0)), fxNormalize(vec4(0.0)).xy)",
         {0, 0, 0, 0}, kExact, Env()},
        {"fxNormalize of (3, 4)", "vec4(fxNormalize(vec2(3.0, 4.0)), 0.0, 0.0)",
         {0.6f, 0.8f, 0, 0}, kFewOps, Env()},
        {"fxSmoothstep with equal and reversed edges",
         "vec4(fxSmoothstep(0.5, 0.5, 0.5), fxSmoothstep(0.5, 0.5, 0.4), fxSmoothstep(1.0, 0.0,"
         " 0.25), 0.0)",
         {1, 0, 0.84375f, 0}, kFewOps, Env()},
        {"fxSmoothstep vec2 overloads",
         "vec4(fxSmoothstep(vec2(0.5, 1.0), vec2(0.5, 0.0), vec2(0.4, 0.25)), fxSmoothstep(0.0,"
         " 1.0, vec2(0.5, 2.0)))",
         {0, 0.84375f, 0.5f, 1}, kFewOps, Env()},
        {"fxSmoothstep vec3 and vec4 overloads",
         "vec4(fxSmoothstep(vec3(0.0), vec3(1.0), vec3(0.5)).x,"
         " fxSmoothstep(0.0, 1.0, vec3(-1.0)).y, fxSmoothstep(vec4(0.0), vec4(2.0), vec4(1.0)).z,"
         " fxSmoothstep(0.0, 1.0, vec4(0.25)).w)",
         {0.5f, 0, 0.5f, 0.15625f}, kFewOps, Env()},
        // The test main is rewritten like an effect body, so these built-in calls run guarded.
        {"rewrite sends pow, sqrt, log2 and atan to the guards",
         "vec4(pow(-2.0, 2.0), sqrt(-1.0), log2 (0.0), atan(0.0, 0.0))",
         {0, 0, -99.6578f, 0}, kLogOfTiny, Env()},
        {"rewrite leaves inversesqrt alone", "vec4(inversesqrt(4.0))",
         {0.5f, 0.5f, 0.5f, 0.5f}, kFewOps, Env()},
        // Premultiplied output guards.
        {"safePM clamps rgb to alpha", "safePM(vec4(2.0, 0.5, 0.5, 0.4))",
         {0.4f, 0.4f, 0.4f, 0.4f}, kExact, Env()},
        {"safePM of NaN alpha", "safePM(vec4(0.2, 0.2, 0.2, nanF()))",
         {0, 0, 0, 0}, kExact, Env()},
        {"safePM of infinite colour", "safePM(vec4(infF(), 0.2, 0.2, 0.5))",
         {0, 0, 0, 0}, kExact, Env()},
        {"outPM clamps then premultiplies", "outPM(vec3(1.5, 0.2, -1.0), 2.0)",
         {1, 0.2f, 0, 1}, kExact, Env()},
        {"over", "over(vec4(0.2, 0.0, 0.0, 0.5), vec4(0.0, 0.4, 0.0, 0.8))",
         {0.2f, 0.2f, 0, 0.9f}, kFewOps, Env()},
        // Coordinate spaces.
        {"ASPECT and PX with zero height", "vec4(ASPECT(), PX(), 0.0, 0.0)",
         {640, 1, 0, 0}, kExact, Env().res(640, 0)},
        {"toP and toUV", "vec4(toP(vec2(0.5, 0.25)), toUV(vec2(0.8888889, 0.25)))",
         {0.8888889f, 0.25f, 0.5f, 0.25f}, kFewOps, Env().res(1920, 1080)},
        // Input picture and person mask.
        {"srcRGB at alpha 1e-4 is black", "vec4(srcRGB(vec2(0.5)), 0.0)",
         {0, 0, 0, 0}, kExact, Env().input({0.0001f, 0.0001f, 0.0001f, 0.0001f})},
        {"srcRGB divides by alpha", "vec4(srcRGB(vec2(0.5)), 0.0)",
         {0.4f, 0.2f, 0.1f, 0}, kFewOps, Env()},
        {"maskAt full frame ignores a transparent input", "vec4(maskAt(vec2(0.5)))",
         {1, 1, 1, 1}, kExact, Env().mask(0, 1, 0.5f).input({0, 0, 0, 0})},
        {"maskAt alpha source is the alpha", "vec4(maskAt(vec2(0.5)))",
         {0.5f, 0.5f, 0.5f, 0.5f}, kExact, Env().mask(1, 0, 0.5f)},
        // Grey 0.3 at full alpha has luma 0.3.
        {"maskAt luma key at the key is one half", "vec4(maskAt(vec2(0.5)))",
         {0.5f, 0.5f, 0.5f, 0.5f}, kKeySlope,
         Env().mask(1, 1, 0.3f).input({0.3f, 0.3f, 0.3f, 1.0f})},
        {"maskAt luma key at key + 0.04 is one", "vec4(maskAt(vec2(0.5)))",
         {1, 1, 1, 1}, kFewOps, Env().mask(1, 1, 0.26f).input({0.3f, 0.3f, 0.3f, 1.0f})},
        {"maskAt luma key drops nearly transparent pixels", "vec4(maskAt(vec2(0.5)))",
         {0, 0, 0, 0}, kExact, Env().mask(1, 1, 0.0f).input(transparentBright)},
        // Framework textures (see the test body for their contents).
        {"stateCell at (1, 1) is the last texel", "stateCell(vec2(1.0))",
         {4, 0, 0, 1}, kExact, Env()},
        {"stateCell at (0.25, 0.75)", "stateCell(vec2(0.25, 0.75))",
         {3, 0, 0, 1}, kExact, Env()},
        {"stateAt outside the image reads the nearest edge", "stateAt(vec2(1.3, -0.2))",
         {2, 0, 0, 1}, kExact, Env()},
        {"echoAt 3, 7 and -1 read echoTex3",
         "vec4(echoAt(3, vec2(0.5)).r, echoAt(7, vec2(0.5)).r, echoAt(-1, vec2(0.5)).r, echoAt(1,"
         " vec2(0.5)).r)",
         {13, 13, 13, 11}, kExact, Env()},
        // physField holds velocity (0.3, 0.2) and displacement (0.05, 0.1); ASPECT() is 64 / 36.
        {"inertiaP is zero at Inertia 0", "vec4(inertiaP(vec2(0.5)), inertiaD(vec2(0.5)))",
         {0, 0, 0.05f, 0.1f}, kExact, Env().withInertia(0)},
        {"inertiaP and bodyVelP scale into P units",
         "vec4(inertiaP(vec2(0.5)), bodyVelP(vec2(0.5)))",
         {0.05f * 64.0f / 36.0f * 0.5f, 0.05f, 0.3f * 1.6f * 64.0f / 36.0f, 0.32f}, kFewOps,
         Env().withInertia(0.5f)},
        // IMAG helpers.
        {"rgb2hsv of red", "vec4(rgb2hsv(vec3(1.0, 0.0, 0.0)), 0.0)",
         {0, 1, 1, 0}, kHsvOfRed, Env()},
        {"rgb2hsv of black", "vec4(rgb2hsv(vec3(0.0)), 0.0)",
         {0, 0, 0, 0}, kExact, Env()},
        {"hsv2rgb of red", "vec4(hsv2rgb(vec3(0.0, 1.0, 1.0)), 0.0)",
         {1, 0, 0, 0}, kFewOps, Env()},
        {"hueRGB at 1/3 is green", "vec4(hueRGB(1.0 / 3.0, 1.0), 0.0)",
         {0, 1, 0, 0}, kThirds, Env()},
        {"contrastF", "vec4(contrastF(0.75, 0.5), contrastF(0.2, -0.5), contrastF(0.3, 0.0), 0.0)",
         {1, 0.5f, 0.3f, 0}, kFewOps, Env()},
        {"tick", "vec4(tick(0.0), tick(2.0), 0.0, 0.0)",
         {0, 7, 0, 0}, kExact, Env().at(3.7f)},
        {"grain of zero", "vec4(grain(0.0))",
         {0, 0, 0, 0}, kExact, Env().at(3.7f)},
        {"edgeMag over a uniform area", "vec4(edgeMag(vec2(0.5), 1.0))",
         {0, 0, 0, 0}, kExact, Env()},
        // Black on the left half, white on the right; the taps lie a quarter of the width away.
        {"edgeMag across a vertical edge", "vec4(edgeMag(vec2(0.5), 1.0))",
         {4, 4, 4, 4}, kFewOps, Env().res(4, 4).input({0, 0, 0, 1}, {1, 1, 1, 1})},
        {"blurR of radius 0 is the centre", "vec4(blurR(vec2(0.5), 0.0), 0.0)",
         {0.4f, 0.2f, 0.1f, 0}, kFewOps, Env()},
        {"vor at a cell point", "vec4(vor(vec2(2.0, 5.0) + hash22(vec2(2.0, 5.0))).x)",
         {0, 0, 0, 0}, kFewOps, Env()},
        {"finish at Mix 1 clamps and premultiplies", "finish(vec3(1.4, 0.5, -0.2), 0.5, vec2(0.5))",
         {0.5f, 0.25f, 0, 0.5f}, kFewOps, Env()},
        {"finish at Mix 0 returns the input", "finish(vec3(0.9), 1.0, vec2(0.5))",
         {0.2f, 0.1f, 0.05f, 0.5f}, kFewOps, Env().withMix(0)},
        {"finish at Mix 0 blacks out nearly transparent input", "finish(vec3(0.9), 1.0, vec2(0.5))",
         {0, 0, 0, 0.00001f}, kExact, Env().withMix(0).input(transparentBright)},
        {"finish of NaN colour", "finish(vec3(nanF(), 0.5, 0.5), 1.0, vec2(0.5))",
         {0, 0, 0, 0}, kExact, Env()},
        // Studio 3D pieces over an empty mask field.
        {"vol3D at amount 0.001 returns its input",
         "vec4(vol3D(vec3(0.3, 0.6, 0.9), vec2(0.5), 0.001), 0.0)",
         {0.3f, 0.6f, 0.9f, 0}, kExact, Env()},
        {"vol3D outside the person returns its input",
         "vec4(vol3D(vec3(0.3, 0.6, 0.9), vec2(0.5), 1.0), 0.0)",
         {0.3f, 0.6f, 0.9f, 0}, kFewOps, Env()},
        {"rimTube3 of width 0 is transparent",
         "rimTube3(vec2(0.5), 0.0, vec3(1.0), vec3(1.0), vec3(1.0), 1.0, 0.0, 0.0)",
         {0, 0, 0, 0}, kExact, Env()},
        {"make3DPM at zero strength returns fx",
         "make3DPM(vec4(0.2, 0.1, 0.05, 0.5), vec2(0.5), 0.0, 0.0, 0.0)",
         {0.2f, 0.1f, 0.05f, 0.5f}, kFewOps, Env()},
        {"make3DPM at zero strength drops colour of alpha 1e-5",
         "make3DPM(vec4(0.00001), vec2(0.5), 0.0, 0.0, 0.0)",
         {0, 0, 0, 0.00001f}, kExact, Env()},
        // Brand kit with nothing bound.
        {"brandLogoPML without a logo", "brandLogoPML(vec2(0.5), 0.0)",
         {0, 0, 0, 0}, kExact, Env()},
        {"brandScreen without a logo", "brandScreen(vec4(0.1, 0.2, 0.3, 0.4), vec2(0.5))",
         {0.1f, 0.2f, 0.3f, 0.4f}, kExact, Env()},
        // A 100 x 50 target (ASPECT() 2) and a logo of aspect 100 at placement 3: the box shrinks
        // to 0.92 * 2 = 1.84 wide and 0.0184 high, its corner at (0.115, 0.9366) in P, so it
        // spans uv x 0.0575..0.9775 and uv y 0.9366..0.955. Alpha of the logo over nothing:
        {"brandScreen box shrinks to 0.92 of the width, margin kept on the right",
         "vec4(brandScreen(vec4(0.0), vec2(0.055, 0.945)).a,"
         " brandScreen(vec4(0.0), vec2(0.06, 0.945)).a,"
         " brandScreen(vec4(0.0), vec2(0.975, 0.945)).a,"
         " brandScreen(vec4(0.0), vec2(0.98, 0.945)).a)",
         {0, 1, 1, 0}, kExact, Env().res(100, 50).withLogo()},
        {"brandScreen box height and top margin",
         "vec4(brandScreen(vec4(0.0), vec2(0.5, 0.934)).a,"
         " brandScreen(vec4(0.0), vec2(0.5, 0.939)).a,"
         " brandScreen(vec4(0.0), vec2(0.5, 0.953)).a,"
         " brandScreen(vec4(0.0), vec2(0.5, 0.957)).a)",
         {0, 1, 1, 0}, kExact, Env().res(100, 50).withLogo()},
        {"brandScreen lays the logo over its input",
         "brandScreen(vec4(0.1, 0.2, 0.3, 0.4), vec2(0.5, 0.945))",
         {1, 1, 1, 1}, kExact, Env().res(100, 50).withLogo()},
    };
    // clang-format on
}

// The parameter uniforms the prelude and the IMAG helpers read.
const std::vector<std::string> kHelperParameters = {"Scope",   "Mask_Source", "Luma_Key",
                                                    "Inertia", "Volume_3D",   "Mix"};

std::string helperFragment(const std::vector<HelperCase>& cases) {
    std::string testMain = kCaseSupport;
    testMain += "void main() {\n    vec4 r = vec4(0.0);\n    switch (caseIndex) {\n";
    for (size_t i = 0; i < cases.size(); ++i)
        testMain += "    case " + std::to_string(i) + ": r = " + cases[i].expression + "; break;\n";
    testMain += "    }\n    fragColor = r;\n}\n";

    // Assembled like a main program whose features are all off, with the test main in place of
    // the effect body and the wrapper.
    std::string text = fx::mainDefines({});
    text += fx::shaderSource("safe_math");
    text += "\n";
    text += fx::applySafeMath(std::string(fx::shaderSource("prelude")) + "\n" +
                              std::string(fx::shaderSource("imag")) + "\n" + testMain);
    return ffglex::completeEffectFragment(kHelperParameters, text);
}

class ShaderLibraryTest : public qor::test::PassFixture {};

TEST_F(ShaderLibraryTest, HelpersHoldTheirEdgeCaseValues) {
    const std::vector<HelperCase> cases = helperCases();
    std::string log;
    GLuint program = buildProgram(ffglex::effectVertexShader(), helperFragment(cases), log);
    ASSERT_NE(program, 0u) << log;

    // Unit 0 the input picture; the framework textures hold texel values that name them.
    PassTexture input = floatTexture(2, 1, {Env().inputLeft, Env().inputRight});
    PassTexture empty = floatTexture(1, 1, {{0, 0, 0, 0}});
    // stateTex, 2 x 2, bottom row first: (0,0)=1, (1,0)=2, (0,1)=3, (1,1)=4.
    PassTexture state = floatTexture(2, 2, {{1, 0, 0, 1}, {2, 0, 0, 1}, {3, 0, 0, 1}, {4, 0, 0, 1}});
    PassTexture echo0 = floatTexture(1, 1, {{10, 0, 0, 1}});
    PassTexture echo1 = floatTexture(1, 1, {{11, 0, 0, 1}});
    PassTexture echo2 = floatTexture(1, 1, {{12, 0, 0, 1}});
    PassTexture echo3 = floatTexture(1, 1, {{13, 0, 0, 1}});
    PassTexture physics = floatTexture(1, 1, {{0.3f, 0.2f, 0.05f, 0.1f}});
    PassTexture logo = floatTexture(1, 1, {{1, 1, 1, 1}});
    bindUnit(0, input);
    bindUnit(1, empty);
    bindUnit(2, state);
    bindUnit(3, echo0);
    bindUnit(4, echo1);
    bindUnit(5, echo2);
    bindUnit(6, echo3);
    bindUnit(7, physics);
    bindUnit(8, logo);

    glUseProgram(program);
    setSampler(program, "inputTexture", 0);
    for (const char* name : {"maskField", "motionField", "preTex", "brandTex"})
        setSampler(program, name, 1);
    setSampler(program, "stateTex", 2);
    setSampler(program, "echoTex0", 3);
    setSampler(program, "echoTex1", 4);
    setSampler(program, "echoTex2", 5);
    setSampler(program, "echoTex3", 6);
    setSampler(program, "physField", 7);
    setSampler(program, "brandLogo", 8);
    setVec2(program, "maxUV", 1.0f, 1.0f);
    // A mask field texel of a 480 x 270 field.
    setVec2(program, "fieldTexel", 1.0f / 480.0f, 1.0f / 270.0f);

    for (size_t i = 0; i < cases.size(); ++i) {
        const HelperCase& c = cases[i];
        SCOPED_TRACE(c.name);
        input.upload(texels(2, 1, {c.env.inputLeft, c.env.inputRight}));
        glUseProgram(program);
        glUniform1i(glGetUniformLocation(program, "caseIndex"), GLint(i));
        setFloat(program, "time", c.env.time);
        setVec2(program, "resolution", c.env.resolution[0], c.env.resolution[1]);
        setFloat(program, "Mix", c.env.mix);
        setFloat(program, "Volume_3D", c.env.volume3D);
        setFloat(program, "Scope", c.env.scope);
        setFloat(program, "Mask_Source", c.env.maskSource);
        setFloat(program, "Luma_Key", c.env.lumaKey);
        setFloat(program, "Inertia", c.env.inertia);
        // Loaded, aspect 100, placement 3 (top right), opacity 1; no offset, size factor 1.
        glUniform4f(glGetUniformLocation(program, "brandLogoInfo"), c.env.logo ? 1.0f : 0.0f,
                    100.0f, 3.0f, 1.0f);
        glUniform4f(glGetUniformLocation(program, "brandLogoPos"), 0.0f, 0.0f, 1.0f, 0.0f);
        const Vec4 out = run(program, 1, 1).at(0, 0);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(out[size_t(k)], c.expected[size_t(k)], c.tolerance.value)
                << "component " << k << " (tolerance: " << c.tolerance.reason << ")";
    }

    glDeleteProgram(program);
    unbindUnits(9);
}

TEST_F(ShaderLibraryTest, Fbm2StaysWithinZeroToOne) {
    // 64 x 64 positions spread over a wide domain, negative coordinates included.
    const std::string testMain = "void main() {\n"
                                 "    vec2 p = (gl_FragCoord.xy - 32.0) * 3.71;\n"
                                 "    float v = fbm2(p);\n"
                                 "    fragColor = vec4(v, vnoise(p * 0.37), 0.0, 1.0);\n"
                                 "}\n";
    // Assembled like a main program whose features are all off, with the test main in place of
    // the effect body and the wrapper.
    std::string text = fx::mainDefines({});
    text += fx::shaderSource("safe_math");
    text += fx::applySafeMath(std::string(fx::shaderSource("prelude")) + "\n" + testMain);
    std::string log;
    GLuint program = buildProgram(ffglex::effectVertexShader(),
                                  ffglex::completeEffectFragment(kHelperParameters, text), log);
    ASSERT_NE(program, 0u) << log;
    glUseProgram(program);
    setVec2(program, "maxUV", 1.0f, 1.0f);
    const Image out = run(program, 64, 64);
    float lowest = 1.0f, highest = 0.0f;
    for (size_t i = 0; i < out.texels.size(); ++i) {
        const Vec4& p = out.texels[i];
        ASSERT_GE(p[0], 0.0f) << "fbm2 at pixel " << i;
        ASSERT_LE(p[0], 1.0f) << "fbm2 at pixel " << i;
        ASSERT_GE(p[1], 0.0f) << "vnoise at pixel " << i;
        ASSERT_LT(p[1], 1.0f) << "vnoise at pixel " << i;
        lowest = std::min(lowest, p[0]);
        highest = std::max(highest, p[0]);
    }
    // Not a constant: the sum does vary over the domain.
    EXPECT_GT(highest - lowest, 0.2f);
    glDeleteProgram(program);
}

// ---------------------------------------------------------------------------------------------
// The wrapper main around small test bodies.

// Shows how far the ride moved the body's coordinate: 0.5 + 10 (fxUV - fxUV0) in red and green.
const char* const kRideBody =
    "void main() { fragColor = vec4(0.5 + (i_uv - fxUV0) * 10.0, 0.0, 1.0); }\n";
const char* const kRedBody = "void main() { fragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n";
const char* const kInvalidBody = "void main() { fragColor = vec4(2.0, 0.5, 0.5, 0.4); }\n";
const char* const kNaNBody = "void main() { fragColor = vec4(uintBitsToFloat(0x7fc00000u)); }\n";

struct WrapperCase {
    const char* name;
    fx::MainProgramFlags flags;
    const char* body;
    float inertia;
    float inertiaPre; // fxInertiaPre: read the frame's low-passed field instead of nine taps
    Vec4 physics;     // physField texel: rg velocity, ba displacement
    Vec4 lowPassed;   // inertiaField texel: rg displacement
    float maxUV;
    float motionMode;
    float motion;
    float reveal; // r of revealField
    Vec4 expected;
    Tolerance tolerance;
};

TEST_F(ShaderLibraryTest, WrapperRidesRevealsAndGuards) {
    const fx::MainProgramFlags ride{true, false, false, false};
    const fx::MainProgramFlags reveal{false, false, true, false};
    const Vec4 none{0, 0, 0, 0};
    // clang-format off
    // Columns: name, switches, body; Inertia, fxInertiaPre, physField, inertiaField, maxUV;
    // Motion_Mode, Motion, revealField; expected, tolerance.
    const WrapperCase cases[] = {
        {"Inertia 0 skips the ride", ride, kRideBody,
         0.0f, 1.0f, none, {0.05f, 0, 0, 0}, 1.0f, 0, 0, 0, {0.5f, 0.5f, 0, 1}, kExact},
        {"a low-passed 0.05 is cut to 0.02, then scaled by Inertia", ride, kRideBody,
         1.0f, 1.0f, none, {0.05f, 0, 0, 0}, 1.0f, 0, 0, 0, {0.3f, 0.5f, 0, 1}, kFewOps},
        {"Inertia 0.5 rides half as far", ride, kRideBody,
         0.5f, 1.0f, none, {0.05f, 0, 0, 0}, 1.0f, 0, 0, 0, {0.4f, 0.5f, 0, 1}, kFewOps},
        {"the cut keeps the direction", ride, kRideBody,
         1.0f, 1.0f, none, {0.03f, 0.04f, 0, 0}, 1.0f, 0, 0, 0, {0.38f, 0.34f, 0, 1}, kFewOps},
        {"a displacement of 0.001 is dropped", ride, kRideBody,
         1.0f, 1.0f, none, {0.001f, 0, 0, 0}, 1.0f, 0, 0, 0, {0.5f, 0.5f, 0, 1}, kExact},
        // Half-way between 0.0015 and 0.005 the fade is one half.
        {"small displacements fade in", ride, kRideBody,
         1.0f, 1.0f, none, {0.00325f, 0, 0, 0}, 1.0f, 0, 0, 0, {0.48375f, 0.5f, 0, 1}, kFewOps},
        {"nine taps of the physics field", ride, kRideBody,
         1.0f, 0.0f, {0, 0, 0.05f, 0}, none, 1.0f, 0, 0, 0, {0.3f, 0.5f, 0, 1}, kFewOps},
        {"the ride is in texture coordinates", ride, kRideBody,
         1.0f, 1.0f, none, {0.05f, 0, 0, 0}, 0.5f, 0, 0, 0, {0.4f, 0.5f, 0, 1}, kFewOps},
        {"no ride without the generic switch", {}, kRideBody,
         1.0f, 1.0f, {0, 0, 0.05f, 0}, {0.05f, 0, 0, 0}, 1.0f, 0, 0, 0, {0.5f, 0.5f, 0, 1}, kExact},
        // The input picture is opaque blue.
        {"still parts show the input by Motion", reveal, kRedBody,
         0, 0, none, none, 1.0f, 1, 1, 0, {0, 0, 1, 1}, kExact},
        {"Motion 0.5 shows half of it", reveal, kRedBody,
         0, 0, none, none, 1.0f, 1, 0.5f, 0, {0.5f, 0, 0.5f, 1}, kFewOps},
        {"moving parts keep the effect", reveal, kRedBody,
         0, 0, none, none, 1.0f, 1, 1, 1, {1, 0, 0, 1}, kExact},
        {"Motion_Mode off keeps the effect", reveal, kRedBody,
         0, 0, none, none, 1.0f, 0, 1, 0, {1, 0, 0, 1}, kExact},
        {"invalid effect colour is guarded", {}, kInvalidBody,
         0, 0, none, none, 1.0f, 0, 0, 0, {0.4f, 0.4f, 0.4f, 0.4f}, kExact},
        {"NaN effect colour becomes transparent", {}, kNaNBody,
         0, 0, none, none, 1.0f, 0, 0, 0, none, kExact},
    };
    // clang-format on

    std::vector<std::string> parameters = kHelperParameters;
    parameters.insert(parameters.end(), {"Motion_Mode", "Motion"});
    PassTexture input = floatTexture(1, 1, {{0, 0, 1, 1}});
    PassTexture physics = floatTexture(1, 1, {none});
    PassTexture lowPassed = floatTexture(1, 1, {none});
    PassTexture revealField = floatTexture(1, 1, {none});
    PassTexture empty = floatTexture(1, 1, {none});
    bindUnit(0, input);
    bindUnit(1, physics);
    bindUnit(2, lowPassed);
    bindUnit(3, revealField);
    bindUnit(4, empty);

    for (const WrapperCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string log;
        GLuint program = buildProgram(
            ffglex::effectVertexShader(),
            ffglex::completeEffectFragment(parameters, fx::assembleMainFragment(c.body, c.flags)),
            log);
        ASSERT_NE(program, 0u) << log;
        physics.upload(texels(1, 1, {c.physics}));
        lowPassed.upload(texels(1, 1, {c.lowPassed}));
        revealField.upload(texels(1, 1, {{c.reveal, 0, 0, 0}}));

        glUseProgram(program);
        setSampler(program, "inputTexture", 0);
        setSampler(program, "physField", 1);
        setSampler(program, "inertiaField", 2);
        setSampler(program, "revealField", 3);
        setSampler(program, "maskField", 4);
        setVec2(program, "maxUV", c.maxUV, c.maxUV);
        setVec2(program, "resolution", 64.0f, 36.0f);
        setFloat(program, "Inertia", c.inertia);
        setFloat(program, "fxInertiaPre", c.inertiaPre);
        setFloat(program, "Motion_Mode", c.motionMode);
        setFloat(program, "Motion", c.motion);
        setFloat(program, "Scope", 1.0f);
        const Vec4 out = run(program, 1, 1).at(0, 0);
        for (size_t k = 0; k < 4; ++k)
            EXPECT_NEAR(out[k], c.expected[k], c.tolerance.value)
                << "component " << k << " (tolerance: " << c.tolerance.reason << ")";
        glDeleteProgram(program);
    }
    unbindUnits(5);
}

// ---------------------------------------------------------------------------------------------
// The Pyrella program texts as the plugin assembles them.

const std::vector<std::string> kPyrellaParameters = {
    "Palette", "Intensity",   "Reach",        "Speed",       "Turbulence",  "Edge_Glow",
    "Body",    "Motion_Sens", "Motion_Decay", "Volume_3D",   "Mix",         "Studio_3D",
    "Debris",  "Collide",     "Ground",       "Material",    "Edge_Smooth", "Inertia",
    "Scope",   "Mask_Source", "Luma_Key",     "Render_Scale"};

std::string pyrellaBody() {
    return std::string(fx::shaderSource("imag")) + "\n" + std::string(fx::shaderSource("pyrella"));
}

struct ProgramVariant {
    const char* name;
    std::string fragment; // before the SDK header and parameter uniforms
    std::vector<std::string> extraParameters;
};

TEST_F(ShaderLibraryTest, PyrellaProgramsCompileAndLink) {
    const std::string body = pyrellaBody();
    ASSERT_FALSE(fx::shaderSource("imag").empty());
    ASSERT_FALSE(fx::shaderSource("pyrella").empty());
    // The framework only rides the body for effects that never mention it.
    ASSERT_FALSE(fx::bodyRidesItself(body));

    // Pyrella brings its own pre pass (the heat gather); a state function stands in for one.
    const std::string stateFunction = "\nvec4 fxState(vec2 uv) { return vec4(uv, 0.0, 1.0); }\n";
    const std::vector<ProgramVariant> variants = {
        {"as shipped (1, 1, 0, 0)", fx::assembleMainFragment(body, {true, true, false, false}), {}},
        {"motion reveal",
         fx::assembleMainFragment(body, {true, true, true, false}),
         {"Motion_Mode", "Motion"}},
        {"brand", fx::assembleMainFragment(body, {true, true, false, true}), {}},
        {"every switch off", fx::assembleMainFragment(body, {false, false, false, false}), {}},
        {"pre program", fx::assemblePreFragment(body), {}},
        {"state program", fx::assembleStateFragment(body + stateFunction), {}},
    };
    for (const ProgramVariant& v : variants) {
        SCOPED_TRACE(v.name);
        std::vector<std::string> parameters = kPyrellaParameters;
        parameters.insert(parameters.end(), v.extraParameters.begin(), v.extraParameters.end());
        std::string log;
        GLuint program = buildProgram(ffglex::effectVertexShader(),
                                      ffglex::completeEffectFragment(parameters, v.fragment), log);
        EXPECT_NE(program, 0u) << log;
        if (program)
            glDeleteProgram(program);
    }
}

// Binds the samplers to units 0 (input), 1 (motion and the heat gathered from it) and 2 (every
// other field) and sets the parameters to their defaults with the framework features off. The
// heat gathered from a motion field of one value m is m on every stretch: (m, m, m, m).
void setPyrellaUniforms(GLuint program, int width, int height) {
    glUseProgram(program);
    setSampler(program, "inputTexture", 0);
    setSampler(program, "motionField", 1);
    setSampler(program, "preTex", 1);
    for (const char* name : {"maskField", "physField", "inertiaField", "revealField"})
        setSampler(program, name, 2);
    setVec2(program, "maxUV", 1.0f, 1.0f);
    setVec2(program, "resolution", float(width), float(height));
    setVec2(program, "fieldTexel", 1.0f / 480.0f, 1.0f / 480.0f);
    setFloat(program, "time", 1.25f);
    const std::pair<const char*, float> defaults[] = {
        {"Palette", 0.0f},     {"Intensity", 0.8f}, {"Reach", 0.55f},  {"Speed", 1.0f},
        {"Turbulence", 0.6f},  {"Edge_Glow", 0.3f}, {"Body", 0.15f},   {"Volume_3D", 0.0f},
        {"Mix", 1.0f},         {"Studio_3D", 0.0f}, {"Inertia", 0.0f}, {"Scope", 1.0f},
        {"Mask_Source", 0.0f}, {"Luma_Key", 0.5f}};
    for (const auto& [name, value] : defaults)
        setFloat(program, name, value);
}

GLuint buildPyrellaProgram(std::string& log) {
    return buildProgram(ffglex::effectVertexShader(),
                        ffglex::completeEffectFragment(
                            kPyrellaParameters,
                            fx::assembleMainFragment(pyrellaBody(), {true, true, false, false})),
                        log);
}

// Drawn with still fields (no motion anywhere, empty physics), Pyrella shows the input at Body
// brightness with its own alpha, unless the flames or the blend change it.
struct PyrellaCase {
    const char* name;
    float intensity;
    float edgeGlow;
    float body;
    float mix;
    float motion; // value of the whole motion field's r channel
    bool expectInputScaledByBody;
};

TEST_F(ShaderLibraryTest, PyrellaStillPictureShowsTheDimmedInput) {
    const PyrellaCase cases[] = {
        {"still picture, default Body", 0.8f, 0.0f, 0.15f, 1.0f, 0.0f, true},
        {"still picture, Body 0 is black", 0.8f, 0.0f, 0.0f, 1.0f, 0.0f, true},
        {"Intensity 0 gives no flames over motion", 0.0f, 1.0f, 0.15f, 1.0f, 1.0f, true},
        {"Mix 0 returns the input over motion", 3.0f, 1.0f, 0.15f, 0.0f, 1.0f, false},
    };
    std::string log;
    GLuint program = buildPyrellaProgram(log);
    ASSERT_NE(program, 0u) << log;

    // 2 x 2 input, premultiplied: opaque orange, half-covered blue, transparent, opaque grey.
    const std::vector<Vec4> picture = {
        {0.8f, 0.4f, 0.1f, 1.0f}, {0.1f, 0.2f, 0.4f, 0.5f}, {0, 0, 0, 0}, {0.5f, 0.5f, 0.5f, 1.0f}};
    PassTexture input = floatTexture(2, 2, {picture[0], picture[1], picture[2], picture[3]});
    PassTexture motion = floatTexture(1, 1, {{0, 0, 0, 0}});
    PassTexture empty = floatTexture(1, 1, {{0, 0, 0, 0}});
    bindUnit(0, input);
    bindUnit(1, motion);
    bindUnit(2, empty);

    for (const PyrellaCase& c : cases) {
        SCOPED_TRACE(c.name);
        motion.upload(texels(1, 1, {{c.motion, c.motion, c.motion, c.motion}}));
        setPyrellaUniforms(program, 2, 2);
        setFloat(program, "Intensity", c.intensity);
        setFloat(program, "Edge_Glow", c.edgeGlow);
        setFloat(program, "Body", c.body);
        setFloat(program, "Mix", c.mix);
        const Image out = run(program, 2, 2);
        for (size_t p = 0; p < picture.size(); ++p) {
            const float scale = c.expectInputScaledByBody ? c.body : 1.0f;
            for (size_t k = 0; k < 3; ++k)
                EXPECT_NEAR(out.texels[p][k], picture[p][k] * scale, 1e-5f)
                    << "pixel " << p << " channel " << k
                    << " (tolerance: divide by alpha and multiply back)";
            EXPECT_NEAR(out.texels[p][3], picture[p][3], 1e-6f)
                << "pixel " << p << " alpha (tolerance: a mix at its end)";
        }
    }
    glUseProgram(0);
    glDeleteProgram(program);
    unbindUnits(3);
}

// Over a transparent picture with motion everywhere, the flames bring their own coverage, and
// what the program draws is valid premultiplied colour, with Studio 3D's relighting and edge tube
// on top as well.
TEST_F(ShaderLibraryTest, PyrellaFlamesCoverATransparentPicture) {
    std::string log;
    GLuint program = buildPyrellaProgram(log);
    ASSERT_NE(program, 0u) << log;
    constexpr int kSize = 16;
    PassTexture input = floatTexture(1, 1, {{0, 0, 0, 0}});
    PassTexture motion = floatTexture(1, 1, {{1, 1, 1, 1}});
    // Inside the person, with the wide blur at 0.7: within reach of Studio 3D's edge tube.
    PassTexture fields = floatTexture(1, 1, {{1, 1, 0.7f, 0.5f}});
    bindUnit(0, input);
    bindUnit(1, motion);
    bindUnit(2, fields);

    for (float studio3D : {0.0f, 1.0f}) {
        SCOPED_TRACE("Studio_3D " + std::to_string(studio3D));
        setPyrellaUniforms(program, kSize, kSize);
        setFloat(program, "Intensity", 3.0f);
        setFloat(program, "Studio_3D", studio3D);
        const Image out = run(program, kSize, kSize);
        float covered = 0.0f;
        for (size_t i = 0; i < out.texels.size(); ++i) {
            const Vec4& p = out.texels[i];
            for (size_t k = 0; k < 3; ++k)
                ASSERT_LE(p[k], p[3]) << "pixel " << i << " channel " << k;
            ASSERT_GE(p[3], 0.0f);
            ASSERT_LE(p[3], 1.0f);
            covered += p[3];
        }
        // At three times the default intensity, full heat covers most of the picture.
        EXPECT_GT(covered / float(kSize * kSize), 0.5f);
    }

    glUseProgram(0);
    glDeleteProgram(program);
    unbindUnits(3);
}

} // namespace
