// Reading and writing PNG files (libpng). Pictures in memory are RgbaImage, top row first, with
// straight (not premultiplied) alpha, which is what PNG stores.
#pragma once

#include <string>

#include "RgbaImage.h"

namespace qor {

class Png {
public:
    // Reads any PNG (grey, palette, RGB, with or without alpha, 8 or 16 bits) as straight RGBA8;
    // pixels of a file without alpha come out opaque. On failure returns false and puts one line
    // naming the file and the reason into `error`.
    static bool read(const std::string& path, RgbaImage& image, std::string& error);

    // Writes `image` as an 8-bit RGBA PNG, replacing any existing file. On failure (a full disk, a
    // folder gone) returns false with the file and the system's reason in `error`, and removes
    // what it had written.
    static bool write(const std::string& path, const RgbaImage& image, std::string& error);
};

} // namespace qor
