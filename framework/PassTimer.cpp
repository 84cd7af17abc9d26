/*
 * Times stages of a frame with GPU elapsed-time queries: begin closes the running stage and opens
 * the next, and report closes the last one at the end of the call. Two query sets swap roles in
 * report, so the results read are those of the call before.
 */
#include "framework/PassTimer.h"

#include "platform/Platform.h"

namespace fx {

namespace {
// Read once, while the library is being loaded.
const bool kPassTimesAtLoad = platform::environment("FX_PASS_TIMES").has_value();
} // namespace

PassTimer& PassTimer::instance() {
    static PassTimer timer(kPassTimesAtLoad, stderr);
    return timer;
}

void PassTimer::begin(int slot) {
    if (!enabled_ || slot < 0 || slot >= kSlotCount) return;
    if (!queriesMade_) {
        glGenQueries(2 * kSlotCount, &queries_[0][0]);
        queriesMade_ = true;
    }
    // GL allows one active elapsed-time query at a time, so stages can follow each other but not
    // nest.
    if (open_ >= 0) glEndQuery(GL_TIME_ELAPSED);
    glBeginQuery(GL_TIME_ELAPSED, queries_[set_][slot]);
    used_[set_][slot] = true;
    open_ = slot;
}

void PassTimer::report() {
    if (!enabled_) return;
    if (open_ >= 0) {
        glEndQuery(GL_TIME_ELAPSED);
        open_ = -1;
    }
    // The previous call's queries: a frame old, so they are normally done.
    const int previous = set_ ^ 1;
    bool any = false;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        // A stage skipped in that call has no new result to read.
        if (!used_[previous][slot]) continue;
        GLuint64 nanoseconds = 0;
        glGetQueryObjectui64v(queries_[previous][slot], GL_QUERY_RESULT, &nanoseconds);
        sums_[slot] += double(nanoseconds) / 1e6;
        used_[previous][slot] = false;
        any = true;
    }
    if (any) ++collected_;
    set_ = previous;
    if (++frames_ % 30 != 0) return;
    // The divisor is frames, not uses of a slot: a stage of 2 ms that ran in half the collected
    // frames prints as 1.000. The first line averages at most 29 frames, as the first call has no
    // predecessor to collect.
    const double n = collected_ > 0 ? double(collected_) : 1.0;
    std::fprintf(out_, "passes ms: stab %.3f fields %.3f hist %.3f pre %.3f state %.3f main %.3f blit %.3f debris %.3f\n",
                 sums_[0] / n, sums_[1] / n, sums_[2] / n, sums_[3] / n, sums_[4] / n, sums_[5] / n, sums_[6] / n,
                 sums_[7] / n);
    std::fflush(out_);
    for (double& sum : sums_) sum = 0.0;
    collected_ = 0;
}

} // namespace fx
