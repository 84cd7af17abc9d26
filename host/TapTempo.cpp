#include "host/TapTempo.h"

#include <algorithm>
#include <cmath>

namespace qor {

namespace {

double clampBpm(double bpm) {
    if (!std::isfinite(bpm)) return 120.0;
    return std::clamp(bpm, TapTempo::kMinBpm, TapTempo::kMaxBpm);
}

} // namespace

TapTempo::TapTempo(double bpm) : bpm_(clampBpm(bpm)) {}

void TapTempo::tap(double seconds) {
    if (!std::isfinite(seconds)) return;
    if (!taps_.empty() && (seconds < taps_.back() || seconds - taps_.back() > kRunGap)) {
        taps_.clear();
        runTaps_ = 0;
    }
    // This tap is beat `count` of the run.
    const double count = double(runTaps_++);
    taps_.push_back(seconds);
    if (taps_.size() > size_t(kIntervals) + 1) taps_.pop_front();
    if (taps_.size() >= 2) {
        const double mean = (taps_.back() - taps_.front()) / double(taps_.size() - 1);
        if (mean > 0.0) bpm_ = clampBpm(60.0 / mean);
    }
    // The grid through this tap, which is beat `count` of the run: the run's first tap stays a
    // downbeat whatever the run's length.
    origin_ = seconds - count * 60.0 / bpm_;
}

void TapTempo::setBpm(double bpm, double seconds) {
    if (!std::isfinite(bpm) || !std::isfinite(seconds)) return;
    const double now = beats(seconds);
    bpm_ = clampBpm(bpm);
    origin_ = seconds - now * 60.0 / bpm_;
    taps_.clear();
    runTaps_ = 0;
}

void TapTempo::setBeat(double bpm, double beats, double seconds) {
    if (!std::isfinite(bpm) || !std::isfinite(beats) || !std::isfinite(seconds)) return;
    bpm_ = clampBpm(bpm);
    origin_ = seconds - beats * 60.0 / bpm_;
    taps_.clear();
    runTaps_ = 0;
}

double TapTempo::beats(double seconds) const {
    return (seconds - origin_) * bpm_ / 60.0;
}

double TapTempo::barPhase(double seconds) const {
    // As FrameClock counts bars, so a grid from 0 gives the phase a render's clock gives.
    const double bars = (seconds - origin_) * bpm_ / 240.0;
    const double phase = bars - std::floor(bars);
    return phase >= 1.0 ? 0.0 : phase;
}

} // namespace qor
