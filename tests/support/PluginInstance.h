// One instance of a plugin library driven a frame at a time through plugMain, as a host does it:
// its own RGBA8 output, which a host's framebuffer stands for, and its own input texture for the
// built-in performer's picture. Binding the output and uploading the picture stay apart from the
// frame's set-time and process calls, so a test can look at those calls alone.
#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "host/InputTexture.h"
#include "host/PluginLibrary.h"
#include "support/Image.h"
#include "support/PassTexture.h"

namespace qor::test {

// Parameter settings sent to a new instance: (index, value in the parameter's own units).
using Settings = std::vector<std::pair<uint32_t, float>>;

// Settings for "Debris" 1 with "Material" Sparks.
inline const Settings kDebrisSparks = {{12, 1.0f}, {15, 9.0f}};

class PluginInstance {
public:
    // Instantiates at `width` × `height` and sends `settings`; a failure is a test failure and
    // leaves ok() false. The GL context must be current for the whole life.
    PluginInstance(const PluginLibrary& library, int width, int height, const Settings& settings = {});
    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    bool ok() const { return instance_ != nullptr; }
    FFInstanceID handle() const { return instance_; }
    const PassTexture& output() const { return output_; }

    // Binds the output as a host has its framebuffer bound when it calls.
    void bind() const;
    // The frame's host calls with `input` (a texture of the instance's size): set-time at
    // `seconds` (NaN: none), then process. Binds nothing. True when both succeed.
    bool process(GLuint input, double seconds);
    // bind(), then process(); leaves framebuffer 0 bound.
    bool frame(GLuint input, double seconds);

    // Frame `frame` of the performer at 60 fps: uploads its picture and binds the output.
    void prepare(int frame);
    // That frame's host calls (process() on the performer's picture at frame / 60 s).
    bool draw(int frame);

    // The output, bottom row first.
    Image read() const { return output_.read(); }

private:
    const PluginLibrary& library_;
    int width_, height_;
    FFInstanceID instance_ = nullptr;
    PassTexture output_;
    InputTexture performer_;
};

} // namespace qor::test
