// The audio track on its own, copied into an MP4 held in memory whose writes can be made to fail
// as on a full disk: a packet stamped out of order is left out and the track goes on, while a
// write that fails is no damaged packet and ends the track with one line naming the audio stream
// and the system's reason.
#ifdef QOR_HAVE_VIDEO

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "ClipMaker.h"
#include "HostProcess.h"
#include "host/AudioTrack.h"

namespace qor::test {
namespace {

// An MP4 written into memory: the first `room` bytes are taken, every write past them fails
// with ENOSPC.
class MemoryMp4 {
public:
    explicit MemoryMp4(size_t room) : room_(room) {
        avformat_alloc_output_context2(&format_, nullptr, "mp4", nullptr);
        // A small buffer, so that the packets reach the writes one by one.
        constexpr int kBuffer = 512;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kBuffer));
        format_->pb = avio_alloc_context(buffer, kBuffer, 1, this, nullptr, &MemoryMp4::write, &MemoryMp4::seek);
        format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    ~MemoryMp4() {
        if (format_->pb) av_freep(&format_->pb->buffer);
        avio_context_free(&format_->pb);
        avformat_free_context(format_);
    }
    MemoryMp4(const MemoryMp4&) = delete;
    MemoryMp4& operator=(const MemoryMp4&) = delete;

    AVFormatContext* format() const { return format_; }

private:
    static int write(void* opaque, uint8_t* data, int size) {
        auto& self = *static_cast<MemoryMp4*>(opaque);
        if (self.at_ + size_t(size) > self.room_) return AVERROR(ENOSPC);
        if (self.bytes_.size() < self.at_ + size_t(size)) self.bytes_.resize(self.at_ + size_t(size));
        std::memcpy(&self.bytes_[self.at_], data, size_t(size));
        self.at_ += size_t(size);
        return size;
    }
    static int64_t seek(void* opaque, int64_t offset, int whence) {
        auto& self = *static_cast<MemoryMp4*>(opaque);
        if (whence & AVSEEK_SIZE) return int64_t(self.bytes_.size());
        const int64_t from = whence == SEEK_CUR   ? int64_t(self.at_)
                             : whence == SEEK_END ? int64_t(self.bytes_.size())
                                                  : 0;
        if (from + offset < 0) return AVERROR(EINVAL);
        self.at_ = size_t(from + offset);
        return int64_t(self.at_);
    }

    AVFormatContext* format_ = nullptr;
    std::string bytes_;
    size_t room_;
    size_t at_ = 0;
};

TEST(HostAudioTrack, DamagedPacketIsLeftOutAndAFailedWriteIsNot) {
    const std::string dir = freshOutputDir("audio_track_full");
    // 0.8 s of AC3 (packets of 32 ms and 256 bytes), packet 17 stamped at 0.032 s.
    Clip clip;
    clip.videoStream = false;
    clip.times = evenTimes(8, 10.0);
    clip.audio = true;
    clip.audioEncoder = "ac3";
    clip.audioPacketBack = 17;
    const std::string input = makeTestClip(dir, "backwards.mkv", clip);

    struct Case {
        const char* name;
        size_t room;       // bytes the output takes
        const char* error; // the end of the line, or null for none
    } cases[] = {
        {"room for it all", size_t(1) << 20, nullptr},
        {"full after 2 kB", 2048, "(No space left on device)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryMp4 out(c.room);
        std::string notice;
        auto track = AudioTrack::open(out.format(), "out.mp4", input, {}, notice);
        ASSERT_TRUE(track) << notice;
        ASSERT_EQ(track->describe(), "copied (ac3)");
        ASSERT_GE(avformat_write_header(out.format(), nullptr), 0);
        std::string error;
        const bool written =
            track->writeUntil(0.4, error) && track->writeUntil(0.8, error) && track->finish(0.8, error);
        if (!c.error) {
            EXPECT_TRUE(written) << error;
            EXPECT_EQ(track->takeNotice(),
                      "the audio of " + input + " is damaged after 0.512 s: its damaged packets are left out");
            EXPECT_GE(av_write_trailer(out.format()), 0);
            continue;
        }
        EXPECT_FALSE(written);
        EXPECT_EQ(error.rfind("cannot write out.mp4: the audio stream (ac3) failed at ", 0), 0u) << error;
        EXPECT_TRUE(error.size() > std::strlen(c.error) &&
                    error.compare(error.size() - std::strlen(c.error), std::string::npos, c.error) == 0)
            << error;
        EXPECT_EQ(track->takeNotice(), "");
    }
}

} // namespace
} // namespace qor::test

#endif
