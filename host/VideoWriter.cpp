/*
 * Encodes RGBA pictures into a video file through FFmpeg and can copy one audio stream from
 * another file beside them. open() picks codec and container, prepares encoder, scaler and a
 * temporary file, and writes the header. Each write() converts a picture, sends it to the encoder,
 * then passes finished packets and the audio up to that time to the muxer. finish() flushes both,
 * writes the trailer and renames the temporary file to the wanted path. Until that rename the
 * result exists only under its temporary name, which abort() or the destructor removes.
 */
#include "VideoWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "FileNames.h"
#include "VideoCommon.h"

#ifdef _WIN32
#include <process.h>
#define QOR_GETPID _getpid
#else
#include <unistd.h>
#define QOR_GETPID getpid
#endif

namespace qor {

namespace fs = std::filesystem;

namespace {

// Output time base: fine enough for any frame rate and for variable ones.
constexpr AVRational kTimeBase = {1, 90000};

// open() compares the address of the chosen entry with the three constants below to select encoder
// settings, so a choice must point at one of them and not at a copy. `alpha` has to agree with
// `format`: where it is false, write() flattens the picture first.
struct CodecChoice {
    const char* title;
    const char* encoders[2]; // tried in order
    AVPixelFormat format;
    bool alpha;
};

const CodecChoice kH264 = {"H.264", {"libx264", nullptr}, AV_PIX_FMT_YUV420P, false};
const CodecChoice kProRes = {"ProRes 4444", {"prores_ks", "prores"}, AV_PIX_FMT_YUVA444P10LE, true};
const CodecChoice kVP9 = {"VP9", {"libvpx-vp9", nullptr}, AV_PIX_FMT_YUVA420P, true};

} // namespace

struct VideoWriter::Impl {
    // `temporary` is empty while there is no partial file to remove.
    std::string path, temporary;
    const CodecChoice* choice = nullptr;
    AVFormatContext* output = nullptr;
    AVCodecContext* encoder = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    // Shared by the encoder and the audio copy, which take turns: each leaves it blank before the
    // other uses it.
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    RgbaImage flattened; // the picture over black, for codecs without alpha
    // In ticks of 1/90000 s; starting at -1 lets the first frame have timestamp 0.
    int64_t lastPts = -1;
    int64_t frameTicks = 1; // one frame at the nominal rate, in the encoder's time base
    bool headerWritten = false;
    bool finished = false;
    std::string notice;

    // Audio copied through.
    AVFormatContext* audioInput = nullptr;
    AVStream* audioOut = nullptr;
    int audioStream = -1;
    int64_t audioStartTs = 0, audioEndTs = INT64_MAX; // in the input stream's time base
    // Stays true until openAudio() has set everything up, so a video without audio skips the
    // copying.
    bool audioDone = true;

    // Closing comes before removing because Windows does not delete a file that is still open. A
    // failed removal is ignored through `ec`, as a destructor must not throw.
    ~Impl() {
        closeAll();
        if (!finished && !temporary.empty()) {
            std::error_code ec;
            fs::remove(fs::u8path(temporary), ec);
        }
    }

    // May run more than once, since every pointer it frees ends up null: finish() and abort() call
    // it, and the destructor calls it again. `stream` and `audioOut` belong to `output` and go
    // with it. The file handle is closed separately, as freeing the context does not close it.
    void closeAll() {
        if (output && output->pb) avio_closep(&output->pb);
        avformat_free_context(output);
        output = nullptr;
        avcodec_free_context(&encoder);
        av_frame_free(&frame);
        av_packet_free(&packet);
        sws_freeContext(scaler);
        scaler = nullptr;
        avformat_close_input(&audioInput);
    }

    // Moves every packet the encoder has ready into the muxer. EAGAIN (it wants more pictures) and
    // EOF (it was flushed) are both normal ends. Running this after each picture makes room, so
    // the next avcodec_send_frame is not turned away.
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
            // The muxer may have replaced the stream's time base while writing the header. With a
            // base of 1/1000, timestamp 3000 in 1/90000 becomes 33. The duration above is in
            // encoder ticks and so must be set before this.
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // Takes over the packet's data and leaves the packet blank, so it needs no unref
            // before the next round.
            const int written = av_interleaved_write_frame(output, packet);
            if (written < 0) {
                error = "cannot write " + path + " (" + avError(written) + ")";
                return false;
            }
        }
    }

    // Copies the input's audio packets up to `seconds` of the output.
    bool copyAudioUntil(double seconds, std::string& error) {
        if (audioDone) return true;
        const AVStream* in = audioInput->streams[audioStream];
        // The limit is in the input's own timestamps. With a 1/48000 time base, audio starting at
        // 2 s (96000) and `seconds` 1.5, it is 96000 + 72000 = 168000.
        const int64_t limit = std::min(audioEndTs, audioStartTs + int64_t(seconds / av_q2d(in->time_base)));
        for (;;) {
            const int read = av_read_frame(audioInput, packet);
            if (read < 0) {
                audioDone = true; // the end, or a damaged tail: the audio stops there
                return true;
            }
            // A backward seek lands at or before the wanted start, so earlier packets are dropped
            // here. A packet without a timestamp cannot be placed and is dropped as well.
            if (packet->stream_index != audioStream || packet->pts == AV_NOPTS_VALUE || packet->pts < audioStartTs) {
                av_packet_unref(packet);
                continue;
            }
            if (packet->pts >= audioEndTs) {
                av_packet_unref(packet);
                audioDone = true;
                return true;
            }
            // Compared before the timestamps are shifted, because `limit` counts from the input's
            // zero. The packet that passes the limit is still written, as it has already been
            // read.
            const bool later = packet->pts > limit;
            // Moves the chosen start to time 0 of the output; dts moves by the same amount to keep
            // its distance from pts.
            packet->pts -= audioStartTs;
            if (packet->dts != AV_NOPTS_VALUE) packet->dts -= audioStartTs;
            av_packet_rescale_ts(packet, in->time_base, audioOut->time_base);
            packet->stream_index = audioOut->index;
            // The byte position belonged to the input file and means nothing in the output.
            packet->pos = -1;
            const int written = av_interleaved_write_frame(output, packet);
            if (written < 0) {
                error = "cannot write the audio of " + path + " (" + avError(written) + ")";
                return false;
            }
            if (later) return true; // one packet ahead is enough to keep the two interleaved
        }
    }

    // Adds the audio stream to the output, which must happen before the header is written. Audio
    // that cannot be opened, found or stored is no failure: the video is made without it, and only
    // the last case leaves a notice. False means memory ran out.
    bool openAudio(const Options& options) {
        if (options.audioFrom.empty()) return true;
        if (avformat_open_input(&audioInput, options.audioFrom.c_str(), nullptr, nullptr) < 0) return true;
        if (avformat_find_stream_info(audioInput, nullptr) < 0) return true;
        audioStream = av_find_best_stream(audioInput, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (audioStream < 0) {
            avformat_close_input(&audioInput);
            return true;
        }
        AVStream* in = audioInput->streams[audioStream];
        // Only a clear yes (1) counts; a negative answer, meaning the container does not know,
        // leaves the audio out too.
        if (avformat_query_codec(output->oformat, in->codecpar->codec_id, FF_COMPLIANCE_NORMAL) != 1) {
            notice = "the audio of " + options.audioFrom + " (" + avcodec_get_name(in->codecpar->codec_id) +
                     ") cannot go into " + fs::path(path).filename().string() + ": it is left out";
            avformat_close_input(&audioInput);
            return true;
        }
        audioOut = avformat_new_stream(output, nullptr);
        if (!audioOut || avcodec_parameters_copy(audioOut->codecpar, in->codecpar) < 0) return false;
        // The tag comes from the input's container and may be invalid in this one; 0 lets the
        // muxer choose its own.
        audioOut->codecpar->codec_tag = 0;
        audioOut->time_base = in->time_base;
        const int64_t origin = in->start_time != AV_NOPTS_VALUE ? in->start_time : 0;
        audioStartTs = origin + int64_t(std::llround(options.audioStart / av_q2d(in->time_base)));
        // An end that is not after the start means no end: audioEndTs keeps INT64_MAX and the
        // audio runs as long as the input or the video does.
        if (options.audioEnd > options.audioStart)
            audioEndTs = origin + int64_t(std::llround(options.audioEnd / av_q2d(in->time_base)));
        // The result may be ignored: if seeking fails, copyAudioUntil() reads from where it is and
        // skips up to the start.
        if (options.audioStart > 0.0)
            av_seek_frame(audioInput, audioStream, audioStartTs, AVSEEK_FLAG_BACKWARD);
        audioDone = false;
        return true;
    }
};

VideoWriter::VideoWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
VideoWriter::~VideoWriter() = default;

// Every failure returns null with one line in `error`; destroying `impl` then frees what was built
// so far and removes the temporary file if there is one.
std::unique_ptr<VideoWriter> VideoWriter::open(const std::string& path, const Options& options, std::string& error) {
    quietFFmpeg();
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    const std::string ext = lowerExtension(path);
    std::string codec = options.codec;
    // Without a codec name the extension decides: .mov gives ProRes, .webm VP9 and anything else,
    // such as .mkv, H.264.
    if (codec.empty()) codec = ext == ".mov" ? "prores" : ext == ".webm" ? "vp9" : "h264";
    impl->choice = codec == "prores" ? &kProRes : codec == "vp9" ? &kVP9 : &kH264;

    const int made = avformat_alloc_output_context2(&impl->output, nullptr, nullptr, path.c_str());
    if (made < 0 || !impl->output) {
        error = "cannot write " + path + ": no container for " + (ext.empty() ? "a name without extension" : ext);
        return nullptr;
    }
    const AVCodec* encoder = nullptr;
    for (const char* name : impl->choice->encoders)
        if (name && !encoder) encoder = avcodec_find_encoder_by_name(name);
    if (!encoder) {
        error = std::string("cannot write ") + path + ": this FFmpeg has no " + impl->choice->title + " encoder";
        return nullptr;
    }
    if (avformat_query_codec(impl->output->oformat, encoder->id, FF_COMPLIANCE_NORMAL) != 1) {
        error = std::string("cannot write ") + path + ": " + ext + " files cannot hold " + impl->choice->title +
                " (try .mp4 for h264, .mov for prores, .webm for vp9)";
        return nullptr;
    }
    // 4:2:0 stores colour at half the width and height, so a size such as 1921x1080 is refused
    // here with a clear message.
    if (impl->choice == &kH264 && (options.width % 2 || options.height % 2)) {
        error = "cannot write " + path + ": H.264 needs an even width and height, not " +
                std::to_string(options.width) + "x" + std::to_string(options.height);
        return nullptr;
    }

    AVCodecContext* c = impl->encoder = avcodec_alloc_context3(encoder);
    impl->frame = av_frame_alloc();
    impl->packet = av_packet_alloc();
    if (!c || !impl->frame || !impl->packet) {
        error = "cannot write " + path + ": out of memory";
        return nullptr;
    }
    c->width = options.width;
    c->height = options.height;
    c->pix_fmt = impl->choice->format;
    c->time_base = kTimeBase;
    c->framerate = av_d2q(options.fps, 100000);
    // 25 fps gives 90000 / 25 = 3600 ticks. The rate must be above 0; the minimum of 1 keeps the
    // duration from rounding to 0 at extreme rates.
    impl->frameTicks = std::max<int64_t>(1, std::llround(1.0 / (options.fps * av_q2d(kTimeBase))));
    c->sample_aspect_ratio = {1, 1};
    // These tags tell players how to turn the video back into RGB. The scaler's matrix is set from
    // the same colorspace and range further down, so changing them here keeps both in step.
    c->colorspace = AVCOL_SPC_SMPTE170M;
    c->color_primaries = AVCOL_PRI_SMPTE170M;
    c->color_trc = AVCOL_TRC_SMPTE170M;
    c->color_range = AVCOL_RANGE_MPEG;
    // Containers with this flag keep the codec's headers once, in the file header, instead of in
    // the stream. The encoder has to know before it is opened.
    if (impl->output->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* settings = nullptr;
    if (impl->choice == &kH264) {
        av_dict_set(&settings, "crf", "18", 0); // visually lossless for most pictures
        av_dict_set(&settings, "preset", "medium", 0);
    } else if (impl->choice == &kVP9) {
        av_dict_set(&settings, "crf", "24", 0);
        // For libvpx-vp9 a bitrate of 0 makes crf a pure quality target; otherwise the bitrate
        // would cap it.
        av_dict_set(&settings, "b", "0", 0);
        av_dict_set(&settings, "deadline", "good", 0);
        av_dict_set(&settings, "cpu-used", "4", 0);
        av_dict_set(&settings, "row-mt", "1", 0);
    } else if (impl->choice == &kProRes) {
        av_dict_set(&settings, "profile", "4444", 0);
    }
    const int opened = avcodec_open2(c, encoder, &settings);
    av_dict_free(&settings);
    if (opened < 0) {
        error = std::string("cannot write ") + path + ": the " + impl->choice->title + " encoder refused " +
                std::to_string(options.width) + "x" + std::to_string(options.height) + " (" + avError(opened) + ")";
        return nullptr;
    }
    impl->stream = avformat_new_stream(impl->output, nullptr);
    // Comes after avcodec_open2, since opening the encoder produces the header data copied here.
    if (!impl->stream || avcodec_parameters_from_context(impl->stream->codecpar, c) < 0) {
        error = "cannot write " + path + ": out of memory";
        return nullptr;
    }
    impl->stream->time_base = c->time_base;
    impl->stream->avg_frame_rate = c->framerate;
    if (!impl->openAudio(options)) {
        error = "cannot write " + path + ": out of memory";
        return nullptr;
    }

    impl->frame->format = c->pix_fmt;
    impl->frame->width = c->width;
    impl->frame->height = c->height;
    // One buffer serves all pictures. Its size follows from the format, width and height set just
    // above.
    if (av_frame_get_buffer(impl->frame, 0) < 0) {
        error = "cannot write " + path + ": out of memory";
        return nullptr;
    }
    impl->scaler = sws_getContext(c->width, c->height, AV_PIX_FMT_RGBA, c->width, c->height, c->pix_fmt,
                                  kScaleFlags, nullptr, nullptr, nullptr);
    if (!impl->scaler) {
        error = "cannot write " + path + ": cannot convert RGBA to " + pixelFormatName(c->pix_fmt);
        return nullptr;
    }
    setYuvMatrix(impl->scaler, c->colorspace, c->color_range, true);

    // A name of its own beside the final file, with the same extension (some muxers go by it).
    const fs::path final = fs::u8path(path);
    // "movies/clip.mp4" in process 4711 becomes "movies/.clip.partial-4711.mp4". Staying in the
    // same folder keeps the final rename within one file system.
    impl->temporary = (final.parent_path() / ("." + final.stem().u8string() + ".partial-" +
                                               std::to_string(QOR_GETPID()) + final.extension().u8string()))
                          .u8string();
    const int io = avio_open(&impl->output->pb, impl->temporary.c_str(), AVIO_FLAG_WRITE);
    if (io < 0) {
        const std::string folder = final.parent_path().empty() ? "." : final.parent_path().u8string();
        error = "cannot write " + path + ": the folder " + folder + " cannot take a new file (" + avError(io) + ")";
        // No file was created, so the destructor has nothing to remove.
        impl->temporary.clear();
        return nullptr;
    }
    const int header = avformat_write_header(impl->output, nullptr);
    if (header < 0) {
        error = "cannot write " + path + " (" + avError(header) + ")";
        return nullptr;
    }
    impl->headerWritten = true;
    return std::unique_ptr<VideoWriter>(new VideoWriter(std::move(impl)));
}

bool VideoWriter::keepsAlpha() const { return impl_->choice->alpha; }
std::string VideoWriter::codecTitle() const { return impl_->choice->title; }

std::string VideoWriter::takeNotice() {
    std::string notice;
    notice.swap(impl_->notice);
    return notice;
}

// Takes pictures in order of time, and only before finish() or abort(), which free the encoder.
// The size must match because the scaler and the frame buffer were made for it.
bool VideoWriter::write(const RgbaImage& picture, double seconds, std::string& error) {
    Impl& w = *impl_;
    if (picture.width() != w.encoder->width || picture.height() != w.encoder->height) {
        error = "cannot write " + w.path + ": a frame of " + std::to_string(picture.width()) + "x" +
                std::to_string(picture.height()) + " in a video of " + std::to_string(w.encoder->width) + "x" +
                std::to_string(w.encoder->height);
        return false;
    }
    const RgbaImage* source = &picture;
    if (!w.choice->alpha) {
        // Over black: the straight colour times its alpha, opaque.
        w.flattened = picture;
        uint8_t* p = w.flattened.data();
        for (size_t i = 0, n = size_t(picture.width()) * size_t(picture.height()); i < n; ++i, p += 4) {
            const unsigned a = p[3];
            // Adding 127 rounds the division to nearest: colour 200 at alpha 128 gives (25600 +
            // 127) / 255 = 100. Alpha 255 leaves the colour as it is and alpha 0 gives 0.
            for (int c = 0; c < 3; ++c) p[c] = uint8_t((p[c] * a + 127) / 255);
            p[3] = 255;
        }
        source = &w.flattened;
    }
    // The encoder may still hold the previous picture for reordering; this gives the frame a
    // buffer of its own where needed, so that picture is not overwritten.
    if (av_frame_make_writable(w.frame) < 0) {
        error = "cannot write " + w.path + ": out of memory";
        return false;
    }
    const uint8_t* planes[4] = {source->data(), nullptr, nullptr, nullptr};
    const int strides[4] = {source->width() * 4, 0, 0, 0};
    sws_scale(w.scaler, planes, strides, 0, source->height(), w.frame->data, w.frame->linesize);
    int64_t pts = std::llround(seconds / av_q2d(kTimeBase));
    // Encoders need rising timestamps. Two pictures at 0.04 s get 3600 and 3601, and one with an
    // earlier time also lands one tick after the last.
    if (pts <= w.lastPts) pts = w.lastPts + 1;
    w.lastPts = pts;
    w.frame->pts = pts;
    const int sent = avcodec_send_frame(w.encoder, w.frame);
    if (sent < 0) {
        error = "cannot encode " + w.path + " (" + avError(sent) + ")";
        return false;
    }
    return w.drainEncoder(error) && w.copyAudioUntil(seconds, error);
}

// `endSeconds` is the video's end on the output's timeline and only cuts the audio; the last
// picture's length comes from its packet. A repeated call after success returns true and does
// nothing.
bool VideoWriter::finish(std::string& error, double endSeconds) {
    Impl& w = *impl_;
    if (w.finished) return true;
    // A null picture tells the encoder that no more follow, so it releases the ones it held back
    // and draining runs to EOF.
    avcodec_send_frame(w.encoder, nullptr);
    if (!w.drainEncoder(error)) return false;
    if (!w.audioDone) {
        const AVStream* in = w.audioInput->streams[w.audioStream];
        // Can only bring the end forward. With audio starting at 96000 in 1/48000 and a video of
        // 10 s, it becomes at most 96000 + 480000 = 576000.
        w.audioEndTs = std::min(w.audioEndTs, w.audioStartTs + int64_t(std::llround(endSeconds / av_q2d(in->time_base))));
        // A time far beyond any clip, so that audioEndTs or the end of the input stops the copy.
        if (!w.copyAudioUntil(1e9, error)) return false;
    }
    const int trailer = av_write_trailer(w.output);
    if (trailer < 0) {
        error = "cannot finish " + w.path + " (" + avError(trailer) + ")";
        return false;
    }
    // Buffered bytes reach the disk here, so a full disk may show only now. The file must also be
    // closed before the rename, which Windows can refuse for an open file.
    if (avio_closep(&w.output->pb) < 0) {
        error = "cannot finish " + w.path + ": the disk refused the last bytes";
        return false;
    }
    std::error_code ec;
    // Replaces a file already at that path, which has stayed untouched until this point.
    fs::rename(fs::u8path(w.temporary), fs::u8path(w.path), ec);
    if (ec) {
        error = "cannot give " + w.path + " its name: " + ec.message();
        return false;
    }
    // Set only after the rename: a failure in any earlier step leaves it false, and the destructor
    // then removes the partial file.
    w.finished = true;
    w.closeAll();
    return true;
}

// Does nothing after a successful finish(), so the completed video stays. Clearing the name
// afterwards keeps the destructor from removing the file a second time.
void VideoWriter::abort() {
    Impl& w = *impl_;
    if (w.finished) return;
    w.closeAll();
    std::error_code ec;
    if (!w.temporary.empty()) fs::remove(fs::u8path(w.temporary), ec);
    w.temporary.clear();
}

} // namespace qor
