// Drives an effect built on FXBase in-process, the way the boundary layer does for a host: GL
// initialisation, one ProcessOpenGL per frame with the host clock, and a float output, which a
// host's framebuffer stands for, that tests read back exactly. The GL test context must be
// current.
#pragma once

#include <GL/glew.h>

#include <memory>
#include <string>

#include "framework/FXBase.h"
#include "support/Image.h"
#include "support/PassTexture.h"

namespace qor::test {

// A test effect: its body, its own parameters and whether it asks for the motion field itself.
class ProbeEffect : public FXBase {
public:
    struct Options {
        bool ownMotionParams = true; // registers "Motion_Sens"/"Motion_Decay": no reveal group
        bool motionField = true;
        bool studio3D = false;
        int maskDefaultKind = 0;
    };
    ProbeEffect(const std::string& body, const Options& options);
};

// A body that writes `expression` (a vec3 in terms of `uv`, the undisplaced image position) as
// opaque colour.
std::string probeBody(const std::string& expression);

class EffectHarness {
public:
    EffectHarness(std::unique_ptr<FXBase> effect, int width, int height);
    ~EffectHarness();

    bool initialised() const { return initialised_; }
    FXBase& effect() { return *effect_; }
    void setParam(const char* name, float value);

    // Resizes the host viewport and output (as the host's resize request does).
    void resize(int width, int height);

    // One frame at host time `seconds` with `input` (texture of textureWidth × textureHeight whose
    // image is imageWidth × imageHeight, 0 meaning the whole texture).
    bool frame(GLuint input, int textureWidth, int textureHeight, double seconds, int imageWidth = 0,
               int imageHeight = 0);

    int width() const { return output_.width(); }
    int height() const { return output_.height(); }
    // The output, bottom row first.
    Image read() const { return output_.read(); }
    Vec4 pixel(int x, int y) const;

    const PassTexture& output() const { return output_; }
    GLuint framebuffer() const { return output_.framebuffer(); }

private:
    std::unique_ptr<FXBase> effect_;
    bool initialised_ = false;
    PassTexture output_;
};

} // namespace qor::test
