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
        glGenQueries(kSlotCount, queries_);
        queriesMade_ = true;
    }
    if (open_ >= 0) glEndQuery(GL_TIME_ELAPSED);
    glBeginQuery(GL_TIME_ELAPSED, queries_[slot]);
    used_[slot] = true;
    open_ = slot;
}

void PassTimer::report() {
    if (!enabled_) return;
    if (open_ >= 0) {
        glEndQuery(GL_TIME_ELAPSED);
        open_ = -1;
    }
    for (int slot = 0; slot < kSlotCount; ++slot) {
        if (!used_[slot]) continue;
        GLuint64 nanoseconds = 0;
        glGetQueryObjectui64v(queries_[slot], GL_QUERY_RESULT, &nanoseconds);
        sums_[slot] += double(nanoseconds) / 1e6;
        used_[slot] = false;
    }
    if (++frames_ % 30 != 0) return;
    std::fprintf(out_, "passes ms: stab %.3f fields %.3f hist %.3f pre %.3f state %.3f main %.3f blit %.3f debris %.3f\n",
                 sums_[0] / 30, sums_[1] / 30, sums_[2] / 30, sums_[3] / 30, sums_[4] / 30, sums_[5] / 30,
                 sums_[6] / 30, sums_[7] / 30);
    std::fflush(out_);
    for (double& sum : sums_) sum = 0.0;
}

} // namespace fx
