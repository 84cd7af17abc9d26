#include "host/live/MidiClock.h"

#include <algorithm>
#include <cmath>

#include "host/TapTempo.h"

namespace qor {

namespace {

// A pulse further off the first line than this fraction of an interval is left out of the second:
// far beyond a driver's delivery jitter at the usual periods, well below a pulse held up by a
// busy thread.
constexpr double kOffLine = 0.5;

struct Line {
    double slope = 0.0, at = 0.0; // seconds per pulse; the line's time at x = 0
    bool ok = false;
};

// The least-squares line through (x, times[x]) for the x where `use[x]`.
template <class Use> Line fitLine(const double* times, int count, Use use) {
    double n = 0.0, sx = 0.0, sy = 0.0;
    for (int x = 0; x < count; ++x) {
        if (!use(x)) continue;
        n += 1.0;
        sx += x;
        sy += times[x];
    }
    Line line;
    if (n < 2.0) return line;
    const double mx = sx / n, my = sy / n;
    double sxx = 0.0, sxy = 0.0;
    for (int x = 0; x < count; ++x) {
        if (!use(x)) continue;
        sxx += (x - mx) * (x - mx);
        sxy += (x - mx) * (times[x] - my);
    }
    if (sxx <= 0.0) return line;
    line.slope = sxy / sxx;
    line.at = my - line.slope * mx;
    line.ok = line.slope > 0.0;
    return line;
}

} // namespace

void MidiClock::handle(const MidiMessage& message, double seconds) {
    switch (message.type) {
    case MidiMessage::Type::Clock:
        pulse(seconds);
        break;
    case MidiMessage::Type::Start:
        start(seconds);
        break;
    case MidiMessage::Type::Continue:
        resume(seconds);
        break;
    case MidiMessage::Type::Stop:
        stop(seconds);
        break;
    case MidiMessage::Type::SongPosition:
        songPosition(message.wide);
        break;
    default:
        break;
    }
}

void MidiClock::pulse(double seconds) {
    if (!std::isfinite(seconds)) return;
    seconds = std::max(seconds, lastPulse_);
    if (seconds - lastPulse_ > kTimeout) {
        // The clock was lost (or this is its first pulse): its tempo is measured afresh.
        pulsesInRun_ = 0;
        head_ = 0;
        interval_ = 0.0;
        bpm_ = 0.0;
    }
    times_[size_t(head_)] = seconds;
    head_ = (head_ + 1) % kWindow;
    ++pulsesInRun_;
    ++pulses_;
    lastPulse_ = seconds;
    if (transport_ != Transport::Stopped) {
        ++position_;
        awaiting_ = false;
    }
    fit();
}

void MidiClock::fit() {
    const int count = int(std::min<long>(pulsesInRun_, kWindow));
    if (count < 2) return;
    // Oldest first, as offsets from the newest, which keeps the sums exact over a long show.
    double times[kWindow];
    const int oldest = pulsesInRun_ >= kWindow ? head_ : 0;
    for (int i = 0; i < count; ++i) times[i] = times_[size_t((oldest + i) % kWindow)] - lastPulse_;

    Line line = fitLine(times, count, [](int) { return true; });
    if (!line.ok) return;
    const double limit = kOffLine * line.slope;
    auto near = [&](int x) { return std::fabs(times[x] - (line.at + line.slope * x)) <= limit; };
    int kept = 0;
    for (int x = 0; x < count; ++x) kept += near(x) ? 1 : 0;
    if (!near(count - 1)) ++rejected_;
    // Only a few pulses off the line are outliers; when most are, the tempo itself has moved and
    // the first line stands.
    if (kept < count && 2 * kept > count) {
        const Line second = fitLine(times, count, near);
        if (second.ok) line = second;
    }
    interval_ = line.slope;
    fitLast_ = lastPulse_ + line.at + line.slope * (count - 1);
    if (pulsesInRun_ >= kMinPulses)
        bpm_ = std::clamp(60.0 / (interval_ * kPulsesPerBeat), TapTempo::kMinBpm, TapTempo::kMaxBpm);
}

void MidiClock::start(double) {
    transport_ = Transport::Playing;
    position_ = -1;
    held_ = 0.0;
    awaiting_ = true;
}

void MidiClock::resume(double) {
    if (transport_ != Transport::Stopped) return;
    transport_ = Transport::Playing;
    awaiting_ = true;
}

void MidiClock::stop(double seconds) {
    if (transport_ == Transport::Stopped) return;
    held_ = beats(seconds);
    transport_ = Transport::Stopped;
}

void MidiClock::songPosition(int sixteenths) {
    const long pulse = long(std::max(sixteenths, 0)) * (kPulsesPerBeat / 4);
    position_ = pulse - 1; // the next pulse lands on it
    held_ = double(pulse) / kPulsesPerBeat;
    awaiting_ = true;
}

bool MidiClock::running(double seconds) const {
    return transport_ != Transport::Stopped && hasTempo() && seconds - lastPulse_ <= kTimeout;
}

double MidiClock::beats(double seconds) const {
    if (transport_ == Transport::Stopped || awaiting_) return held_;
    if (position_ < 0) return 0.0;
    double pulses = double(position_);
    if (hasTempo() && interval_ > 0.0 && std::isfinite(seconds))
        pulses += std::clamp((seconds - fitLast_) / interval_, 0.0, 1.0);
    return pulses / kPulsesPerBeat;
}

double MidiClock::barPhase(double seconds) const {
    const double bars = beats(seconds) / kBeatsPerBar;
    const double phase = bars - std::floor(bars);
    return phase >= 1.0 ? 0.0 : phase;
}

} // namespace qor
