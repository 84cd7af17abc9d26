/*
 * Places a picture by comparing the two shapes as cross products and then adjusting one side of
 * one rectangle: fit shrinks the destination, fill shrinks the source, and stretch leaves both
 * whole. The same words serve for parsing and printing, since parseFitMode compares against
 * fitModeName.
 */
#include "FitMode.h"

#include <algorithm>
#include <cstdint>

namespace qor {

namespace {

// numerator / denominator to the nearest whole number (halves up), from 1 to `most`; exact in
// 64 bits for any sizes the hosts take.
int roundedShare(int64_t numerator, int64_t denominator, int most) {
    // Adding half the denominator before dividing, with both doubled to stay whole: 5 / 2 gives
    // (10 + 2) / 4 = 3. The clamp keeps a very thin picture at least one pixel wide or high.
    const int64_t rounded = (2 * numerator + denominator) / (2 * denominator);
    return int(std::clamp<int64_t>(rounded, 1, most));
}

} // namespace

Placement placePicture(int sourceWidth, int sourceHeight, int outputWidth, int outputHeight, FitMode mode) {
    const int sw = std::max(1, sourceWidth), sh = std::max(1, sourceHeight);
    const int ow = std::max(1, outputWidth), oh = std::max(1, outputHeight);
    Placement placement;
    placement.source = {0, 0, sw, sh};
    placement.destination = {0, 0, ow, oh};
    // The shapes compared without division: wider when sw / sh > ow / oh.
    const int64_t across = int64_t(sw) * oh, down = int64_t(sh) * ow;
    if (mode == FitMode::Stretch || across == down) return placement;
    const bool wider = across > down;
    if (mode == FitMode::Fit) {
        PixelRect& d = placement.destination;
        if (wider) {
            // 1920x1080 into 1000x1000: 562.5 rounds to 563 rows, and y = 437 / 2 = 218 leaves 219
            // rows after it.
            d.height = roundedShare(int64_t(sh) * ow, sw, oh);
            d.y = (oh - d.height) / 2;
        } else {
            d.width = roundedShare(int64_t(sw) * oh, sh, ow);
            d.x = (ow - d.width) / 2;
        }
    } else {
        PixelRect& s = placement.source;
        if (wider) {
            // The same sizes with fill show 1080 of the 1920 columns, starting at x = 420.
            s.width = roundedShare(int64_t(ow) * sh, oh, sw);
            s.x = (sw - s.width) / 2;
        } else {
            s.height = roundedShare(int64_t(oh) * sw, ow, sh);
            s.y = (sh - s.height) / 2;
        }
    }
    return placement;
}

bool parseFitMode(const std::string& text, FitMode& mode) {
    for (FitMode m : {FitMode::Fit, FitMode::Fill, FitMode::Stretch}) {
        if (text == fitModeName(m)) {
            mode = m;
            return true;
        }
    }
    return false;
}

const char* fitModeName(FitMode mode) {
    switch (mode) {
    case FitMode::Fit: return "fit";
    case FitMode::Fill: return "fill";
    case FitMode::Stretch: return "stretch";
    }
    return "fit";
}

} // namespace qor
