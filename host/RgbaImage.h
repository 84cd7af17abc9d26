// An 8-bit RGBA picture in memory, rows stored top row first (the order of PNG files). Whether
// the colour is straight or premultiplied is the caller's knowledge; the conversions below say
// which way they go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qor {

// The largest side of a picture the host reads or draws: what GL drivers commonly offer as their
// largest texture.
constexpr int kMaxPictureSide = 16384;
// The most pixels a picture read from a file may hold: 8192x8192, or as many in another shape
// (16384x4096). Such a picture is kMaxPictureBytes as RGBA, and a render keeps about
// kPictureCopies copies of its input (decoded, kept, premultiplied for the upload, the texture,
// the output and its read-back): kMaxPictureBytes x kPictureCopies, 1.5 GiB, is what the host
// itself may need for the largest picture it accepts, beside what the plugins keep.
constexpr int kMaxSquarePictureSide = 8192;
constexpr int64_t kMaxPicturePixels = int64_t(kMaxSquarePictureSide) * kMaxSquarePictureSide;
constexpr int64_t kMaxPictureBytes = kMaxPicturePixels * 4;
constexpr int kPictureCopies = 6;

// Why a width x height picture in a file is not read ("larger than the host reads (...)"), or
// empty when it may be: at most kMaxPictureSide a side and kMaxPicturePixels in all.
std::string pictureSizeRefusal(int64_t width, int64_t height);

class RgbaImage {
public:
    RgbaImage() = default;
    // A width × height picture, every pixel transparent black.
    RgbaImage(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return width_ <= 0 || height_ <= 0; }

    // Four bytes per pixel, R G B A, row after row.
    uint8_t* data() { return pixels_.data(); }
    const uint8_t* data() const { return pixels_.data(); }
    uint8_t* pixel(int x, int y) {
        return pixels_.data() + (size_t(y) * size_t(width_) + size_t(x)) * 4;
    }
    const uint8_t* pixel(int x, int y) const {
        return pixels_.data() + (size_t(y) * size_t(width_) + size_t(x)) * 4;
    }
    size_t byteCount() const { return pixels_.size(); }

    // Straight to premultiplied colour, rounding to nearest: rgb' = rgb × a / 255.
    void premultiply();
    // Premultiplied to straight colour: rgb' = rgb × 255 / a, clamped to 255 (a premultiplied
    // pixel with rgb > a is not valid, but the plugin's output is not ours to trust); a = 0 gives
    // black.
    void unpremultiply();
    // Swaps the row order in place: PNG order (top first) <-> GL order (bottom first).
    void flipRows();

    bool operator==(const RgbaImage& other) const {
        return width_ == other.width_ && height_ == other.height_ && pixels_ == other.pixels_;
    }
    bool operator!=(const RgbaImage& other) const { return !(*this == other); }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<uint8_t> pixels_;
};

} // namespace qor
