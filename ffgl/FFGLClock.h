// The clock an instance's frame prologue sends as `time` and `deltaTime`: seconds since the
// instance was made, or, under the host clock, the host's time in seconds wrapped to 4096.
#pragma once

#include "ffgl/FFGLHostTime.h"

namespace ffglqs {

class FrameClock {
public:
    struct Reading {
        float time;
        float deltaTime;
    };

    // Advances by one frame. `elapsedSeconds` is the system clock since construction; `host`
    // this frame's moment of the host's clock; `useHostClock` picks the source.
    Reading advance(double elapsedSeconds, const HostInstant& host, bool useHostClock);

    // The wrapped host time: hostTime modulo 4096, in 0..4096, computed in double.
    static double wrapHostTime(double hostTime);

private:
    float previous_ = 0.0f;
    HostInstant previousHost_;
};

} // namespace ffglqs
