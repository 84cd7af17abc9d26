/*
 * Two sinks that write a render under temporary names beside its destination and give it the final
 * names only in commit(). PngFolderSink fills a temporary folder and remembers each name it wrote,
 * because commit() may have to move the files one by one; VideoSink hands frames to a VideoWriter
 * and handles only the contact sheet itself. Frames and sheets come first, then commit(), or
 * keepInterrupted() for a render that was stopped. Both destructors call abort(), so a folder or
 * sheet still under its temporary name is removed.
 */
#include "FrameSink.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "FileNames.h"
#include "OutputPath.h"
#include "Png.h"
#include "VideoWriter.h"

namespace qor {

namespace fs = std::filesystem;

namespace {

// The reason in Png::write's "cannot write PATH: REASON".
std::string reasonOf(const std::string& error, const std::string& path) {
    // Takes off the prefix that names the temporary path, so that the caller can put the final
    // path before the reason. An error without that prefix is returned whole.
    const std::string prefix = "cannot write " + path + ": ";
    return error.compare(0, prefix.size(), prefix) == 0 ? error.substr(prefix.size()) : error;
}

} // namespace

std::string PngFolderSink::frameName(int index, int instance, int instanceCount) {
    char name[32];
    // Numbers in names start at 1 and have at least four digits: index 0 gives frame_0001.png,
    // index 9999 gives frame_10000.png. With several instances, the second one's first frame is
    // inst2_frame_0001.png.
    std::snprintf(name, sizeof name, "frame_%04d.png", index + 1);
    return (instanceCount > 1 ? "inst" + std::to_string(instance + 1) + "_" : std::string()) + name;
}

std::string PngFolderSink::sheetName(int instance, int instanceCount) {
    return (instanceCount > 1 ? "inst" + std::to_string(instance + 1) + "_" : std::string()) + "contact_sheet.png";
}

std::unique_ptr<PngFolderSink> PngFolderSink::open(const std::string& folder, int instanceCount, std::string& error) {
    std::unique_ptr<PngFolderSink> sink(new PngFolderSink());
    sink->folder_ = folder;
    sink->count_ = instanceCount;
    const fs::path out = folderPath(folder);
    std::error_code ec;
    // create_directory below makes one level only, so the parents are made first. A failure here
    // is not reported by itself: it shows when the temporary folder cannot be made.
    fs::create_directories(out.parent_path(), ec);
    const fs::path temporary = temporaryFolderPath(out);
    fs::remove_all(temporary, ec); // left by an earlier process of this number
    // create_directory returns false with no error code when the folder is already there, which is
    // why the message has a text of its own for that case.
    if (!fs::create_directory(temporary, ec) || ec) {
        error = "cannot write the folder " + folder + ": cannot make " + temporary.u8string() + " beside it (" +
                (ec ? ec.message() : std::string("it exists")) + ")";
        return nullptr;
    }
    sink->temporary_ = temporary.u8string();
    return sink;
}

PngFolderSink::~PngFolderSink() { abort(); }

bool PngFolderSink::write(int index, int instance, const RgbaImage& frame, double, std::string& error) {
    const std::string name = frameName(index, instance, count_);
    const std::string path = (fs::u8path(temporary_) / name).u8string();
    if (!Png::write(path, frame, error)) {
        // Named as the user will look for it.
        error = "cannot write " + (fs::u8path(folder_) / name).u8string() + ": " + reasonOf(error, path);
        return false;
    }
    // Recorded only after the file is written, since commit() moves exactly the names in this
    // list.
    frames_.push_back(name);
    return true;
}

bool PngFolderSink::writeSheet(int instance, const RgbaImage& sheet, std::string& error) {
    const std::string name = sheetName(instance, count_);
    const std::string path = (fs::u8path(temporary_) / name).u8string();
    if (!Png::write(path, sheet, error)) {
        error = "cannot write the contact sheet " + sheetPath(instance) + ": " + reasonOf(error, path);
        return false;
    }
    sheets_.push_back(name);
    return true;
}

bool PngFolderSink::commit(std::string& error) {
    if (done_) return true;
    const fs::path out = folderPath(folder_), temporary = fs::u8path(temporary_);
    std::error_code ec;
    // With no folder of that name yet, one rename of the whole temporary folder completes the
    // render, and the frames appear all at once.
    if (!fs::exists(out, ec)) {
        fs::rename(temporary, out, ec);
        if (ec) {
            error = "cannot give " + folder_ + " its name: " + ec.message();
            return false;
        }
        done_ = true;
        return true;
    }
    // An existing folder may hold other files of the user's, so it is kept and the new files are
    // moved in one at a time, each replacing a file of the same name.
    std::vector<std::string> written = frames_;
    written.insert(written.end(), sheets_.begin(), sheets_.end());
    for (const std::string& name : written) {
        fs::rename(temporary / name, out / name, ec);
        if (ec) {
            error = "cannot move " + name + " into " + folder_ + ": " + ec.message();
            return false;
        }
    }
    // The earlier render's files that this one did not replace.
    std::vector<fs::path> stale;
    // Candidates are gathered first and removed after the loop, so the folder does not change
    // while it is being iterated. A file goes only if its name has the form of a render's output,
    // it is a regular file and this render did not write it; everything else in the folder stays.
    for (fs::directory_iterator it(out, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().u8string();
        if (isRenderOutputName(name) && std::find(written.begin(), written.end(), name) == written.end() &&
            it->is_regular_file(ec))
            stale.push_back(it->path());
    }
    for (const fs::path& file : stale) fs::remove(file, ec);
    fs::remove_all(temporary, ec);
    done_ = true;
    return true;
}

std::string PngFolderSink::keepInterrupted(int frames) {
    // The frames are whole; a contact sheet would claim the render complete.
    std::error_code ec;
    for (const std::string& name : sheets_) fs::remove(fs::u8path(temporary_) / name, ec);
    // Without this, commit() would try to move the sheets just removed and fail.
    sheets_.clear();
    std::string error;
    // With no frames, commit() is not called and `error` stays empty, which gives the plain
    // message; after a failed commit the reason is added in brackets.
    if (frames <= 0 || !commit(error)) {
        abort();
        return error.empty() ? "nothing written" : "nothing written (" + error + ")";
    }
    return "frames 1 to " + std::to_string(frames) + " are in " + folder_ + ", no contact sheet";
}

void PngFolderSink::abort() {
    // `temporary_` is still empty when open() failed, so a folder this sink did not make is left
    // alone. After a commit, done_ makes the destructor's call do nothing.
    if (done_ || temporary_.empty()) return;
    std::error_code ec;
    fs::remove_all(fs::u8path(temporary_), ec);
    done_ = true;
}

std::string PngFolderSink::sheetPath(int instance) const {
    return (fs::u8path(folder_) / sheetName(instance, count_)).u8string();
}

VideoSink::VideoSink(std::unique_ptr<VideoWriter> writer, std::string path)
    : writer_(std::move(writer)), path_(std::move(path)) {
    sheetTemporary_ = temporarySheetPath(fs::u8path(path_)).u8string();
}

VideoSink::~VideoSink() { abort(); }

bool VideoSink::write(int, int, const RgbaImage& frame, double seconds, std::string& error) {
    // Index and instance are not used: a video places each frame by its time.
    return writer_->write(frame, seconds, error);
}

std::string VideoSink::takeNotice() { return writer_->takeNotice(); }

bool VideoSink::finish(double endSeconds, std::string& error) { return writer_->finish(error, endSeconds); }

bool VideoSink::writeSheet(int, const RgbaImage& sheet, std::string& error) {
    if (!Png::write(sheetTemporary_, sheet, error)) {
        error = "cannot write the contact sheet " + sheetPath(0) + ": " + reasonOf(error, sheetTemporary_);
        return false;
    }
    sheetWritten_ = true;
    return true;
}

bool VideoSink::commit(std::string& error) {
    std::error_code ec;
    // The sheet gets its name before the video does, so a sheet that cannot be renamed stops the
    // commit while the video is still uncommitted. If the video then fails, the sheet is removed
    // again, so that none is left without its video.
    if (sheetWritten_) {
        fs::rename(fs::u8path(sheetTemporary_), fs::u8path(sheetPath(0)), ec);
        if (ec) {
            error = "cannot give " + sheetPath(0) + " its name: " + ec.message();
            return false;
        }
        // The temporary name no longer exists, so abort() must not try to remove it.
        sheetWritten_ = false;
    }
    if (!writer_->commit(error)) {
        fs::remove(fs::u8path(sheetPath(0)), ec);
        return false;
    }
    return true;
}

std::string VideoSink::keepInterrupted(int) {
    // Unlike a folder of frames, an interrupted video is dropped whole, whatever number of frames
    // it had.
    abort();
    return "nothing written";
}

void VideoSink::abort() {
    writer_->abort();
    if (sheetWritten_) {
        std::error_code ec;
        fs::remove(fs::u8path(sheetTemporary_), ec);
        sheetWritten_ = false;
    }
}

std::string VideoSink::sheetPath(int) const { return videoSheetPath(path_); }

std::string VideoSink::describe() const { return path_ + " (" + writer_->codecTitle() + ")"; }

} // namespace qor
