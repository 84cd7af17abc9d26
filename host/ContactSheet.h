// A contact sheet: a few evenly spaced frames of a render laid out in a grid, each composited
// over a dark checkerboard so that transparency shows, with a thin gap between tiles. Frames may
// differ in size (the output was resized during the render): every cell has one size and each
// frame is scaled to fit its cell.
#pragma once

#include <vector>

#include "RgbaImage.h"

namespace qor {

class ContactSheet {
public:
    // A sheet of at most `maxTiles` of `frameCount` frames. Frames are picked evenly from the
    // first to the last; tiles are the frame size scaled down so that a tile is at most
    // `maxTileWidth` wide.
    explicit ContactSheet(int frameCount, int maxTiles = 8, int maxTileWidth = 320);

    // Frame indices (0-based, ascending) that go on the sheet.
    const std::vector<int>& picks() const { return picks_; }
    bool wants(int frameIndex) const;

    // Keeps frame `frameIndex` (straight alpha, top row first) if the sheet wants it, scaled down
    // to at most `maxTileWidth` wide.
    void add(int frameIndex, const RgbaImage& frame);

    // The opaque sheet of the frames added so far, in pick order; empty tiles stay checkerboard.
    // Columns: all tiles in one row up to four, otherwise four per row. The cell size is the
    // size of the largest kept tile (by area); a tile of another size is scaled, keeping its
    // aspect, to the largest size that fits the cell and centred in it.
    RgbaImage compose() const;

    static constexpr int kGap = 4;
    static constexpr int kChecker = 8;

private:
    int maxTileWidth_;
    std::vector<int> picks_;
    std::vector<RgbaImage> tiles_; // one per pick, empty until added
};

} // namespace qor
