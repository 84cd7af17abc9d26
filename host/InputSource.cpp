/*
 * Supplies the pictures a render draws from, whatever they come from: a drawn performer, one
 * picture, a folder of numbered PNGs or a video. The kind is settled once on opening, and the
 * other methods branch on it or on whether a video reader exists. Pictures live in one buffer that
 * is reused, except those of a video, which stay in its reader. Opening already loads the first
 * picture of a file, folder or video, so its size is known before any frame is asked for, and the
 * first request hands that picture over without reading again.
 */
#include "InputSource.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "FileNames.h"
#include "OutputPath.h"
#include "Performer.h"
#include "Png.h"
#include "VideoReader.h"

namespace qor {

namespace fs = std::filesystem;

namespace {

bool hasPngExtension(const fs::path& path) { return lowerExtension(path.u8string()) == ".png"; }

} // namespace

// Orders names so that runs of digits count as numbers: "frame_2.png" comes before "frame_10.png",
// where a plain comparison would put "10" first. Everything else is compared character by
// character.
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
            // Stops before the last digit, so "000" becomes "0" and not an empty string.
            while (startA + 1 < endA && a[startA] == '0')
                ++startA;
            while (startB + 1 < endB && b[startB] == '0')
                ++startB;
            const std::string numA = a.substr(startA, endA - startA),
                              numB = b.substr(startB, endB - startB);
            if (numA.size() != numB.size()) return numA.size() < numB.size();
            // Both runs have the same length here, so text order is also numeric order, and no
            // number is too long to compare.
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
    // One name has run out: the shorter is less, and equal names give false, as std::sort
    // requires.
    return a.size() - i < b.size() - j;
}

InputSource::~InputSource() = default;

// Tries the kinds in turn: empty path, folder, anything without a PNG extension, PNG file. `start`
// matters only to a video, the size only to the performer. Returns null with `error` set when the
// source cannot be used.
std::unique_ptr<InputSource> InputSource::open(const std::string& path, int width, int height,
                                               std::string& error, double start) {
    std::unique_ptr<InputSource> source(new InputSource());
    source->path_ = path;
    source->width_ = width;
    source->height_ = height;
    if (path.empty()) {
        source->kind_ = Kind::Performer;
        return source;
    }
    if (!checkInputKind(path, error)) return nullptr;
    std::error_code ec;
    if (fs::is_directory(fs::u8path(path), ec)) {
        source->kind_ = Kind::Folder;
        fs::directory_iterator it(fs::u8path(path), ec);
        if (ec) {
            error = "cannot read the input folder " + path + ": " + ec.message();
            return nullptr;
        }
        int others = 0;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            // Other file types and folders named like PNGs are passed over silently; only PNG
            // files without a frame number are counted for the notice.
            if (!hasPngExtension(it->path()) || it->is_directory(ec)) continue;
            if (isNumberedFrameName(it->path().filename().u8string())) {
                // A FIFO or a device among the frames would hold the render up when its turn came.
                if (!it->is_regular_file(ec)) {
                    error = "the input folder " + path + " holds " + it->path().filename().u8string() +
                            ", which is not a regular file";
                    return nullptr;
                }
                source->files_.push_back(it->path().u8string());
            } else {
                ++others;
            }
        }
        if (source->files_.empty()) {
            error = "the input folder " + path + " holds no numbered frames (PNG files named like frame_0001.png)";
            return nullptr;
        }
        // A directory is listed in no particular order, and the position in this list decides
        // which frame a file becomes.
        std::sort(source->files_.begin(), source->files_.end(), naturalLess);
        const size_t count = source->files_.size();
        source->notice_ = "found " + std::to_string(count) + " numbered frame" + (count == 1 ? "" : "s") + " in " +
                          path;
        if (others > 0)
            source->notice_ += "; " + std::to_string(others) + " other PNG file" + (others == 1 ? " is" : "s are") +
                               " not read (a contact sheet, ...)";
        // An unreadable first file fails here; the others are read only when their turn comes.
        if (!Png::read(source->files_[0], source->current_, error)) return nullptr;
        source->currentFile_ = 0;
        return source;
    }
    if (!hasPngExtension(path)) {
        source->kind_ = Kind::Video;
        source->videoStart_ = start;
        source->video_ = VideoReader::open(path, start, error);
        if (!source->video_) return nullptr;
        if (source->video_->isStill()) {
            // One picture, shown for every frame like a PNG file.
            source->kind_ = Kind::File;
            // Copied out before the reader, which owns the frame, is destroyed. From here on the
            // source has no time stamps and no audio.
            source->current_ = source->video_->frame();
            source->video_.reset();
        }
        return source;
    }
    source->kind_ = Kind::File;
    if (!Png::read(path, source->current_, error)) return nullptr;
    return source;
}

bool InputSource::timed() const { return kind_ == Kind::Video; }

double InputSource::frameTime() const { return video_ ? video_->time() : 0.0; }
int InputSource::knownFrames() const { return video_ ? video_->framesFrom(videoStart_) : 0; }
double InputSource::frameRate() const { return video_ ? video_->frameRate() : 0.0; }
double InputSource::declaredLength() const { return video_ ? video_->duration() : 0.0; }

std::string InputSource::takeNotice() {
    std::string notice;
    // Empties the stored text, so that it is reported once.
    notice.swap(notice_);
    if (video_) {
        const std::string more = video_->takeNotice();
        notice += (notice.empty() || more.empty() ? "" : "\n") + more;
    }
    return notice;
}

const RgbaImage& InputSource::picture() const {
    if (video_) return video_->frame();
    return current_;
}

// 0 says that the performer has no size of its own.
int InputSource::pictureWidth() const { return kind_ == Kind::Performer ? 0 : picture().width(); }
int InputSource::pictureHeight() const { return kind_ == Kind::Performer ? 0 : picture().height(); }

std::string InputSource::audioPath() const { return kind_ == Kind::Video ? path_ : std::string(); }

// The picture returned is overwritten by later calls. `changed` is false when it is the same as
// last time, and true on the first successful call.
const RgbaImage* InputSource::frame(int index, double seconds, bool& changed, std::string& error) {
    changed = !handedOver_;
    if (kind_ == Kind::Video) {
        error.clear();
        // The first call returns the frame loaded on opening; each later one steps forward by one.
        // `index` and `seconds` are ignored, so a video must be asked once per frame, in order.
        if (handedOver_ && !video_->next(error)) return nullptr;
        handedOver_ = true;
        changed = true;
        return &video_->frame();
    }
    if (kind_ == Kind::Performer) {
        current_ = Performer::draw(seconds, width_, height_);
        changed = true;
    } else if (kind_ == Kind::Folder) {
        // Cycles through the files: with 3 of them, index 4 gives 4 % 3 = 1, the second. The list
        // is never empty, as opening refuses such a folder.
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

// Takes effect when the performer is next drawn; pictures and videos keep their own size.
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
    case Kind::Folder: return path_ + " (" + std::to_string(files_.size()) + " numbered frames)";
    case Kind::Video: return path_ + " (" + video_->describe() + ")";
    }
    return path_;
}

} // namespace qor
