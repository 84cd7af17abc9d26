#include "LiveFeed.h"

extern "C" {
#include <libavdevice/avdevice.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "host/VideoReader.h"

namespace qor {

namespace {

using Clock = std::chrono::steady_clock;

// A paced source this late (a stalled machine, a slow reopen) starts its clock again rather than
// rushing the frames it missed out at once.
constexpr double kMaxLagSeconds = 0.25;
// The time a clip's last frame is shown when the clip does not tell its rate.
constexpr double kFallbackFrameSeconds = 1.0 / 25.0;

Clock::duration toDuration(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

bool allDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string fpsText(double fps) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", fps);
    return text;
}

// The reader's line about `name` without its leading "NAME: ", which the feed says its own way.
std::string reasonOf(const std::string& error, const std::string& name) {
    const std::string prefix = name + ": ";
    return error.compare(0, prefix.size(), prefix) == 0 ? error.substr(prefix.size()) : error;
}

} // namespace

std::vector<std::pair<std::string, std::string>> LiveFeed::CameraSpec::options() const {
    std::vector<std::pair<std::string, std::string>> list;
    if (format == "lavfi") return list;
    if (!size.empty()) list.emplace_back("video_size", size);
    if (fps > 0.0) list.emplace_back("framerate", fpsText(fps));
    return list;
}

bool LiveFeed::parseCamera(const std::string& value, CameraSpec& spec, std::string& error) {
    static const std::string lavfi = "lavfi:";
    if (value.compare(0, lavfi.size(), lavfi) == 0) {
        if (value.size() == lavfi.size()) {
            error = "--camera lavfi: needs a filter graph after \"lavfi:\" (lavfi:testsrc2=size=640x480:rate=30)";
            return false;
        }
        spec.format = "lavfi";
        spec.url = value.substr(lavfi.size());
        return true;
    }
    if (!value.empty() && value[0] == '-' && allDigits(value.substr(1))) {
        error = "--camera " + value + ": a camera number is 0 or more";
        return false;
    }
    spec.format = "v4l2";
    if (value.empty()) {
        spec.url = "/dev/video0";
    } else if (allDigits(value)) {
        // Beyond three digits a number is a typing error rather than a device.
        if (value.size() > 3) {
            error = "--camera " + value + ": no camera has so high a number (0 to 999)";
            return false;
        }
        spec.url = "/dev/video" + std::to_string(std::atoi(value.c_str()));
    } else {
        spec.url = value;
    }
    return true;
}

std::unique_ptr<LiveFeed> LiveFeed::openCamera(const CameraSpec& spec, std::string& error) {
    // The device formats exist in FFmpeg's list only once libavdevice put them there.
    static std::once_flag registered;
    std::call_once(registered, [] { avdevice_register_all(); });
    std::unique_ptr<LiveFeed> feed(new LiveFeed);
    feed->kind_ = Kind::Camera;
    feed->camera_ = spec;
    feed->label_ = (spec.format == "lavfi" ? "lavfi " : "camera ") + spec.url;
    // lavfi makes its frames as fast as they are read; a camera delivers them at its own pace.
    feed->paced_ = spec.format == "lavfi";
    if (!feed->open(error)) return nullptr;
    feed->start();
    return feed;
}

std::unique_ptr<LiveFeed> LiveFeed::openClip(const std::string& path, std::string& error) {
    std::unique_ptr<LiveFeed> feed(new LiveFeed);
    feed->kind_ = Kind::Clip;
    feed->path_ = path;
    feed->label_ = path;
    feed->paced_ = true;
    if (!feed->open(error)) return nullptr;
    feed->start();
    return feed;
}

LiveFeed::~LiveFeed() {
    stop();
}

bool LiveFeed::open(std::string& error) {
    std::unique_ptr<VideoReader> reader;
    if (kind_ == Kind::Camera) {
        reader = VideoReader::openDevice(camera_.format, camera_.url, camera_.options(), error);
        if (!reader) {
            // The reader names the device by its url; the feed says what it is.
            if (error.compare(0, camera_.url.size(), camera_.url) == 0)
                error = label_ + error.substr(camera_.url.size());
            return false;
        }
    } else {
        reader = VideoReader::open(path_, 0.0, error);
        if (!reader) return false;
    }
    width_ = reader->width();
    height_ = reader->height();
    frameRate_ = reader->frameRate();
    if (kind_ == Kind::Camera) {
        description_ = label_ + " (" + std::to_string(width_) + "x" + std::to_string(height_);
        if (frameRate_ > 0.0) {
            char rate[32];
            std::snprintf(rate, sizeof rate, ", %.3g fps", frameRate_);
            description_ += rate;
        }
        description_ += ")";
    } else {
        description_ = path_ + " (" + reader->describe() + ")";
    }
    reader->stopWhen(stopping_);
    reader_ = std::move(reader);
    return true;
}

void LiveFeed::start() {
    running_ = true;
    thread_ = std::thread([this] {
        run();
        running_ = false;
    });
}

void LiveFeed::stop() {
    {
        std::lock_guard<std::mutex> lock(waitMutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    stopping_ = false;
}

bool LiveFeed::reconnect(std::string& error) {
    stop();
    // A camera is let go before it is opened again: V4L2 streams to one reader at a time.
    reader_.reset();
    {
        std::lock_guard<std::mutex> lock(faultMutex_);
        fault_.clear();
    }
    if (!open(error)) return false;
    start();
    return true;
}

std::optional<LiveFeed::FeedFrame> LiveFeed::take() {
    return slot_.take();
}

std::string LiveFeed::takeFault() {
    std::lock_guard<std::mutex> lock(faultMutex_);
    std::string fault;
    fault.swap(fault_);
    return fault;
}

void LiveFeed::deliver(const VideoReader& reader) {
    // Put before counted: a taker that read the count finds at least that frame in the slot.
    const uint64_t number = delivered_ + 1;
    slot_.put(FeedFrame{reader.frame(), reader.time(), number});
    delivered_ = number;
}

bool LiveFeed::waitUntil(Clock::time_point until) {
    std::unique_lock<std::mutex> lock(waitMutex_);
    return !wake_.wait_until(lock, until, [this] { return stopping_.load(); });
}

void LiveFeed::fail(const std::string& reason) {
    if (stopping_) return; // told to stop: the read gave up on purpose
    std::lock_guard<std::mutex> lock(faultMutex_);
    fault_ = label_ + " stopped: " + reason;
}

void LiveFeed::run() {
    const std::string& readerName = kind_ == Kind::Camera ? camera_.url : path_;
    if (kind_ == Kind::Clip && reader_->isStill()) {
        deliver(*reader_);
        std::unique_lock<std::mutex> lock(waitMutex_);
        wake_.wait(lock, [this] { return stopping_.load(); });
        return;
    }
    // A paced frame is due at origin + played + (its time - the pass's first frame's time).
    Clock::time_point origin = Clock::now();
    double played = 0.0; // seconds of the passes of a clip before this one
    double firstTime = reader_->time();
    double lastTime = firstTime;
    for (;;) {
        if (paced_) {
            const double at = played + reader_->time() - firstTime;
            const Clock::time_point due = origin + toDuration(at);
            const Clock::time_point now = Clock::now();
            if (now - due > toDuration(kMaxLagSeconds))
                origin = now - toDuration(at);
            else if (!waitUntil(due))
                return;
        }
        if (stopping_) return;
        deliver(*reader_);
        lastTime = reader_->time();
        std::string error;
        if (reader_->next(error)) continue;
        if (stopping_) return;
        if (kind_ == Kind::Clip && error.empty()) {
            // Again from the start, once the last frame has had its time.
            played +=
                std::max(0.0, lastTime - firstTime) + (frameRate_ > 0.0 ? 1.0 / frameRate_ : kFallbackFrameSeconds);
            reader_.reset();
            reader_ = VideoReader::open(path_, 0.0, error);
            if (!reader_) return fail(error);
            reader_->stopWhen(stopping_);
            firstTime = reader_->time();
            continue;
        }
        return fail(error.empty() ? "the source ended" : reasonOf(error, readerName));
    }
}

} // namespace qor
