#include "ffgl/FFGLClock.h"

#include <cmath>

namespace ffglqs {

double FrameClock::wrapHostTime(double hostTime) {
    double wrapped = std::fmod(hostTime, 4096.0);
    return wrapped < 0.0 ? wrapped + 4096.0 : wrapped;
}

FrameClock::Reading FrameClock::advance(double elapsedSeconds, double hostTime, bool useHostClock) {
    Reading reading{};
    if (useHostClock) {
        reading.time = float(wrapHostTime(hostTime));
        float delta = reading.time - previous_;
        // A host clock may stall, loop or jump; effects see a bounded, never negative step.
        reading.deltaTime = delta > 0.25f ? 0.25f : (delta > 0.0f ? delta : 0.0f);
    } else {
        reading.time = float(elapsedSeconds);
        reading.deltaTime = reading.time - previous_;
    }
    previous_ = reading.time;
    return reading;
}

} // namespace ffglqs
