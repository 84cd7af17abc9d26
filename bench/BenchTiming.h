// What the benchmarks share: the wall clock around glFinish(), medians and the host's frame rate.
#pragma once

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace qor::bench {

using Clock = std::chrono::steady_clock;

constexpr double kFps = 30.0;
constexpr double kBpm = 120.0;

struct Size {
    int width, height;
};

inline std::string sizeText(const Size& size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

inline double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

inline double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : 0.5 * (values[mid - 1] + values[mid]);
}

// Wall clock of `draw` and of the GPU work it queues, with the GPU idle at the start.
template <typename Draw> double timeFrame(Draw&& draw) {
    glFinish();
    const Clock::time_point start = Clock::now();
    draw();
    glFinish();
    return milliseconds(Clock::now() - start);
}

} // namespace qor::bench
