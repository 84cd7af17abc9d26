// Where the frames of a render go: a video file, or numbered PNG files in a folder. Everything is
// written under temporary names first and takes its place only at commit(), so that a failed or
// interrupted render never leaves a half-written file, nor a video without its contact sheet.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "RgbaImage.h"

namespace qor {

class VideoWriter;

class FrameSink {
public:
    virtual ~FrameSink() = default;

    // Frame `index` (0-based) of instance `instance`, shown from `seconds` on.
    virtual bool write(int index, int instance, const RgbaImage& frame, double seconds, std::string& error) = 0;
    // What there is to say once (see VideoWriter::takeNotice), else empty.
    virtual std::string takeNotice() { return {}; }
    // Every frame is written: closes the files, still under their temporary names. `endSeconds`
    // is where the last frame ends.
    virtual bool finish(double endSeconds, std::string& error) = 0;
    // Instance `instance`'s contact sheet, under a temporary name.
    virtual bool writeSheet(int instance, const RgbaImage& sheet, std::string& error) = 0;
    // Gives every file its own name, replacing those of an earlier render.
    virtual bool commit(std::string& error) = 0;
    // The render was interrupted after `frames` frames: keeps what is whole where that is worth
    // keeping (PNG frames, no contact sheet) and drops the rest. Returns what is left, for the
    // user: "nothing written", "frames 1 to 12 in out".
    virtual std::string keepInterrupted(int frames) = 0;
    // The render failed: drops everything it wrote.
    virtual void abort() = 0;

    // Where instance `instance`'s contact sheet goes once committed.
    virtual std::string sheetPath(int instance) const = 0;
    virtual std::string describe() const = 0;
};

// Numbered frames in a folder: frame_0001.png ... and contact_sheet.png (with several instances
// instK_frame_0001.png ... and instK_contact_sheet.png). They are written into a temporary folder
// beside it (.NAME.partial-PID) and moved in at the end; only then are the earlier render's
// files there that this one did not replace removed, and nothing else.
class PngFolderSink : public FrameSink {
public:
    // Makes the temporary folder (and the output folder's parents, when missing). Null with one
    // line in `error` when it cannot.
    static std::unique_ptr<PngFolderSink> open(const std::string& folder, int instanceCount, std::string& error);
    ~PngFolderSink() override;

    bool write(int index, int instance, const RgbaImage& frame, double seconds, std::string& error) override;
    bool finish(double, std::string&) override { return true; }
    bool writeSheet(int instance, const RgbaImage& sheet, std::string& error) override;
    bool commit(std::string& error) override;
    std::string keepInterrupted(int frames) override;
    void abort() override;
    std::string sheetPath(int instance) const override;
    std::string describe() const override { return folder_; }

    // "frame_0001.png", "inst2_frame_0001.png"; "contact_sheet.png", "inst2_contact_sheet.png".
    static std::string frameName(int index, int instance, int instanceCount);
    static std::string sheetName(int instance, int instanceCount);

private:
    PngFolderSink() = default;

    std::string folder_, temporary_;
    int count_ = 1;
    std::vector<std::string> frames_, sheets_; // names in the temporary folder
    bool done_ = false;
};

// A video file and its contact sheet NAME.EXT.contact.png beside it.
class VideoSink : public FrameSink {
public:
    VideoSink(std::unique_ptr<VideoWriter> writer, std::string path);
    ~VideoSink() override;

    bool write(int index, int instance, const RgbaImage& frame, double seconds, std::string& error) override;
    std::string takeNotice() override;
    bool finish(double endSeconds, std::string& error) override;
    bool writeSheet(int instance, const RgbaImage& sheet, std::string& error) override;
    bool commit(std::string& error) override;
    std::string keepInterrupted(int frames) override;
    void abort() override;
    std::string sheetPath(int instance) const override;
    std::string describe() const override;

private:
    std::unique_ptr<VideoWriter> writer_;
    std::string path_, sheetTemporary_;
    bool sheetWritten_ = false;
};

} // namespace qor
