// A live source of frames for qor-live: a camera (V4L2), FFmpeg's virtual source lavfi, or a clip
// looped at its own rate. Each feed decodes on a thread of its own and hands its frames over
// through a NewestSlot: the show takes the newest frame whenever it draws, a frame it did not take
// in time is replaced (and counted), so the show is never more than one frame behind the source.
// No GL here: the show uploads what it takes.
//
// The feed owns its thread and its reader. The thread lives as long as the feed: it reads the
// source, and once the source stopped it waits to be asked to open it again, so that a reconnect
// costs the show no more than a word to the thread. Everything but take(), the counters and the
// accessors is called from the one thread that owns the feed (the show's).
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

    // Stops and joins the thread, within a few milliseconds even while a device has no frame or a
    // reconnect waits for one (a device stuck in the kernel's open aside).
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
    // duration, a clip that cannot be read again), the thread has stopped reading: one line saying
    // so, once ("camera /dev/video0 stopped: ..."); after a reconnectLater() that could not open
    // the source, one line saying that ("camera /dev/video0: cannot reconnect: ..."); empty
    // otherwise. The last frame delivered stays the show's to keep.
    std::string takeFault();
    // Whether the thread reads the source (false while a reconnect opens it). Any thread.
    bool running() const { return running_; }
    // Asks the thread to close the source and open it again, and returns at once: the frames of the
    // source opened again come through take(), a failure through takeFault(), and the feed then
    // stays stopped until asked again. A fault not yet taken is dropped: the reconnect answers it.
    // Does nothing while a reconnect is under way.
    void reconnectLater();
    // From reconnectLater() until the source is open again or its failure is in takeFault(). Any
    // thread.
    bool reconnecting() const { return reconnecting_; }
    // As reconnectLater(), but waits for the outcome (after any reconnect under way): false with
    // the failure's line in `error` (then not in takeFault()), and the feed stays stopped.
    bool reconnect(std::string& error);

    // Frames the source delivered, and those of them replaced before the show took them. Any
    // thread.
    uint64_t delivered() const { return delivered_; }
    uint64_t replaced() const { return slot_.replaced(); }
    // The seconds between the frames the source actually delivered, averaged over about the last
    // second (a camera in low light drops from 30 to 15 fps whatever it was asked); 0 until two
    // frames came. The wait across a reconnect is not counted. Any thread.
    double deliveredInterval() const { return deliveredInterval_; }
    // The source's nominal frame rate (0: unknown) and its frame size, as last opened. Any thread.
    double frameRate() const;
    int width() const;
    int height() const;
    // "camera /dev/video0 (640x480, 30 fps)", "lavfi testsrc2 (320x240, 15 fps)",
    // "clip.mp4 (h264 1280x720, 25 fps)". Any thread.
    std::string describe() const;

private:
    enum class Kind { Camera, Clip };

    LiveFeed() = default;
    // Opens the source into reader_ and notes its size and rate. False with one line in `error`
    // (or when told to stop).
    bool open(std::string& error);
    void start();
    // The thread: reads the source, then waits for a reconnect or the end of the feed.
    void work();
    // Reads the source until it fails or ends, or the thread is interrupted.
    void read();
    // Delivers the reader's current frame.
    void deliver(const VideoReader& reader);
    // Waits until `until` or until interrupted; false when interrupted.
    bool waitUntil(std::chrono::steady_clock::time_point until);
    // The read ends with `reason` for the show (none when it was interrupted).
    void fail(const std::string& reason);
    // reconnectLater() with mutex_ held.
    void askReconnect();

    Kind kind_ = Kind::Camera;
    CameraSpec camera_;
    std::string path_;   // the clip
    std::string label_;  // "camera /dev/video0", "lavfi GRAPH", the clip's path
    bool paced_ = false; // frames are held back to their times (a clip, lavfi's graphs)

    // Set (under mutex_) to end the read, an open or a wait in progress: for a reconnect or for
    // the end of the feed. Readers watch it, so it outlives reader_.
    std::atomic<bool> interrupt_{false};
    std::unique_ptr<VideoReader> reader_; // the thread's once it started
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> reconnecting_{false};

    // Guards what the show and the thread tell each other: the requests, the fault, the outcome.
    std::mutex mutex_;
    std::condition_variable wake_;
    bool quit_ = false;           // the feed goes away
    bool reconnectAsked_ = false; // not yet taken up by the thread
    bool reconnected_ = false;    // the last reconnect's outcome
    std::string fault_;

    NewestSlot<FeedFrame> slot_;
    std::atomic<uint64_t> delivered_{0};
    std::atomic<double> deliveredInterval_{0.0};
    std::chrono::steady_clock::time_point lastDelivery_; // the thread's; none after a (re)open
    bool deliveredSince_ = false;                        // a frame came since the last (re)open

    // What open() learned, read by the show while the thread may open the source again.
    mutable std::mutex infoMutex_;
    double frameRate_ = 0.0;
    int width_ = 0, height_ = 0;
    std::string description_;
};

} // namespace qor
