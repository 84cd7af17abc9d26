// A live source of frames for qor-live: a camera (V4L2), FFmpeg's virtual source lavfi, or a clip
// looped at its own rate. Each feed decodes on a thread of its own and hands its frames over
// through a NewestSlot: the show takes the newest frame whenever it draws, a frame it did not take
// in time is replaced (and counted), so the show is never more than one frame behind the source.
// No GL here: the show uploads what it takes.
//
// The feed owns its thread and its reader; everything but take() and the counters is called from
// the one thread that owns the feed (the show's).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/NewestSlot.h"
#include "host/RgbaImage.h"

namespace qor {

class VideoReader;

class LiveFeed {
public:
    // A camera as --camera, --camera-size and --camera-fps name it.
    struct CameraSpec {
        std::string format = "v4l2";     // FFmpeg's input format: "v4l2" or "lavfi"
        std::string url = "/dev/video0"; // the device, or lavfi's filter graph
        std::string size;                // "640x480" asked of the device; empty: its own
        double fps = 0.0;                // frames per second asked of the device; 0: its own

        // The demuxer options of `size` and `fps` ("video_size", "framerate"); none for lavfi,
        // whose graph says both itself.
        std::vector<std::pair<std::string, std::string>> options() const;
    };

    // The value of --camera into `spec`'s format and url (its size and fps are left alone): empty
    // is the first V4L2 camera (/dev/video0), a number N is /dev/videoN, "lavfi:GRAPH" is the
    // filter graph GRAPH, anything else a device path. False with one line in `error` for a
    // negative or out-of-range number or an empty graph.
    static bool parseCamera(const std::string& value, CameraSpec& spec, std::string& error);

    // Opens the camera here, on the calling thread, so that a missing or unusable one fails at
    // once with one line ("camera /dev/video0: No such file or directory"), then starts the thread
    // that reads its frames as it delivers them. FFmpeg's devices are registered here.
    static std::unique_ptr<LiveFeed> openCamera(const CameraSpec& spec, std::string& error);
    // Opens a clip here, then plays it on the thread at its own rate, looped at its end. A still
    // picture is delivered once.
    static std::unique_ptr<LiveFeed> openClip(const std::string& path, std::string& error);

    // Stops and joins the thread, within a few milliseconds even while a device has no frame.
    ~LiveFeed();
    LiveFeed(const LiveFeed&) = delete;
    LiveFeed& operator=(const LiveFeed&) = delete;

    struct FeedFrame {
        RgbaImage image; // straight alpha, top row first
        double seconds;  // a camera's: since its first frame; a clip's: within the clip
        uint64_t number; // frames delivered by the source, from 1 (it goes on counting after a reconnect)
    };
    // The newest frame delivered since the last take, if any; never waits. Any thread.
    std::optional<FeedFrame> take();

    // Once the source failed or ended (a camera unplugged, a read error, a lavfi graph with a
    // duration, a clip that cannot be read again), the thread has stopped: one line saying so,
    // once ("camera /dev/video0 stopped: ..."); empty otherwise. The last frame delivered stays
    // the show's to keep.
    std::string takeFault();
    // Whether the thread still reads the source.
    bool running() const { return running_; }
    // Closes the source and opens it again (the thread too). False with one line in `error` when
    // it cannot be opened; the feed then stays stopped.
    bool reconnect(std::string& error);

    // Frames the source delivered, and those of them replaced before the show took them. Any
    // thread.
    uint64_t delivered() const { return delivered_; }
    uint64_t replaced() const { return slot_.replaced(); }
    // The source's nominal frame rate (0: unknown) and its frame size.
    double frameRate() const { return frameRate_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // "camera /dev/video0 (640x480, 30 fps)", "lavfi testsrc2 (320x240, 15 fps)",
    // "clip.mp4 (h264 1280x720, 25 fps)".
    std::string describe() const { return description_; }

private:
    enum class Kind { Camera, Clip };

    LiveFeed() = default;
    // Opens the source into reader_ and notes its size and rate. False with one line in `error`.
    bool open(std::string& error);
    void start();
    void stop();
    void run();
    // Delivers the reader's current frame.
    void deliver(const VideoReader& reader);
    // Waits until `until` or until told to stop; false when told to stop.
    bool waitUntil(std::chrono::steady_clock::time_point until);
    // The thread ends with `fault` for the show (empty when it was told to stop).
    void fail(const std::string& reason);

    Kind kind_ = Kind::Camera;
    CameraSpec camera_;
    std::string path_;   // the clip
    std::string label_;  // "camera /dev/video0", "lavfi GRAPH", the clip's path
    bool paced_ = false; // frames are held back to their times (a clip, lavfi's graphs)

    std::unique_ptr<VideoReader> reader_; // the thread's while it runs
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> running_{false};
    std::mutex waitMutex_;
    std::condition_variable wake_;

    NewestSlot<FeedFrame> slot_;
    std::atomic<uint64_t> delivered_{0};
    std::mutex faultMutex_;
    std::string fault_;

    double frameRate_ = 0.0;
    int width_ = 0, height_ = 0;
    std::string description_;
};

} // namespace qor
