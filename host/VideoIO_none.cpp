// Video where qor-host is built without FFmpeg's libraries (the Windows build): no clip is read or
// written, PNG pictures and folders remain. Only the open functions are ever called, and they
// fail with one line; the rest answers as an empty reader or writer would.
#include "VideoReader.h"
#include "VideoWriter.h"

namespace qor {

namespace {
// The reader's two open functions and the writer's one set an error line and return null, so they
// never hand out an object, and the remaining members return fixed values without touching
// `impl_`. This shared ending starts with a plural verb, so the words put before it must be a
// plural subject, as in "video files need a qor-host built with FFmpeg's libraries".
const char* const kNeedsFFmpeg = "need a qor-host built with FFmpeg's libraries";
} // namespace

// Empty, yet it must be complete before the destructor below, where unique_ptr deletes it.
struct VideoReader::Impl {};

VideoReader::VideoReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
VideoReader::~VideoReader() = default;

// The file is never touched, so a missing path gets this same message; `start` and `stop` have no
// effect.
std::unique_ptr<VideoReader> VideoReader::open(const std::string& path, double, std::string& error,
                                               const std::atomic<bool>*) {
    error = path + " is not a PNG file; other pictures and video " + kNeedsFFmpeg;
    return nullptr;
}

std::unique_ptr<VideoReader> VideoReader::openDevice(const std::string& format, const std::string& url,
                                                     const std::vector<std::pair<std::string, std::string>>&,
                                                     std::string& error, const std::atomic<bool>*) {
    // Starts with `url`, as the header promises: "lavfi" gives "<url>: lavfi devices and sources
    // need a ...".
    error = url + ": " + format + " devices and sources " + kNeedsFFmpeg;
    return nullptr;
}

const RgbaImage& VideoReader::frame() const {
    // Static, so the returned reference stays valid after the call.
    static const RgbaImage none;
    return none;
}
double VideoReader::time() const { return 0.0; }
// False with `error` left as passed: an empty string reads as the end of the clip.
bool VideoReader::next(std::string&) { return false; }
void VideoReader::stopWhen(const std::atomic<bool>&) {}
int VideoReader::width() const { return 0; }
int VideoReader::height() const { return 0; }
double VideoReader::duration() const { return 0.0; }
int VideoReader::framesFrom(double) const { return 0; }
double VideoReader::frameRate() const { return 0.0; }
bool VideoReader::isStill() const { return false; }
bool VideoReader::hasAlpha() const { return false; }
std::string VideoReader::describe() const { return {}; }
std::string VideoReader::takeNotice() { return {}; }

struct VideoWriter::Impl {};

bool VideoWriter::available() { return false; }
// Accepts every combination and leaves the last string alone; the refusal comes from open().
bool VideoWriter::canHold(const std::string&, const std::string&, std::string&) { return true; }

VideoWriter::VideoWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
VideoWriter::~VideoWriter() = default;

// Nothing is created at `path`, and the options are not looked at.
std::unique_ptr<VideoWriter> VideoWriter::open(const std::string& path, const Options&, std::string& error) {
    error = "cannot write " + path + ": video files " + kNeedsFFmpeg;
    return nullptr;
}

bool VideoWriter::keepsAlpha() const { return false; }
std::string VideoWriter::codecTitle() const { return {}; }
int VideoWriter::encodedWidth() const { return 0; }
int VideoWriter::encodedHeight() const { return 0; }
std::string VideoWriter::takeNotice() { return {}; }
bool VideoWriter::write(const RgbaImage&, double, std::string&) { return false; }
// Reports failure without filling in the string.
bool VideoWriter::finish(std::string&, double) { return false; }
bool VideoWriter::commit(std::string&) { return false; }
void VideoWriter::abort() {}

} // namespace qor
