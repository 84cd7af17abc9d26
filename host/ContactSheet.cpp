/*
 * Collects frames while their total is still unknown and lays a few of them out as one picture.
 * add() keeps thinned-out tiles in kept_ and the newest frame in last_; picks() matches evenly
 * spread indices to what was kept, and compose() draws those tiles into equal cells. Memory stays
 * bounded however long the render runs, because add() drops tiles as the stride doubles.
 */
#include "ContactSheet.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace qor {

namespace {

// Box-filtered resampling of a straight-alpha picture (nearest neighbour where it enlarges);
// colour is averaged weighted by alpha so that transparent pixels do not darken the edges.
RgbaImage resample(const RgbaImage& source, int width, int height) {
    if (source.width() == width && source.height() == height) return source;
    RgbaImage result(width, height);
    for (int y = 0; y < height; ++y) {
        const int sy0 = y * source.height() / height;
        // At least one source row is read, even when enlarging. From 5 rows to 2, the ranges are
        // 0-1 and 2-4; from 2 to 4, each output row reads a single source row.
        const int sy1 = std::max(sy0 + 1, (y + 1) * source.height() / height);
        for (int x = 0; x < width; ++x) {
            const int sx0 = x * source.width() / width;
            const int sx1 = std::max(sx0 + 1, (x + 1) * source.width() / width);
            double sum[4] = {0, 0, 0, 0};
            for (int sy = sy0; sy < sy1; ++sy) {
                for (int sx = sx0; sx < sx1; ++sx) {
                    const uint8_t* p = source.pixel(sx, sy);
                    for (int c = 0; c < 3; ++c)
                        sum[c] += p[c] * double(p[3]);
                    sum[3] += p[3];
                }
            }
            const double count = double((sy1 - sy0) * (sx1 - sx0));
            uint8_t* out = result.pixel(x, y);
            // Dividing by the summed alpha undoes the weighting. An opaque pixel of 255 beside a
            // fully transparent one gives colour 255 and alpha 128. With no alpha at all the
            // colour is 0, which avoids a division by zero.
            for (int c = 0; c < 3; ++c)
                out[c] = sum[3] > 0 ? uint8_t(std::lround(sum[c] / sum[3])) : 0;
            out[3] = uint8_t(std::lround(sum[3] / count));
        }
    }
    return result;
}

} // namespace

ContactSheet::ContactSheet(int maxTiles, int maxTileWidth)
    : maxTiles_(std::max(1, maxTiles)), maxTileWidth_(std::max(1, maxTileWidth)) {}

std::vector<int> ContactSheet::evenPicks(int frameCount, int maxTiles) {
    std::vector<int> picks;
    // Never more picks than frames, so a short render has each frame picked once.
    const int count = std::min(std::max(frameCount, 0), std::max(maxTiles, 1));
    for (int i = 0; i < count; ++i) {
        // 11 frames and 4 tiles give 0, 3, 7 and 10. A single pick is handled apart, since count -
        // 1 would be a zero divisor.
        const int pick =
            count == 1 ? 0 : int(std::lround(double(i) * (frameCount - 1) / (count - 1)));
        if (picks.empty() || picks.back() != pick) picks.push_back(pick);
    }
    return picks;
}

RgbaImage ContactSheet::tileOf(const RgbaImage& frame) const {
    int width = frame.width(), height = frame.height();
    if (width > maxTileWidth_) {
        // Very flat frames would round to height 0: 1000x1 at a width of 320 gives 0.32, so the
        // height is held at 1.
        height = std::max(1, int(std::lround(double(height) * maxTileWidth_ / width)));
        width = maxTileWidth_;
    }
    return resample(frame, width, height);
}

void ContactSheet::add(int frameIndex, const RgbaImage& frame) {
    if (frame.empty() || frameIndex <= lastIndex_) return;
    lastIndex_ = frameIndex;
    // Any frame may turn out to be the last, so it is held at full size, whatever the stride,
    // until the next one replaces it.
    last_ = frame;
    if (frameIndex % stride_ != 0) return;
    kept_.emplace_back(frameIndex, tileOf(frame));
    if (int(kept_.size()) <= kKept) return;
    // With frames 0, 1, 2 and so on, frame 32 is the 33rd tile: the stride becomes 2 and the 17
    // even frames 0 to 32 stay. What stays are multiples of the new stride, so old and new tiles
    // remain evenly spaced.
    stride_ *= 2;
    kept_.erase(std::remove_if(kept_.begin(), kept_.end(),
                               [&](const std::pair<int, RgbaImage>& k) { return k.first % stride_ != 0; }),
                kept_.end());
}

std::vector<int> ContactSheet::picks() const {
    std::vector<int> picks;
    for (int wanted : evenPicks(frameCount(), maxTiles_)) {
        // The kept frame nearest to `wanted`; the last frame is always at hand.
        int best = lastIndex_;
        // The strict comparison lets the earlier of two equally near kept frames win: for 5, with
        // 4 and 6 kept, it is 4.
        for (const auto& k : kept_)
            if (std::abs(k.first - wanted) < std::abs(best - wanted)) best = k.first;
        // Neighbouring wanted frames can share a nearest kept one; it is shown once, so there may
        // be fewer picks than asked for.
        if (picks.empty() || picks.back() != best) picks.push_back(best);
    }
    return picks;
}

RgbaImage ContactSheet::compose() const {
    std::vector<RgbaImage> tiles;
    for (int pick : picks()) {
        // The last frame may be in kept_ as well; going on to the next pick keeps it from being
        // added twice.
        if (pick == lastIndex_) {
            tiles.push_back(tileOf(last_));
            continue;
        }
        for (const auto& k : kept_)
            if (k.first == pick) tiles.push_back(k.second);
    }
    int tileWidth = 0, tileHeight = 0;
    for (const RgbaImage& tile : tiles) {
        if (!tile.empty() && int64_t(tile.width()) * tile.height() >
                                 int64_t(tileWidth) * tileHeight) {
            tileWidth = tile.width();
            tileHeight = tile.height();
        }
    }
    const int count = int(tiles.size());
    if (count == 0 || tileWidth == 0) return RgbaImage();
    const int columns = count <= 4 ? count : 4;
    // Rounds up: 5 tiles in 4 columns need (5 + 3) / 4 = 2 rows.
    const int rows = (count + columns - 1) / columns;
    RgbaImage sheet(kGap + columns * (tileWidth + kGap), kGap + rows * (tileHeight + kGap));

    // Colours the gaps and any unused cells at the end of the last row. It also sets the alpha of
    // the whole sheet, as the tile loop below writes colour only.
    for (int y = 0; y < sheet.height(); ++y) {
        for (int x = 0; x < sheet.width(); ++x) {
            uint8_t* p = sheet.pixel(x, y);
            p[0] = p[1] = p[2] = 12;
            p[3] = 255;
        }
    }
    for (int i = 0; i < count; ++i) {
        const int left = kGap + (i % columns) * (tileWidth + kGap);
        const int top = kGap + (i / columns) * (tileHeight + kGap);
        RgbaImage tile = tiles[size_t(i)];
        if (!tile.empty() && (tile.width() != tileWidth || tile.height() != tileHeight)) {
            // The smaller ratio makes both sides fit. A 180x320 tile in a 320x180 cell is scaled
            // by 0.5625 to 101x180, and the clamp keeps rounding from leaving the range 1 to the
            // cell size.
            const double scale = std::min(double(tileWidth) / tile.width(),
                                          double(tileHeight) / tile.height());
            tile = resample(tile,
                            std::clamp(int(std::lround(tile.width() * scale)), 1, tileWidth),
                            std::clamp(int(std::lround(tile.height() * scale)), 1, tileHeight));
        }
        const int offsetX = (tileWidth - tile.width()) / 2;
        const int offsetY = (tileHeight - tile.height()) / 2;
        for (int y = 0; y < tileHeight; ++y) {
            for (int x = 0; x < tileWidth; ++x) {
                // Counted from the cell's own corner, so the pattern starts alike in every cell.
                const bool light = ((x / kChecker) + (y / kChecker)) % 2 == 0;
                const double back = light ? 58.0 : 38.0;
                uint8_t* out = sheet.pixel(left + x, top + y);
                const int tx = x - offsetX, ty = y - offsetY;
                if (!tile.empty() && tx >= 0 && ty >= 0 && tx < tile.width() &&
                    ty < tile.height()) {
                    const uint8_t* in = tile.pixel(tx, ty);
                    const double a = in[3] / 255.0;
                    // Straight alpha over the checkerboard: 200 at alpha 51 over 58 gives 40 +
                    // 46.4, rounded to 86.
                    for (int c = 0; c < 3; ++c)
                        out[c] = uint8_t(std::lround(in[c] * a + back * (1.0 - a)));
                } else {
                    out[0] = out[1] = out[2] = uint8_t(back);
                }
            }
        }
    }
    return sheet;
}

} // namespace qor
