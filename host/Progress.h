// How far a render has got, on standard error. On a terminal: one line, redrawn after every
// frame, with the frame count, percent, frames per second, elapsed time and the time left. Not on
// a terminal (a log file, a pipe): one plain line per tenth of the run, no carriage returns.
// Lines from elsewhere (the plugin's own) are printed through it, so they never land in the middle
// of the progress line.
#pragma once

#include <cstdio>
#include <string>

namespace qor {

class Progress {
public:
    // `total` frames (0: not known in advance); `terminal` picks the mode.
    Progress(std::FILE* out, bool terminal, int total);

    // The total as now expected (a clip may end early or have fewer frames than its container
    // declares); 0: not known.
    void setTotal(int total) { total_ = total; }
    int total() const { return total_; }

    // Frame `done` (1-based) is finished, `elapsed` seconds after the start.
    void frameDone(int done, double elapsed);
    // Prints `lines` (each ending in '\n') on lines of their own, then redraws the progress line.
    void print(const std::string& lines);
    // Ends the progress line, so that what follows starts on a fresh line.
    void finish();

    // "frame 12/48  25%  7.9 fps  elapsed 0:01  ETA 0:04" (without the total parts when it is 0).
    static std::string line(int done, int total, double elapsed);
    // "1:05", "1:02:03".
    static std::string clockText(double seconds);

private:
    std::FILE* out_;
    bool terminal_;
    int total_;
    int done_ = 0;
    double elapsed_ = 0.0;
    int lastStep_ = 0;      // not on a terminal: the last tenth reported
    int lastPrinted_ = 0;   // not on a terminal: the frame of the last line
    bool lineShown_ = false; // on a terminal: a progress line is on screen
};

} // namespace qor
