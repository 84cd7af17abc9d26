#include "InputSource.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "Performer.h"
#include "Png.h"

namespace qor {

namespace fs = std::filesystem;

namespace {

bool hasPngExtension(const fs::path& path) {
    std::string extension = path.extension().string();
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".png";
}

} // namespace

bool InputSource::naturalLess(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitA = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
        const bool digitB = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
        if (digitA && digitB) {
            size_t endA = i, endB = j;
            while (endA < a.size() && std::isdigit(static_cast<unsigned char>(a[endA])))
                ++endA;
            while (endB < b.size() && std::isdigit(static_cast<unsigned char>(b[endB])))
                ++endB;
            // Compare by value without converting: strip leading zeros, then longer is larger.
            size_t startA = i, startB = j;
            while (startA + 1 < endA && a[startA] == '0')
                ++startA;
            while (startB + 1 < endB && b[startB] == '0')
                ++startB;
            const std::string numA = a.substr(startA, endA - startA),
                              numB = b.substr(startB, endB - startB);
            if (numA.size() != numB.size()) return numA.size() < numB.size();
            if (numA != numB) return numA < numB;
            if (endA - i != endB - j) return endA - i < endB - j; // "01" after "1"
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j];
        ++i;
        ++j;
    }
    return a.size() - i < b.size() - j;
}

std::unique_ptr<InputSource> InputSource::open(const std::string& path, int width, int height,
                                               std::string& error) {
    std::unique_ptr<InputSource> source(new InputSource());
    source->path_ = path;
    source->width_ = width;
    source->height_ = height;
    if (path.empty()) {
        source->kind_ = Kind::Performer;
        return source;
    }
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        source->kind_ = Kind::Folder;
        fs::directory_iterator it(path, ec);
        if (ec) {
            error = "cannot read the input folder " + path + ": " + ec.message();
            return nullptr;
        }
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            if (hasPngExtension(it->path()) && !it->is_directory(ec))
                source->files_.push_back(it->path().string());
        }
        if (source->files_.empty()) {
            error = "the input folder " + path + " holds no .png files";
            return nullptr;
        }
        std::sort(source->files_.begin(), source->files_.end(), naturalLess);
        if (!Png::read(source->files_[0], source->current_, error)) return nullptr;
        source->currentFile_ = 0;
        return source;
    }
    source->kind_ = Kind::File;
    if (!Png::read(path, source->current_, error)) return nullptr;
    return source;
}

const RgbaImage* InputSource::frame(int index, double seconds, bool& changed, std::string& error) {
    changed = !handedOver_;
    if (kind_ == Kind::Performer) {
        current_ = Performer::draw(seconds, width_, height_);
        changed = true;
    } else if (kind_ == Kind::Folder) {
        const size_t key = size_t(index) % files_.size();
        if (key != currentFile_) {
            if (!Png::read(files_[key], current_, error)) return nullptr;
            currentFile_ = key;
            changed = true;
        }
    }
    handedOver_ = true;
    return &current_;
}

void InputSource::resize(int width, int height) {
    width_ = width;
    height_ = height;
}

std::string InputSource::describe() const {
    switch (kind_) {
    case Kind::Performer: return "the built-in performer";
    case Kind::File:
        return path_ + " (" + std::to_string(current_.width()) + "x" +
               std::to_string(current_.height()) + ")";
    case Kind::Folder: return path_ + " (" + std::to_string(files_.size()) + " PNG files)";
    }
    return path_;
}

} // namespace qor
