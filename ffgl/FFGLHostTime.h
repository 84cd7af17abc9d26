// The host's clock as the frame pipeline uses it: set-time values turned into seconds.
//
// Hosts disagree on the unit of the set-time value. The headers say seconds; the most used host
// sends milliseconds, and before its clock is set (the first frames of a new instance) an
// uninitialised value around -6.3e66. Each instance learns the unit from the host's own
// advances, by one rule:
//
//  - An advance is this frame's set-time value minus the previous frame's. A value that is not
//    finite or whose magnitude exceeds 1e9 is no evidence: that frame has no usable time and
//    leaves no usable previous time behind it.
//  - The typical advance is the median of the last 8 positive advances (fewer at the start). A
//    typical advance above 2 and at most 1000 means milliseconds (1 to 500 frames a second; 2 to
//    1000 seconds between frames is no live host); at most 0.25 means seconds; in between the
//    unit stays as it is. A seek or a pause never flips it, and a millisecond host is known
//    from its first real advance.
//  - The unit is seconds until the host shows otherwise. FX_HOST_TIME_UNIT ("s"/"seconds",
//    "ms"/"milliseconds") forces one for the whole process.
//  - The first unit the rule decides relabels the times before it (they were only assumed to be
//    seconds), so a millisecond host's first frames join up with the rest. A later change of unit
//    breaks the clock: the frame after it has no usable previous time.
//
// Everything derived from the host's time works with `HostInstant`s, in seconds: the frame step,
// `time` and `deltaTime` under the host clock, the echo history, the state memory, the physics
// and the debris clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ffglqs {

enum class TimeUnit { Seconds, Milliseconds };

// The unit FX_HOST_TIME_UNIT's value forces, if any: "s" or "seconds", "ms" or "milliseconds".
std::optional<TimeUnit> parseTimeUnit(const std::optional<std::string>& value);

// One frame's moment on the host's clock.
class HostInstant {
public:
    // No usable time.
    HostInstant() = default;

    bool usable() const { return run_ != 0; }
    // The moment in seconds (0 when not usable).
    double seconds() const { return raw_ * scale_; }
    // Seconds from `earlier` to this moment when both lie on one unbroken stretch of the host's
    // clock (both usable, no break between); 0 for a clock that stood still, negative for one
    // that ran back.
    std::optional<double> since(const HostInstant& earlier) const;
    // `earlier` in this moment's unit, on the same terms as since().
    std::optional<double> secondsOf(const HostInstant& earlier) const;

private:
    friend class HostClock;
    HostInstant(double raw, double scale, uint64_t run) : raw_(raw), scale_(scale), run_(run) {}

    double raw_ = 0.0;   // the host's value
    double scale_ = 1.0; // seconds per unit
    uint64_t run_ = 0;   // the unbroken stretch this moment belongs to; 0: none
};

// Learns the unit of one instance's host clock and turns each frame's value into a moment.
class HostClock {
public:
    explicit HostClock(std::optional<TimeUnit> forced = std::nullopt);

    // This frame's set-time value; call once per frame.
    HostInstant tick(double raw);

    TimeUnit unit() const { return unit_; }
    // The moment of the last tick.
    const HostInstant& now() const { return last_; }

    // The typical advance of the rule above, in the host's unit, given the last positive
    // advances in any order: their median, 0 for none.
    static double typicalAdvance(const double* advances, int count);

private:
    static constexpr int kWindow = 8;

    std::optional<TimeUnit> forced_;
    TimeUnit unit_ = TimeUnit::Seconds;
    bool decided_ = false; // the rule has decided a unit (or one is forced)
    double advances_[kWindow] = {};
    int count_ = 0; // advances held, at most kWindow
    int next_ = 0;  // where the next advance goes
    uint64_t runs_ = 0;
    HostInstant last_;
};

} // namespace ffglqs
