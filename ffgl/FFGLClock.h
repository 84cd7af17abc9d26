// The clock an instance's frame prologue sends as `time` and `deltaTime`: seconds since the
// instance was made, or, under the host clock, the host's time wrapped to 4096 seconds.
#pragma once

namespace ffglqs {

class FrameClock {
public:
    struct Reading {
        float time;
        float deltaTime;
    };

    // Advances by one frame. `elapsedSeconds` is the system clock since construction; `hostTime`
    // the host's last set-time value; `useHostClock` picks the source.
    Reading advance(double elapsedSeconds, double hostTime, bool useHostClock);

    // The wrapped host time: hostTime modulo 4096, in 0..4096, computed in double.
    static double wrapHostTime(double hostTime);

private:
    float previous_ = 0.0f;
};

} // namespace ffglqs
