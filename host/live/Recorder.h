// qor-live's recording of the chain's output while the show runs: the frames are read back from
// the GPU without waiting for it (a small ring of pixel-pack buffers, each with a fence) and
// written by a thread of their own through the FrameSink qor-host writes with, so a video or a
// folder of PNG frames is kept under temporary names until the recording is finished. Nothing here
// waits during the show: a frame whose read-back buffer is still busy, or for which the writer's
// queue has no room (the encoder fell behind), is dropped from the recording and counted. Ending
// a recording does not wait for the writer either: finish() hands it the last frames, and the
// writer empties its queue, flushes the encoder and gives the file its name on its own thread
// while the show polls done().
//
// start(), capture(), poll(), finish(), stop() and release() are called on the show's thread with
// its GL context current. The GL objects (the buffers, their fences, a read framebuffer) are
// deleted by finish(), stop() or release() only: the owner calls one of them while the context is
// still current. The destructor makes no GL call, since the context may be gone by then; it waits
// for a recording being finished (its file must be whole) and drops one never finished.
#pragma once

#include <GL/glew.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/RgbaImage.h"

namespace qor {

class FrameSink;

class Recorder {
public:
    struct Options {
        std::string codec;        // as qor-host's --codec ("h264", "prores", "vp9"); empty: by extension
        std::string input;        // the clip being played, never written over; empty: none
        int readBuffers = 3;      // read-backs in flight at once
        int queueDepth = 4;       // read frames waiting for the writer (finish() adds those in flight)
        double writerDelay = 0.0; // seconds the writer idles before each frame: a slow encoder, for tests
    };

    // Opens the recording into `path`, read as qor-host's --out (OutputPath::plan): a video by its
    // extension, else a folder of PNG frames, of `width` × `height` frames at the nominal rate
    // `fps`. Null with one line in `error` when the path cannot be recorded into (an unknown
    // extension, a folder that cannot be written); nothing is left on disk then.
    // The checks of `path` that need nothing opened, as start() makes them: a name qor-live can
    // write, never the input (`input`; empty: the performer) nor into it. False with one line.
    static bool checkPath(const std::string& path, const std::string& input, std::string& error);
    static std::unique_ptr<Recorder> start(const std::string& path, int width, int height, double fps,
                                           std::string& error);
    static std::unique_ptr<Recorder> start(const std::string& path, int width, int height, double fps,
                                           const Options& options, std::string& error);
    // Waits for a finishing writer; drops the temporary files of a recording never finished, or
    // whose finishing failed. No GL call.
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Queues the read-back of `texture` (GL_TEXTURE_2D, RGBA8, premultiplied, rows bottom first,
    // as the plugins draw), shown at `seconds` of any clock that runs forward; the recording's
    // first frame is its time 0. Never waits: the frame is dropped and counted when the oldest
    // read-back is still in flight, when its size is not the recording's, or once writing failed.
    // Leaves pixel-pack buffer 0 and the caller's read framebuffer bound.
    void capture(GLuint texture, int width, int height, double seconds);
    // Once a frame: hands every finished read-back to the writer, oldest first, dropping (and
    // counting) those the writer has no room for. Never waits. Leaves pixel-pack buffer 0 bound.
    void poll();

    // Ends the recording without waiting for the writer: takes the read-backs in flight (waiting
    // only for the GPU to finish frames already submitted, at most a second in all), deletes the
    // GL objects and tells the writer to write what it holds, close the file and give it (or the
    // folder) its name, or drop it when writing failed or no frame was written. capture() and
    // poll() do nothing afterwards; a second call does nothing.
    void finish();
    // Whether finish() was called.
    bool finishing() const { return finishing_; }
    // Whether the writer is through after finish(): the file has its name or is gone. Any thread.
    bool done() const { return done_; }
    // Once done(): true when the file (or the folder) has its name; else false with one line in
    // `error`, the temporary files gone. Before done(): false, saying so.
    bool result(std::string& error) const;
    // finish() (unless called already), then waits for the writer and returns result(): for the
    // end of the program, where the file must be whole. A second stop() is false with one line.
    bool stop(std::string& error);
    // Deletes the GL objects without waiting for the read-backs in flight (they count as dropped);
    // capture() and poll() do nothing afterwards. What reached the writer is still written once
    // finish() or stop() is called, with or without the context.
    void release();

    // "recorded 143 frames into out.mp4 (3 dropped: the encoder fell behind)" once done() and
    // successful; "recording 143 frames into ..." before.
    std::string summary() const;
    // For a panel, once a frame: "recording into take.mp4: 312 frames, 3 dropped" (frames kept so
    // far), then "finishing take.mp4: 290 of 312 frames written", then summary() or the failure.
    // Any thread.
    std::string status() const;
    // What the writer has to say (the sink's notices, a failure) and, at most once a second, how
    // many frames were dropped since the last word and why: lines separated by '\n', else empty.
    std::string takeNotice();

    // Frames given to capture(), frames dropped on the way, frames written. Once done(),
    // written() == captured() - dropped().
    uint64_t captured() const { return captured_; }
    uint64_t dropped() const;
    uint64_t written() const { return written_; }
    // Whether writing failed: the recording can only be stopped, which reports why.
    bool failed() const { return failed_; }

    const std::string& path() const { return path_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    // Why frames are dropped, each counted apart for the notices.
    enum Drop { ReadBusy, QueueFull, OtherSize, Unreadable, WriteFailed, DropKinds };
    struct Slot {
        GLuint buffer = 0;
        GLsync fence = nullptr;
        double seconds = 0.0;
    };
    struct Frame {
        RgbaImage picture; // premultiplied until the writer converts it
        double seconds = 0.0;
    };

    Recorder() = default;
    void drop(Drop why) { ++drops_[why]; }
    // Takes the oldest read-back once its fence has signalled and hands it to the writer. Without
    // `finishBy` it waits for nothing: false while the read-back is in flight, and the frame is
    // dropped when the queue is full. With it, it waits for the fence until then, and the queue
    // takes the frame whatever its depth.
    bool harvest(const std::chrono::steady_clock::time_point* finishBy);
    void writerLoop();
    // The writer's last act after finish(): the file takes its name or is dropped.
    void closeFile();
    void endWriter(bool discard);
    static std::string dropReason(Drop why, int width, int height);
    std::string dropText(const uint64_t* counts) const;

    std::string path_;
    int width_ = 0, height_ = 0;
    double fps_ = 30.0;
    Options options_;
    std::unique_ptr<FrameSink> sink_;

    // The show's thread only.
    std::vector<Slot> ring_;
    size_t head_ = 0, inFlight_ = 0;
    GLuint framebuffer_ = 0;
    bool stopped_ = false;
    uint64_t said_[DropKinds] = {};
    std::chrono::steady_clock::time_point lastDropWord_{};
    bool droppedSaid_ = false;

    // Shared with the writer.
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Frame> queue_;
    bool closing_ = false, discard_ = false;
    std::vector<std::string> notices_;
    std::string writeError_;
    double origin_ = 0.0;      // the first written frame's time, which becomes 0
    double lastSeconds_ = 0.0; // of the last frame written, from the recording's start
    // Set by the writer before done_, read only once done_ is seen (or the writer joined).
    bool committed_ = false;
    std::string resultError_;
    std::thread writer_;

    std::atomic<uint64_t> captured_{0}, written_{0};
    std::atomic<uint64_t> drops_[DropKinds] = {};
    std::atomic<bool> failed_{false}, finishing_{false}, done_{false};
};

} // namespace qor
