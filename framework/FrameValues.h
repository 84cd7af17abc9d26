// The per-frame numbers the pipeline derives from the host's sizes, clock and parameters. Pure
// functions, so the rules can be checked without a context.
#pragma once

#include <cstdint>
#include <optional>

namespace fx {

constexpr int kFieldWidth = 480;

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size& o) const { return width == o.width && height == o.height; }
    bool operator!=(const Size& o) const { return !(*this == o); }
};

// The person fields are 480 texels wide whatever the view; their height follows the view's
// aspect, at least 16. Zero view sizes count as 1. Computed in 64 bits: a height beyond an int
// comes out as INT_MAX, which no texture can have, so the frame fails rather than wrap around.
Size fieldResolution(int64_t viewWidth, int64_t viewHeight);

// The render scale for a "Render_Scale" option index at a host viewport size: 1, 0.75 and 0.5
// for "Full", "75%" and "50%"; "Auto" keeps outputs up to about 9.8 million pixels at full size
// and renders larger ones at about 8.3 million.
float renderScale(int optionIndex, int viewportWidth, int viewportHeight);

// The size the effect is drawn at: the viewport scaled, at least 16 × 16.
Size renderSize(int viewportWidth, int viewportHeight, float scale);

// Seconds between frames from the host clock, given the seconds since the earlier frame (none
// when the clock gives no usable earlier time): 1/60 when there is none or the clock stood still
// or ran back, otherwise the advance clamped to 1/240..1/15.
float frameStep(std::optional<double> advance);

// How much of the previous frame's alpha and mask the smoothing keeps: pow(0.9 × edgeSmooth,
// 60 × frame step), in double precision, so the easing lasts as long at any frame rate.
double smoothingRetention(float edgeSmooth, float frameStep);

// A size brought under `limit` pixels by uniform scaling, truncated, each side at least 8.
Size pixelCap(Size size, double limit);

// The echo and state memories: the viewport scaled (each side at least 8), at most 1920 × 1080 pixels.
Size memorySize(int viewportWidth, int viewportHeight, float scale);

// The pre-pass: the render size scaled by `scale`, but never fewer than 720 rows on outputs of
// more than 720 rendered rows and never reduced on smaller ones, within `pixelBudget` (at least
// 4096); a fixed size replaces all of that. `rawRenderHeight` is the render height before its
// 16-pixel minimum.
Size preSize(Size renderSize, int rawRenderHeight, float scale, float pixelBudget, Size fixedSize);

// The echo slot shown as echoTex`i` (0 newest) when `next` is the next write index of `count` slots.
int echoSlot(int next, int i, int count);

// The bar clock: counts wraps of the host's bar phase; the main pass advances it once a frame.
class BarClock {
public:
    // Counts a bar when the phase fell by more than half a bar, then returns counter + phase.
    float advance(float phase);
    // counter + phase without counting, for passes drawn before the main pass.
    float peek(float phase) const { return counter_ + phase; }
    float counter() const { return counter_; }

private:
    float counter_ = 0.0f;
    float lastPhase_ = 0.0f;
};

} // namespace fx
