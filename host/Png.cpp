#include "Png.h"

#include "platform/Platform.h"

#include "RegularFile.h"

#include <png.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <memory>
#include <new>

namespace qor {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

} // namespace

// Files are opened here rather than by libpng, so that an unreadable path is reported with the
// system's reason and not libpng's generic one, and so that only a regular file is read (a FIFO
// would wait for a writer for ever).
bool Png::read(const std::string& path, RgbaImage& image, std::string& error) {
    std::string why;
    std::uint64_t fileBytes = 0;
    File file(openRegularStream(path, why, &fileBytes));
    if (!file) {
        error = "cannot read " + path + ": " + why;
        return false;
    }
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_stdio(&png, file.get())) {
        error = "cannot read " + path + ": not a PNG file (" + png.message + ")";
        return false;
    }
    // 8-bit RGBA from the simplified reader is straight sRGB; only its linear 16-bit formats
    // would come out premultiplied.
    png.format = PNG_FORMAT_RGBA;
    if (png.width == 0 || png.height == 0) {
        png_image_free(&png);
        error = "cannot read " + path + ": it declares an empty picture";
        return false;
    }
    const std::string size = std::to_string(png.width) + "x" + std::to_string(png.height);
    const std::string refusal = pictureSizeRefusal(png.width, png.height);
    if (!refusal.empty()) {
        png_image_free(&png);
        error = path + " declares a picture of " + size + ", " + refusal;
        return false;
    }
    // Deflate packs at most 1032 bytes into one, and every row holds at least a filter byte and
    // a bit a pixel: a file shorter than that cannot be the picture it declares, and is refused
    // before the picture's memory is asked for.
    const uint64_t leastRaw = uint64_t(png.height) * (1 + (uint64_t(png.width) + 7) / 8);
    if (fileBytes < leastRaw / 1032) {
        png_image_free(&png);
        error = "cannot read " + path + ": damaged PNG file (" + std::to_string(fileBytes) + " bytes cannot hold a " +
                size + " picture)";
        return false;
    }
    try {
        RgbaImage result(int(png.width), int(png.height));
        if (!png_image_finish_read(&png, nullptr, result.data(), 0, nullptr)) {
            error = "cannot read " + path + ": damaged PNG file (" + png.message + ")";
            png_image_free(&png);
            return false;
        }
        image = std::move(result);
    } catch (const std::bad_alloc&) {
        png_image_free(&png);
        error = "out of memory decoding " + path + " (" + size + ")";
        return false;
    }
    return true;
}

bool Png::write(const std::string& path, const RgbaImage& image, std::string& error) {
    if (image.empty()) {
        error = "cannot write " + path + ": the picture is empty";
        return false;
    }
    File file(platform::openFile(path, "wb"));
    if (!file) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(image.width());
    png.height = png_uint_32(image.height());
    png.format = PNG_FORMAT_RGBA;
    // libpng says only "Write Error" when the stream fails; the system's reason is in errno.
    errno = 0;
    bool written = png_image_write_to_stdio(&png, file.get(), 0, image.data(), 0, nullptr) != 0;
    std::string reason = written ? std::string() : errno ? std::strerror(errno) : std::string(png.message);
    if (written && std::fflush(file.get()) != 0) {
        written = false;
        reason = std::strerror(errno);
    }
    if (std::fclose(file.release()) != 0 && written) {
        written = false;
        reason = std::strerror(errno);
    }
    if (!written) {
        // Half a file is worse than none (a device such as /dev/full stays, of course).
        std::error_code ignored;
        const std::filesystem::path file = std::filesystem::u8path(path);
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ignored)))
            std::filesystem::remove(file, ignored);
        error = "cannot write " + path + ": " + reason;
        return false;
    }
    return true;
}

} // namespace qor
