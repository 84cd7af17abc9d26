// The last few seconds of the show's frames for the panel's graph: the time between one chain
// frame and the next against the source's frame interval, which frames repeated the last
// picture because the source had none newer, and the rate achieved. Needs no GL.
#pragma once

#include <deque>
#include <vector>

namespace qor {

class FrameGraph {
public:
    static constexpr double kSpan = 5.0; // seconds kept

    // A chain frame drawn at `seconds` (the show's wall clock); `repeated` when its picture was
    // the one drawn before.
    void add(double seconds, bool repeated) {
        if (!frames_.empty() && seconds < frames_.back().seconds) frames_.clear();
        frames_.push_back({seconds, repeated});
        while (frames_.size() > 1 && frames_.front().seconds < seconds - kSpan) frames_.pop_front();
    }

    // Milliseconds between consecutive frames kept, oldest first.
    std::vector<float> intervals() const {
        std::vector<float> out;
        for (size_t i = 1; i < frames_.size(); ++i)
            out.push_back(float((frames_[i].seconds - frames_[i - 1].seconds) * 1000.0));
        return out;
    }
    // Frames a second over the span kept (0 with fewer than two frames).
    double rate() const {
        if (frames_.size() < 2) return 0.0;
        const double span = frames_.back().seconds - frames_.front().seconds;
        return span > 0.0 ? double(frames_.size() - 1) / span : 0.0;
    }
    // Frames kept that repeated their picture.
    int repeats() const {
        int count = 0;
        for (const Frame& frame : frames_) count += frame.repeated ? 1 : 0;
        return count;
    }

private:
    struct Frame {
        double seconds;
        bool repeated;
    };
    std::deque<Frame> frames_;
};

} // namespace qor
