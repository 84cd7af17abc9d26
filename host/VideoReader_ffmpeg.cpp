#include "VideoReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/time.h>
#include <libswscale/swscale.h>
}

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "ClipFile.h"
#include "VideoCommon.h"

namespace qor {

namespace {
// How long a reader waits before asking a device that had no frame ready again.
constexpr unsigned kDevicePollMicroseconds = 2000;
} // namespace

struct VideoReader::Impl {
    std::string path; // or a device's url
    bool device = false;
    int64_t firstPts = AV_NOPTS_VALUE; // a device's first frame: its time 0
    const std::atomic<bool>* stop = nullptr;
    ClipFile clip; // a file's; outlives `format`, which reads through it
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* decoded = nullptr;
    SwsContext* scaler = nullptr;
    int stream = -1;
    int width = 0, height = 0;                // the first frame's size: every frame's
    int sourceWidth = 0, sourceHeight = 0;    // what the scaler was made for
    AVPixelFormat sourceFormat = AV_PIX_FMT_NONE;
    bool alpha = false;
    bool draining = false; // the demuxer is done; the decoder gives what it holds
    RgbaImage picture;
    double time = 0.0;
    std::string notice;
    bool sizeChangeSaid = false;

    std::deque<AVFrame*> queued; // frames taken out of a full decoder, in order

    ~Impl() {
        for (AVFrame*& f : queued) av_frame_free(&f);
        sws_freeContext(scaler);
        av_frame_free(&decoded);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    AVStream* video() const { return format->streams[stream]; }

    double secondsOf(int64_t pts) const {
        if (pts == AV_NOPTS_VALUE) return time;
        const AVStream* s = video();
        int64_t origin = 0;
        if (device) {
            if (firstPts == AV_NOPTS_VALUE) return 0.0;
            origin = firstPts;
        } else if (s->start_time != AV_NOPTS_VALUE) {
            origin = s->start_time;
        }
        return double(pts - origin) * av_q2d(s->time_base);
    }

    bool stopped() const { return stop && stop->load(); }
    static int interrupted(void* opaque) { return static_cast<const Impl*>(opaque)->stopped() ? 1 : 0; }
    // From now on FFmpeg's I/O (files, network sources) and its probing ask `flag` between their
    // waits; decodeNext asks it itself while a device has no frame.
    void watch(const std::atomic<bool>* flag) {
        if (!flag) return;
        stop = flag;
        format->interrupt_callback.callback = &Impl::interrupted;
        format->interrupt_callback.opaque = this;
    }

    // What FFmpeg's ENOMEM means here.
    std::string outOfMemory() const {
        const AVStream* s = format && stream >= 0 ? video() : nullptr;
        const std::string size =
            s ? " (" + std::to_string(s->codecpar->width) + "x" + std::to_string(s->codecpar->height) + ")" : "";
        return "out of memory decoding " + path + size;
    }
    // A frame the decoder would not give, `code` its answer.
    std::string decodeFailure(int code) const {
        return code == AVERROR(ENOMEM) ? outOfMemory()
                                       : path + ": cannot decode a frame after " + secondsText(time) + " (" +
                                             avError(code) + ")";
    }

    // Opening and probing fail alike: a source that ends before any frame, or one FFmpeg cannot
    // read.
    bool unreadable(int result, std::string& error) const {
        if (result >= 0) return false;
        if (result == AVERROR(ENOMEM))
            error = outOfMemory();
        else if (device)
            error = result == AVERROR_EOF ? path + " ends before its first frame" : path + ": " + avError(result);
        else
            error = result == AVERROR_EOF ? path + " holds no video frame (the file ends first)"
                                          : "cannot read " + path + ": " + avError(result);
        return true;
    }

    // The next decoded frame into `decoded`; false at the end (error empty) or on a failure.
    bool decodeNext(std::string& error) {
        if (!queued.empty()) {
            av_frame_move_ref(decoded, queued.front());
            av_frame_free(&queued.front());
            queued.pop_front();
            return true;
        }
        for (;;) {
            const int got = avcodec_receive_frame(codec, decoded);
            if (got == 0) return true;
            if (got == AVERROR_EOF) return false;
            if (got != AVERROR(EAGAIN)) {
                error = decodeFailure(got);
                return false;
            }
            if (draining) return false;
            const int read = av_read_frame(format, packet);
            if (read == AVERROR(EAGAIN)) {
                // A device read without blocking has no frame ready yet.
                if (stopped()) {
                    error = path + ": stopped while waiting for a frame";
                    return false;
                }
                av_usleep(kDevicePollMicroseconds);
                continue;
            }
            if (read == AVERROR_EOF) {
                draining = true;
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (read < 0) {
                error = path + (device ? ": cannot read a frame after " : ": the file is damaged after ") +
                        secondsText(time) + " (" + avError(read) + ")";
                return false;
            }
            if (packet->stream_index == stream && !send(error)) return false;
            av_packet_unref(packet);
        }
    }

    // Hands `packet` to the decoder. A decoder whose output is full takes it only after a frame
    // was taken out; that frame is kept for decodeNext's next round.
    bool send(std::string& error) {
        for (;;) {
            const int sent = avcodec_send_packet(codec, packet);
            if (sent >= 0) return true;
            if (sent != AVERROR(EAGAIN)) {
                av_packet_unref(packet);
                error = decodeFailure(sent);
                return false;
            }
            // Full: the frame waiting in the decoder goes into the queue first.
            AVFrame* waiting = av_frame_alloc();
            const int got = avcodec_receive_frame(codec, waiting);
            if (got < 0) {
                av_frame_free(&waiting);
                av_packet_unref(packet);
                error = decodeFailure(got);
                return false;
            }
            queued.push_back(waiting);
        }
    }

    // Converts `decoded` into `picture` (straight RGBA at the first frame's size).
    bool convert(std::string& error) {
        const auto format = AVPixelFormat(decoded->format);
        if (!scaler || decoded->width != sourceWidth || decoded->height != sourceHeight || format != sourceFormat) {
            if (width == 0) {
                width = decoded->width;
                height = decoded->height;
                picture = RgbaImage(width, height);
                const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
                alpha = d && (d->flags & AV_PIX_FMT_FLAG_ALPHA);
            } else if ((decoded->width != width || decoded->height != height) && !sizeChangeSaid) {
                sizeChangeSaid = true;
                notice = path + " changes its frame size at " + secondsText(secondsOf(decoded->best_effort_timestamp)) +
                         " (" + std::to_string(width) + "x" + std::to_string(height) + " to " +
                         std::to_string(decoded->width) + "x" + std::to_string(decoded->height) +
                         "): every frame is scaled to the first one's size";
            }
            sws_freeContext(scaler);
            scaler = sws_getContext(decoded->width, decoded->height, format, width, height, AV_PIX_FMT_RGBA,
                                    kScaleFlags, nullptr, nullptr, nullptr);
            if (!scaler) {
                error = path + ": cannot convert its " + pixelFormatName(format) + " pictures";
                return false;
            }
            setYuvMatrix(scaler, decoded->colorspace, decoded->color_range, false);
            sourceWidth = decoded->width;
            sourceHeight = decoded->height;
            sourceFormat = format;
        }
        uint8_t* planes[4] = {picture.data(), nullptr, nullptr, nullptr};
        int strides[4] = {width * 4, 0, 0, 0};
        sws_scale(scaler, decoded->data, decoded->linesize, 0, decoded->height, planes, strides);
        if (device && firstPts == AV_NOPTS_VALUE) firstPts = decoded->best_effort_timestamp;
        time = secondsOf(decoded->best_effort_timestamp);
        av_frame_unref(decoded);
        return true;
    }
};

namespace {

// What opening a file and a device share once the input is open: the video stream, its decoder
// and the first frame at or after `start`. False with one line in `error`.
bool decodeFirstFrame(VideoReader::Impl* impl, double start, std::string& error) {
    const std::string& path = impl->path;
    // Probing may decode a picture: none larger than the host draws is allocated.
    const std::string maxPixels = std::to_string(kMaxPicturePixels);
    std::vector<AVDictionary*> probeOptions(impl->format->nb_streams, nullptr);
    for (AVDictionary*& options : probeOptions) av_dict_set(&options, "max_pixels", maxPixels.c_str(), 0);
    const int probed = avformat_find_stream_info(impl->format, probeOptions.empty() ? nullptr : probeOptions.data());
    for (AVDictionary*& options : probeOptions) av_dict_free(&options);
    if (impl->unreadable(probed, error)) return false;
    const AVCodec* decoder = nullptr;
    impl->stream = av_find_best_stream(impl->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (impl->stream == AVERROR_STREAM_NOT_FOUND) {
        error = path + " has no video stream";
        return false;
    }
    if (impl->stream < 0 || !decoder) {
        const int index = av_find_best_stream(impl->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const AVCodecID id = index >= 0 ? impl->format->streams[index]->codecpar->codec_id : AV_CODEC_ID_NONE;
        const char* name = avcodec_get_name(id);
        error = path + ": its video (" + (name ? name : "unknown codec") + ") cannot be decoded here";
        return false;
    }
    AVStream* stream = impl->video();
    // VP8 and VP9 keep their alpha in side data that only libvpx's decoders read.
    const AVDictionaryEntry* alphaMode = av_dict_get(stream->metadata, "alpha_mode", nullptr, 0);
    if (alphaMode && std::string(alphaMode->value) == "1") {
        const char* name = stream->codecpar->codec_id == AV_CODEC_ID_VP9   ? "libvpx-vp9"
                           : stream->codecpar->codec_id == AV_CODEC_ID_VP8 ? "libvpx"
                                                                           : nullptr;
        if (const AVCodec* withAlpha = name ? avcodec_find_decoder_by_name(name) : nullptr) decoder = withAlpha;
    }
    const AVCodecParameters* declared = stream->codecpar;
    const std::string refusal = pictureSizeRefusal(declared->width, declared->height);
    if (!refusal.empty()) {
        error = path + " declares pictures of " + std::to_string(declared->width) + "x" +
                std::to_string(declared->height) + ", " + refusal;
        return false;
    }
    impl->codec = avcodec_alloc_context3(decoder);
    impl->packet = av_packet_alloc();
    impl->decoded = av_frame_alloc();
    if (!impl->codec || !impl->packet || !impl->decoded ||
        avcodec_parameters_to_context(impl->codec, stream->codecpar) < 0) {
        error = path + ": out of memory";
        return false;
    }
    impl->codec->pkt_timebase = stream->time_base;
    AVDictionary* decoderOptions = nullptr;
    av_dict_set(&decoderOptions, "max_pixels", maxPixels.c_str(), 0);
    const int result = avcodec_open2(impl->codec, decoder, &decoderOptions);
    av_dict_free(&decoderOptions);
    if (result < 0) {
        error = result == AVERROR(ENOMEM) ? impl->outOfMemory()
                                          : path + ": cannot open its " + decoder->name + " decoder (" + avError(result) + ")";
        return false;
    }
    if (start > 0.0) {
        const int64_t origin = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        const int64_t target = origin + int64_t(std::floor(start / av_q2d(stream->time_base)));
        // Seeking may be impossible (a single image, some streams): decoding from the start then
        // finds the frame all the same.
        if (av_seek_frame(impl->format, impl->stream, target, AVSEEK_FLAG_BACKWARD) >= 0)
            avcodec_flush_buffers(impl->codec);
    }
    // The first frame at or after `start` (within a hundredth of a millisecond).
    for (;;) {
        if (!impl->decodeNext(error)) {
            if (error.empty()) {
                error = impl->device  ? path + " ends before its first frame"
                        : start > 0.0 ? path + ": --start " + secondsText(start) + " is past its end"
                                      : path + " holds no video frame";
            }
            return false;
        }
        const double t = impl->secondsOf(impl->decoded->best_effort_timestamp);
        if (t + 1e-5 >= start) break;
        impl->time = t;
        av_frame_unref(impl->decoded);
    }
    return impl->convert(error);
}

} // namespace

VideoReader::VideoReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
VideoReader::~VideoReader() = default;

std::unique_ptr<VideoReader> VideoReader::open(const std::string& path, double start, std::string& error,
                                               const std::atomic<bool>* stop) {
    quietFFmpeg();
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->format = avformat_alloc_context();
    if (!impl->format) {
        error = path + ": out of memory";
        return nullptr;
    }
    impl->watch(stop);
    std::string why;
    if (!impl->clip.open(path, impl->format, why)) {
        error = "cannot read " + path + ": " + why;
        return nullptr;
    }
    // The path still names the clip for the demuxers that go by its extension.
    if (impl->unreadable(avformat_open_input(&impl->format, path.c_str(), nullptr, nullptr), error)) return nullptr;
    if (!decodeFirstFrame(impl.get(), start, error)) return nullptr;
    return std::unique_ptr<VideoReader>(new VideoReader(std::move(impl)));
}

std::unique_ptr<VideoReader> VideoReader::openDevice(const std::string& format, const std::string& url,
                                                     const std::vector<std::pair<std::string, std::string>>& options,
                                                     std::string& error, const std::atomic<bool>* stop) {
    quietFFmpeg();
    const AVInputFormat* input = av_find_input_format(format.c_str());
    if (!input) {
        error = url + ": FFmpeg has no input format \"" + format +
                "\" here (its devices exist once libavdevice registered them)";
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->path = url;
    impl->device = true;
    impl->format = avformat_alloc_context();
    if (!impl->format) {
        error = url + ": out of memory";
        return nullptr;
    }
    // A device with no frame ready answers at once instead of blocking the read, so that a reader
    // told to stop from another thread ends within a few milliseconds (V4L2 does not ask the
    // interrupt callback while it waits).
    impl->format->flags |= AVFMT_FLAG_NONBLOCK;
    impl->watch(stop);
    AVDictionary* demuxerOptions = nullptr;
    for (const auto& [name, value] : options) av_dict_set(&demuxerOptions, name.c_str(), value.c_str(), 0);
    // Options the device does not know stay in the dictionary: it takes what it can.
    const int opened = avformat_open_input(&impl->format, url.c_str(), input, &demuxerOptions);
    av_dict_free(&demuxerOptions);
    if (impl->unreadable(opened, error)) return nullptr;
    if (!decodeFirstFrame(impl.get(), 0.0, error)) return nullptr;
    return std::unique_ptr<VideoReader>(new VideoReader(std::move(impl)));
}

const RgbaImage& VideoReader::frame() const { return impl_->picture; }
double VideoReader::time() const { return impl_->time; }

bool VideoReader::next(std::string& error) {
    error.clear();
    if (!impl_->decodeNext(error)) return false;
    return impl_->convert(error);
}

void VideoReader::stopWhen(const std::atomic<bool>& stop) {
    impl_->watch(&stop);
}

int VideoReader::width() const { return impl_->width; }
int VideoReader::height() const { return impl_->height; }
bool VideoReader::hasAlpha() const { return impl_->alpha; }

bool VideoReader::isStill() const {
    // Image files come through the image demuxers ("image2", "jpeg_pipe", "png_pipe", ...).
    const std::string name = impl_->format->iformat->name;
    const bool imageDemuxer = name == "image2" || (name.size() > 5 && name.compare(name.size() - 5, 5, "_pipe") == 0);
    return imageDemuxer && impl_->video()->nb_frames <= 1;
}

double VideoReader::duration() const {
    const AVStream* s = impl_->video();
    if (s->duration != AV_NOPTS_VALUE && s->duration > 0) return double(s->duration) * av_q2d(s->time_base);
    if (impl_->format->duration != AV_NOPTS_VALUE && impl_->format->duration > 0)
        return double(impl_->format->duration) / AV_TIME_BASE;
    return 0.0;
}

double VideoReader::frameRate() const {
    const AVStream* s = impl_->video();
    for (AVRational r : {s->avg_frame_rate, s->r_frame_rate})
        if (r.num > 0 && r.den > 0) return av_q2d(r);
    return 0.0;
}

int VideoReader::framesFrom(double start) const {
    const AVStream* s = impl_->video();
    if (start <= 0.0 && s->nb_frames > 0) return int(s->nb_frames);
    const double rate = s->avg_frame_rate.num > 0 && s->avg_frame_rate.den > 0 ? av_q2d(s->avg_frame_rate) : 0.0;
    const double left = duration() - std::max(0.0, start);
    return rate > 0.0 && left > 0.0 ? int(std::lround(left * rate)) : 0;
}

std::string VideoReader::describe() const {
    const AVStream* s = impl_->video();
    std::string text = std::string(avcodec_get_name(s->codecpar->codec_id)) + " " + std::to_string(impl_->width) +
                       "x" + std::to_string(impl_->height);
    if (s->avg_frame_rate.num > 0 && s->avg_frame_rate.den > 0) {
        char rate[32];
        std::snprintf(rate, sizeof rate, ", %.3g fps", av_q2d(s->avg_frame_rate));
        text += rate;
    }
    if (impl_->alpha) text += ", with alpha";
    return text;
}

std::string VideoReader::takeNotice() {
    std::string notice;
    notice.swap(impl_->notice);
    return notice;
}

} // namespace qor
