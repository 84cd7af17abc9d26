// The live feeds of qor-live: FFmpeg's lavfi virtual source stands in for a camera (it goes
// through the same device path as V4L2), a small clip made at test time for the clip feed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "host/live/LiveFeed.h"
#include "tests/host/ClipMaker.h"
#include "tests/host/HostProcess.h"

namespace qor {
namespace {

using Clock = std::chrono::steady_clock;
using FeedFrame = LiveFeed::FeedFrame;

std::unique_ptr<LiveFeed> openLavfi(const std::string& graph) {
    LiveFeed::CameraSpec spec;
    std::string error;
    EXPECT_TRUE(LiveFeed::parseCamera("lavfi:" + graph, spec, error)) << error;
    auto feed = LiveFeed::openCamera(spec, error);
    EXPECT_TRUE(feed) << error;
    EXPECT_TRUE(error.empty()) << error;
    return feed;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Every frame taken while polling for `seconds` (or until `done` holds), as a show drawing often would.
template <class Done> std::vector<FeedFrame> takeFor(LiveFeed& feed, double seconds, Done done) {
    std::vector<FeedFrame> frames;
    const Clock::time_point start = Clock::now();
    while (secondsSince(start) < seconds && !done()) {
        if (auto frame = feed.take()) frames.push_back(std::move(*frame));
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    return frames;
}

std::vector<FeedFrame> takeFor(LiveFeed& feed, double seconds) {
    return takeFor(feed, seconds, [] { return false; });
}

TEST(LiveFeedCamera, LavfiDeliversFramesOfItsSizeAtItsRate) {
    auto feed = openLavfi("testsrc2=size=320x240:rate=15");
    ASSERT_TRUE(feed);
    EXPECT_EQ(feed->width(), 320);
    EXPECT_EQ(feed->height(), 240);
    EXPECT_DOUBLE_EQ(feed->frameRate(), 15.0);
    EXPECT_EQ(feed->describe(), "lavfi testsrc2=size=320x240:rate=15 (320x240, 15 fps)");

    const std::vector<FeedFrame> frames = takeFor(*feed, 0.6);
    // Paced to its 15 fps: a graph read as fast as it renders would give hundreds.
    ASSERT_GE(frames.size(), 4u);
    EXPECT_LE(feed->delivered(), 20u);
    EXPECT_EQ(frames.front().number, 1u);
    EXPECT_DOUBLE_EQ(frames.front().seconds, 0.0);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].image.width(), 320);
        EXPECT_EQ(frames[i].image.height(), 240);
        EXPECT_EQ(frames[i].image.pixel(7, 9)[3], 255);
        if (i > 0) {
            EXPECT_GT(frames[i].number, frames[i - 1].number);
            EXPECT_NEAR(frames[i].seconds, double(frames[i].number - 1) / 15.0, 1e-6);
        }
    }
    // testsrc2 moves: the pictures are the graph's frames, not one copied over.
    EXPECT_NE(frames.front().image, frames.back().image);
    EXPECT_TRUE(feed->running());
    EXPECT_EQ(feed->takeFault(), "");
    // The cadence measured as the frames came, not the rate the graph declares.
    EXPECT_NEAR(feed->deliveredInterval(), 1.0 / 15.0, 0.3 / 15.0);
}

TEST(LiveFeedCamera, NewestFrameWinsWhenTheTakerIsSlow) {
    auto feed = openLavfi("testsrc2=size=160x120:rate=30");
    ASSERT_TRUE(feed);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const uint64_t deliveredBefore = feed->delivered();
    const std::optional<FeedFrame> frame = feed->take();
    ASSERT_TRUE(frame);
    // About twelve frames came and only the last is kept: nothing queues.
    EXPECT_GE(frame->number, deliveredBefore);
    EXPECT_GE(deliveredBefore, 5u);
    EXPECT_GE(feed->replaced(), deliveredBefore - 1);
    const std::optional<FeedFrame> next = feed->take();
    if (next) {
        EXPECT_GT(next->number, frame->number);
    }
}

TEST(LiveFeedCamera, AnUnusableSourceFailsAtOpenWithOneLine) {
    const std::string dir = test::freshOutputDir("LiveFeedUnusable");
    const std::string plainFile = dir + "/not-a-camera";
    std::ofstream(plainFile) << "text";

    struct Case {
        std::string format, url, expectedStart;
    };
    const Case cases[] = {
        {"v4l2", "/dev/video99", "camera /dev/video99: "},
        {"v4l2", plainFile, "camera " + plainFile + ": "},
        {"lavfi", "nosuchfilter", "lavfi nosuchfilter: "},
        {"lavfi", "testsrc2=duration=0", "lavfi testsrc2=duration=0 "},
        {"nosuchdevice", "/dev/video0", "camera /dev/video0: FFmpeg has no input format \"nosuchdevice\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format + " " + c.url);
        LiveFeed::CameraSpec spec;
        spec.format = c.format;
        spec.url = c.url;
        std::string error;
        EXPECT_FALSE(LiveFeed::openCamera(spec, error));
        EXPECT_EQ(error.compare(0, c.expectedStart.size(), c.expectedStart), 0) << error;
        EXPECT_GT(error.size(), c.expectedStart.size()) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

TEST(LiveFeedCamera, ASourceThatEndsFaultsOnceAndReconnects) {
    const std::string graph = "testsrc2=size=160x120:rate=30:duration=0.3";
    auto feed = openLavfi(graph);
    ASSERT_TRUE(feed);
    takeFor(*feed, 3.0, [&] { return !feed->running(); });
    ASSERT_FALSE(feed->running());
    EXPECT_EQ(feed->takeFault(), "lavfi " + graph + " stopped: the source ended");
    EXPECT_EQ(feed->takeFault(), "");
    const uint64_t firstRun = feed->delivered();
    EXPECT_GE(firstRun, 5u);
    // The last frame stays for the show to take.
    const std::optional<FeedFrame> last = feed->take();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->number, firstRun);

    std::string error;
    ASSERT_TRUE(feed->reconnect(error)) << error;
    EXPECT_TRUE(error.empty());
    const std::vector<FeedFrame> frames = takeFor(*feed, 3.0, [&] { return !feed->running(); });
    ASSERT_FALSE(frames.empty());
    // The numbers go on; the times start again with the source.
    EXPECT_GT(frames.front().number, firstRun);
    EXPECT_GT(feed->delivered(), firstRun + 4);
    EXPECT_LT(frames.front().seconds, 0.3);
    EXPECT_EQ(feed->takeFault(), "lavfi " + graph + " stopped: the source ended");
}

TEST(LiveFeedCamera, StopsPromptlyBetweenSlowFrames) {
    // One frame a second: the thread waits for the next one when the feed goes away.
    auto feed = openLavfi("testsrc2=size=64x48:rate=1");
    ASSERT_TRUE(feed);
    takeFor(*feed, 1.0, [&] { return feed->delivered() >= 1; });
    // One frame is no cadence yet.
    EXPECT_EQ(feed->deliveredInterval(), 0.0);
    const Clock::time_point start = Clock::now();
    feed.reset();
    EXPECT_LT(secondsSince(start), 0.3);
}

TEST(LiveFeedCamera, ReconnectLaterReturnsAtOnceAndTheSourceComesBack) {
    struct Case {
        std::string graph;
        bool endsFirst; // reconnected once it stopped, or in the middle of its frames
    };
    const Case cases[] = {
        {"testsrc2=size=160x120:rate=30:duration=0.3", true},
        {"testsrc2=size=160x120:rate=30", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.graph);
        auto feed = openLavfi(c.graph);
        ASSERT_TRUE(feed);
        EXPECT_FALSE(feed->reconnecting());
        const std::vector<FeedFrame> before = takeFor(*feed, c.endsFirst ? 3.0 : 0.6, [&] { return !feed->running(); });
        ASSERT_FALSE(before.empty());
        ASSERT_EQ(feed->running(), !c.endsFirst);
        const uint64_t firstRun = feed->delivered();

        // The source's "stopped" line, not taken yet, is answered by the reconnect.
        const Clock::time_point start = Clock::now();
        feed->reconnectLater();
        EXPECT_LT(secondsSince(start), 0.1);

        // The source opened again starts its times again.
        const std::vector<FeedFrame> after = takeFor(*feed, 3.0, [&] { return feed->delivered() > firstRun + 2; });
        const auto again = std::find_if(after.begin(), after.end(), [&](const FeedFrame& f) {
            return f.number > firstRun && f.seconds < before.back().seconds;
        });
        ASSERT_NE(again, after.end());
        EXPECT_LT(again->seconds, 0.2);
        EXPECT_FALSE(feed->reconnecting());
        EXPECT_TRUE(feed->running());
        EXPECT_EQ(feed->takeFault(), "");
    }
}

class LiveFeedClip : public ::testing::Test {
protected:
    static constexpr int kFrames = 6;
    static constexpr double kFps = 25.0;

    void SetUp() override {
        // A folder of each test's own: CTest runs them side by side, and one removes its clip.
        dir_ = test::freshOutputDir(std::string("LiveFeedClip_") +
                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        const test::Clip clip = test::performerClip(64, 48, test::evenTimes(kFrames, kFps));
        path_ = test::makeTestClip(dir_, "clip.mp4", clip);
    }

    std::string dir_, path_;
};

TEST_F(LiveFeedClip, PlaysAtItsOwnRateAndLoops) {
    std::string error;
    auto feed = LiveFeed::openClip(path_, error);
    ASSERT_TRUE(feed) << error;
    EXPECT_EQ(feed->describe(), path_ + " (h264 64x48, 25 fps)");
    EXPECT_EQ(feed->width(), 64);
    EXPECT_DOUBLE_EQ(feed->frameRate(), kFps);

    // 0.24 s of clip, played for 0.8 s: three passes and a bit.
    const std::vector<FeedFrame> frames = takeFor(*feed, 0.8);
    ASSERT_FALSE(frames.empty());
    EXPECT_GE(feed->delivered(), uint64_t(2 * kFrames));
    EXPECT_LE(feed->delivered(), uint64_t(8 * kFrames));
    const FeedFrame& first = frames.front();
    ASSERT_EQ(first.number, 1u);
    int restarts = 0;
    for (size_t i = 1; i < frames.size(); ++i) {
        EXPECT_GE(frames[i].seconds, 0.0);
        EXPECT_LT(frames[i].seconds, kFrames / kFps);
        if (frames[i].seconds < frames[i - 1].seconds) ++restarts;
        // Each pass starts from the clip's first picture.
        if (frames[i].seconds == 0.0) {
            EXPECT_EQ(frames[i].image, first.image) << "frame " << frames[i].number;
        }
    }
    EXPECT_GE(restarts, 1);
    EXPECT_TRUE(feed->running());
    EXPECT_EQ(feed->takeFault(), "");
    // A new pass comes a frame's time after the last one of the pass before, as any frame does.
    EXPECT_NEAR(feed->deliveredInterval(), 1.0 / kFps, 0.3 / kFps);
}

TEST_F(LiveFeedClip, AClipGoneAtItsEndIsAFault) {
    std::string error;
    auto feed = LiveFeed::openClip(path_, error);
    ASSERT_TRUE(feed) << error;
    ASSERT_EQ(std::remove(path_.c_str()), 0);
    takeFor(*feed, 3.0, [&] { return !feed->running(); });
    ASSERT_FALSE(feed->running());
    const std::string fault = feed->takeFault();
    EXPECT_EQ(fault.rfind(path_ + " stopped: ", 0), 0u) << fault;
    EXPECT_EQ(feed->takeFault(), "");
    EXPECT_FALSE(feed->reconnect(error));
    EXPECT_NE(error.find(path_), std::string::npos) << error;
    EXPECT_FALSE(feed->running());

    std::string missing;
    EXPECT_FALSE(LiveFeed::openClip(dir_ + "/none.mp4", missing));
    EXPECT_NE(missing.find(dir_ + "/none.mp4"), std::string::npos) << missing;
}

TEST_F(LiveFeedClip, AReconnectToAClipGoneEndsInOneLine) {
    std::string error;
    auto feed = LiveFeed::openClip(path_, error);
    ASSERT_TRUE(feed) << error;
    // Gone while it plays: the reconnect may find the feed reading the clip, or already stopped at
    // the end of a pass; either way the reconnect's line is the only one.
    ASSERT_EQ(std::remove(path_.c_str()), 0);
    feed->reconnectLater();
    takeFor(*feed, 3.0, [&] { return !feed->reconnecting(); });
    ASSERT_FALSE(feed->reconnecting());
    EXPECT_EQ(feed->takeFault(), path_ + ": cannot reconnect: No such file or directory");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(feed->takeFault(), "");
    EXPECT_FALSE(feed->running());
    EXPECT_FALSE(feed->reconnecting());
}

TEST_F(LiveFeedClip, AReconnectToAClipThatBecameAFifoFailsAtOnce) {
    // Three seconds of clip: its first pass outlasts the test, so only the reconnect opens it.
    const std::string longPath =
        test::makeTestClip(dir_, "long.mp4", test::performerClip(64, 48, test::evenTimes(75, kFps)));
    std::string error;
    auto feed = LiveFeed::openClip(longPath, error);
    ASSERT_TRUE(feed) << error;
    // The clip becomes a pipe nobody writes to, which an open for reading would wait on in the
    // kernel until a writer came, where no stop flag reaches: it is refused instead, at once.
    ASSERT_EQ(std::remove(longPath.c_str()), 0);
    ASSERT_EQ(mkfifo(longPath.c_str(), 0600), 0);

    const Clock::time_point start = Clock::now();
    feed->reconnectLater();
    EXPECT_LT(secondsSince(start), 0.5);
    takeFor(*feed, 3.0, [&] { return !feed->reconnecting(); });
    EXPECT_FALSE(feed->reconnecting());
    EXPECT_FALSE(feed->running());
    const std::string fault = feed->takeFault();
    EXPECT_EQ(fault, longPath + ": cannot reconnect: not a regular file") << fault;
    // No second attempt follows.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(feed->reconnecting());
    EXPECT_EQ(feed->takeFault(), "");
}

TEST(LiveFeedSpec, ParsesTheCameraValue) {
    struct Case {
        std::string value;
        bool ok;
        std::string format, url; // or the start of the error
    };
    const Case cases[] = {
        {"", true, "v4l2", "/dev/video0"},
        {"2", true, "v4l2", "/dev/video2"},
        {"010", true, "v4l2", "/dev/video10"},
        {"/dev/video1", true, "v4l2", "/dev/video1"},
        {"/dev/v4l/by-id/usb-cam-video-index0", true, "v4l2", "/dev/v4l/by-id/usb-cam-video-index0"},
        {"lavfi:testsrc2=size=320x240:rate=15", true, "lavfi", "testsrc2=size=320x240:rate=15"},
        {"-1", false, "", "--camera -1: "},
        {"1234", false, "", "--camera 1234: "},
        {"lavfi:", false, "", "--camera lavfi: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("--camera '" + c.value + "'");
        LiveFeed::CameraSpec spec;
        spec.format = "before";
        spec.size = "640x480";
        spec.fps = 30.0;
        std::string error;
        ASSERT_EQ(LiveFeed::parseCamera(c.value, spec, error), c.ok) << error;
        if (c.ok) {
            EXPECT_EQ(spec.format, c.format);
            EXPECT_EQ(spec.url, c.url);
            EXPECT_TRUE(error.empty());
            // Size and rate come from their own options.
            EXPECT_EQ(spec.size, "640x480");
            EXPECT_EQ(spec.fps, 30.0);
        } else {
            EXPECT_EQ(error.rfind(c.url, 0), 0u) << error;
            EXPECT_GT(error.size(), c.url.size());
            EXPECT_EQ(error.find('\n'), std::string::npos);
        }
    }
}

TEST(LiveFeedSpec, SizeAndRateBecomeDeviceOptionsExceptForLavfi) {
    using Options = std::vector<std::pair<std::string, std::string>>;
    LiveFeed::CameraSpec spec;
    EXPECT_EQ(spec.options(), Options{});
    spec.size = "640x480";
    spec.fps = 29.97;
    EXPECT_EQ(spec.options(), (Options{{"video_size", "640x480"}, {"framerate", "29.97"}}));
    spec.fps = 30.0;
    EXPECT_EQ(spec.options(), (Options{{"video_size", "640x480"}, {"framerate", "30"}}));
    spec.format = "lavfi";
    EXPECT_EQ(spec.options(), Options{});
}

} // namespace
} // namespace qor
