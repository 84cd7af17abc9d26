// The built-in input of qor-host: a keyed figure dancing on a transparent background, drawn on
// the CPU at any size, the way a keyed camera picture of a performer reaches a stage effect.
// The body is opaque with a narrow antialiased edge; everything else is transparent. Arms wave
// and swing, legs step and the torso sways, so motion-driven effects have something to follow.
#pragma once

#include "RgbaImage.h"

namespace qor {

class Performer {
public:
    // The picture at `seconds` of the dance, `width` × `height` pixels, straight alpha, top row
    // first. A pure function of its arguments. The figure stands centred and takes about 80 % of
    // the height (less when a narrow frame would cut off its arms).
    static RgbaImage draw(double seconds, int width, int height);
};

} // namespace qor
