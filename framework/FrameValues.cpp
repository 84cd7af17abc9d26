/*
 * Turns the host's viewport sizes, clock advance and knob values into the resolutions, time steps
 * and slot indices the passes work with. Sizes are scaled, rounded and held to a minimum first;
 * the memory and pre-pass sizes then go through pixelCap. Only BarClock keeps state between calls,
 * so advance must see the phases in order.
 */
#include "framework/FrameValues.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace fx {

Size fieldResolution(int64_t viewWidth, int64_t viewHeight) {
    const double w = double(std::max<int64_t>(viewWidth, 1));
    const double h = double(std::max<int64_t>(viewHeight, 1));
    // A 1920 × 1080 view gives 480 × 270. The height stays a double until it is checked, because
    // converting one beyond int's range is undefined.
    const double height = std::max(16.0, std::round(kFieldWidth * h / w));
    const double limit = double(std::numeric_limits<int>::max());
    return {kFieldWidth, height >= limit ? std::numeric_limits<int>::max() : int(height)};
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
    // 5120 × 2880 gives r = 0.75, hence 3840 × 2160.
    double r = std::sqrt(8294400.0 / pixels); // 3840 × 2160
    return r < 0.92 ? float(r) : 1.0f;
}

Size renderSize(int viewportWidth, int viewportHeight, float scale) {
    return {int(std::max(16L, std::lroundf(float(viewportWidth) * scale))),
            int(std::max(16L, std::lroundf(float(viewportHeight) * scale)))};
}

float frameStep(std::optional<double> advance) {
    // The negated comparison also sends a NaN advance to the default step.
    if (!advance || !(*advance > 0.0)) return 1.0f / 60.0f;
    return float(std::clamp(*advance, 1.0 / 240.0, 1.0 / 15.0));
}

double smoothingRetention(float edgeSmooth, float frameStep) {
    // With edgeSmooth 0.8, a 1/60 s step keeps 0.72 and a 1/30 s step 0.72² ≈ 0.52, the same as
    // two short steps.
    return std::pow(0.9 * double(edgeSmooth), 60.0 * double(frameStep));
}

Size pixelCap(Size size, double limit) {
    const double ratio = double(size.width) * double(size.height) / limit;
    if (ratio <= 1.0) return size;
    // The root shares the cut between both sides: 3840 × 2160 against 2073600 has ratio 4, so k is
    // 0.5.
    const double k = 1.0 / std::sqrt(ratio);
    return {std::max(8, int(size.width * k)), std::max(8, int(size.height * k))};
}

Size memorySize(int viewportWidth, int viewportHeight, float scale) {
    const Size size{int(std::max(8L, std::lroundf(float(viewportWidth) * scale))),
                    int(std::max(8L, std::lroundf(float(viewportHeight) * scale)))};
    return pixelCap(size, 2073600.0);
}

Size preSize(Size renderSize, int rawRenderHeight, float scale, float pixelBudget, Size fixedSize) {
    if (fixedSize.width > 0) return fixedSize;
    const float hr = float(std::max(renderSize.height, 16));
    float f = scale;
    float ph = hr * f;
    // With 1080 rows and scale 0.5, ph is 540, so f rises to 0.667 for 720 rows; the pixel budget
    // can still lower that.
    if (rawRenderHeight > 720) {
        if (ph < 720.0f) {
            f = 720.0f / hr;
            ph = hr * f;
        }
    } else if (hr > ph) {
        f = 1.0f;
        ph = hr;
    }
    const Size size{int(std::max(8L, std::lroundf(f * float(renderSize.width)))),
                    int(std::max(8L, std::lroundf(ph)))};
    return pixelCap(size, std::max(4096.0, double(pixelBudget)));
}

int echoSlot(int next, int i, int count) {
    // An i beyond the oldest slot repeats the oldest. With next 0, i 0 and count 4, −1 wraps to
    // slot 3.
    if (count <= 0) return 0;
    // C++'s % takes the sign of the dividend, as the slot rule expects.
    return ((next - 1 - std::min(i, count - 1)) % count + count) % count;
}

float BarClock::advance(float phase) {
    // A fall from 0.95 to 0.02 counts a bar; a small step back does not.
    if (phase < lastPhase_ - 0.5f) counter_ += 1.0f;
    lastPhase_ = phase;
    return counter_ + phase;
}

} // namespace fx
