/*
 * Checks picture sizes and converts pixels in place between the straight, top-first form of files
 * and the premultiplied, bottom-first form used with GL.
 */
#include "RgbaImage.h"

#include <algorithm>
#include <utility>

namespace qor {

std::string pictureSizeRefusal(int64_t width, int64_t height) {
    // The sides are tested first, which bounds the product: 16384x4096 is exactly the limit and
    // passes, 16384x8192 does not.
    if (width <= kMaxPictureSide && height <= kMaxPictureSide && width * height <= kMaxPicturePixels) return {};
    const std::string square = std::to_string(kMaxSquarePictureSide);
    return "larger than the host reads (at most " + std::to_string(kMaxPictureSide) + " a side and " +
           std::to_string(kMaxPicturePixels) + " pixels, " + square + "x" + square + ": " +
           std::to_string(kMaxPictureBytes >> 20) + " MiB a frame)";
}

RgbaImage::RgbaImage(int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)),
      pixels_(size_t(width_) * size_t(height_) * 4, 0) {}

void RgbaImage::premultiply() {
    for (size_t i = 0; i < pixels_.size(); i += 4) {
        const unsigned a = pixels_[i + 3];
        for (size_t c = 0; c < 3; ++c)
            pixels_[i + c] = uint8_t((pixels_[i + c] * a + 127) / 255);
    }
}

void RgbaImage::unpremultiply() {
    for (size_t i = 0; i < pixels_.size(); i += 4) {
        const unsigned a = pixels_[i + 3];
        for (size_t c = 0; c < 3; ++c) {
            // Adding a / 2 rounds to nearest: 100 at alpha 128 gives 25564 / 128 = 199, so a
            // straight 200 premultiplied to 100 does not return exactly.
            pixels_[i + c] =
                a == 0 ? 0 : uint8_t(std::min(255u, (pixels_[i + c] * 255u + a / 2) / a));
        }
    }
}

void RgbaImage::flipRows() {
    const size_t rowBytes = size_t(width_) * 4;
    // With 5 rows, 0 and 4 then 1 and 3 swap and row 2 stays; an empty picture swaps nothing.
    for (int top = 0, bottom = height_ - 1; top < bottom; ++top, --bottom) {
        std::swap_ranges(pixels_.begin() + ptrdiff_t(top * rowBytes),
                         pixels_.begin() + ptrdiff_t((top + 1) * rowBytes),
                         pixels_.begin() + ptrdiff_t(bottom * rowBytes));
    }
}

} // namespace qor
