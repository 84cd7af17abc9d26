/*
 * Encodes RGBA frames and an optional audio track into one video file through FFmpeg. open()
 * settles codec and container, then builds encoder, streams, pixel converter and temporary file,
 * in that order. write() pads or flattens a frame where the codec needs it, converts it to YUV,
 * sends it to the encoder, drains the packets into the muxer and then lets the audio catch up.
 * finish() must follow the last write() and come before commit(), which does the rename. All state
 * sits in Impl, whose destructor frees the FFmpeg objects and deletes a temporary file that was
 * not committed.
 */
#include "VideoWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <vector>

#include "AudioTrack.h"
#include "FileNames.h"
#include "VideoCommon.h"

namespace qor {

namespace fs = std::filesystem;

namespace {

// Output time base: fine enough for any frame rate and for variable ones.
constexpr AVRational kTimeBase = {1, 90000};

// One way of encoding. open() tells the choices apart by address (choice == &kH264), so code must
// point at the constants below and not at copies of them.
struct CodecChoice {
    const char* title;
    const char* encoders[2]; // tried in order
    // The layout the encoder is fed; write() converts RGBA to it.
    AVPixelFormat format;
    bool alpha;
};

const CodecChoice kH264 = {"H.264", {"libx264", nullptr}, AV_PIX_FMT_YUV420P, false};
const CodecChoice kProRes = {"ProRes 4444", {"prores_ks", "prores"}, AV_PIX_FMT_YUVA444P10LE, true};
const CodecChoice kVP9 = {"VP9", {"libvpx-vp9", nullptr}, AV_PIX_FMT_YUVA420P, true};

// The codec a render writes into `path`: the one named, else the one its extension picks.
const CodecChoice& chooseCodec(const std::string& path, const std::string& named) {
    // Any name other than "prores" and "vp9" ends up as H.264. With no name, "a.webm" gives VP9
    // and "a.mkv" gives H.264. A name wins over the extension even where the two do not go
    // together; muxerTakes() is what judges the pair.
    std::string codec = named;
    const std::string ext = lowerExtension(path);
    if (codec.empty()) codec = ext == ".mov" ? "prores" : ext == ".webm" ? "vp9" : "h264";
    return codec == "prores" ? kProRes : codec == "vp9" ? kVP9 : kH264;
}

// The first name this FFmpeg knows wins, so "prores" is used only where "prores_ks" is absent.
// Null when none is there.
const AVCodec* findEncoder(const CodecChoice& choice) {
    const AVCodec* encoder = nullptr;
    for (const char* name : choice.encoders)
        if (name && !encoder) encoder = avcodec_find_encoder_by_name(name);
    return encoder;
}

// Whether the muxer FFmpeg picks for `path` takes a stream of `encoder`'s: its list of codecs,
// then the checks it makes as it starts, run on such a stream with the file in memory. The list
// alone is not enough: .mov's names VP9, which that muxer starts only for .mp4. True when no
// muxer goes with `path`: the caller says so in its own words.
bool muxerTakes(const std::string& path, const AVCodec& encoder) {
    AVFormatContext* probe = nullptr;
    if (avformat_alloc_output_context2(&probe, nullptr, nullptr, path.c_str()) < 0 || !probe) return true;
    // The query answers 1 for yes, 0 for no and a negative number when the muxer cannot tell; only
    // a clear yes counts.
    bool takes = avformat_query_codec(probe->oformat, encoder.id, FF_COMPLIANCE_NORMAL) == 1;
    AVStream* stream = takes ? avformat_new_stream(probe, nullptr) : nullptr;
    if (stream && avio_open_dyn_buf(&probe->pb) >= 0) {
        stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        stream->codecpar->codec_id = encoder.id;
        // FFmpeg refuses to start a video stream that has no dimensions, so the trial stream gets
        // a small size of its own.
        stream->codecpar->width = stream->codecpar->height = 16;
        stream->time_base = kTimeBase;
        takes = avformat_init_output(probe, nullptr) >= 0;
        uint8_t* bytes = nullptr;
        // Closing the memory file hands its buffer to the caller, who has to free it, and leaves
        // probe->pb pointing at nothing, hence the reset.
        avio_close_dyn_buf(probe->pb, &bytes);
        av_free(bytes);
        probe->pb = nullptr;
    }
    avformat_free_context(probe);
    return takes;
}

} // namespace

// Everything a writer owns. The FFmpeg pointers are raw and released by closeAll(), except
// `stream`, which belongs to `output` and goes with it. An Impl that open() gives up halfway
// cleans up the same way as a complete one.
struct VideoWriter::Impl {
    // Both are UTF-8. An empty `temporary` means there is no file to delete.
    std::string path, temporary;
    const CodecChoice* choice = nullptr;
    AVFormatContext* output = nullptr;
    AVCodecContext* encoder = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    RgbaImage flattened; // the picture over black, for codecs without alpha
    // Starts below zero so that a first frame at time 0 keeps pts 0.
    int64_t lastPts = -1;
    int64_t frameTicks = 1; // one frame at the nominal rate, in the encoder's time base
    bool headerWritten = false;
    // Set by commit() alone, once the file has its final name. Until then the destructor still
    // deletes the temporary file, even after a successful finish().
    bool finished = false;
    std::vector<std::string> notices;

    std::unique_ptr<AudioTrack> audio;
    int width = 0, height = 0; // the frames' size; the encoder's is made even for H.264
    bool alphaSaid = false;

    // The file is closed before it is removed, since some systems will not delete an open one. The
    // error code keeps a failed removal from throwing out of a destructor.
    ~Impl() {
        closeAll();
        if (!finished && !temporary.empty()) {
            std::error_code ec;
            fs::remove(fs::u8path(temporary), ec);
        }
    }

    // The audio track's notice, kept with the writer's own until they are taken.
    void keepAudioNotice() {
        if (!audio) return;
        const std::string notice = audio->takeNotice();
        if (!notice.empty()) notices.push_back(notice);
    }

    // Can run again after finish() or abort(): each pointer is null after its release, and the
    // FFmpeg calls accept that. The file is closed first because avformat_free_context() does not
    // close it.
    void closeAll() {
        if (output && output->pb) avio_closep(&output->pb);
        avformat_free_context(output);
        output = nullptr;
        avcodec_free_context(&encoder);
        av_frame_free(&frame);
        av_packet_free(&packet);
        sws_freeContext(scaler);
        scaler = nullptr;
        audio.reset();
    }

    // Moves every packet the encoder has ready into the muxer. EAGAIN (it wants another frame) and
    // EOF (it is flushed) are both the normal end. Called after each frame sent, it leaves the
    // encoder with room for the next one.
    bool drainEncoder(std::string& error) {
        for (;;) {
            const int got = avcodec_receive_packet(encoder, packet);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
            if (got < 0) {
                error = "cannot encode " + path + " (" + avError(got) + ")";
                return false;
            }
            // Without a duration the last frame would end where it starts, and players (and the
            // edit list of MOV and MP4) would drop it.
            if (packet->duration <= 0) packet->duration = frameTicks;
            // The muxer may have replaced the requested time base when the header was written.
            // With 1/1000, for example, pts 3000 in 1/90000 becomes 33. The duration is filled in
            // before this because frameTicks counts encoder ticks.
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // Worked out before the write, which takes over the packet's contents and leaves it
            // blank, so the error message could not read the time afterwards.
            const double at = double(packet->pts) * av_q2d(stream->time_base);
            const int written = av_interleaved_write_frame(output, packet);
            if (written < 0) {
                error = "cannot write " + path + ": the video stream (" + choice->title + ") failed at " +
                        secondsText(at) + " (" + avError(written) + ")";
                return false;
            }
        }
    }
};

bool VideoWriter::available() { return true; }

// Goes through the same chooseCodec(), findEncoder() and muxerTakes() as open(), so a pair refused
// here is refused there too.
bool VideoWriter::canHold(const std::string& path, const std::string& codec, std::string& error) {
    quietFFmpeg();
    const CodecChoice& choice = chooseCodec(path, codec);
    const AVCodec* encoder = findEncoder(choice);
    // Without a muxer or an encoder there is nothing to ask; open() says what is missing.
    if (!encoder || muxerTakes(path, *encoder)) return true;
    error = "--out " + path + ": " + lowerExtension(path) + " files cannot hold " + choice.title +
            " (h264 goes in .mp4, .m4v, .mkv, .avi or .mov; prores in .mov; vp9 in .webm or .mkv)";
    return false;
}

VideoWriter::VideoWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is a complete type, as the unique_ptr needs to delete it.
VideoWriter::~VideoWriter() = default;

// Any early return destroys `impl`, which frees what has been made so far. The temporary file is
// created near the end, so a refusal of codec, container or size never touches the disk.
std::unique_ptr<VideoWriter> VideoWriter::open(const std::string& path, const Options& options, std::string& error) {
    quietFFmpeg();
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    const std::string ext = lowerExtension(path);
    impl->choice = &chooseCodec(path, options.codec);

    const int made = avformat_alloc_output_context2(&impl->output, nullptr, nullptr, path.c_str());
    if (made < 0 || !impl->output) {
        error = "cannot write " + path + ": no container for " + (ext.empty() ? "a name without extension" : ext);
        return nullptr;
    }
    const AVCodec* encoder = findEncoder(*impl->choice);
    if (!encoder) {
        error = std::string("cannot write ") + path + ": this FFmpeg has no " + impl->choice->title + " encoder";
        return nullptr;
    }
    if (!muxerTakes(path, *encoder)) {
        error = std::string("cannot write ") + path + ": " + ext + " files cannot hold " + impl->choice->title +
                " (try .mp4 for h264, .mov for prores, .webm for vp9)";
        return nullptr;
    }
    impl->width = options.width;
    impl->height = options.height;
    int encodedWidth = options.width, encodedHeight = options.height;
    // The remainder is 1 for an odd side and 0 for an even one, so 641x480 is encoded as 642x480.
    // impl->width and impl->height keep 641x480, the size write() expects of its frames.
    if (impl->choice == &kH264 && (options.width % 2 || options.height % 2)) {
        encodedWidth += options.width % 2;
        encodedHeight += options.height % 2;
        const char* repeated = options.width % 2 && options.height % 2 ? "their last column and row"
                               : options.width % 2                     ? "their last column"
                                                                       : "their last row";
        impl->notices.push_back("H.264 needs even sides: the " + std::to_string(options.width) + "x" +
                                std::to_string(options.height) + " frames go out as " + std::to_string(encodedWidth) +
                                "x" + std::to_string(encodedHeight) + ", " + repeated + " repeated");
    }

    AVCodecContext* c = impl->encoder = avcodec_alloc_context3(encoder);
    impl->frame = av_frame_alloc();
    impl->packet = av_packet_alloc();
    if (!c || !impl->frame || !impl->packet) {
        error = "cannot write " + path + ": out of memory";
        return nullptr;
    }
    c->width = encodedWidth;
    c->height = encodedHeight;
    c->pix_fmt = impl->choice->format;
    c->time_base = kTimeBase;
    c->framerate = av_d2q(options.fps, 100000);
    // At 30 fps this is 90000 / 30 = 3000 ticks. The floor of 1 keeps the duration above zero at
    // extreme rates.
    impl->frameTicks = std::max<int64_t>(1, std::llround(1.0 / (options.fps * av_q2d(kTimeBase))));
    c->sample_aspect_ratio = {1, 1};
    // These tags tell a player how to turn the YUV back into RGB. setYuvMatrix() below is given
    // the same matrix and range, so conversion and tags stay in step.
    c->colorspace = AVCOL_SPC_SMPTE170M;
    c->color_primaries = AVCOL_PRI_SMPTE170M;
    c->color_trc = AVCOL_TRC_SMPTE170M;
    c->color_range = AVCOL_RANGE_MPEG;
    // Containers such as MP4 keep the codec's headers once, in the file's own header, instead of
    // in the stream. The flag has to be set before the encoder is opened.
    if (impl->output->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* settings = nullptr;
    if (impl->choice == &kH264) {
        av_dict_set(&settings, "crf", "18", 0); // visually lossless for most pictures
        // "superfast" encodes 1280x720 at about 45 frames a second on one core, where "veryfast"
        // falls short of 30; its files are about a quarter larger than "medium"'s.
        av_dict_set(&settings, "preset", options.realtime ? "superfast" : "medium", 0);
    } else if (impl->choice == &kVP9) {
        av_dict_set(&settings, "crf", "24", 0);
        // With a zero bitrate crf alone sets the quality; a bitrate would act as a cap on it.
        av_dict_set(&settings, "b", "0", 0);
        av_dict_set(&settings, "deadline", options.realtime ? "realtime" : "good", 0);
        av_dict_set(&settings, "cpu-used", options.realtime ? "8" : "4", 0);
        av_dict_set(&settings, "row-mt", "1", 0);
        // libvpx's default look-ahead holds 25 frames back, all encoded at finish().
        if (options.realtime) av_dict_set(&settings, "lag-in-frames", "0", 0);
    } else if (impl->choice == &kProRes) {
        av_dict_set(&settings, "profile", "4444", 0);
    }
    const int opened = avcodec_open2(c, encoder, &settings);
    // avcodec_open2() leaves the entries it did not use in the dictionary, so it is freed whether
    // or not the encoder opened.
    av_dict_free(&settings);
    if (opened < 0) {
        const std::string size = std::to_string(encodedWidth) + "x" + std::to_string(encodedHeight);
        error = opened == AVERROR(ENOMEM)
                    ? "out of memory starting the " + std::string(impl->choice->title) + " encoder for " + path + " (" +
                          size + ")"
                    : std::string("cannot write ") + path + ": the " + impl->choice->title + " encoder refused " + size +
                          " (" + avError(opened) + ")";
        return nullptr;
    }
    impl->stream = avformat_new_stream(impl->output, nullptr);
    // Copied only after the encoder is open, because opening it is what fills in the codec headers
    // the container stores.
    if (!impl->stream || avcodec_parameters_from_context(impl->stream->codecpar, c) < 0) {
        error = "cannot write " + path + ": out of memory";
        return nullptr;
    }
    impl->stream->time_base = c->time_base;
    impl->stream->avg_frame_rate = c->framerate;
    if (!options.audioFrom.empty()) {
        std::string notice;
        // The audio gets `output` now because streams cannot be added once the header is written.
        // A null track is no failure: the video goes on without sound.
        impl->audio = AudioTrack::open(impl->output, path, options.audioFrom, {options.audioStart, options.audioEnd},
                                       notice);
        if (!notice.empty()) impl->notices.push_back(notice);
        // rfind with position 0 tests whether the description starts with "converted".
        if (impl->audio && impl->audio->describe().rfind("converted", 0) == 0)
            impl->notices.push_back("the audio of " + options.audioFrom + " is " + impl->audio->describe() + " for " +
                                    fs::u8path(path).filename().u8string());
    }

    impl->frame->format = c->pix_fmt;
    impl->frame->width = c->width;
    impl->frame->height = c->height;
    if (av_frame_get_buffer(impl->frame, 0) < 0) {
        error = "cannot write " + path + ": out of memory";
        return nullptr;
    }
    // Both sizes are the encoder's, so this changes the pixel format only; write() has padded odd
    // pictures by then.
    impl->scaler = sws_getContext(c->width, c->height, AV_PIX_FMT_RGBA, c->width, c->height, c->pix_fmt,
                                  kScaleFlags, nullptr, nullptr, nullptr);
    if (!impl->scaler) {
        error = "cannot write " + path + ": cannot convert RGBA to " + pixelFormatName(c->pix_fmt);
        return nullptr;
    }
    setYuvMatrix(impl->scaler, c->colorspace, c->color_range, true);

    // A name of its own beside the final file, with the same extension (some muxers go by it).
    const fs::path final = fs::u8path(path);
    impl->temporary = temporaryVideoPath(final).u8string();
    const int io = avio_open(&impl->output->pb, impl->temporary.c_str(), AVIO_FLAG_WRITE);
    if (io < 0) {
        const std::string folder = final.parent_path().empty() ? "." : final.parent_path().u8string();
        error = "cannot write " + path + ": the folder " + folder + " cannot take a new file (" + avError(io) + ")";
        // Nothing was created under this name, so the destructor must not try to delete it.
        impl->temporary.clear();
        return nullptr;
    }
    const int header = avformat_write_header(impl->output, nullptr);
    if (header < 0) {
        error = "cannot write " + path + " (" + avError(header) + ")";
        return nullptr;
    }
    impl->headerWritten = true;
    // The constructor is private, which rules out make_unique.
    return std::unique_ptr<VideoWriter>(new VideoWriter(std::move(impl)));
}

bool VideoWriter::keepsAlpha() const { return impl_->choice->alpha; }
std::string VideoWriter::codecTitle() const { return impl_->choice->title; }

// Reads the encoder, which closeAll() frees, so the encoded size has to be asked for before
// finish() or abort().
int VideoWriter::encodedWidth() const { return impl_->encoder->width; }
int VideoWriter::encodedHeight() const { return impl_->encoder->height; }

std::string VideoWriter::takeNotice() {
    Impl& w = *impl_;
    w.keepAudioNotice();
    std::string text;
    for (const std::string& notice : w.notices) text += (text.empty() ? "" : "\n") + notice;
    w.notices.clear();
    return text;
}

// Frames must come in time order and in the size given to open(), before any padding.
bool VideoWriter::write(const RgbaImage& picture, double seconds, std::string& error) {
    Impl& w = *impl_;
    if (picture.width() != w.width || picture.height() != w.height) {
        error = "cannot write " + w.path + ": a frame of " + std::to_string(picture.width()) + "x" +
                std::to_string(picture.height()) + " in a video of " + std::to_string(w.width) + "x" +
                std::to_string(w.height);
        return false;
    }
    const RgbaImage* source = &picture;
    const int width = w.encoder->width, height = w.encoder->height;
    if (!w.choice->alpha || width != picture.width() || height != picture.height()) {
        // Over black (the straight colour times its alpha, opaque) where the codec keeps no
        // alpha, and padded to the encoder's size by repeating the last column and row.
        if (w.flattened.width() != width || w.flattened.height() != height) w.flattened = RgbaImage(width, height);
        bool transparent = false;
        for (int y = 0; y < height; ++y) {
            const uint8_t* in = picture.pixel(0, std::min(y, picture.height() - 1));
            uint8_t* out = w.flattened.pixel(0, y);
            for (int x = 0; x < width; ++x, out += 4) {
                const uint8_t* p = in + 4 * std::min(x, picture.width() - 1);
                const unsigned a = p[3];
                if (w.choice->alpha) {
                    std::copy(p, p + 4, out);
                    continue;
                }
                transparent = transparent || a < 255;
                // Adding 127 rounds to the nearest value: 200 at alpha 128 gives (25600 + 127) /
                // 255 = 100. Alpha 255 leaves the colour as it is and alpha 0 gives black.
                for (int c = 0; c < 3; ++c) out[c] = uint8_t((p[c] * a + 127) / 255);
                out[3] = 255;
            }
        }
        if (transparent && !w.alphaSaid) {
            w.alphaSaid = true;
            w.notices.push_back(std::string(w.choice->title) +
                                " keeps no alpha: the frames are composited over black (.mov or .webm keeps it)");
        }
        source = &w.flattened;
    }
    // The encoder may still hold the previous picture's buffers for its look-ahead. This moves the
    // frame to new buffers in that case, so that converting into it does not alter a picture
    // waiting to be encoded.
    if (av_frame_make_writable(w.frame) < 0) {
        error = "cannot write " + w.path + ": out of memory";
        return false;
    }
    const uint8_t* planes[4] = {source->data(), nullptr, nullptr, nullptr};
    const int strides[4] = {source->width() * 4, 0, 0, 0};
    sws_scale(w.scaler, planes, strides, 0, source->height(), w.frame->data, w.frame->linesize);
    int64_t pts = std::llround(seconds / av_q2d(kTimeBase));
    // Encoders need rising times. Two frames at 1.0 s get 90000 and 90001, and a time before 0 on
    // the first frame becomes 0.
    if (pts <= w.lastPts) pts = w.lastPts + 1;
    w.lastPts = pts;
    w.frame->pts = pts;
    const int sent = avcodec_send_frame(w.encoder, w.frame);
    if (sent < 0) {
        error = "cannot encode " + w.path + " (" + avError(sent) + ")";
        return false;
    }
    // Audio advances along with the pictures, so the interleaving muxer need not hold back much of
    // one stream while waiting for the other.
    return w.drainEncoder(error) && (!w.audio || w.audio->writeUntil(seconds, error));
}

bool VideoWriter::finish(std::string& error, double endSeconds) {
    Impl& w = *impl_;
    if (w.finished) return true;
    // A null frame tells the encoder that no more will come; the drain then returns what it still
    // held back. No frame can be written after this.
    avcodec_send_frame(w.encoder, nullptr);
    if (!w.drainEncoder(error)) return false;
    if (w.audio && !w.audio->finish(endSeconds, error)) return false;
    // The trailer completes the container's index, so it has to follow the last packet of both
    // streams.
    const int trailer = av_write_trailer(w.output);
    if (trailer < 0) {
        error = "cannot write " + w.path + " (" + avError(trailer) + ")";
        return false;
    }
    // Closed here and not left to closeAll(), because the last buffered bytes go out now and a
    // full disk may show only in this result.
    const int closed = avio_closep(&w.output->pb);
    if (closed < 0) {
        error = "cannot write " + w.path + " (" + avError(closed) + ")";
        return false;
    }
    w.keepAudioNotice(); // what the audio found in its last stretch, written just now
    w.closeAll();
    return true;
}

// Expects a successful finish(), which has closed the file. Both names are in one folder, so this
// is a rename and not a copy. If it fails, the temporary file stays until another commit(),
// abort() or the destructor.
bool VideoWriter::commit(std::string& error) {
    Impl& w = *impl_;
    if (w.finished) return true;
    std::error_code ec;
    fs::rename(fs::u8path(w.temporary), fs::u8path(w.path), ec);
    if (ec) {
        error = "cannot give " + w.path + " its name: " + ec.message();
        return false;
    }
    w.finished = true;
    return true;
}

void VideoWriter::abort() {
    Impl& w = *impl_;
    // A committed file is left alone.
    if (w.finished) return;
    w.closeAll();
    std::error_code ec;
    if (!w.temporary.empty()) fs::remove(fs::u8path(w.temporary), ec);
    // Cleared so that the destructor does not try to delete the file a second time.
    w.temporary.clear();
}

} // namespace qor
