/*
 * Obtains linked programs through the cache, keyed by context and stage texts, and compiles only
 * when the cache has no match. A new program is inserted into the cache, and the object keeps the
 * entry that releaseProgram later gives back. Failures leave the object empty, with the driver's
 * log sent to the debugger output.
 */
#include "ffgl/FFGLShader.h"

#include <vector>

#include "gl/ProgramCache.h"
#include "platform/Platform.h"

namespace ffglex {

namespace {

std::string infoLog(GLuint object, bool isProgram) {
    GLint length = 0;
    if (isProgram)
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    // GL's length counts the terminator, so 1 or less means no message. The buffer still holds one
    // NUL, which makes the result an empty string.
    std::vector<char> log(size_t(length > 1 ? length : 1), '\0');
    if (length > 1) {
        if (isProgram)
            glGetProgramInfoLog(object, length, nullptr, log.data());
        else
            glGetShaderInfoLog(object, length, nullptr, log.data());
    }
    return log.data();
}

GLuint compileStage(GLenum stage, const std::string& text) {
    GLuint shader = glCreateShader(stage);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return shader;

    const char* prefix = stage == GL_VERTEX_SHADER     ? "Vertex Shader error: "
                         : stage == GL_GEOMETRY_SHADER ? "Geometry Shader error: "
                                                       : "Fragment Shader error: ";
    platform::debugOutput(prefix + infoLog(shader, false));
    // The failed shader is deleted here, so callers only clean up stages that are not 0.
    glDeleteShader(shader);
    return 0;
}

} // namespace

bool FFGLShader::compileProgram(const std::string& vertex, const std::string& geometry,
                                const std::string& fragment) {
    // Checked before the release: a call with an empty text fails but leaves the program already
    // held in place.
    if (vertex.empty() || fragment.empty()) return false;
    releaseProgram();

    fx::ProgramCache& cache = fx::ProgramCache::instance();
    void* context = platform::currentGLContext();
    std::string key = fx::ProgramCache::makeKey(vertex, geometry, fragment);
    if (fx::ProgramCache::Entry* entry = cache.acquire(context, key)) {
        entry_ = entry;
        program_ = entry->program;
        built_ = false;
        return true;
    }

    GLuint stages[3] = {compileStage(GL_VERTEX_SHADER, vertex), 0, 0};
    bool ok = stages[0] != 0;
    // Each stage compiles only if the one before succeeded; skipped stages stay 0 and the loops
    // below pass over them.
    if (ok && !geometry.empty()) ok = (stages[1] = compileStage(GL_GEOMETRY_SHADER, geometry)) != 0;
    if (ok) ok = (stages[2] = compileStage(GL_FRAGMENT_SHADER, fragment)) != 0;

    GLuint program = 0;
    if (ok) {
        program = glCreateProgram();
        for (GLuint stage : stages)
            if (stage) glAttachShader(program, stage);
        glLinkProgram(program);
        GLint linked = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (linked != GL_TRUE) {
            platform::debugOutput("Fragment Shader error: " + infoLog(program, true));
            glDeleteProgram(program);
            program = 0;
        } else {
            // GL only marks a shader for deletion while it is attached, so detaching lets the
            // deletes below free it at once.
            for (GLuint stage : stages)
                if (stage) glDetachShader(program, stage);
        }
    }
    // Reached after success and failure alike, so no stage object outlives this call.
    for (GLuint stage : stages)
        if (stage) glDeleteShader(stage);
    if (!program) return false;

    entry_ = cache.insert(context, std::move(key), program);
    program_ = program;
    built_ = true;
    return true;
}

void FFGLShader::StartProgram(const std::string& vertex, const std::string& fragment) {
    // The key uses an empty geometry text, as the two-text compileProgram does, so both arrive at
    // the same key.
    if (!GLEW_KHR_parallel_shader_compile || vertex.empty() || fragment.empty()) return;
    fx::ProgramCache::instance().start(platform::currentGLContext(), fx::ProgramCache::makeKey(vertex, {}, fragment),
                                       vertex, {}, fragment);
}

void FFGLShader::DropStartedPrograms() {
    fx::ProgramCache::instance().dropStarted(platform::currentGLContext());
}

void FFGLShader::releaseProgram() {
    if (entry_) {
        GLuint program = fx::ProgramCache::instance().release(entry_);
        // The cache returns a program name only when it is to be deleted here, and 0 otherwise.
        // glIsProgram skips a name the current context does not know as a program.
        if (program != 0 && glIsProgram(program)) glDeleteProgram(program);
    }
    // Clearing the fields makes a second release do nothing.
    entry_ = nullptr;
    program_ = 0;
    built_ = false;
}

void FFGLShader::reportTypeMismatch(const fx::UniformHandle& handle) const {
    // Silent when the handle was found, when no program is held, or when the program lacks the
    // name, which is normal for uniforms the GLSL compiler dropped as unused. What remains is a
    // name that exists with another type.
    if (handle.found() || !entry_ || !entry_->find(handle.name())) return;
    platform::debugOutput(std::string("Uniform ") + handle.name() + " is set with another type than the program declares");
}

} // namespace ffglex
