// Where the person network looks, frame by frame. The network finds people well when they fill
// much of its input, so it is run on square views around the people found, each scaled to the
// network's input; new people are searched for by one more view a frame at most: where the
// picture moves, else the whole picture and finer tiles of it in turn.
//
// All of it is decided on the CPU from what the GPU read back of the last frame: each view's
// probability at a quarter of the network's size, and the picture's motion on a coarse grid.
// No GL here: the effect runs and draws what this plans, and the tests drive it with masks.
//
// Coordinates are the picture's pixels, x rightwards and y downwards from its top-left corner;
// a mask's row 0 is its view's top.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace key {

struct Box {
    float x = 0, y = 0, w = 0, h = 0;

    float right() const { return x + w; }
    float bottom() const { return y + h; }
    float centreX() const { return x + 0.5f * w; }
    float centreY() const { return y + 0.5f * h; }
    bool contains(float px, float py) const { return px >= x && px < right() && py >= y && py < bottom(); }
    float area() const { return w * h; }
    // The area this box shares with `other`.
    float overlap(const Box& other) const;
    bool operator==(const Box& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

// What one view read back: a value 0..255 a cell, rows from the view's top.
struct ViewMask {
    int width = 0, height = 0;
    std::vector<uint8_t> cells;

    uint8_t at(int x, int y) const { return cells[size_t(y) * size_t(width) + size_t(x)]; }
    bool valid() const { return width > 0 && height > 0 && cells.size() == size_t(width) * size_t(height); }
};

// A connected part of a mask's cells at or above a level (4-connected), in cells.
struct MaskPart {
    int cells = 0;
    int left = 0, top = 0, right = 0, bottom = 0; // inclusive
    int first = 0; // the index of its first cell in row order
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

// Finds the parts of masks. It keeps its storage from one call to the next, so once it has seen
// masks of a size it allocates nothing.
class MaskPartFinder {
public:
    // The parts of `mask` at or above `level`, largest first, parts of one size in the row order
    // of their first cells; valid until the next call.
    const std::vector<MaskPart>& find(const ViewMask& mask, uint8_t level);

private:
    std::vector<uint8_t> seen_;
    std::vector<int> stack_;
    std::vector<MaskPart> parts_;
};
// The same, in a vector of their own.
std::vector<MaskPart> maskParts(const ViewMask& mask, uint8_t level);

class PersonRegions {
public:
    static constexpr int kMaxPeople = 4;
    // A view's matte counts as somebody found when its mean probability reaches this (the GPU
    // makes the same test on the same cells before it draws them).
    static constexpr float kFoundMean = 0.02f;
    // A region whose person is lost is drawn from its last matte that found somebody for three
    // frames at these weights (the first while the GPU sees the lost frame, the CPU not yet).
    static constexpr float kFirstFade = 0.75f;
    static constexpr float kFadeStep = 0.25f;
    // While somebody is tracked and a slot is free, the search runs every this many frames.
    static constexpr int kSearchEveryTracked = 4;
    // With every region taken, a view around what moves outside them every this many frames.
    static constexpr int kSearchEveryFull = 8;

    enum class State { Free, Tracked, Fading };
    struct Region {
        State state = State::Free;
        Box view;          // where the network looks this frame (Tracked only)
        Box heldView;      // the view of the last matte that found somebody
        float heldWeight = 0; // a Tracked region's held matte, drawn when this frame's finds nobody;
                              // a Fading region's only matte
        bool runs() const { return state == State::Tracked; }
        bool draws() const { return state != State::Free; }
    };
    // What a frame runs: the regions, and the search view if one runs.
    struct Plan {
        std::array<Region, kMaxPeople> regions;
        std::optional<Box> search;
        int runs() const;
    };
    // What last frame's views found; masks of views that did not run are ignored.
    struct Findings {
        std::array<const ViewMask*, kMaxPeople> regions{};
        const ViewMask* search = nullptr;
        const ViewMask* motion = nullptr; // over the whole picture, 255 for full motion
    };

    // Starts afresh for a picture of `width` x `height` whose search network takes views of
    // `searchAspect` (width over height).
    void reset(int width, int height, float searchAspect);
    // Takes views of `searchAspect` for the search from here on, keeping the regions.
    void searchWith(float searchAspect);
    // This frame's plan from last frame's findings, with room for `people` regions (1 to 4).
    const Plan& next(const Findings& last, int people);
    const Plan& plan() const { return plan_; }

    // The square view around a person whose box in the picture is `person`, `margin` times their
    // larger side; then made to fit.
    Box viewAround(const Box& person, float margin) const;
    // `view` moved inside the picture, and cut to it where it is larger.
    Box fitted(Box view) const;
    // Where cells of `mask` over `view` lie in the picture.
    static Box cellsBox(const MaskPart& part, const ViewMask& mask, const Box& view);
    // The views the search visits in turn when nothing moves: the whole picture, then tiles of
    // the search's aspect at half and a quarter of the picture's height.
    const std::vector<Box>& tiles() const { return tiles_; }

private:
    struct Slot {
        Region region;
        float side = 0, cx = 0, cy = 0; // the square the view is fitted from
        int strength = 0;                 // cells found at the last run
        // Started in a picture where nothing moved, and not seen moving since: let go once the
        // picture moves elsewhere for a few frames and this does not.
        bool unconfirmed = false;
        int stillWhileMoving = 0;
    };
    struct Searched {
        Box view;
        int frame = 0;
    };
    void follow(Slot& slot, const ViewMask& mask, const ViewMask* motion, bool pictureMoves);
    void startFading(Slot& slot, float weight);
    void mergeOverlapping();
    void keepAtMost(int people);
    Slot* weakestTracked(); // the tracked slot with the least strength; null when none
    Slot* freeSlot();
    // Puts `slot`'s square at (cx, cy), `side` wide, and its view fitted from it.
    void place(Slot& slot, float cx, float cy, float side) const;
    int addFound(const ViewMask& mask, const Box& view, const ViewMask* motion, bool pictureMoves, int people);
    // The cells of `part` in `mask` (over `view`) at a person's level where `motion` moves enough
    // to tell a person from a still thing, as one box; none when nothing of it moves.
    std::optional<MaskPart> movingCells(const MaskPart& part, const ViewMask& mask, const Box& view,
                                        const ViewMask* motion) const;
    // The same when enough of the part moves to be a person; none otherwise.
    std::optional<MaskPart> movingEnough(const MaskPart& part, const ViewMask& mask, const Box& view,
                                         const ViewMask* motion) const;
    std::optional<Box> motionView(const ViewMask& motion) const;
    bool coveredByRegion(float x, float y) const;
    // How many views around motion found nobody at (x, y) in the last second.
    int searchedEmptyLately(float x, float y) const;
    int tracked() const;

    int width_ = 0, height_ = 0;
    float searchAspect_ = 1;
    int frame_ = 0;
    int lastSearchFrame_ = -1000;
    size_t nextTile_ = 0;
    bool searchedMotion_ = false; // the last search's view was around motion
    std::vector<Box> tiles_;
    std::vector<Searched> emptySearches_;
    std::array<Slot, kMaxPeople> slots_;
    Plan plan_;
    mutable MaskPartFinder parts_; // storage only: what it holds lasts one call
};

} // namespace key
