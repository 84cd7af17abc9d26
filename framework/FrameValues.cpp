#include "framework/FrameValues.h"

#include <algorithm>
#include <cmath>

namespace fx {

Size fieldResolution(int viewWidth, int viewHeight) {
    double w = std::max(viewWidth, 1);
    double h = std::max(viewHeight, 1);
    long height = std::lround(kFieldWidth * h / w);
    return {kFieldWidth, int(std::max(16L, height))};
}

float renderScale(int optionIndex, int viewportWidth, int viewportHeight) {
    switch (optionIndex) {
    case 1: return 1.0f;
    case 2: return 0.75f;
    case 3: return 0.5f;
    default: break;
    }
    double pixels = double(viewportWidth) * double(viewportHeight);
    if (pixels <= 1.0) return 1.0f;
    double r = std::sqrt(8294400.0 / pixels); // 3840 × 2160
    return r < 0.92 ? float(r) : 1.0f;
}

Size renderSize(int viewportWidth, int viewportHeight, float scale) {
    return {int(std::max(16L, std::lroundf(float(viewportWidth) * scale))),
            int(std::max(16L, std::lroundf(float(viewportHeight) * scale)))};
}

float frameStep(double lastTime, double now) {
    if (lastTime < 0.0 || !(lastTime < now)) return 1.0f / 60.0f;
    return float(std::clamp(now - lastTime, 1.0 / 240.0, 1.0 / 15.0));
}

double smoothingRetention(float edgeSmooth, float frameStep) {
    return std::pow(0.9 * double(edgeSmooth), 60.0 * double(frameStep));
}

float BarClock::advance(float phase) {
    if (phase < lastPhase_ - 0.5f) counter_ += 1.0f;
    lastPhase_ = phase;
    return counter_ + phase;
}

} // namespace fx
