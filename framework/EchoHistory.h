// The echo history: up to four past input frames, captured every "Delay" seconds, shown to the
// effect newest first as echoTex0..echoTex3 with their ages.
#pragma once

#include "ffgl/FFGLFBO.h"
#include "ffgl/FFGLHostTime.h"
#include "ffgl/FFGLScreenQuad.h"
#include "ffgl/FFGLShader.h"
#include "framework/FrameContext.h"

namespace fx {

class EchoHistory {
public:
    bool compile(const std::string& vertex);

    // The hist stage: (re)creates the targets at `size`, then captures when the interval has
    // passed, or fills every slot after a re-creation, a break in the host's clock, a clock that
    // ran back or a pause of more than 1.5 s.
    void capture(const FrameContext& frame, const ffglex::FFGLScreenQuad& quad, int count, Size size,
                 const ffglqs::HostInstant& now, double interval);

    bool ready() const { return stored_.width > 0; }
    // The target shown as echoTex`i` and its age at `now`.
    GLuint texture(int i) const;
    float age(int i, const ffglqs::HostInstant& now) const;
    int count() const { return count_; }

    void release();

private:
    ffglex::FFGLShader program_;
    Uniform<int> inputTexture_{"inputTexture"};
    Uniform<Vec2> maxUV_{"maxUV"};
    ffglex::FFGLFBO targets_[4];
    ffglqs::HostInstant captured_[4];
    int count_ = 0;
    Size stored_;
    int next_ = 0;
    ffglqs::HostInstant last_; // the last capture; none after a release
};

} // namespace fx
