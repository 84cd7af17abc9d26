/*
 * Writes small video files for tests with libavcodec and libavformat, and reads files back into
 * plain facts a test can compare. Writing runs one way: pictures and a generated tone go through
 * an encoder, the packets it yields go to the muxer, and after the trailer the finished file may
 * be patched byte by byte to put one audio packet out of order. Reading takes two passes over the
 * file, one over the audio packets as the container stores them and one over the decoded pictures
 * through VideoReader. Failures come back as false, mostly with a text in the error argument. All
 * of it is built only where QOR_HAVE_VIDEO is defined.
 */
#include "ClipMaker.h"

#include <gtest/gtest.h>

#ifdef QOR_HAVE_VIDEO

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>

#include "HostProcess.h"
#include "host/Performer.h"
#include "host/VideoReader.h"

namespace qor::test {

namespace {

// Ticks of 1/90000 s hold the usual frame lengths as whole numbers: 3600 at 25 fps, 3000 at 30,
// 1500 at 60.
constexpr AVRational kTimeBase = {1, 90000};

std::string avText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Owns the output context, so that each early return of makeClip releases it. The file handle has
// to be closed first, because avformat_free_context does not close it; after a successful makeClip
// pb is already null and only the context is left to free.
struct Muxer {
    AVFormatContext* format = nullptr;
    ~Muxer() {
        if (format && format->pb) avio_closep(&format->pb);
        avformat_free_context(format);
    }
};

// Owns one codec context. It stays null for a raw clip or a clip without sound, which
// avcodec_free_context accepts.
struct Encoder {
    AVCodecContext* context = nullptr;
    ~Encoder() { avcodec_free_context(&context); }
};

// Moves each packet the encoder has ready into the file. It is called after every frame sent, and
// once more after the null frame that ends a stream. EAGAIN (the encoder wants more input) and EOF
// (it is fully flushed) are both the normal way out.
bool writePackets(AVCodecContext* encoder, AVFormatContext* format, AVStream* stream, std::string& error) {
    AVPacket* packet = av_packet_alloc();
    for (;;) {
        const int got = avcodec_receive_packet(encoder, packet);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) break;
        if (got < 0) {
            error = "encode: " + avText(got);
            av_packet_free(&packet);
            return false;
        }
        // Video packets without a duration get one frame's length in encoder ticks: at 25 fps, 1 /
        // (25 * 1/90000) = 3600.
        if (packet->duration <= 0 && encoder->codec_type == AVMEDIA_TYPE_VIDEO)
            packet->duration = std::llround(1.0 / (av_q2d(encoder->framerate) * av_q2d(encoder->time_base)));
        // avformat_write_header may have replaced the stream's time base with the container's own,
        // so encoder ticks must be converted: 3600 ticks of 1/90000 become 40 in a container that
        // counts milliseconds.
        av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // The muxer takes over the packet's data and leaves the packet blank, so the same one
        // serves the next round.
        if (av_interleaved_write_frame(format, packet) < 0) {
            error = "mux failed";
            av_packet_free(&packet);
            return false;
        }
    }
    av_packet_free(&packet);
    return true;
}

// One video encoder for pictures of one size.
bool openVideo(const std::string& name, int width, int height, AVRational rate, AVFormatContext* format,
               Encoder& out, std::string& error) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
    if (!codec) {
        error = "no encoder " + name;
        return false;
    }
    // The context goes to its owner before anything can fail, so a failed open is freed by the
    // caller's Encoder.
    AVCodecContext* c = out.context = avcodec_alloc_context3(codec);
    c->width = width;
    c->height = height;
    c->time_base = kTimeBase;
    c->framerate = rate;
    // Formats with alpha are picked where the codec can carry it; libx264 and mjpeg get plain YUV,
    // so their clips lose the alpha. Any name not listed, such as png, is given RGBA.
    c->pix_fmt = name == "libx264"      ? AV_PIX_FMT_YUV420P
                 : name == "prores_ks"  ? AV_PIX_FMT_YUVA444P10LE
                 : name == "libvpx-vp9" ? AV_PIX_FMT_YUVA420P
                 : name == "qtrle"      ? AV_PIX_FMT_ARGB
                 : name == "mjpeg"      ? AV_PIX_FMT_YUVJ420P
                                        : AV_PIX_FMT_RGBA;
    // Such containers keep the codec's setup data in their own header, so the encoder must be told
    // before avcodec_open2, which produces that data.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    if (name == "libx264") av_dict_set(&options, "preset", "ultrafast", 0);
    if (name == "prores_ks") av_dict_set(&options, "profile", "4444", 0);
    if (name == "libvpx-vp9") {
        av_dict_set(&options, "deadline", "realtime", 0);
        av_dict_set(&options, "cpu-used", "8", 0);
    }
    const int opened = avcodec_open2(c, codec, &options);
    // avcodec_open2 takes out the options it used and leaves the others in the dictionary, which
    // is still ours to free.
    av_dict_free(&options);
    if (opened < 0) {
        error = "open " + name + ": " + avText(opened);
        return false;
    }
    return true;
}

// An EBML number at `at` in `bytes`: `length` bytes long, its value with the length marker kept
// (element IDs) or taken off (sizes, track numbers); all ones is an unknown size.
bool readEbmlNumber(const std::string& bytes, size_t at, bool keepMarker, size_t& length, uint64_t& value) {
    if (at >= bytes.size()) return false;
    const uint8_t first = uint8_t(bytes[at]);
    // The zero bits ahead of the first set bit give the length: 0x81 is one byte with value 1, and
    // 0x40 0x02 is two bytes with value 2 once the marker is masked off. A first byte of 0 would
    // mean more than eight bytes and is refused.
    length = 1;
    while (length <= 8 && !(first & (0x80 >> (length - 1)))) ++length;
    if (length > 8 || at + length > bytes.size()) return false;
    value = keepMarker ? first : first & (0xFF >> length);
    for (size_t i = 1; i < length; ++i) value = (value << 8) | uint8_t(bytes[at + i]);
    return true;
}

// Moves the block of packet `index` of Matroska track `track` back by `ms` milliseconds (the
// muxer's timecode scale), in the file as written: no muxer would write a packet out of order.
bool stepPacketBack(const std::string& path, uint64_t track, int index, int ms, std::string& error) {
    std::string bytes = fileText(path);
    constexpr uint64_t kSegment = 0x18538067, kCluster = 0x1F43B675, kBlockGroup = 0xA0, kBlock = 0xA1,
                       kSimpleBlock = 0xA3;
    // Counts the blocks of the wanted track alone, from 0, and runs on across clusters because it
    // lives outside the recursion.
    int seen = 0;
    bool moved = false;
    // Walks the elements between two offsets, going into segments, clusters and block groups and
    // stepping over the rest by their size. The lambda receives itself as an argument because it
    // cannot name itself. It returns false only for bytes it cannot parse; once a block is moved,
    // every level stops.
    auto walk = [&](auto& self, size_t at, size_t end) -> bool {
        while (at < end && !moved) {
            size_t idLength = 0, sizeLength = 0;
            uint64_t id = 0, size = 0;
            if (!readEbmlNumber(bytes, at, true, idLength, id) ||
                !readEbmlNumber(bytes, at + idLength, false, sizeLength, size))
                return false;
            const size_t body = at + idLength + sizeLength;
            // All value bits set means unknown: 0x7F for a one-byte size. Such an element is taken
            // to run to its parent's end, so clusters that follow an open-ended one are found
            // while walking inside it.
            const bool unknown = size == (uint64_t(1) << (7 * sizeLength)) - 1;
            const size_t next = unknown ? end : std::min<size_t>(end, body + size);
            if (id == kSegment || id == kCluster || id == kBlockGroup) {
                if (!self(self, body, next)) return false;
            } else if (id == kSimpleBlock || id == kBlock) {
                size_t trackLength = 0;
                uint64_t number = 0;
                if (!readEbmlNumber(bytes, body, false, trackLength, number)) return false;
                if (number == track && seen++ == index) {
                    // The block's time: a signed 16-bit offset from its cluster's.
                    const size_t at16 = body + trackLength;
                    if (at16 + 2 > next) return false;
                    // The offset is stored high byte first. With 0x0014 (20) and ms = 50 the
                    // result is -30, written as 0xFF 0xE2. Two bytes replace two bytes, so no
                    // enclosing element's size changes. A result below -32768 does not fit and is
                    // refused.
                    const int offset = int16_t(uint16_t(uint8_t(bytes[at16]) << 8 | uint8_t(bytes[at16 + 1]))) - ms;
                    if (offset < INT16_MIN) return false;
                    bytes[at16] = char(uint16_t(offset) >> 8);
                    bytes[at16 + 1] = char(uint16_t(offset) & 0xFF);
                    moved = true;
                }
            }
            at = next;
        }
        return true;
    };
    if (!walk(walk, 0, bytes.size()) || !moved) {
        error = "no block " + std::to_string(index) + " of track " + std::to_string(track) + " to move in " + path;
        return false;
    }
    // The file is rewritten only after a block was moved; on a failed walk it stays as it was.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

} // namespace

// Makes the file at path, whose extension picks the container. An encoder named "raw:" plus a
// codec name makes a stream that merely claims that codec and holds filler bytes, with no encoder
// involved. times needs an entry for each picture. The order is fixed: streams and codec
// parameters, header, packets, trailer, close, and only then the patch of an audio packet.
bool makeClip(const std::string& path, const Clip& clip, std::string& error) {
    Muxer mux;
    if (avformat_alloc_output_context2(&mux.format, nullptr, nullptr, path.c_str()) < 0) {
        error = "no container for " + path;
        return false;
    }
    AVFormatContext* format = mux.format;
    const bool raw = clip.encoder.rfind("raw:", 0) == 0;
    const int width = clip.frames.empty() ? 64 : clip.frames[0].width();
    const int height = clip.frames.empty() ? 36 : clip.frames[0].height();

    // The nominal rate comes from the first two times alone: 0 and 0.04 give 25 fps. Uneven times
    // still reach the file, since each picture carries its own timestamp.
    const AVRational rate =
        clip.times.size() > 1 ? av_d2q(1.0 / (clip.times[1] - clip.times[0]), 100000) : AVRational{25, 1};
    Encoder video;
    AVStream* videoStream = nullptr;
    if (clip.videoStream) {
        videoStream = avformat_new_stream(format, nullptr);
        videoStream->time_base = kTimeBase;
        if (raw) {
            videoStream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
            videoStream->codecpar->codec_id = avcodec_descriptor_get_by_name(clip.encoder.substr(4).c_str())->id;
            videoStream->codecpar->width = width;
            videoStream->codecpar->height = height;
        } else {
            if (!openVideo(clip.encoder, width, height, rate, format, video, error)) return false;
            // Copied after the encoder is open, because its setup data exists only from then on.
            avcodec_parameters_from_context(videoStream->codecpar, video.context);
        }
    }

    Encoder audio;
    AVStream* audioStream = nullptr;
    if (clip.audio) {
        const AVCodec* codec = avcodec_find_encoder_by_name(clip.audioEncoder.c_str());
        if (!codec) {
            error = "no encoder " + clip.audioEncoder;
            return false;
        }
        AVCodecContext* a = audio.context = avcodec_alloc_context3(codec);
        a->sample_rate = 48000;
        // The encoder's first format is used. The tone loop below writes 16-bit integers for S16
        // and floats for everything else, so that format has to be S16 or float. With one channel,
        // planar and packed samples are laid out alike and data[0] holds them all.
        a->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
        av_channel_layout_default(&a->ch_layout, 1);
        a->time_base = {1, 48000};
        a->bit_rate = 64000;
        if (format->oformat->flags & AVFMT_GLOBALHEADER) a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(a, codec, nullptr) < 0) {
            error = "open " + clip.audioEncoder;
            return false;
        }
        audioStream = avformat_new_stream(format, nullptr);
        audioStream->time_base = a->time_base;
        avcodec_parameters_from_context(audioStream->codecpar, a);
    }

    // The streams must be complete by now. The header call may change their time bases, which is
    // why packets are rescaled from here on.
    if (avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(format, nullptr) < 0) {
        error = "cannot start " + path;
        return false;
    }

    AVFrame* frame = av_frame_alloc();
    for (size_t i = 0; clip.videoStream && i < clip.frames.size(); ++i) {
        const RgbaImage& picture = clip.frames[i];
        const int64_t pts = std::llround(clip.times[i] / av_q2d(kTimeBase));
        if (raw) {
            AVPacket* packet = av_packet_alloc();
            av_new_packet(packet, 64);
            // Filler that differs from packet to packet by the picture's index; the picture itself
            // is not stored.
            for (int b = 0; b < 64; ++b) packet->data[b] = uint8_t(b * 37 + int(i));
            packet->pts = packet->dts = av_rescale_q(pts, kTimeBase, videoStream->time_base);
            packet->duration = av_rescale_q(3600, kTimeBase, videoStream->time_base);
            packet->stream_index = videoStream->index;
            packet->flags |= AV_PKT_FLAG_KEY;
            av_interleaved_write_frame(format, packet);
            av_packet_free(&packet);
            continue;
        }
        // The old encoder is drained before it is replaced. After the swap, next holds the old
        // context and frees it at the end of this block. The stream's own parameters keep the
        // first picture's size.
        if (picture.width() != video.context->width || picture.height() != video.context->height) {
            // Only PNG pictures may change size: each one stands alone.
            if (!writePackets(video.context, format, videoStream, error)) return false;
            Encoder next;
            if (!openVideo(clip.encoder, picture.width(), picture.height(), rate, format, next, error)) return false;
            std::swap(video.context, next.context);
        }
        // The encoder may still hold the last picture's buffer, so each picture gets a new one.
        // Unref also clears format and size, which av_frame_get_buffer needs set.
        av_frame_unref(frame);
        frame->format = video.context->pix_fmt;
        frame->width = picture.width();
        frame->height = picture.height();
        av_frame_get_buffer(frame, 0);
        // Source and target sizes are equal, so this only converts the pixel format.
        SwsContext* scaler = sws_getContext(picture.width(), picture.height(), AV_PIX_FMT_RGBA, picture.width(),
                                            picture.height(), video.context->pix_fmt,
                                            SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr,
                                            nullptr);
        const uint8_t* planes[4] = {picture.data(), nullptr, nullptr, nullptr};
        const int strides[4] = {picture.width() * 4, 0, 0, 0};
        sws_scale(scaler, planes, strides, 0, picture.height(), frame->data, frame->linesize);
        sws_freeContext(scaler);
        frame->pts = pts;
        if (avcodec_send_frame(video.context, frame) < 0 ||
            !writePackets(video.context, format, videoStream, error)) {
            av_frame_free(&frame);
            if (error.empty()) error = "send frame";
            return false;
        }
    }
    // A null frame tells the encoder that no more input comes; pictures it held back would
    // otherwise be missing from the end.
    if (clip.videoStream && !raw) {
        avcodec_send_frame(video.context, nullptr);
        if (!writePackets(video.context, format, videoStream, error)) return false;
    }

    if (clip.audio) {
        // The sound outlasts the last picture's start by 0.1 s, in whole frames: a last time of
        // 0.2 asks for 14400 samples, and with frames of 1024 that takes 15 frames, 15360 samples.
        const double seconds = clip.times.empty() ? 1.0 : clip.times.back() + 0.1;
        const int total = int(seconds * 48000);
        AVCodecContext* a = audio.context;
        // PCM takes any number of samples a frame.
        const int size = a->frame_size > 0 ? a->frame_size : 1024;
        for (int at = 0; at < total; at += size) {
            av_frame_unref(frame);
            frame->format = a->sample_fmt;
            frame->nb_samples = size;
            av_channel_layout_copy(&frame->ch_layout, &a->ch_layout);
            frame->sample_rate = a->sample_rate;
            av_frame_get_buffer(frame, 0);
            for (int s = 0; s < size; ++s) {
                // The phase follows the sample's place in the whole clip, so the 440 Hz tone runs
                // on without a jump between frames.
                const double tone = 0.2 * std::sin((at + s) * 2 * M_PI * 440 / 48000);
                if (a->sample_fmt == AV_SAMPLE_FMT_S16)
                    reinterpret_cast<int16_t*>(frame->data[0])[s] = int16_t(std::lround(tone * 32767));
                else
                    reinterpret_cast<float*>(frame->data[0])[s] = float(tone);
            }
            frame->pts = at;
            avcodec_send_frame(a, frame);
            if (!writePackets(a, format, audioStream, error)) return false;
        }
        avcodec_send_frame(a, nullptr);
        if (!writePackets(a, format, audioStream, error)) return false;
    }
    av_frame_free(&frame);
    // The trailer also writes out packets still queued for interleaving. Closing here lets a
    // failed close be reported, and the file must be complete before stepPacketBack reads it.
    if (av_write_trailer(format) < 0 || avio_closep(&format->pb) < 0) {
        error = "trailer";
        return false;
    }
    if (clip.audio && clip.audioPacketBack >= 0) {
        // Matroska numbers its tracks from 1 in the order of the streams.
        return stepPacketBack(path, uint64_t(audioStream->index) + 1, clip.audioPacketBack, clip.audioBackMs, error);
    }
    return true;
}

// A failure is recorded in the running test without ending it, so the path is returned either way.
std::string makeTestClip(const std::string& folder, const std::string& name, const Clip& clip) {
    const std::string path = folder + "/" + name;
    std::string error;
    EXPECT_TRUE(makeClip(path, clip, error)) << name << ": " << error;
    return path;
}

// Fills info from the file. The audio facts come from packets without decoding them. A file
// VideoReader cannot open gives false, though the audio facts are filled in by then.
bool readClip(const std::string& path, ClipInfo& info, std::string& error) {
    info = ClipInfo();
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
        error = "cannot open " + path;
        return false;
    }
    avformat_find_stream_info(format, nullptr);
    const int audio = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    info.audio = audio >= 0;
    const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video >= 0) info.codec = avcodec_get_name(format->streams[video]->codecpar->codec_id);
    if (audio >= 0) {
        const AVStream* stream = format->streams[audio];
        info.audioCodec = avcodec_get_name(stream->codecpar->codec_id);
        info.audioRate = stream->codecpar->sample_rate;
        const double base = av_q2d(stream->time_base);
        bool first = true;
        double previous = 0.0;
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == audio && packet->pts != AV_NOPTS_VALUE) {
                const double start = double(packet->pts) * base;
                const double end = double(packet->pts + std::max<int64_t>(packet->duration, 0)) * base;
                ++info.audioPackets;
                // Each packet is compared with the one just before it in the file, and an equal
                // start counts as out of order too.
                info.audioInOrder = info.audioInOrder && (first || start > previous);
                previous = start;
                if (first) {
                    info.audioStart = start;
                    info.audioEnd = end;
                    // Taken from the first packet only and rounded through its duration: 1024
                    // samples at 48000 Hz come back as 1024 from a 1/48000 time base, but a
                    // duration stored as 21 ms gives 1008.
                    info.audioFrameSize = int(std::lround(double(packet->duration) * base * info.audioRate));
                    first = false;
                }
                // Minimum and maximum, because the earliest or latest packet need not be the first
                // or last in the file.
                info.audioStart = std::min(info.audioStart, start);
                info.audioEnd = std::max(info.audioEnd, end);
            }
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    avformat_close_input(&format);

    auto reader = VideoReader::open(path, 0.0, error);
    if (!reader) return false;
    info.width = reader->width();
    info.height = reader->height();
    // An opened reader already holds its first picture, so it is taken before moving on. next
    // returns false both at the end and on a failure; the error text tells them apart.
    do {
        info.times.push_back(reader->time());
        info.pictures.push_back(reader->frame());
    } while (reader->next(error));
    info.frames = int(info.times.size());
    return error.empty();
}

// Draws the performer once for each time, which keeps frames and times the same length; the clip's
// other settings stay at their defaults.
Clip performerClip(int width, int height, const std::vector<double>& times) {
    Clip clip;
    clip.times = times;
    for (double t : times) clip.frames.push_back(Performer::draw(t, width, height));
    return clip;
}

std::vector<double> evenTimes(int count, double fps) {
    std::vector<double> times;
    // Each time is computed from its index, not added up, so rounding errors do not grow: 3 at 25
    // fps gives 0, 0.04, 0.08.
    for (int i = 0; i < count; ++i) times.push_back(i / fps);
    return times;
}

} // namespace qor::test

#endif
