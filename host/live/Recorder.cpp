/*
 * Turns textures handed over frame by frame into a video file or a folder of pictures without
 * making the caller wait for the GPU or the encoder. Each frame is read into a ring of pixel
 * buffers, copied from there into a queue once the GPU is done with it, and written to the sink by
 * a separate thread, which also closes the file. The ring and other GL work stay on the calling
 * side, which needs a current GL context; mutex_ guards the queue, the notices and the closing
 * flags. After start() come capture() and poll(), then finish() and a wait on result(), or stop(),
 * which does both.
 */
#include "Recorder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/FrameSink.h"
#include "host/OutputPath.h"
#include "host/VideoWriter.h"

namespace qor {

namespace {

std::string sizeText(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// OutputPath speaks of qor-host's --out; here the path is the recording's.
std::string recordingError(const std::string& error) {
    const std::string option = "--out ";
    // The option's name is cut only where the message opens with it, so "--out clip is taken"
    // becomes "cannot record: clip is taken".
    return "cannot record: " + (error.compare(0, option.size(), option) == 0 ? error.substr(option.size()) : error);
}

// How long finish() waits for the read-backs in flight before giving them up: they are of frames
// already submitted, so this is only ever reached when the GPU hangs.
constexpr std::chrono::seconds kReadBackPatience{1};

} // namespace

bool Recorder::checkPath(const std::string& path, const std::string& input, std::string& error) {
    OutputPath plan;
    if (OutputPath::plan(path, plan, error, "qor-live") && plan.checkAgainstInput(input, error)) return true;
    error = recordingError(error);
    return false;
}

std::unique_ptr<Recorder> Recorder::start(const std::string& path, int width, int height, double fps,
                                          std::string& error) {
    return start(path, width, height, fps, Options(), error);
}

// All that can be refused is checked, and the sink opened, before any GL object or thread exists,
// so a null return leaves neither behind.
std::unique_ptr<Recorder> Recorder::start(const std::string& path, int width, int height, double fps,
                                          const Options& options, std::string& error) {
    if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) {
        error = "cannot record " + sizeText(width, height) + " frames: each side must be 1 to " +
                std::to_string(kMaxPictureSide);
        return nullptr;
    }
    // NaN fails every comparison, so the test against zero alone would let it through; closeFile()
    // divides by this rate.
    if (!std::isfinite(fps) || fps <= 0.0) {
        error = "cannot record at " + std::to_string(fps) + " frames per second";
        return nullptr;
    }
    // Without a buffer capture() would ignore each frame, and without queue room harvest() would
    // drop every frame read before finish().
    if (options.readBuffers < 1 || options.queueDepth < 1) {
        error = "cannot record without a read-back buffer and room for a frame to write";
        return nullptr;
    }
    if (!checkPath(path, options.input, error)) return nullptr;
    OutputPath plan;
    // checkPath() keeps its plan to itself, so it is made again here; the same path was accepted a
    // moment ago.
    OutputPath::plan(path, plan, error, "qor-live");
    std::unique_ptr<FrameSink> sink;
    if (plan.kind == OutputPath::Kind::Folder) {
        sink = PngFolderSink::open(plan.path, 1, error);
    } else {
        VideoWriter::Options video;
        video.codec = options.codec;
        video.width = width;
        video.height = height;
        video.fps = fps;
        video.realtime = true; // a slower encoder would cost frames, and the show the CPU
        auto writer = VideoWriter::open(plan.path, video, error);
        if (writer) sink = std::make_unique<VideoSink>(std::move(writer), plan.path);
    }
    if (!sink) return nullptr;

    std::unique_ptr<Recorder> recorder(new Recorder());
    recorder->path_ = plan.path;
    recorder->width_ = width;
    recorder->height_ = height;
    recorder->fps_ = fps;
    recorder->options_ = options;
    // No lock is needed for notices_ yet, as the writer thread has not started.
    const std::string notice = sink->takeNotice();
    if (!notice.empty()) recorder->notices_.push_back(notice);
    recorder->sink_ = std::move(sink);

    // Four bytes a pixel, widened before multiplying so that the product is not computed as an
    // int: 1920x1080 takes 8294400 bytes.
    const GLsizeiptr bytes = GLsizeiptr(width) * height * 4;
    recorder->ring_.resize(size_t(options.readBuffers));
    for (Slot& slot : recorder->ring_) {
        glGenBuffers(1, &slot.buffer);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, slot.buffer);
        glBufferData(GL_PIXEL_PACK_BUFFER, bytes, nullptr, GL_STREAM_READ);
    }
    // With a pack buffer still bound, a later glReadPixels elsewhere would take its pointer for an
    // offset into that buffer.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glGenFramebuffers(1, &recorder->framebuffer_);

    // Started last, because the writer reads sink_, options_ and path_ without the lock and so
    // must find them set.
    recorder->writer_ = std::thread(&Recorder::writerLoop, recorder.get());
    return recorder;
}

Recorder::~Recorder() {
    // Without a finish() the queued frames are thrown away; after one, the writer is left to write
    // them out. Either way it has been joined before sink_ is touched below.
    endWriter(!finishing_);
    if (sink_ && !committed_) sink_->abort();
}

void Recorder::capture(GLuint texture, int width, int height, double seconds) {
    // The ring is empty once finish() has released it; frames arriving later are ignored and not
    // counted as captured or dropped.
    if (ring_.empty()) return;
    ++captured_;
    if (failed_) return drop(WriteFailed);
    if (width != width_ || height != height_) return drop(OtherSize);
    if (texture == 0 || !glIsTexture(texture)) return drop(Unreadable);
    // With every buffer taken, the oldest is tried once without waiting. A true result means its
    // slot is free, even if that older frame was itself dropped.
    if (inFlight_ == ring_.size() && !harvest(nullptr)) return drop(ReadBusy);

    GLint previousRead = 0, previousAlignment = 4;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    glGetIntegerv(GL_PACK_ALIGNMENT, &previousAlignment);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    const bool readable = glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (readable) {
        // The first free slot follows those in flight: with 3 buffers, head_ 2 and 2 in flight,
        // slots 2 and 0 are taken and (2 + 2) % 3 gives 1.
        Slot& slot = ring_[(head_ + inFlight_) % ring_.size()];
        glBindBuffer(GL_PIXEL_PACK_BUFFER, slot.buffer);
        // harvest() expects rows of exactly width * 4 bytes. A caller's alignment of 8 would pad a
        // 3 pixel row from 12 bytes to 16.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // With a pack buffer bound, the null pointer means offset 0 in it, and the call need not
        // wait for the pixels.
        glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glPixelStorei(GL_PACK_ALIGNMENT, previousAlignment);
        // Signals once the read above has completed, which is how harvest() knows the buffer can
        // be mapped without stalling.
        slot.fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        slot.seconds = seconds;
        ++inFlight_;
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    }
    // The framebuffer keeps no hold on the caller's texture between frames.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previousRead));
    if (!readable) drop(Unreadable);
}

// Frames leave the ring oldest first, so this stops at the first one the GPU has not finished,
// even if there are others behind it.
void Recorder::poll() {
    while (inFlight_ > 0 && harvest(nullptr)) {
    }
}

// Takes the oldest frame out of the ring and queues it. Without finishBy it never waits, and
// returns false only if the GPU is still busy with that frame. With finishBy it waits until then
// at most and always returns true, which is what ends the loop in finish(). True means the slot
// was freed, not that the frame was kept.
bool Recorder::harvest(const std::chrono::steady_clock::time_point* finishBy) {
    Slot& slot = ring_[head_];
    // The flush bit sends the fence to the GPU; unflushed, it might never signal. The zero timeout
    // makes this a mere look.
    GLenum state = glClientWaitSync(slot.fence, GL_SYNC_FLUSH_COMMANDS_BIT, 0);
    if (state == GL_TIMEOUT_EXPIRED) {
        if (!finishBy) return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::nanoseconds>(*finishBy - std::chrono::steady_clock::now());
        // A deadline already past must not reach the call: the negative count would turn into a
        // huge unsigned wait.
        if (left.count() > 0) state = glClientWaitSync(slot.fence, 0, GLuint64(left.count()));
    }
    glDeleteSync(slot.fence);
    slot.fence = nullptr;
    // The slot is given up before its pixels are read, which works because only capture() refills
    // it, and not until this call has returned.
    head_ = (head_ + 1) % ring_.size();
    --inFlight_;
    if (state != GL_ALREADY_SIGNALED && state != GL_CONDITION_SATISFIED) {
        drop(state == GL_TIMEOUT_EXPIRED ? ReadBusy : Unreadable);
        return true;
    }
    if (failed_) {
        drop(WriteFailed);
        return true;
    }
    // Room is checked before the picture is allocated and copied, so a frame the writer has no
    // place for costs little.
    if (!finishBy) {
        // Only the writer takes from the queue, so room seen here is still there below.
        std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.size() >= size_t(options_.queueDepth)) {
            drop(QueueFull);
            return true;
        }
    }

    Frame frame{RgbaImage(width_, height_), slot.seconds};
    const size_t row = size_t(width_) * 4;
    glBindBuffer(GL_PIXEL_PACK_BUFFER, slot.buffer);
    const void* pixels = glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, GLsizeiptr(row * size_t(height_)), GL_MAP_READ_BIT);
    if (pixels) {
        // Rows come bottom first; the flip is done in the copy, as RgbaImage::flipRows would.
        // Un-premultiplying is left to the writer, off the show's thread.
        const auto* from = static_cast<const uint8_t*>(pixels);
        for (int y = 0; y < height_; ++y)
            std::memcpy(frame.picture.data() + size_t(height_ - 1 - y) * row, from + size_t(y) * row, row);
        glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    if (!pixels) {
        drop(Unreadable);
        return true;
    }
    {
        // At finish() the queue may hold the ring's frames more than its depth, briefly.
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(frame));
    }
    ready_.notify_one();
    return true;
}

void Recorder::writerLoop() {
    for (;;) {
        Frame frame;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ready_.wait(lock, [&] { return closing_ || !queue_.empty(); });
            // A discarded recording leaves without closeFile(), so committed_ stays false and the
            // destructor aborts the sink.
            if (discard_) {
                for (size_t i = 0; i < queue_.size(); ++i) drop(WriteFailed);
                queue_.clear();
                return;
            }
            if (queue_.empty()) break; // finishing, and everything is written
            frame = std::move(queue_.front());
            queue_.pop_front();
        }
        // Sleeps with the lock released, so frames can still be queued meanwhile.
        if (options_.writerDelay > 0.0)
            std::this_thread::sleep_for(std::chrono::duration<double>(options_.writerDelay));
        // After a failed write the loop goes on emptying the queue, counting each frame as
        // dropped, until it is told to close.
        if (failed_) {
            drop(WriteFailed);
            continue;
        }
        frame.picture.unpremultiply();
        const uint64_t index = written_;
        // Times count from the first frame written: if that came at 12.50, one at 12.75 is written
        // at 0.25. A time before the first is held at 0.
        if (index == 0) origin_ = frame.seconds;
        const double seconds = std::max(0.0, frame.seconds - origin_);
        std::string error;
        // Writing is done outside the lock, so a slow encoder does not hold up harvest().
        if (!sink_->write(int(index), 0, frame.picture, seconds, error)) {
            std::lock_guard<std::mutex> lock(mutex_);
            writeError_ = error;
            notices_.push_back("recording failed: " + error);
            failed_ = true;
            drop(WriteFailed);
            continue;
        }
        const std::string notice = sink_->takeNotice();
        std::lock_guard<std::mutex> lock(mutex_);
        lastSeconds_ = seconds;
        ++written_;
        if (!notice.empty()) notices_.push_back(notice);
    }
    closeFile();
}

// Runs on the writer thread once the queue is empty. The file is kept only if no write failed, at
// least one frame was written, and both finish() and commit() succeed; otherwise the sink is
// aborted.
void Recorder::closeFile() {
    std::string error;
    bool ok = false;
    if (failed_) {
        std::lock_guard<std::mutex> lock(mutex_);
        error = writeError_;
    } else if (written_ == 0) {
        error = "nothing was recorded into " + path_ + ": no frame reached it";
    } else {
        // The last frame is given one frame's length: at 25 fps, a last frame at 2.0 s ends the
        // recording at 2.04 s.
        ok = sink_->finish(lastSeconds_ + 1.0 / fps_, error) && sink_->commit(error);
    }
    if (!ok) sink_->abort();
    const std::string notice = ok ? sink_->takeNotice() : std::string();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!notice.empty()) notices_.push_back(notice);
    }
    committed_ = ok;
    resultError_ = error;
    // Set last, since result() looks at committed_ and resultError_ only once this is true.
    done_ = true;
}

void Recorder::endWriter(bool discard) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
        // A discard once asked for is not taken back by a later call without one.
        discard_ = discard_ || discard;
    }
    ready_.notify_all();
    // After stop() the thread is already joined, so the destructor's call passes over this.
    if (writer_.joinable()) writer_.join();
}

void Recorder::release() {
    for (Slot& slot : ring_) {
        if (slot.fence) glDeleteSync(slot.fence);
        glDeleteBuffers(1, &slot.buffer);
    }
    // Frames still in flight are counted as dropped, so that the totals add up; after finish() has
    // emptied the ring there are none.
    for (size_t i = 0; i < inFlight_; ++i) drop(ReadBusy);
    ring_.clear();
    head_ = inFlight_ = 0;
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    framebuffer_ = 0;
}

// Ends the GL side and tells the writer to close, but does not wait for it; result() tells when
// the file is done. A second call does nothing.
void Recorder::finish() {
    if (finishing_) return;
    finishing_ = true;
    // One deadline for the whole ring, so a hung GPU costs this patience once and not once for
    // each buffer.
    const std::chrono::steady_clock::time_point finishBy = std::chrono::steady_clock::now() + kReadBackPatience;
    while (inFlight_ > 0) harvest(&finishBy);
    release();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set only after the last frame is queued; the writer leaves when it is closing and finds
        // the queue empty, so an earlier signal could lose frames.
        closing_ = true;
    }
    ready_.notify_all();
}

bool Recorder::result(std::string& error) const {
    if (!done_) {
        error = "the recording into " + path_ + (finishing_ ? " is still being finished" : " has not been finished");
        return false;
    }
    if (!committed_) error = resultError_;
    return committed_;
}

// Blocks until the writer has written out the queue and closed the file. It may follow a finish(),
// but a second stop() is refused.
bool Recorder::stop(std::string& error) {
    if (stopped_) {
        error = "the recording into " + path_ + " has already ended";
        return false;
    }
    finish();
    endWriter(false);
    stopped_ = true;
    return result(error);
}

uint64_t Recorder::dropped() const {
    uint64_t total = 0;
    for (const auto& count : drops_) total += count;
    return total;
}

std::string Recorder::dropReason(Drop why, int width, int height) {
    switch (why) {
    case ReadBusy:
        return "the GPU's read-back fell behind";
    case QueueFull:
        return "the encoder fell behind";
    case OtherSize:
        return "another size than " + sizeText(width, height);
    case Unreadable:
        return "the texture could not be read";
    default:
        return "writing failed";
    }
}

// "the encoder fell behind", or with several reasons "the encoder fell behind (3), another size
// than 160x90 (1)".
std::string Recorder::dropText(const uint64_t* counts) const {
    std::string text;
    int reasons = 0;
    // Reasons are counted first, because a single one needs no number of its own: the callers
    // already give the total.
    for (int k = 0; k < DropKinds; ++k) reasons += counts[k] > 0 ? 1 : 0;
    for (int k = 0; k < DropKinds; ++k) {
        if (counts[k] == 0) continue;
        if (!text.empty()) text += ", ";
        text += dropReason(Drop(k), width_, height_);
        if (reasons > 1) text += " (" + std::to_string(counts[k]) + ")";
    }
    return text;
}

std::string Recorder::summary() const {
    const uint64_t frames = written_;
    std::string text = (done_ && committed_ ? "recorded " : "recording ") + std::to_string(frames) +
                       (frames == 1 ? " frame" : " frames") + " into " + path_;
    uint64_t counts[DropKinds];
    for (int k = 0; k < DropKinds; ++k) counts[k] = drops_[k];
    const uint64_t lost = dropped();
    if (lost > 0) text += " (" + std::to_string(lost) + " dropped: " + dropText(counts) + ")";
    return text;
}

std::string Recorder::status() const {
    if (done_) {
        std::string error;
        return result(error) ? summary() : error;
    }
    // Drops only ever follow their frame's capture, so the count read first cannot exceed it.
    const uint64_t lost = dropped();
    // Kept frames include those still in the ring or the queue, so this can run ahead of written_.
    const uint64_t kept = captured_ - std::min<uint64_t>(lost, captured_);
    const std::string frames = std::to_string(kept) + (kept == 1 ? " frame" : " frames");
    if (finishing_) return "finishing " + path_ + ": " + std::to_string(written_) + " of " + frames + " written";
    return "recording into " + path_ + ": " + frames + (lost > 0 ? ", " + std::to_string(lost) + " dropped" : "");
}

// Hands over the pending notices once, one a line, and adds new drops at most once a second.
std::string Recorder::takeNotice() {
    std::string text;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::string& notice : notices_) text += (text.empty() ? "" : "\n") + notice;
        notices_.clear();
    }
    // Frames dropped after writing failed go unsaid: the failure is the news.
    uint64_t fresh[DropKinds] = {}, total = 0;
    // Stops short of WriteFailed, which relies on it coming after the other reasons in the
    // enumeration.
    for (int k = 0; k < WriteFailed; ++k) {
        fresh[k] = drops_[k] - said_[k];
        total += fresh[k];
    }
    const auto now = std::chrono::steady_clock::now();
    if (total > 0 && (!droppedSaid_ || now - lastDropWord_ >= std::chrono::seconds(1))) {
        const std::string line = "recording: " + std::to_string(total) + (total == 1 ? " frame" : " frames") +
                                 " dropped, " + dropText(fresh);
        text += (text.empty() ? "" : "\n") + line;
        // Moved on only when the line is given, so drops held back add up: 2 frames lost too soon
        // after a line and 3 more later are told as 5.
        for (int k = 0; k < WriteFailed; ++k) said_[k] += fresh[k];
        lastDropWord_ = now;
        droppedSaid_ = true;
    }
    return text;
}

} // namespace qor
