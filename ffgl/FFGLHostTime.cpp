/*
 * Turns raw set-time values into moments in seconds. Each tick adds the latest positive advance to
 * a ring, judges the unit by the median and stamps the moment with a run number. Two moments can
 * be compared only when their run numbers match.
 */
#include "ffgl/FFGLHostTime.h"

#include <algorithm>
#include <cmath>

namespace ffglqs {

namespace {

double secondsPer(TimeUnit unit) { return unit == TimeUnit::Milliseconds ? 0.001 : 1.0; }

// Values a live host cannot mean: not finite, or more than about 31 years from zero in seconds.
bool isEvidence(double raw) { return std::isfinite(raw) && std::fabs(raw) <= 1e9; }

} // namespace

std::optional<TimeUnit> parseTimeUnit(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    if (*value == "s" || *value == "seconds") return TimeUnit::Seconds;
    if (*value == "ms" || *value == "milliseconds") return TimeUnit::Milliseconds;
    return std::nullopt;
}

std::optional<double> HostInstant::since(const HostInstant& earlier) const {
    if (!usable() || earlier.run_ != run_) return std::nullopt;
    // Both values use this moment's scale. If 1000 was first taken as seconds and 1016 then shows
    // milliseconds, the step is 0.016 s.
    return (raw_ - earlier.raw_) * scale_;
}

std::optional<double> HostInstant::secondsOf(const HostInstant& earlier) const {
    if (!usable() || earlier.run_ != run_) return std::nullopt;
    return earlier.raw_ * scale_;
}

HostClock::HostClock(std::optional<TimeUnit> forced) : forced_(forced) {
    if (forced_) {
        unit_ = *forced_;
        decided_ = true;
    }
}

double HostClock::typicalAdvance(const double* advances, int count) {
    if (count <= 0) return 0.0;
    double sorted[kWindow];
    count = std::min(count, kWindow);
    // Sorting a copy leaves the ring in order of arrival.
    std::copy(advances, advances + count, sorted);
    std::sort(sorted, sorted + count);
    // 16, 17 and 33 give 17; 16 and 18 give their mean, also 17.
    return count % 2 ? sorted[count / 2] : 0.5 * (sorted[count / 2 - 1] + sorted[count / 2]);
}

HostInstant HostClock::tick(double raw) {
    if (!isEvidence(raw)) {
        last_ = HostInstant();
        return last_;
    }
    // Counting up before use keeps 0 free to mean no usable time.
    uint64_t run = last_.usable() ? last_.run_ : ++runs_;
    // A stalled or backward clock adds no advance but stays in the same run.
    if (last_.usable() && raw - last_.raw_ > 0.0) {
        advances_[next_] = raw - last_.raw_;
        next_ = (next_ + 1) % kWindow;
        count_ = std::min(count_ + 1, kWindow);
        if (!forced_) {
            const double typical = typicalAdvance(advances_, count_);
            std::optional<TimeUnit> shown;
            if (typical > 2.0 && typical <= 1000.0) shown = TimeUnit::Milliseconds;
            else if (typical <= 0.25) shown = TimeUnit::Seconds;
            if (shown) {
                // Only a unit that had been decided before breaks the clock; the first decision
                // relabels the times it was assumed for.
                if (*shown != unit_ && decided_) run = ++runs_;
                unit_ = *shown;
                decided_ = true;
            }
        }
    }
    last_ = HostInstant(raw, secondsPer(unit_), run);
    return last_;
}

} // namespace ffglqs
