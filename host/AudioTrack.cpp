#include "AudioTrack.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <climits>
#include <cmath>

#include "ClipFile.h"
#include "FileNames.h"
#include "VideoCommon.h"

namespace qor {

struct AudioTrack::Impl {
    std::string input, outputName;
    ClipFile clip; // what `in` reads through; outlives it
    AVFormatContext* in = nullptr;
    AVFormatContext* out = nullptr; // not owned
    int inIndex = -1;
    AVStream* outStream = nullptr;
    AVPacket* packet = nullptr;
    int64_t startTs = 0, endTs = INT64_MAX; // in the input stream's time base
    bool done = false;
    bool decodedAny = false; // a frame decoded: a packet that does not is damage
    bool damageSaid = false;
    double keptUntil = 0.0;           // the start of the last packet kept, in seconds of the output
    int64_t lastDts = AV_NOPTS_VALUE; // of the last packet copied, in the output stream's time base
    std::string notice;

    // Decoding: checks packets in copy mode, feeds the encoder in convert mode.
    AVCodecContext* decoder = nullptr;
    AVFrame* decoded = nullptr;

    // Converting.
    bool convert = false;
    AVCodecContext* encoder = nullptr;
    SwrContext* resampler = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* chunk = nullptr;
    AVPacket* encoded = nullptr;
    uint8_t** buffer = nullptr;
    int bufferSamples = 0;
    bool originKnown = false;
    int64_t nextPos = 0;           // output sample index of the resampler's next sample
    int64_t endPos = INT64_MAX;    // output samples end here
    int64_t encodedSamples = 0;    // samples handed to the encoder
    int64_t safePos = 0;           // the output has video up to here (samples)

    // Also runs when open() gives up halfway, so each pointer may still be null. The sample block
    // hangs on buffer[0] and the pointer array is a separate allocation, so the block has to be
    // freed first.
    ~Impl() {
        if (buffer) av_freep(&buffer[0]);
        av_freep(&buffer);
        av_frame_free(&chunk);
        av_packet_free(&encoded);
        av_audio_fifo_free(fifo);
        swr_free(&resampler);
        avcodec_free_context(&encoder);
        av_frame_free(&decoded);
        avcodec_free_context(&decoder);
        av_packet_free(&packet);
        avformat_close_input(&in);
    }

    const AVStream* inStream() const { return in->streams[inIndex]; }
    // Time from the start of the range, negative for what lies before it. With a time base of
    // 1/44100 and startTs 441000, timestamp 463050 gives 0.5 s.
    double inSeconds(int64_t ts) const { return double(ts - startTs) * av_q2d(inStream()->time_base); }

    // Hands `p` to the muxer, which takes it over. The code of av_interleaved_write_frame, and
    // `error` naming this stream when it failed.
    int writePacket(AVPacket* p, std::string& error) {
        p->stream_index = outStream->index;
        p->pos = -1;
        const double at = p->pts != AV_NOPTS_VALUE ? double(p->pts) * av_q2d(outStream->time_base) : keptUntil;
        const int written = av_interleaved_write_frame(out, p);
        if (written < 0) {
            error = "cannot write " + outputName + ": the audio stream (" +
                    avcodec_get_name(outStream->codecpar->codec_id) + ") failed at " + secondsText(at) + " (" +
                    avError(written) + ")";
        }
        return written;
    }

    // One line, at the first packet left out: it comes while the frames are being written.
    void leaveOut() {
        if (damageSaid) return;
        damageSaid = true;
        notice = "the audio of " + input + " is damaged after " + secondsText(std::max(0.0, keptUntil)) +
                 ": its damaged packets are left out";
    }

    // Whether the output can take the copied packet `p` after the last one: its muxer takes a
    // stream's packets in the order they decode, each later than the one before (or, where the
    // format allows it, not earlier), and none shown before it decodes. A damaged file can break
    // either rule; av_interleaved_write_frame would refuse the packet with EINVAL.
    bool fitsAfterLast(const AVPacket* p) const {
        const int flags = out->oformat->flags;
        if (flags & AVFMT_NOTIMESTAMPS) return true;
        if (p->pts < p->dts) return false;
        if (lastDts == AV_NOPTS_VALUE) return true;
        return (flags & AVFMT_TS_NONSTRICT) ? p->dts >= lastDts : p->dts > lastDts;
    }

    // A copied packet refused by the muxer for what it holds leaves the file as it was, and can
    // be left out. A write to the file that failed (a full disk) leaves its error on the output's
    // I/O context, whatever code comes back: that ends the render.
    bool refusedOnly(int code) const {
        if (out->pb && out->pb->error < 0) return false;
        return code == AVERROR(EINVAL) || code == AVERROR_INVALIDDATA;
    }

    // Decodes `p` (null: flush) and hands every frame to `use`. False when the packet does not
    // decode.
    template <typename Use> bool decode(const AVPacket* p, Use&& use) {
        // The receive loop below empties the decoder after each packet, so it has room for the
        // next one. End of stream is no failure here: the loop then simply ends.
        const int sent = avcodec_send_packet(decoder, p);
        if (sent < 0 && sent != AVERROR_EOF) return false;
        for (;;) {
            const int got = avcodec_receive_frame(decoder, decoded);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
            if (got < 0) return false;
            decodedAny = true;
            // A false from `use` also ends the decode with false, so the result alone does not
            // tell damage from a failed conversion. Callers that can fail keep their own error
            // text and look at it first.
            const bool ok = use(decoded);
            av_frame_unref(decoded);
            if (!ok) return false;
        }
    }

    // Encodes what the FIFO holds in whole encoder frames, up to the time of the last video frame
    // written (the end is not known before finish(), and a packet read ahead may reach past it);
    // with `last`, the rest up to the end, and drops what lies beyond.
    bool encodeFifo(bool last, std::string& error) {
        // Encoders that take frames of any length report 0; they are fed 1024 samples at a time.
        const int size = encoder->frame_size > 0 ? encoder->frame_size : 1024;
        const int64_t limit = last ? endPos : std::min(endPos, safePos);
        for (;;) {
            const int64_t room = limit - encodedSamples;
            const int held = av_audio_fifo_size(fifo);
            // With size 1024, 2500 samples held and room for 2000, the first pass takes 1024. The
            // next could take only 976, so it waits in the FIFO unless `last` is set, when it goes
            // out as a short frame. Room may be zero or negative, which also ends the loop.
            const int count = int(std::min<int64_t>({int64_t(size), int64_t(held), room}));
            if (count <= 0 || (!last && count < size)) break;
            // The encoder may keep a reference to the previous frame's data, so each round lets go
            // of it and allocates a new buffer instead of writing over the old one.
            av_frame_unref(chunk);
            chunk->nb_samples = count;
            chunk->format = encoder->sample_fmt;
            chunk->sample_rate = encoder->sample_rate;
            av_channel_layout_copy(&chunk->ch_layout, &encoder->ch_layout);
            if (av_frame_get_buffer(chunk, 0) < 0 ||
                av_audio_fifo_read(fifo, reinterpret_cast<void**>(chunk->data), count) < count) {
                error = "cannot write " + outputName + ": out of memory";
                return false;
            }
            // The encoder's time base is 1/sample_rate, so the count of samples sent so far is the
            // timestamp: 0, 1024, 2048 for full frames of 1024.
            chunk->pts = encodedSamples;
            encodedSamples += count;
            if (!sendToEncoder(chunk, error)) return false;
        }
        if (last) av_audio_fifo_reset(fifo);
        return true;
    }

    bool sendToEncoder(const AVFrame* frame, std::string& error) {
        const int sent = avcodec_send_frame(encoder, frame);
        if (sent < 0 && sent != AVERROR_EOF) {
            error = "cannot encode the audio of " + outputName + " (" + avError(sent) + ")";
            return false;
        }
        for (;;) {
            const int got = avcodec_receive_packet(encoder, encoded);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
            if (got < 0) {
                error = "cannot encode the audio of " + outputName + " (" + avError(got) + ")";
                return false;
            }
            av_packet_rescale_ts(encoded, encoder->time_base, outStream->time_base);
            if (writePacket(encoded, error) < 0) return false;
        }
    }

    // Resamples `frame` (null: what the resampler still holds) and queues the samples that fall
    // between the start and the end of the output.
    bool resample(const AVFrame* frame, std::string& error) {
        // Made from the first decoded frame, whose format, rate and channels are then known for
        // certain. A flush with no resampler means nothing was ever decoded, so there is nothing
        // to drain.
        if (!resampler) {
            if (!frame) return true;
            AVChannelLayout layout;
            if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
                av_channel_layout_default(&layout, frame->ch_layout.nb_channels);
            else
                av_channel_layout_copy(&layout, &frame->ch_layout);
            const int made = swr_alloc_set_opts2(&resampler, &encoder->ch_layout, encoder->sample_fmt,
                                                 encoder->sample_rate, &layout, AVSampleFormat(frame->format),
                                                 frame->sample_rate, 0, nullptr);
            av_channel_layout_uninit(&layout);
            if (made < 0 || swr_init(resampler) < 0) {
                error = "cannot convert the audio of " + input + " for " + outputName;
                return false;
            }
        }
        if (frame && !originKnown) {
            // The first decoded samples may lie before the start (a seek lands on a packet
            // boundary): their place in the output, negative, tells how many to drop.
            const int64_t ts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : startTs;
            // Only the first frame's timestamp is used; after it the position advances by the
            // samples produced. For a start at 10 s and a frame at 9.98 s, 48000 Hz gives -0.02 ×
            // 48000 = -960.
            nextPos = std::llround(inSeconds(ts) * encoder->sample_rate);
            originKnown = true;
        }
        // An upper bound that includes samples the resampler has buffered. The buffer grows to the
        // largest bound met and is used again for smaller ones.
        const int wanted = swr_get_out_samples(resampler, frame ? frame->nb_samples : 0);
        if (wanted <= 0) return true;
        if (wanted > bufferSamples) {
            if (buffer) av_freep(&buffer[0]);
            av_freep(&buffer);
            if (av_samples_alloc_array_and_samples(&buffer, nullptr, encoder->ch_layout.nb_channels, wanted,
                                                   encoder->sample_fmt, 0) < 0) {
                error = "cannot convert the audio of " + input + ": out of memory";
                return false;
            }
            bufferSamples = wanted;
        }
        const int got = swr_convert(resampler, buffer, wanted,
                                    frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr,
                                    frame ? frame->nb_samples : 0);
        if (got < 0) {
            error = "cannot convert the audio of " + input + " (" + avError(got) + ")";
            return false;
        }
        // Keep [max(0, nextPos), endPos) of the `got` samples starting at nextPos.
        const int64_t from = std::max<int64_t>(nextPos, 0), to = std::min<int64_t>(nextPos + got, endPos);
        if (to > from) {
            // With nextPos -960 and 1024 samples got, from is 0 and to is 64: the first 960 are
            // skipped, 64 are queued and nextPos becomes 64.
            const int skip = int(from - nextPos);
            const bool planar = av_sample_fmt_is_planar(encoder->sample_fmt) != 0;
            // Planar formats have one plane per channel and step by one sample; interleaved ones
            // have a single plane and step by a sample of every channel. For stereo 32-bit float
            // the step is 4 bytes in each of two planes, or 8 bytes in one.
            const int bytes = av_get_bytes_per_sample(encoder->sample_fmt) * (planar ? 1 : encoder->ch_layout.nb_channels);
            const int planes = planar ? encoder->ch_layout.nb_channels : 1;
            void* data[AV_NUM_DATA_POINTERS] = {};
            for (int p = 0; p < planes && p < AV_NUM_DATA_POINTERS; ++p) data[p] = buffer[p] + size_t(skip) * size_t(bytes);
            if (av_audio_fifo_write(fifo, data, int(to - from)) < int(to - from)) {
                error = "cannot convert the audio of " + input + ": out of memory";
                return false;
            }
        }
        // Counts dropped samples too, since it is the resampler's position and not the number
        // queued.
        nextPos += got;
        return encodeFifo(false, error);
    }

    // The next packet of the audio stream inside the range; false at its end.
    bool readPacket() {
        for (;;) {
            av_packet_unref(packet);
            if (av_read_frame(in, packet) < 0) return false; // the end, or a damaged tail
            // Packets of other streams are passed over, and so are those without a timestamp,
            // which cannot be placed in the range.
            if (packet->stream_index != inIndex || packet->pts == AV_NOPTS_VALUE) continue;
            if (packet->pts >= endTs) return false;
            // Converted audio is cut by samples; copied audio by whole packets.
            if (packet->pts < startTs && !convert) continue;
            return true;
        }
    }

    // A packet that does not decode is damage, except before the first frame that does: a stream
    // cut out of a longer one often starts inside a frame, and that is dropped without a word.
    void notDecoded() {
        if (decodedAny) leaveOut();
    }

    bool handle(std::string& error) {
        if (packet->size <= 0) {
            // An empty packet would drain the decoder, which then takes no more.
            leaveOut();
            return true;
        }
        if (convert) {
            std::string failure;
            const bool ok = decode(packet, [&](AVFrame* f) { return resample(f, failure); });
            if (!failure.empty()) {
                error = failure;
                return false;
            }
            if (ok)
                keptUntil = inSeconds(packet->pts);
            else
                notDecoded();
            return true;
        }
        if (decoder && !decode(packet, [](AVFrame*) { return true; })) {
            notDecoded();
            return true;
        }
        const AVRational base = inStream()->time_base;
        packet->pts -= startTs;
        packet->dts = packet->dts != AV_NOPTS_VALUE ? packet->dts - startTs : packet->pts; // audio is not reordered
        av_packet_rescale_ts(packet, base, outStream->time_base);
        // The MP4 muxer refuses a duration below 0 or beyond INT_MAX when it writes the packet,
        // which may be while a video packet is handed over; without one it takes the codec's
        // frame length.
        if (packet->duration < 0 || packet->duration > INT_MAX) packet->duration = 0;
        if (!fitsAfterLast(packet)) {
            leaveOut();
            return true;
        }
        const int64_t dts = packet->dts;
        const double at = double(packet->pts) * av_q2d(outStream->time_base);
        const int written = writePacket(packet, error);
        if (written >= 0) {
            lastDts = dts;
            keptUntil = at;
            return true;
        }
        if (!refusedOnly(written)) return false;
        error.clear();
        leaveOut();
        return true;
    }

    bool until(int64_t limitTs, std::string& error) {
        while (!done) {
            if (!readPacket()) {
                done = true;
                break;
            }
            // Worked out before handle(), which in copy mode shifts the packet's timestamps and
            // gives its data to the muxer.
            const bool ahead = packet->pts > limitTs;
            if (!handle(error)) return false;
            if (ahead) return true; // one packet ahead keeps the streams interleaved
        }
        return true;
    }
};

namespace {

// The encoder that carries audio into a container that cannot hold it as it is.
const AVCodec* conversionEncoder(const AVOutputFormat* format, const char*& title) {
    // The title is set before the lookup, so that open() can name the encoder even when this
    // FFmpeg lacks it and null comes back.
    const std::string name = format->name ? format->name : "";
    if (name.find("webm") != std::string::npos) {
        title = "Opus";
        return avcodec_find_encoder_by_name("libopus");
    }
    title = "AAC";
    return avcodec_find_encoder(AV_CODEC_ID_AAC);
}

// Takes the wanted rate if the codec lists it, else 48000 if listed, else the first in the list,
// which ends with a 0. For 44100 and a list of 48000, 24000, 16000, 12000 and 8000 the result is
// 48000. A codec without a list gets the wanted rate, or 48000 when that is unknown.
int chooseRate(const AVCodec* codec, int wanted) {
    if (!codec->supported_samplerates) return wanted > 0 ? wanted : 48000;
    int best = 0;
    for (const int* r = codec->supported_samplerates; *r; ++r) {
        if (*r == wanted) return wanted;
        if (*r == 48000) best = 48000;
    }
    return best ? best : codec->supported_samplerates[0];
}

// The input's channels where the encoder takes them; stereo (or mono) otherwise.
void chooseLayout(const AVCodec* codec, int channels, AVChannelLayout& layout) {
    av_channel_layout_default(&layout, std::max(1, channels));
    if (!codec->ch_layouts) return;
    for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels; ++l)
        if (av_channel_layout_compare(l, &layout) == 0) return;
    av_channel_layout_uninit(&layout);
    av_channel_layout_default(&layout, channels == 1 ? 1 : 2);
}

} // namespace

AudioTrack::AudioTrack(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AudioTrack::~AudioTrack() = default;

std::unique_ptr<AudioTrack> AudioTrack::open(AVFormatContext* output, const std::string& outputName,
                                             const std::string& input, const Range& range, std::string& notice) {
    auto impl = std::make_unique<Impl>();
    Impl& a = *impl;
    a.input = input;
    a.outputName = outputName;
    a.out = output;
    std::string why;
    a.in = avformat_alloc_context();
    if (!a.in || !a.clip.open(input, a.in, why)) return nullptr; // the video reader says what is wrong with the file
    if (avformat_open_input(&a.in, input.c_str(), nullptr, nullptr) < 0 || avformat_find_stream_info(a.in, nullptr) < 0)
        return nullptr;
    a.inIndex = av_find_best_stream(a.in, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (a.inIndex < 0) return nullptr;
    const AVStream* in = a.inStream();
    const AVCodecID id = in->codecpar->codec_id;
    const std::string codecName = avcodec_get_name(id);
    auto leftOut = [&](const std::string& why) {
        notice = "the audio of " + input + " (" + codecName + ") " + why + ": it is left out";
        return nullptr;
    };

    a.packet = av_packet_alloc();
    a.decoded = av_frame_alloc();
    if (!a.packet || !a.decoded) return leftOut("cannot be read (out of memory)");
    if (const AVCodec* codec = avcodec_find_decoder(id)) {
        a.decoder = avcodec_alloc_context3(codec);
        if (!a.decoder || avcodec_parameters_to_context(a.decoder, in->codecpar) < 0) return leftOut("cannot be read");
        a.decoder->pkt_timebase = in->time_base;
        if (avcodec_open2(a.decoder, codec, nullptr) < 0) avcodec_free_context(&a.decoder);
    }
    a.convert = avformat_query_codec(output->oformat, id, FF_COMPLIANCE_NORMAL) != 1;
    if (!a.convert) {
        a.outStream = avformat_new_stream(output, nullptr);
        if (!a.outStream || avcodec_parameters_copy(a.outStream->codecpar, in->codecpar) < 0) return leftOut("cannot be copied");
        a.outStream->codecpar->codec_tag = 0;
        a.outStream->time_base = in->time_base;
    } else {
        if (!a.decoder) return leftOut("cannot be decoded here, and " + lowerExtension(outputName) + " cannot hold it");
        const char* title = "";
        const AVCodec* codec = conversionEncoder(output->oformat, title);
        if (!codec) return leftOut(std::string("needs converting, and this FFmpeg has no ") + title + " encoder");
        AVCodecContext* e = a.encoder = avcodec_alloc_context3(codec);
        if (!e) return leftOut("cannot be converted (out of memory)");
        e->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
        e->sample_rate = chooseRate(codec, a.decoder->sample_rate);
        chooseLayout(codec, a.decoder->ch_layout.nb_channels, e->ch_layout);
        e->time_base = {1, e->sample_rate};
        e->bit_rate = e->ch_layout.nb_channels > 1 ? 160000 : 96000;
        if (output->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        const int opened = avcodec_open2(e, codec, nullptr);
        if (opened < 0) return leftOut(std::string("cannot be converted to ") + title + " (" + avError(opened) + ")");
        a.fifo = av_audio_fifo_alloc(e->sample_fmt, e->ch_layout.nb_channels, std::max(e->frame_size, 1024));
        a.chunk = av_frame_alloc();
        a.encoded = av_packet_alloc();
        if (!a.fifo || !a.chunk || !a.encoded) return leftOut("cannot be converted (out of memory)");
        a.outStream = avformat_new_stream(output, nullptr);
        if (!a.outStream || avcodec_parameters_from_context(a.outStream->codecpar, e) < 0)
            return leftOut("cannot be converted (out of memory)");
        a.outStream->time_base = e->time_base;
    }
    const int64_t origin = in->start_time != AV_NOPTS_VALUE ? in->start_time : 0;
    a.startTs = origin + int64_t(std::llround(range.start / av_q2d(in->time_base)));
    if (range.end > range.start) {
        a.endTs = origin + int64_t(std::llround(range.end / av_q2d(in->time_base)));
        if (a.encoder) a.endPos = std::llround((range.end - range.start) * a.encoder->sample_rate);
    }
    if (range.start > 0.0) av_seek_frame(a.in, a.inIndex, a.startTs, AVSEEK_FLAG_BACKWARD);
    return std::unique_ptr<AudioTrack>(new AudioTrack(std::move(impl)));
}

std::string AudioTrack::describe() const {
    const std::string from = avcodec_get_name(impl_->inStream()->codecpar->codec_id);
    if (!impl_->convert) return "copied (" + from + ")";
    return "converted from " + from + " to " + avcodec_get_name(impl_->encoder->codec_id);
}

bool AudioTrack::writeUntil(double seconds, std::string& error) {
    Impl& a = *impl_;
    const AVRational base = a.inStream()->time_base;
    const int64_t limit = std::min(a.endTs, a.startTs + int64_t(seconds / av_q2d(base)));
    // Set before until(), since encodeFifo() reads it, and it never goes back. At 0.04 s and 48000
    // Hz it is 1920, which lets one frame of 1024 out and keeps the next waiting.
    if (a.encoder) a.safePos = std::max(a.safePos, int64_t(std::llround(seconds * a.encoder->sample_rate)));
    return a.until(limit, error);
}

bool AudioTrack::finish(double endSeconds, std::string& error) {
    Impl& a = *impl_;
    const AVRational base = a.inStream()->time_base;
    // The end can only move closer: an earlier end set by the range stays. Both forms are
    // narrowed, because packets are cut by endTs and converted samples by endPos.
    a.endTs = std::min(a.endTs, a.startTs + int64_t(std::llround(endSeconds / av_q2d(base))));
    if (a.encoder) a.endPos = std::min(a.endPos, int64_t(std::llround(endSeconds * a.encoder->sample_rate)));
    if (!a.until(INT64_MAX, error)) return false;
    if (!a.convert) return true;
    std::string failure;
    // A decoder that fails while flushing is let pass, as damaged packets are; only a conversion
    // or write failure, told by `failure`, ends the call.
    a.decode(nullptr, [&](AVFrame* f) { return a.resample(f, failure); });
    if (!failure.empty()) {
        error = failure;
        return false;
    }
    // Each stage is emptied into the next, so the order matters: the resampler's tail goes to the
    // FIFO, the FIFO's rest to the encoder, and the encoder's delayed packets to the output.
    // Flushing the encoder earlier would make it refuse the remaining frames.
    return a.resample(nullptr, error) && a.encodeFifo(true, error) && a.sendToEncoder(nullptr, error);
}

// The swap empties the stored text, so a notice is handed out once and later calls return an empty
// string.
std::string AudioTrack::takeNotice() {
    std::string notice;
    notice.swap(impl_->notice);
    return notice;
}

} // namespace qor
