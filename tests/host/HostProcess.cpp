/*
 * Runs programs through the shell for the end-to-end tests, and makes and reads the files those
 * tests work on. A run is assembled as one command line in which every caller-supplied word is
 * quoted; its two output streams go to capture files, which are read back into a HostRun once the
 * command has ended. The remaining helpers create folders, name frames, compare pictures by their
 * premultiplied channels and build a PNG that has a header but no pixels.
 */
#include "HostProcess.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/Png.h"

namespace qor::test {

namespace fs = std::filesystem;

namespace {

// Inside single quotes the shell leaves everything but the quote itself alone, so a quote closes
// the string, adds an escaped quote and reopens it: a'b becomes 'a'\''b'. An empty argument
// becomes '' and still counts as a word.
std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

} // namespace

std::vector<std::string> HostRun::errLines() const {
    std::vector<std::string> lines;
    std::string line;
    for (char c : err) {
        if (c == '\n' || c == '\r') {
            if (!line.empty()) lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // Keeps a last line that has no line end.
    if (!line.empty()) lines.push_back(line);
    return lines;
}

HostRun runHost(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                const std::vector<std::string>& unset, double terminateAfter,
                const std::vector<std::string>& wrapper) {
    return runProgram(QOR_HOST_PATH, args, environment, unset, terminateAfter, wrapper);
}

HostRun runProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& environment, const std::vector<std::string>& unset,
                   double terminateAfter, const std::vector<std::string>& wrapper) {
    // The process id and this counter together name the capture files, so runs from test processes
    // going at the same time don't overwrite each other's output.
    static int serial = 0;
    const fs::path captures = fs::path(QOR_TEST_OUTPUT_DIR) / "host-captures";
    fs::create_directories(captures);
    const std::string stem =
        (captures / ("run" + std::to_string(::getpid()) + "_" + std::to_string(serial++))).string();
    // The order matters: env sets up the environment, then starts timeout, which starts the
    // wrapper, which starts the program. Each one takes the rest of the line as its command.
    std::string command = "env";
    // env takes its -u options before the assignments.
    for (const std::string& name : unset)
        command += " -u " + shellQuote(name);
    for (const std::string& variable : environment)
        command += " " + shellQuote(variable);
    // timeout passes on the program's own exit status.
    if (terminateAfter > 0.0) command += " timeout --preserve-status -s TERM " + std::to_string(terminateAfter);
    for (const std::string& word : wrapper)
        command += " " + shellQuote(word);
    command += " " + shellQuote(program);
    for (const std::string& arg : args)
        command += " " + shellQuote(arg);
    // With standard input at /dev/null, a program that reads it sees the end of input instead of
    // waiting on the terminal.
    command += " </dev/null >" + shellQuote(stem + ".out") + " 2>" + shellQuote(stem + ".err");

    HostRun run;
    const int raw = std::system(command.c_str());
    if (raw != -1 && WIFEXITED(raw)) {
        run.status = WEXITSTATUS(raw);
        // The shell reports a child killed by a signal as 128 + signal.
        run.crashed = run.status > 128;
    } else {
        // Reached when no shell could be started or it did not exit normally, so there is no exit
        // status to pass on.
        run.status = -1;
        run.crashed = true;
    }
    run.out = fileText(stem + ".out");
    run.err = fileText(stem + ".err");
    return run;
}

std::string freshOutputDir(const std::string& name) {
    // Deleting first removes what an earlier run left behind. Two tests must not share a name, or
    // the second call wipes the first one's files.
    const fs::path dir = fs::path(QOR_TEST_OUTPUT_DIR) / "host" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string framePath(const std::string& folder, int number, const std::string& prefix) {
    // Four digits are a minimum: 12345 gives frame_12345.png. Even the longest int fits in the
    // buffer.
    char name[32];
    std::snprintf(name, sizeof name, "frame_%04d.png", number);
    return (fs::path(folder) / (prefix + name)).string();
}

// Takes copies because premultiplying changes the pictures in place. The 256 for unequal sizes
// lies above any real 8-bit difference, so it fails every tolerance up to 255.
int largestDifference(RgbaImage a, RgbaImage b) {
    if (a.width() != b.width() || a.height() != b.height()) return 256;
    a.premultiply();
    b.premultiply();
    int largest = 0;
    for (size_t i = 0; i < a.byteCount(); ++i)
        largest = std::max(largest, std::abs(int(a.data()[i]) - int(b.data()[i])));
    return largest;
}

RgbaImage readPng(const std::string& path) {
    RgbaImage image;
    std::string error;
    // An EXPECT rather than an ASSERT, since gtest's ASSERT macros can't be used in a function
    // that returns a value.
    EXPECT_TRUE(Png::read(path, image, error)) << error;
    return image;
}

void writeTextFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string pngClaiming(uint32_t width, uint32_t height) {
    auto crc = [](const std::string& bytes) {
        uint32_t c = 0xFFFFFFFFu;
        for (unsigned char b : bytes) {
            c ^= b;
            // The subtraction gives all ones when the low bit is set and zero otherwise, so the
            // polynomial is applied without a branch.
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    auto be32 = [](uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    auto chunk = [&](const std::string& type, const std::string& data) {
        // The length counts the data alone, while the checksum covers type and data, as PNG
        // requires.
        return be32(uint32_t(data.size())) + type + data + be32(crc(type + data));
    };
    // 8 bits per channel, colour type 6 (RGBA), then the standard compression and filter methods
    // and no interlacing. The braces list single characters, so the zero bytes stay in the string.
    const std::string header = be32(width) + be32(height) + std::string{8, 6, 0, 0, 0};
    // The checksums are right, so a reader gets as far as the claimed size. The image data is just
    // the two-byte zlib header, with no compressed data after it.
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", std::string("\x78\x9c", 2)) +
           chunk("IEND", "");
}

} // namespace qor::test
