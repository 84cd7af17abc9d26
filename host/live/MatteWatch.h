// Whether Qor Key, keying people, finds anyone. Over a picture with nobody in it (a test pattern,
// an empty stage) its matte is empty, everything after it in the chain draws from a transparent
// picture, and the window stays black without saying why. The show watches the output of the
// chain's first Qor Key that is drawn in Person mode showing the picture: a few times a second a
// 64x36 grid of it is copied into a small target of ours and read back through a pixel-pack buffer
// with a fence, taken at a later frame once the GPU is through with it, so no frame waits. When
// the grid's mean alpha stays under 0.1 % for two seconds of the show's clock (a stray sample or
// two aside) the show says so, once; it says so again only after a person was found (0.2 % or
// more) and lost again.
//
// Qor Key is known from the host's side alone: its info record (ID "QK01", name "Qor Key") and the
// labels of its "Mode" and "Show" options, as the chain's parameter table holds them.
#pragma once

#include <GL/glew.h>

#include <deque>
#include <string>

#include "ChainState.h"
#include "host/RenderTarget.h"

namespace qor {

class LiveChain;

// The verdict over the samples, without GL. It goes by the samples of the last two seconds (eight
// or nine): empty but for at most two, so that a moment's false find in an empty picture does not
// put the notice off, and a person found in more than half of them, so that such a find does not
// count as a person found either.
class EmptyMatte {
public:
    // Mean alpha under which a sample counts as empty: over nobody Qor Key keys next to nothing,
    // while the small walkers of a street scene, found in part, give 0.3 % or more.
    static constexpr double kEmptyBelow = 0.001;
    static constexpr double kFoundFrom = 0.002; // mean alpha from which a sample finds a person
    static constexpr double kEmptyFor = 2.0;    // seconds of samples the verdict goes by
    static constexpr int kStray = 2;            // samples of those that need not be empty

    // A sample's mean alpha (0 to 1) from the frame drawn at `seconds` of the show's clock. True
    // when the notice is due with it: samples have come for two seconds, and those of the last
    // two are empty (but for kStray).
    bool add(double seconds, double coverage);
    // The samples stopped (the plugin was bypassed, set to Chroma or Matte, moved or gone): those
    // kept are forgotten and the two seconds start again. A notice said holds until a person is
    // found.
    void forget() {
        samples_.clear();
        since_ = -1.0;
    }
    // Said, and no person found since.
    bool holds() const { return said_; }

private:
    struct Sample {
        double seconds, coverage;
    };
    std::deque<Sample> samples_; // those of the last kEmptyFor seconds
    double since_ = -1.0;        // the first sample since the samples (re)started; -1: none
    bool said_ = false;
};

class MatteWatch {
public:
    static constexpr const char* kNotice = "no person found: Qor Key's matte is empty";
    static constexpr double kInterval = 0.25; // seconds of the show's clock between samples
    static constexpr int kGridWidth = 64, kGridHeight = 36;

    MatteWatch() = default;
    // Deletes the GL objects: the context must be current.
    ~MatteWatch();
    MatteWatch(const MatteWatch&) = delete;
    MatteWatch& operator=(const MatteWatch&) = delete;

    // The place in `state` of the plugin watched: the first Qor Key not bypassed whose "Mode" is
    // Person and whose "Show" is Picture; -1 when there is none.
    static int watched(const ChainState& state);

    // After a frame `chain` drew with `state`, at `seconds` of the show's clock, with the context
    // current: takes the sample read before when the GPU is through with it, and starts the next
    // one when it is due. The notice (kNotice) when it is due now, else empty. Never waits; leaves
    // the framebuffer and pixel-pack buffer bindings and the scissor test as it found them.
    std::string afterFrame(const ChainState& state, const LiveChain& chain, double seconds);
    // The notice was said, no person was found since and the plugin is still watched: the panel
    // shows it.
    bool holds() const { return watching_ && verdict_.holds(); }

private:
    // The sample in flight, once its fence is signalled: its mean alpha into `coverage`. False
    // while the GPU is still at it, and when the read failed (the sample is then dropped).
    bool harvest(double& coverage);
    // Forgets the sample in flight.
    void drop();
    // The grid's renderbuffer, its framebuffer and the pixel-pack buffer; false when the
    // framebuffer is not complete.
    bool makeGrid();
    // Copies `from` (the watched plugin's output) into the grid and starts its read-back.
    void startSample(const RenderTarget& from, double seconds);

    EmptyMatte verdict_;
    GLuint renderbuffer_ = 0, framebuffer_ = 0; // the grid
    GLuint buffer_ = 0;      // the pixel-pack buffer the grid is read into
    GLsync fence_ = nullptr; // set while a read is in flight
    bool watching_ = false;
    size_t watchedSlot_ = 0; // the plugin watched, by its LiveChain slot
    double sampledAt_ = 0.0; // show seconds of the frame in flight
    double nextSample_ = -1.0; // show seconds the next sample is due; -1: at once
    bool failed_ = false;      // the grid could not be made: no more samples
};

} // namespace qor
