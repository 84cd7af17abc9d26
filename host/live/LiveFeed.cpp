#include "LiveFeed.h"

extern "C" {
#include <libavdevice/avdevice.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "host/VideoReader.h"

namespace qor {

namespace {

using Clock = std::chrono::steady_clock;

// A paced source this late (a stalled machine, a slow reopen) starts its clock again rather than
// rushing the frames it missed out at once.
constexpr double kMaxLagSeconds = 0.25;
// The time a clip's last frame is shown when the clip does not tell its rate.
constexpr double kFallbackFrameSeconds = 1.0 / 25.0;
// deliveredInterval()'s average gives a gap the weight of the time it spans against this: the
// frames of the last second or so count, at 30 fps as at 5.
constexpr double kIntervalAveragingSeconds = 0.5;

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

// A line about `names` without its leading "NAME: " or "cannot read NAME: ", which the feed says
// its own way.
std::string reasonOf(const std::string& error, std::initializer_list<std::string> names) {
    for (const std::string& name : names) {
        for (const std::string& prefix : {name + ": ", "cannot read " + name + ": "}) {
            if (error.compare(0, prefix.size(), prefix) == 0) return error.substr(prefix.size());
        }
    }
    return error;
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
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
        interrupt_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool LiveFeed::open(std::string& error) {
    std::unique_ptr<VideoReader> reader;
    if (kind_ == Kind::Camera) {
        reader = VideoReader::openDevice(camera_.format, camera_.url, camera_.options(), error, &interrupt_);
        if (!reader) {
            // The reader names the device by its url; the feed says what it is.
            if (error.compare(0, camera_.url.size(), camera_.url) == 0)
                error = label_ + error.substr(camera_.url.size());
            return false;
        }
    } else {
        reader = VideoReader::open(path_, 0.0, error, &interrupt_);
        if (!reader) return false;
    }
    std::string description;
    if (kind_ == Kind::Camera) {
        description = label_ + " (" + std::to_string(reader->width()) + "x" + std::to_string(reader->height());
        if (reader->frameRate() > 0.0) {
            char rate[32];
            std::snprintf(rate, sizeof rate, ", %.3g fps", reader->frameRate());
            description += rate;
        }
        description += ")";
    } else {
        description = path_ + " (" + reader->describe() + ")";
    }
    {
        std::lock_guard<std::mutex> lock(infoMutex_);
        width_ = reader->width();
        height_ = reader->height();
        frameRate_ = reader->frameRate();
        description_ = std::move(description);
    }
    reader_ = std::move(reader);
    return true;
}

void LiveFeed::start() {
    running_ = true;
    thread_ = std::thread([this] { work(); });
}

void LiveFeed::work() {
    for (;;) {
        if (reader_) read();
        running_ = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return quit_ || reconnectAsked_; });
            if (quit_) return;
            reconnectAsked_ = false;
            interrupt_ = false;
        }
        // A camera is let go before it is opened again: V4L2 streams to one reader at a time.
        reader_.reset();
        std::string error;
        const bool opened = open(error);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // An open given up because the feed goes away is no fault of the source.
            if (!opened && !quit_)
                fault_ = label_ + ": cannot reconnect: " +
                         reasonOf(error, {label_, kind_ == Kind::Camera ? camera_.url : path_});
            reconnected_ = opened;
            if (opened) running_ = true;
            reconnecting_ = false;
        }
        wake_.notify_all();
    }
}

void LiveFeed::askReconnect() {
    if (reconnecting_) return;
    reconnecting_ = true;
    reconnectAsked_ = true;
    fault_.clear();
    // Ends the read in progress (or the wait for a paced frame) within a few milliseconds.
    interrupt_ = true;
}

void LiveFeed::reconnectLater() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        askReconnect();
    }
    wake_.notify_all();
}

bool LiveFeed::reconnect(std::string& error) {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return !reconnecting_; });
    askReconnect();
    wake_.notify_all();
    wake_.wait(lock, [this] { return !reconnecting_; });
    if (reconnected_) return true;
    error = std::move(fault_);
    fault_.clear();
    return false;
}

std::optional<LiveFeed::FeedFrame> LiveFeed::take() {
    return slot_.take();
}

std::string LiveFeed::takeFault() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string fault;
    fault.swap(fault_);
    return fault;
}

double LiveFeed::frameRate() const {
    std::lock_guard<std::mutex> lock(infoMutex_);
    return frameRate_;
}

int LiveFeed::width() const {
    std::lock_guard<std::mutex> lock(infoMutex_);
    return width_;
}

int LiveFeed::height() const {
    std::lock_guard<std::mutex> lock(infoMutex_);
    return height_;
}

std::string LiveFeed::describe() const {
    std::lock_guard<std::mutex> lock(infoMutex_);
    return description_;
}

void LiveFeed::deliver(const VideoReader& reader) {
    const Clock::time_point now = Clock::now();
    if (deliveredSince_) {
        const double gap = std::chrono::duration<double>(now - lastDelivery_).count();
        const double average = deliveredInterval_;
        deliveredInterval_ =
            average == 0.0 ? gap : average + (1.0 - std::exp(-gap / kIntervalAveragingSeconds)) * (gap - average);
    }
    lastDelivery_ = now;
    deliveredSince_ = true;
    // Put before counted: a taker that read the count finds at least that frame in the slot.
    const uint64_t number = delivered_ + 1;
    slot_.put(FeedFrame{reader.frame(), reader.time(), number});
    delivered_ = number;
}

bool LiveFeed::waitUntil(Clock::time_point until) {
    std::unique_lock<std::mutex> lock(mutex_);
    return !wake_.wait_until(lock, until, [this] { return interrupt_.load(); });
}

void LiveFeed::fail(const std::string& reason) {
    // Under the lock a reconnect asked for clears the fault with: a read that failed as it was
    // asked leaves no line about the source it replaces.
    std::lock_guard<std::mutex> lock(mutex_);
    if (interrupt_) return; // interrupted: the read gave up on purpose
    fault_ = label_ + " stopped: " + reason;
}

void LiveFeed::read() {
    const std::string& readerName = kind_ == Kind::Camera ? camera_.url : path_;
    deliveredSince_ = false;
    if (kind_ == Kind::Clip && reader_->isStill()) {
        deliver(*reader_);
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return interrupt_.load(); });
        return;
    }
    const double frameRate = this->frameRate();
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
        if (interrupt_) return;
        deliver(*reader_);
        lastTime = reader_->time();
        std::string error;
        if (reader_->next(error)) continue;
        if (interrupt_) return;
        if (kind_ == Kind::Clip && error.empty()) {
            // Again from the start, once the last frame has had its time.
            played += std::max(0.0, lastTime - firstTime) + (frameRate > 0.0 ? 1.0 / frameRate : kFallbackFrameSeconds);
            reader_.reset();
            reader_ = VideoReader::open(path_, 0.0, error, &interrupt_);
            if (!reader_) return fail(reasonOf(error, {path_}));
            firstTime = reader_->time();
            continue;
        }
        return fail(error.empty() ? "the source ended" : reasonOf(error, {readerName}));
    }
}

} // namespace qor
