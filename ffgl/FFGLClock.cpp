#include "ffgl/FFGLClock.h"

#include <cmath>

namespace ffglqs {

double FrameClock::wrapHostTime(double hostTime) {
    double wrapped = std::fmod(hostTime, 4096.0);
    return wrapped < 0.0 ? wrapped + 4096.0 : wrapped;
}

FrameClock::Reading FrameClock::advance(double elapsedSeconds, const HostInstant& host, bool useHostClock) {
    Reading reading{};
    if (useHostClock) {
        if (!host.usable()) {
            // No time from the host this frame: effects see a clock that stands still.
            reading = {previous_, 0.0f};
        } else {
            reading.time = float(wrapHostTime(host.seconds()));
            // The previous frame's time in this frame's unit, when the host's clock ran on
            // unbroken; otherwise the last time sent.
            const std::optional<double> before = host.secondsOf(previousHost_);
            const float previous = before ? float(wrapHostTime(*before)) : previous_;
            float delta = reading.time - previous;
            // A host clock may stall, loop or jump; effects see a bounded, never negative step.
            reading.deltaTime = delta > 0.25f ? 0.25f : (delta > 0.0f ? delta : 0.0f);
        }
    } else {
        reading.time = float(elapsedSeconds);
        reading.deltaTime = reading.time - previous_;
    }
    previous_ = reading.time;
    previousHost_ = host;
    return reading;
}

} // namespace ffglqs
