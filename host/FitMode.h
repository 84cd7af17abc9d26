// How a picture of one size goes into an output of another: whole, with transparent borders (fit,
// the hosts' default), scaled to cover it and cropped at the centre (fill), or scaled on each axis
// alone (stretch). No GL here: the placement is a pure function, so a table of sizes can pin it.
#pragma once

#include <string>

namespace qor {

enum class FitMode { Fit, Fill, Stretch };

// A rectangle of whole pixels: x and y count from the picture's first column and first row (the
// bottom row in a GL texture).
struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;

    bool operator==(const PixelRect& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
};

// Where a picture goes: the part of it that is shown (`source`, in the picture's pixels: the
// whole picture but where fill crops) into `destination` (in the output's pixels: the whole
// output but where fit leaves borders). Both lie inside their own picture and are never empty.
struct Placement {
    PixelRect source;
    PixelRect destination;
};

// The placement of a `sourceWidth` × `sourceHeight` picture into a `outputWidth` ×
// `outputHeight` output. Sizes below 1 count as 1. Fit and fill keep the picture's shape to the
// nearest whole pixel and centre it (an odd pixel left over goes after it, at the higher x or y);
// a picture of the output's shape fills it whatever the mode.
Placement placePicture(int sourceWidth, int sourceHeight, int outputWidth, int outputHeight, FitMode mode);

// "fit", "fill" or "stretch" (the command lines' --fit); false for anything else.
bool parseFitMode(const std::string& text, FitMode& mode);
// The word parseFitMode reads.
const char* fitModeName(FitMode mode);

} // namespace qor
