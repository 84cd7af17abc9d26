// Running the built qor-host as a subprocess and collecting what it says, for the end-to-end
// tests; plus small helpers that make test pictures and folders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/RgbaImage.h"

namespace qor::test {

struct HostRun {
    int status = -1; // exit status; 128 + signal number when killed by a signal
    bool crashed = false;
    std::string out; // standard output
    std::string err; // standard error

    // Lines of standard error, split at '\n' and '\r' (the progress line rewrites itself with
    // '\r'), empty pieces dropped.
    std::vector<std::string> errLines() const;
};

// Runs qor-host with `args` (no shell interpretation of the arguments) in the current folder,
// with the extra environment variables `environment` ("NAME=value") and without the variables
// named in `unset`.
// With `terminateAfter` seconds above 0, SIGTERM is sent to it when it runs that long. `wrapper`
// is a command that runs it ({"prlimit", "--as=N"}).
HostRun runHost(const std::vector<std::string>& args,
                const std::vector<std::string>& environment = {},
                const std::vector<std::string>& unset = {}, double terminateAfter = 0.0,
                const std::vector<std::string>& wrapper = {});

// The same for another program of the project (qor-live).
HostRun runProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& environment = {}, const std::vector<std::string>& unset = {},
                   double terminateAfter = 0.0, const std::vector<std::string>& wrapper = {});

// A fresh, empty folder for one test under the build tree's test output folder.
std::string freshOutputDir(const std::string& name);

// A picture made by `colour(x, y, rgba)` for every pixel, straight alpha, top row first.
template <typename F> RgbaImage makeImage(int width, int height, F colour) {
    RgbaImage image(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            colour(x, y, image.pixel(x, y));
    }
    return image;
}

// Writes text into a file (for files that are not what they claim to be).
void writeTextFile(const std::string& path, const std::string& text);
// A file's bytes (empty when it cannot be read).
std::string fileText(const std::string& path);
// The names in a folder, sorted.
std::vector<std::string> filesIn(const std::string& folder);
// "FOLDER/frame_0007.png" for frame 7; "FOLDER/inst2_frame_0007.png" with the prefix "inst2_".
std::string framePath(const std::string& folder, int number, const std::string& prefix = "");
// A PNG file read back; an empty picture, and a failed expectation, when it cannot be.
RgbaImage readPng(const std::string& path);

// The largest difference of any channel of any pixel, compared premultiplied: the straight
// colour of a nearly transparent pixel is too coarse after 8-bit round trips to compare. 256 when
// the sizes differ.
int largestDifference(RgbaImage a, RgbaImage b);

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The bytes of a PNG file whose header claims a `width` x `height` picture and that holds no
// pixels.
std::string pngClaiming(uint32_t width, uint32_t height);

} // namespace qor::test
