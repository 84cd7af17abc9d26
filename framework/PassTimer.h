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
    // Ends the running query, collects every used slot (waits for the GPU) and prints the line
    // every 30 calls.
    void report();

    // For tests: a timer with its own switch and output.
    PassTimer(bool enabled, std::FILE* out) : enabled_(enabled), out_(out) {}

private:
    bool enabled_;
    std::FILE* out_;
    bool queriesMade_ = false;
    GLuint queries_[kSlotCount] = {};
    bool used_[kSlotCount] = {};
    double sums_[kSlotCount] = {};
    int open_ = -1;
    int frames_ = 0;
};

} // namespace fx
