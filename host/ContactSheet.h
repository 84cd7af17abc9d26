// A contact sheet: a few evenly spaced frames of a render laid out in a grid, each composited
// over a dark checkerboard so that transparency shows, with a thin gap between tiles. Frames may
// differ in size (the output was resized during the render): every cell has one size and each
// frame is scaled to fit its cell.
#pragma once

#include <utility>
#include <vector>

#include "RgbaImage.h"

namespace qor {

// How many frames a render has is known only at its end (a clip may end early, or have fewer
// frames than its container declares), so the sheet is told every frame and picks at the end:
// it keeps a small tile of every `stride`-th frame, doubling the stride whenever more than
// kKept are kept, and the last frame. Up to kKept frames the picks are exact; beyond, each pick
// is the kept frame nearest to its even place, at most frameCount / kKept frames off.
class ContactSheet {
public:
    // A sheet of at most `maxTiles` frames; tiles are the frame size scaled down so that a tile
    // is at most `maxTileWidth` wide.
    explicit ContactSheet(int maxTiles = 8, int maxTileWidth = 320);

    // Up to `maxTiles` frame indices (0-based, ascending) spread evenly from the first of
    // `frameCount` frames to the last.
    static std::vector<int> evenPicks(int frameCount, int maxTiles);

    // Frame `frameIndex` (straight alpha, top row first) was written; frames come in order from
    // 0, one call each.
    void add(int frameIndex, const RgbaImage& frame);
    // Frames added so far.
    int frameCount() const { return lastIndex_ + 1; }

    // The frame indices that go on the sheet: evenPicks(frameCount()) where those frames were
    // kept, else the kept frames nearest to them.
    std::vector<int> picks() const;

    // The opaque sheet of the picks, in order (empty when no frame was added). Columns: all
    // tiles in one row up to four, otherwise four per row. The cell size is the size of the
    // largest tile (by area); a tile of another size is scaled, keeping its aspect, to the
    // largest size that fits the cell and centred in it.
    RgbaImage compose() const;

    static constexpr int kGap = 4;
    static constexpr int kChecker = 8;
    static constexpr int kKept = 32;

private:
    RgbaImage tileOf(const RgbaImage& frame) const;

    int maxTiles_;
    int maxTileWidth_;
    int stride_ = 1;
    int lastIndex_ = -1;
    RgbaImage last_;                                  // the last frame, at its own size
    std::vector<std::pair<int, RgbaImage>> kept_;     // (frame index, tile), ascending
};

} // namespace qor
