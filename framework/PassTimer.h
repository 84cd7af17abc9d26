// GPU time of the eight stages of the frame, for the whole process: switched on by FX_PASS_TIMES
// being set when the library loads, printed to standard error as averages over 30 render calls.
// Off, it makes no GL call at all.
#pragma once

#include <GL/glew.h>

#include <cstdio>
#include <functional>

namespace fx {

enum PassSlot { kSlotStab, kSlotFields, kSlotHist, kSlotPre, kSlotState, kSlotMain, kSlotBlit, kSlotDebris, kSlotCount };

class PassTimer {
public:
    // The process's timer. Its queries belong to the context current at first use.
    static PassTimer& instance();

    bool enabled() const { return enabled_; }

    // Ends the running slot's query and starts this slot's.
    void begin(int slot);
    // Ends the running query, collects the previous call's slots (a frame old, so the GPU is not
    // made to finish the frame it is drawing) and prints the line every 30 calls: averages over
    // the frames collected since the last line.
    void report();

    // For tests: a timer with its own switch and output.
    PassTimer(bool enabled, std::FILE* out) : enabled_(enabled), out_(out) {}

private:
    bool enabled_;
    std::FILE* out_;
    bool queriesMade_ = false;
    // Two sets: this call's queries are written while the previous call's are read.
    GLuint queries_[2][kSlotCount] = {};
    bool used_[2][kSlotCount] = {};
    int set_ = 0;
    double sums_[kSlotCount] = {};
    int collected_ = 0; // frames summed since the last line
    int open_ = -1;
    int frames_ = 0;
};

} // namespace fx
