// qor-host never loses the user's files: an output never replaces or lands in its input, inputs
// that are not files or folders are refused at once, and a render that is interrupted or runs out
// of disk leaves nothing half-written behind.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "HostProcess.h"
#include "host/StderrCapture.h"
#include "host/StopSignal.h"

namespace qor::test {
namespace {

namespace fs = std::filesystem;

const std::string kPlugin = QOR_PLUGIN_PATH;

// Every file under `dir` (hidden ones and those in subfolders included), by relative path, with
// its bytes; folders appear with a trailing "/".
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(entry.path(), dir).string();
        if (entry.is_symlink()) {
            files[name] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            files[name + "/"] = "";
        } else {
            files[name] = fileText(entry.path());
        }
    }
    return files;
}

std::vector<std::string> lines(const HostRun& run, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : run.errLines())
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
}

// A render of the performer, `frames` frames at `size`, into `out`.
HostRun renderPerformer(const std::string& out, int frames, const std::vector<std::string>& environment = {},
                        const std::string& size = "64x36") {
    return runHost({"render", kPlugin, "--size", size, "--frames", std::to_string(frames), "--out", out},
                   environment);
}

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The same input, written over in every way a path can name it: refused on the command line
// (exit 2, one line), before anything is opened for writing.
TEST(HostFileSafety, NeverWritesOverOrIntoItsInput) {
    const fs::path dir = freshOutputDir("safety_same_file");
    ASSERT_EQ(renderPerformer((dir / "frames").string(), 3).status, 0);
#ifdef QOR_HAVE_VIDEO
    ASSERT_EQ(renderPerformer((dir / "clip.mp4").string(), 6).status, 0);
    fs::create_symlink("clip.mp4", dir / "link.mp4");
    fs::create_hard_link(dir / "clip.mp4", dir / "hard.mp4");
#endif
    fs::create_directory_symlink("frames", dir / "frames_link");
    // Pictures named as what a render writes beside its output, or linked to from such a name.
    fs::copy_file(dir / "frames" / "frame_0001.png", dir / "shot.mp4.contact.png");
    fs::create_symlink("frames/frame_0002.png", dir / "linked.mp4.contact.png");
    fs::create_directory(dir / "elsewhere");
    fs::create_symlink("../frames/frame_0003.png", dir / "elsewhere" / "pic1.png");
    const std::string d = dir.string();
    struct Case {
        const char* name;
        std::string input, out;
        const char* mentions;
    } cases[] = {
#ifdef QOR_HAVE_VIDEO
        {"the same path", d + "/clip.mp4", d + "/clip.mp4", "is the input file"},
        {"the same file spelled otherwise", d + "/clip.mp4", d + "/./frames/../clip.mp4", "is the input file"},
        {"a symlink to it", d + "/clip.mp4", d + "/link.mp4", "is the input file"},
        {"a hard link to it", d + "/clip.mp4", d + "/hard.mp4", "is the input file"},
#endif
        {"the input folder", d + "/frames", d + "/frames", "is the input folder"},
        {"the input folder with a slash", d + "/frames", d + "/frames/", "is the input folder"},
        {"the input folder through a symlink", d + "/frames_link", d + "/frames", "is the input folder"},
        {"a folder inside the input", d + "/frames", d + "/frames/new", "lies inside the input folder"},
        {"a folder holding the input", d + "/frames", d, "contains the input folder"},
        {"a frame the render would replace", d + "/frames/frame_0001.png", d + "/frames", "a frame name"},
        {"the contact sheet", d + "/frames/contact_sheet.png", d + "/frames", "a frame name"},
        {"a link to a frame the render would replace", d + "/elsewhere/pic1.png", d + "/frames", "a frame name"},
        {"a folder whose frame leads to one the render replaces", d + "/elsewhere", d + "/frames",
         "holds pic1.png, which is a frame name"},
#ifdef QOR_HAVE_VIDEO
        {"a video's contact sheet", d + "/shot.mp4.contact.png", d + "/shot.mp4", "its contact sheet"},
        {"a video's contact sheet through a link", d + "/linked.mp4.contact.png", d + "/linked.mp4",
         "its contact sheet"},
        {"a video's contact sheet, the file a link leads to", d + "/frames/frame_0002.png", d + "/linked.mp4",
         "its contact sheet"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = snapshot(dir);
        const HostRun run = runHost({"render", kPlugin, "--input", c.input, "--frames", "2", "--out", c.out});
        EXPECT_EQ(run.status, 2) << run.err;
        ASSERT_EQ(run.errLines().size(), 1u) << run.err;
        EXPECT_TRUE(contains(run.err, c.mentions)) << run.err;
        EXPECT_TRUE(snapshot(dir) == before) << "the folder changed";
    }
    // A folder of frames is not its own input's neighbour: another folder beside it is fine.
    const HostRun run = runHost({"render", kPlugin, "--input", d + "/frames", "--frames", "2", "--out", d + "/again"});
    EXPECT_EQ(run.status, 0) << run.err;
}

// What --out names is decided before anything is loaded: an extension qor-host does not write, a
// video name that is a folder and a folder name that is a file are refused, and nothing is made.
TEST(HostFileSafety, OutputNamesAreCheckedAtOnce) {
    const fs::path dir = freshOutputDir("safety_out_names");
    fs::create_directory(dir / "taken.mp4");
    writeText(dir / "notes", "mine");
    struct Case {
        const char* out;
        std::vector<const char*> mentions;
    } cases[] = {
        {"x.gif", {".gif is not a format", ".mp4", ".webm", "folder"}},
        {"x.PNG", {".png is not a format"}},
        {"taken.mp4", {"taken.mp4 is a folder"}},
        {"notes", {"notes is a file, not a folder"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const auto before = snapshot(dir);
        const HostRun run = runHost({"render", kPlugin, "--frames", "1", "--out", (dir / c.out).string()});
        EXPECT_EQ(run.status, 2) << run.err;
        ASSERT_EQ(run.errLines().size(), 1u) << run.err;
        for (const char* part : c.mentions) EXPECT_TRUE(contains(run.err, part)) << run.err;
        EXPECT_TRUE(snapshot(dir) == before);
    }
#ifdef QOR_HAVE_VIDEO
    // A codec the container cannot hold is a command-line error too, also where the muxer's list
    // of codecs names it but the muxer refuses it as it starts (VP9 in .mov).
    for (const auto& [codec, out] :
         {std::pair{"prores", "x.mp4"}, std::pair{"h264", "x.webm"}, std::pair{"vp9", "x.mov"}}) {
        SCOPED_TRACE(out);
        const auto before = snapshot(dir);
        const HostRun run =
            runHost({"render", kPlugin, "--frames", "1", "--codec", codec, "--out", (dir / out).string()});
        EXPECT_EQ(run.status, 2) << run.err;
        ASSERT_EQ(run.errLines().size(), 1u) << run.err;
        EXPECT_TRUE(contains(run.err, "files cannot hold")) << run.err;
        EXPECT_TRUE(snapshot(dir) == before);
    }
#endif
    // An existing folder with an extension is a folder; so is a name ending in a slash.
    for (const char* out : {"frames.v2/", "taken.d"}) {
        SCOPED_TRACE(out);
        fs::create_directories(dir / "taken.d");
        const HostRun run = renderPerformer((dir / out).string(), 1);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(fs::exists(dir / out / "frame_0001.png"));
    }
}

// A FIFO or a device is not read at all (a FIFO would wait for a writer forever), and a picture
// that claims to be larger than the host draws is refused from its header: under a 1.5 GB address
// space, where reading 32768x32768 pixels (4 GB) could not even be tried.
TEST(HostFileSafety, InputsThatCannotBeFramesAreRefusedAtOnce) {
    const fs::path dir = freshOutputDir("safety_inputs");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    writeText(dir / "huge.png", pngClaiming(32768, 32768));
    // A folder of frames, one of them a FIFO.
    fs::create_directory(dir / "frames");
    ASSERT_EQ(renderPerformer((dir / "frames").string(), 2).status, 0);
    ASSERT_EQ(mkfifo((dir / "frames" / "frame_0003.png").c_str(), 0600), 0);
    std::vector<std::string> limit;
#ifndef __SANITIZE_ADDRESS__
    // AddressSanitizer reserves terabytes of address space for itself.
    if (std::system("prlimit --version >/dev/null 2>&1") == 0) limit = {"prlimit", "--as=1500000000"};
#endif
    struct Case {
        std::string input;
        const char* mentions;
    } cases[] = {
        {(dir / "fifo").string(), "not a regular file or folder"},
        {"/dev/null", "not a regular file or folder"},
        {(dir / "frames").string(), "holds frame_0003.png, which is not a regular file"},
        {(dir / "huge.png").string(), "declares a picture of 32768x32768, larger than the host reads"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // Should it wait on the FIFO after all, the run ends in SIGTERM (143) after 60 s.
        const HostRun run =
            runHost({"render", kPlugin, "--input", c.input, "--out", (dir / "out").string()}, {}, {}, 60.0, limit);
        EXPECT_EQ(run.status, 1) << run.err;
        ASSERT_EQ(run.errLines().size(), 1u) << run.err;
        EXPECT_TRUE(contains(run.err, c.mentions)) << run.err;
        EXPECT_FALSE(fs::exists(dir / "out"));
    }
}

// Memory is bounded: a picture with more pixels than the host reads, or a file too short to hold
// the picture it declares, is refused from its header before its memory is asked for; one the host
// accepts but cannot find the memory for (under a 300 MB address space) ends in one line saying
// what could not be had, and nothing is left.
TEST(HostFileSafety, PicturesAreBoundedAndRunningOutOfMemoryIsSaid) {
    const fs::path dir = freshOutputDir("safety_memory");
    writeText(dir / "wide.png", pngClaiming(12000, 12000));
    writeText(dir / "short.png", pngClaiming(8192, 8192));
    // Long enough for its size, though it holds no picture at all.
    writeText(dir / "large.png", pngClaiming(8192, 8192) + std::string(16384, '\0'));
    std::vector<std::string> tight;
#ifndef __SANITIZE_ADDRESS__
    if (std::system("prlimit --version >/dev/null 2>&1") == 0) tight = {"prlimit", "--as=300000000"};
#endif
    struct Case {
        const char* input;
        std::vector<std::string> limit;
        std::vector<const char*> mentions;
    } cases[] = {
        {"wide.png", {}, {"declares a picture of 12000x12000, larger than the host reads", "256 MiB a frame"}},
        {"short.png", {}, {"damaged PNG file", "cannot hold a 8192x8192 picture"}},
        {"large.png", tight, {tight.empty() ? "damaged PNG file" : "out of memory decoding", "large.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const HostRun run = runHost({"render", kPlugin, "--input", (dir / c.input).string(), "--out",
                                     (dir / "out").string()},
                                    {}, {}, 60.0, c.limit);
        EXPECT_EQ(run.status, 1) << run.err;
        ASSERT_EQ(run.errLines().size(), 1u) << run.err;
        for (const char* part : c.mentions) EXPECT_TRUE(contains(run.err, part)) << run.err;
        EXPECT_FALSE(fs::exists(dir / "out"));
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_FALSE(contains(entry.path().filename().string(), "partial")) << entry.path();
    }
}

// What the plugins write to standard error is caught in a file that has no name from the start, so
// that no way out of the process leaves it behind.
TEST(HostFileSafety, CaughtStandardErrorLeavesNoFile) {
    const fs::path dir = freshOutputDir("safety_capture");
    const char* before = std::getenv("TMPDIR");
    const std::string saved = before ? before : "";
    setenv("TMPDIR", dir.c_str(), 1);
    StderrCapture capture;
    std::string error;
    const bool started = capture.start(error);
    if (before) setenv("TMPDIR", saved.c_str(), 1); else unsetenv("TMPDIR");
    ASSERT_TRUE(started) << error;
    std::fputs("a plugin's line\n", stderr);
    EXPECT_TRUE(fs::is_empty(dir)) << "the capture file has a name";
    EXPECT_EQ(capture.stop(), "a plugin's line\n");
}

// A signal at any moment ends the render the same way: one line, 128 + the signal, no temporary
// file left. A video is kept only when complete, so the earlier one stays as it was; a folder
// render keeps its whole frames (the earlier render's frames and sheet go) but no contact sheet.
// QOR_HOST_SIGNAL_AT makes qor-host signal itself at a named moment, as a signal arriving then
// would.
TEST(HostFileSafety, ASignalAtAnyMomentLeavesNothingHalfDone) {
    struct Case {
        const char* at;
        bool video;
        int status;
        std::vector<std::string> newFrames; // a folder render: the frames it leaves
    } cases[] = {
        {"preinit", true, 143, {}}, // before main and every static initialiser
        {"startup", true, 143, {}},
        {"startup:INT", false, 130, {}},
        {"frames", false, 143, {"frame_0001.png", "frame_0002.png"}},
        {"frames:INT", true, 130, {}},
        {"flush", true, 143, {}},
        {"flush", false, 143, {"frame_0001.png", "frame_0002.png", "frame_0003.png", "frame_0004.png"}},
        {"sheet", true, 143, {}},
        {"sheet:INT", false, 130, {"frame_0001.png", "frame_0002.png", "frame_0003.png", "frame_0004.png"}},
        {"rename:INT", true, 130, {}},
        {"rename", false, 143, {"frame_0001.png", "frame_0002.png", "frame_0003.png", "frame_0004.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.at) + (c.video ? " video" : " folder"));
        const fs::path dir = freshOutputDir("safety_signal");
        // What an earlier render left.
        const fs::path out = dir / (c.video ? "out.mov" : "frames");
        if (c.video) {
            writeText(out, "an earlier video");
        } else {
            fs::create_directory(out);
            for (const char* name : {"frame_0001.png", "frame_0005.png", "frame_0006.png", "contact_sheet.png", "notes.txt"})
                writeText(out / name, "earlier");
        }
        const auto before = snapshot(dir);
        const HostRun run = renderPerformer(out.string(), 4, {std::string("QOR_HOST_SIGNAL_AT=") + c.at});
        EXPECT_EQ(run.status, c.status) << run.err;
        const std::vector<std::string> said = lines(run, "qor-host:");
        ASSERT_EQ(said.size(), 1u) << run.err;
        EXPECT_TRUE(contains(said[0], "interrupted")) << said[0];
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_FALSE(contains(entry.path().filename().string(), "partial")) << entry.path();
        if (c.video || c.newFrames.empty()) {
            EXPECT_TRUE(snapshot(dir) == before) << run.err;
            continue;
        }
        std::vector<std::string> expected = c.newFrames;
        expected.push_back("notes.txt");
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(out)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, expected);
        EXPECT_NE(fileText(out / "frame_0001.png"), "earlier");
        EXPECT_EQ(fileText(out / "notes.txt"), "earlier");
    }
}

// The handlers never restart a call that waits: a process blocked opening a FIFO nobody writes
// to comes out of the open at SIGTERM, the signal noted, to end at its next safe point.
TEST(HostFileSafety, ASignalEndsAWait) {
    const fs::path dir = freshOutputDir("safety_signal_wait");
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        stop::install();
        const char byte = 1;
        if (write(ready[1], &byte, 1) != 1) _exit(3);
        const int fd = open(fifo.c_str(), O_RDONLY); // waits for a writer that never comes
        _exit(fd < 0 && errno == EINTR && stop::received() == SIGTERM ? 0 : 1);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    close(ready[1]);
    // Signalled until it ends (a signal landing just before the open is answered by the next),
    // for at most 10 s.
    int status = 0;
    bool ended = false;
    for (int tries = 0; tries < 100 && !ended; ++tries) {
        usleep(100 * 1000);
        kill(child, SIGTERM);
        ended = waitpid(child, &status, WNOHANG) == child;
    }
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended) << "the open went on waiting through the signals";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the open did not end at the signal";
}

// A small tmpfs that the test mounts (it runs as root here) and fills up to `free` bytes.
class SmallDisk {
public:
    explicit SmallDisk(const fs::path& dir) : dir_(dir) {
        fs::create_directories(dir_);
        mounted_ = geteuid() == 0 &&
                   std::system(("mount -t tmpfs -o size=4m qor-test " + dir_.string() + " 2>/dev/null").c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) std::system(("umount -l " + dir_.string()).c_str());
    }
    bool mounted() const { return mounted_; }
    // Leaves about `free` bytes (whole pages) free, in a file the render must not touch.
    void leave(uintmax_t free) const {
        struct statvfs info {};
        statvfs(dir_.c_str(), &info);
        const uintmax_t available = uintmax_t(info.f_bavail) * info.f_frsize;
        std::ofstream filler(dir_ / "filler", std::ios::binary);
        filler << std::string(size_t(available > free ? available - free : 0), 'x');
    }

private:
    fs::path dir_;
    bool mounted_ = false;
};

// A disk that fills up, during the frames or at the contact sheet: one line naming what could not
// be written and why, exit 1, and nothing of the render left (an earlier render's folder stays as
// it was).
TEST(HostFileSafety, AFullDiskLeavesNothingOfTheRender) {
    // The sizes of what the renders below write, on a disk with room.
    const fs::path roomy = freshOutputDir("safety_disk_sizes");
    ASSERT_EQ(renderPerformer((roomy / "out.mov").string(), 8, {}, "160x90").status, 0);
    ASSERT_EQ(renderPerformer((roomy / "frames").string(), 8, {}, "160x90").status, 0);
    const uintmax_t video = fs::file_size(roomy / "out.mov");
    const uintmax_t sheet = fs::file_size(roomy / "out.mov.contact.png");
    const uintmax_t frame = fs::file_size(roomy / "frames" / "frame_0004.png");
    constexpr uintmax_t kPage = 4096;
    auto pages = [&](uintmax_t bytes) { return (bytes + kPage - 1) / kPage * kPage; };

    struct Case {
        const char* name;
        std::string out;
        uintmax_t free;
        const char* mentions;
    } cases[] = {
        {"video", "out.mov", pages(video) / 2, "cannot write"},
        {"contact sheet", "out.mov", pages(video) + kPage, "contact sheet"},
        {"frames", "frames", pages(frame) * 2 + kPage, "frame_000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(sheet, 2 * kPage) << "the contact sheet must not fit in the room left";
        const fs::path dir = freshOutputDir("safety_disk");
        SmallDisk disk(dir);
        if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (not root?)";
        if (c.out == std::string("frames")) {
            fs::create_directory(dir / "frames");
            writeText(dir / "frames" / "frame_0001.png", "earlier");
        }
        disk.leave(c.free);
        const auto before = snapshot(dir);
        const HostRun run = renderPerformer((dir / c.out).string(), 8, {}, "160x90");
        EXPECT_EQ(run.status, 1) << run.err;
        const std::vector<std::string> said = lines(run, "qor-host:");
        ASSERT_EQ(said.size(), 1u) << run.err;
        EXPECT_TRUE(contains(said[0], "No space left on device")) << said[0];
        EXPECT_TRUE(contains(said[0], c.mentions)) << said[0];
        EXPECT_TRUE(snapshot(dir) == before) << "something of the render was left";
    }
}

} // namespace
} // namespace qor::test
