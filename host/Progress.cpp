#include "Progress.h"

#include <cmath>

namespace qor {

Progress::Progress(std::FILE* out, bool terminal, int total) : out_(out), terminal_(terminal), total_(total) {}

std::string Progress::clockText(double seconds) {
    const long s = seconds > 0.0 ? long(std::lround(seconds)) : 0L;
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

std::string Progress::line(int done, int total, double elapsed) {
    const double fps = elapsed > 0.0 ? done / elapsed : 0.0;
    char text[160];
    if (total > 0) {
        const int percent = int(100LL * done / total);
        const double left = fps > 0.0 ? (total - done) / fps : 0.0;
        std::snprintf(text, sizeof text, "frame %d/%d  %d%%  %.1f fps  elapsed %s  ETA %s", done, total, percent,
                      fps, clockText(elapsed).c_str(), clockText(left).c_str());
    } else {
        std::snprintf(text, sizeof text, "frame %d  %.1f fps  elapsed %s", done, fps, clockText(elapsed).c_str());
    }
    return text;
}

void Progress::frameDone(int done, double elapsed) {
    done_ = done;
    elapsed_ = elapsed;
    if (terminal_) {
        // Clear to the end of the line: the new text may be shorter than the old.
        std::fprintf(out_, "\r%s\x1b[K", line(done, total_, elapsed).c_str());
        lineShown_ = true;
    } else {
        // Every tenth of a known total; every 100 frames when the total is not known.
        const int step = total_ > 0 ? int(10LL * done / total_) : done / 100;
        // The last frame always has its line, even when the total was corrected to it late.
        if (step > lastStep_ || (done == total_ && lastPrinted_ != done)) {
            lastStep_ = step;
            lastPrinted_ = done;
            std::fprintf(out_, "%s\n", line(done, total_, elapsed).c_str());
        }
    }
    std::fflush(out_);
}

void Progress::print(const std::string& lines) {
    if (lines.empty()) return;
    if (terminal_ && lineShown_) std::fputs("\r\x1b[K", out_);
    std::fputs(lines.c_str(), out_);
    if (lines.back() != '\n') std::fputc('\n', out_);
    if (terminal_ && lineShown_) std::fprintf(out_, "%s", line(done_, total_, elapsed_).c_str());
    std::fflush(out_);
}

void Progress::finish() {
    if (terminal_ && lineShown_) std::fputc('\n', out_);
    lineShown_ = false;
    std::fflush(out_);
}

} // namespace qor
