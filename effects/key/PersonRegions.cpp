#include "effects/key/PersonRegions.h"

#include <algorithm>
#include <cmath>

namespace key {

namespace {

// A mask cell holds a person at probability one half and up.
constexpr uint8_t kPersonLevel = 128;
// The fewest cells a person's part may have, in a mask a quarter of the network's size (a person
// a fifth of a view's height covers about a hundred).
constexpr int kMinPersonCells = 6;
// A cell of the motion grid moves when its mean luma changed by 0.04 and more (the GPU writes
// the change times 1020).
constexpr uint8_t kMotionLevel = 40;
constexpr int kMinMotionCells = 2;
// A region started where nothing moved is let go after this many frames of the picture moving
// while it does not.
constexpr int kUnconfirmedFrames = 3;
// A person found must have a cell of motion at half kMotionLevel within their box...
constexpr uint8_t kEvidenceLevel = 20;
// ... in one cell of kMovingShare of the part at least: a person moves all over (a dancer's limbs,
// a walker's legs), a still thing the matte joins to them only where it touches them.
constexpr int kMovingShare = 10;
// A tracked view's side over its person's larger side; a new one's, larger, since the search
// may have seen the person only in part.
constexpr float kTrackMargin = 1.3f;
constexpr float kNewMargin = 1.6f;
// A person's part touching a view's edge inside the picture grows the view by this at least.
constexpr float kTouchGrowth = 1.25f;
// A view shrinks toward its person by this share of the difference a frame, once it is a tenth
// too large; it grows at once. Its centre follows by kFollow once it is off by kCentreSlack of
// the side: a view that stays still gives the network the same picture, and the matte holds.
constexpr float kShrinkRate = 0.35f;
constexpr float kShrinkSlack = 0.9f;
constexpr float kFollow = 0.7f;
constexpr float kCentreSlack = 0.03f;
// A search view around what moves is this many times the moving part's size, at least a fifth
// of the picture's height; where such a view found nobody, motion is not searched again for a
// second (at 30 fps).
constexpr float kMotionViewScale = 2.0f;
constexpr float kCloseMotionViewScale = 1.4f;
constexpr int kEmptySearchMemory = 30;
// With every region taken, a person found this many times larger than the smallest followed
// takes its place.
constexpr float kReplaceShare = 1.5f;
// Two regions sharing half of the smaller one's view are one person.
constexpr float kMergeShare = 0.5f;

float meanOf(const ViewMask& mask) {
    uint64_t sum = 0;
    for (uint8_t v : mask.cells) sum += v;
    return mask.cells.empty() ? 0.0f : float(double(sum) / (255.0 * double(mask.cells.size())));
}

Box square(float cx, float cy, float side) { return {cx - 0.5f * side, cy - 0.5f * side, side, side}; }

// `part` held to within the moving cells' larger side of them: what the matte takes in beside a
// moving person and does not move itself (fur beside a dancer, a statue beside a walker) does not
// draw the person's box after it far, while a dancer who moves only an arm keeps the rest.
MaskPart heldToMoving(MaskPart part, const MaskPart& moving) {
    const int reach = std::max(moving.width(), moving.height()) + 1;
    part.left = std::max(part.left, moving.left - reach);
    part.right = std::min(part.right, moving.right + reach);
    part.top = std::max(part.top, moving.top - reach);
    part.bottom = std::min(part.bottom, moving.bottom + reach);
    return part;
}

} // namespace

float Box::overlap(const Box& o) const {
    const float w = std::min(right(), o.right()) - std::max(x, o.x);
    const float h = std::min(bottom(), o.bottom()) - std::max(y, o.y);
    return w > 0 && h > 0 ? w * h : 0.0f;
}

const std::vector<MaskPart>& MaskPartFinder::find(const ViewMask& mask, uint8_t level) {
    parts_.clear();
    if (!mask.valid()) return parts_;
    seen_.assign(mask.cells.size(), 0);
    for (int start = 0; start < int(mask.cells.size()); ++start) {
        if (seen_[size_t(start)] || mask.cells[size_t(start)] < level) continue;
        MaskPart part;
        part.left = part.right = start % mask.width;
        part.top = part.bottom = start / mask.width;
        part.first = start;
        seen_[size_t(start)] = 1;
        stack_.assign(1, start);
        while (!stack_.empty()) {
            const int at = stack_.back();
            stack_.pop_back();
            const int x = at % mask.width, y = at / mask.width;
            ++part.cells;
            part.left = std::min(part.left, x);
            part.right = std::max(part.right, x);
            part.top = std::min(part.top, y);
            part.bottom = std::max(part.bottom, y);
            const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto& n : next) {
                if (n[0] < 0 || n[1] < 0 || n[0] >= mask.width || n[1] >= mask.height) continue;
                const size_t i = size_t(n[1]) * size_t(mask.width) + size_t(n[0]);
                if (seen_[i] || mask.cells[i] < level) continue;
                seen_[i] = 1;
                stack_.push_back(int(i));
            }
        }
        parts_.push_back(part);
    }
    // In place (a stable sort would take a buffer): the first cell orders parts of one size.
    std::sort(parts_.begin(), parts_.end(), [](const MaskPart& a, const MaskPart& b) {
        return a.cells != b.cells ? a.cells > b.cells : a.first < b.first;
    });
    return parts_;
}

std::vector<MaskPart> maskParts(const ViewMask& mask, uint8_t level) {
    MaskPartFinder finder;
    return finder.find(mask, level);
}

int PersonRegions::Plan::runs() const {
    int n = search ? 1 : 0;
    for (const Region& r : regions) n += r.runs();
    return n;
}

void PersonRegions::reset(int width, int height, float searchAspect) {
    width_ = std::max(width, 1);
    height_ = std::max(height, 1);
    frame_ = 0;
    lastSearchFrame_ = -1000;
    nextTile_ = 0;
    searchedMotion_ = false;
    emptySearches_.clear();
    slots_ = {};
    plan_ = {};

    tiles_.clear();
    searchWith(searchAspect);
}

void PersonRegions::searchWith(float searchAspect) {
    searchAspect = searchAspect > 0 ? searchAspect : 1.0f;
    if (!tiles_.empty() && searchAspect == searchAspect_) return;
    searchAspect_ = searchAspect;
    nextTile_ = 0;
    const float W = float(width_), H = float(height_);
    tiles_.assign(1, Box{0, 0, W, H});
    // Half the height with half a view's overlap, a quarter with a quarter's.
    const struct {
        float height, step;
    } levels[] = {{0.5f, 0.5f}, {0.25f, 0.75f}};
    for (const auto& level : levels) {
        float h = H * level.height, w = h * searchAspect_;
        if (w > W) {
            w = W;
            h = std::min(H, W / searchAspect_);
        }
        const int columns = 1 + int(std::ceil((W - w) / (level.step * w) - 1e-4f));
        const int rows = 1 + int(std::ceil((H - h) / (level.step * h) - 1e-4f));
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                const float x = columns > 1 ? (W - w) * float(c) / float(columns - 1) : 0.5f * (W - w);
                const float y = rows > 1 ? (H - h) * float(r) / float(rows - 1) : 0.5f * (H - h);
                tiles_.push_back({x, y, w, h});
            }
    }
}

Box PersonRegions::fitted(Box view) const {
    const float W = float(width_), H = float(height_);
    if (view.w >= W) {
        view.x = 0;
        view.w = W;
    } else {
        view.x = std::clamp(view.x, 0.0f, W - view.w);
    }
    if (view.h >= H) {
        view.y = 0;
        view.h = H;
    } else {
        view.y = std::clamp(view.y, 0.0f, H - view.h);
    }
    return view;
}

namespace {
float sideLimits(float side, int width, int height) {
    const float smallest = std::max(32.0f, float(std::min(width, height)) / 12.0f);
    // The picture's larger side wins over the smallest view in a picture under 32 px.
    return std::min(std::max(side, smallest), float(std::max(width, height)));
}
} // namespace

Box PersonRegions::viewAround(const Box& person, float margin) const {
    const float side = sideLimits(margin * std::max(person.w, person.h), width_, height_);
    return fitted(square(person.centreX(), person.centreY(), side));
}

Box PersonRegions::cellsBox(const MaskPart& part, const ViewMask& mask, const Box& view) {
    const float sx = view.w / float(mask.width), sy = view.h / float(mask.height);
    return {view.x + float(part.left) * sx, view.y + float(part.top) * sy, float(part.width()) * sx,
            float(part.height()) * sy};
}

int PersonRegions::tracked() const {
    int n = 0;
    for (const Slot& s : slots_) n += s.region.state == State::Tracked;
    return n;
}

bool PersonRegions::coveredByRegion(float x, float y) const {
    for (const Slot& s : slots_)
        if (s.region.state != State::Free && (s.region.view.contains(x, y) || s.region.heldView.contains(x, y)))
            return true;
    return false;
}

int PersonRegions::searchedEmptyLately(float x, float y) const {
    int n = 0;
    for (const Searched& s : emptySearches_) n += frame_ - s.frame <= kEmptySearchMemory && s.view.contains(x, y);
    return n;
}

void PersonRegions::startFading(Slot& slot, float weight) {
    slot.region.state = weight > 1e-3f ? State::Fading : State::Free;
    slot.region.heldWeight = std::max(weight, 0.0f);
}

void PersonRegions::follow(Slot& slot, const ViewMask& mask, const ViewMask* motion, bool pictureMoves) {
    Region& region = slot.region;
    const std::vector<MaskPart>& parts = parts_.find(mask, kPersonLevel);
    if (meanOf(mask) < kFoundMean || parts.empty() || parts.front().cells < kMinPersonCells) {
        // The GPU drew the held matte at kFirstFade in that frame; from here it fades on. A region
        // that never found anybody holds nothing and goes at once.
        startFading(slot, region.heldWeight > 0 ? kFirstFade - kFadeStep : 0.0f);
        return;
    }
    // The person: the part that moves most (a still thing the network takes for a person beside
    // them may be larger), with the smaller parts beside it (an arm the matte cut off). When
    // nothing moves the person stands still, and so does the view.
    const Box& view = region.view;
    region.heldView = view;
    region.heldWeight = kFirstFade;
    const MaskPart* moved = nullptr;
    int mostMoving = 0;
    for (const MaskPart& p : parts) {
        if (p.cells < kMinPersonCells) break;
        const std::optional<MaskPart> m = movingEnough(p, mask, view, motion);
        if (m && m->cells > mostMoving) {
            moved = &p;
            mostMoving = m->cells;
        }
    }
    if (slot.unconfirmed && moved) {
        // Found where nothing moved: it is the found thing itself that must move, not something
        // small beside it (a dancer in front of a statue found while the stage was still).
        int total = 0;
        for (const MaskPart& p : parts) total += p.cells >= kMinPersonCells ? p.cells : 0;
        if (moved->cells * 2 < total) moved = nullptr;
    }
    if (!moved) {
        // What started in a still picture and stays still while the picture moves was a still
        // thing (a statue, a poster), not a person standing still.
        if (slot.unconfirmed && pictureMoves && ++slot.stillWhileMoving >= kUnconfirmedFrames) slot = Slot{};
        return;
    }
    slot.unconfirmed = false;
    const MaskPart& main = *moved;
    MaskPart person = main;
    const int reach = std::max(main.width(), main.height()) / 4 + 1;
    for (const MaskPart& p : parts) {
        if (&p == moved || p.cells < std::max(kMinPersonCells, main.cells / 20)) continue;
        const bool near = p.right >= main.left - reach && p.left <= main.right + reach && p.bottom >= main.top - reach &&
                          p.top <= main.bottom + reach;
        if (!near) continue;
        person.cells += p.cells;
        person.left = std::min(person.left, p.left);
        person.right = std::max(person.right, p.right);
        person.top = std::min(person.top, p.top);
        person.bottom = std::max(person.bottom, p.bottom);
    }
    // The view follows what moves of the person.
    const std::optional<MaskPart> moving = movingCells(person, mask, view, motion);
    if (moving) person = heldToMoving(person, *moving);
    const Box box = cellsBox(person, mask, view);
    const bool touches = (person.left == 0 && view.x > 0.5f) ||
                         (person.right == mask.width - 1 && view.right() < float(width_) - 0.5f) ||
                         (person.top == 0 && view.y > 0.5f) ||
                         (person.bottom == mask.height - 1 && view.bottom() < float(height_) - 0.5f);
    float target = kTrackMargin * std::max(box.w, box.h);
    if (touches) target = std::max(target, kTouchGrowth * slot.side);
    target = sideLimits(target, width_, height_);
    if (target > slot.side) slot.side = target;
    else if (target < kShrinkSlack * slot.side) slot.side += kShrinkRate * (target - slot.side);
    const float dx = box.centreX() - slot.cx, dy = box.centreY() - slot.cy;
    if (std::fabs(dx) > kCentreSlack * slot.side) slot.cx += kFollow * dx;
    if (std::fabs(dy) > kCentreSlack * slot.side) slot.cy += kFollow * dy;
    slot.strength = int(std::lround(double(person.cells) * double(view.w) * double(view.h) /
                                    (double(mask.width) * double(mask.height))));

    place(slot, slot.cx, slot.cy, slot.side);
}

void PersonRegions::mergeOverlapping() {
    for (size_t i = 0; i < slots_.size(); ++i)
        for (size_t j = i + 1; j < slots_.size(); ++j) {
            Slot& a = slots_[i];
            Slot& b = slots_[j];
            if (a.region.state != State::Tracked || b.region.state != State::Tracked) continue;
            const Box& va = a.region.view;
            const Box& vb = b.region.view;
            if (va.overlap(vb) < kMergeShare * std::min(va.area(), vb.area())) continue;
            const float left = std::min(va.x, vb.x), top = std::min(va.y, vb.y);
            const float right = std::max(va.right(), vb.right()), bottom = std::max(va.bottom(), vb.bottom());
            place(a, 0.5f * (left + right), 0.5f * (top + bottom),
                  sideLimits(std::max(right - left, bottom - top), width_, height_));
            a.strength += b.strength;
            b = Slot{};
        }
}

PersonRegions::Slot* PersonRegions::weakestTracked() {
    Slot* weakest = nullptr;
    for (Slot& s : slots_)
        if (s.region.state == State::Tracked && (!weakest || s.strength < weakest->strength)) weakest = &s;
    return weakest;
}

PersonRegions::Slot* PersonRegions::freeSlot() {
    for (Slot& s : slots_)
        if (s.region.state == State::Free) return &s;
    return nullptr;
}

void PersonRegions::place(Slot& slot, float cx, float cy, float side) const {
    slot.cx = cx;
    slot.cy = cy;
    slot.side = side;
    slot.region.view = fitted(square(cx, cy, side));
}

void PersonRegions::keepAtMost(int people) {
    while (tracked() > people) *weakestTracked() = Slot{};
}

std::optional<MaskPart> PersonRegions::movingCells(const MaskPart& part, const ViewMask& mask, const Box& view,
                                                   const ViewMask* motion) const {
    if (!motion || !motion->valid()) return std::nullopt;
    std::optional<MaskPart> moving;
    const float sx = view.w / float(mask.width), sy = view.h / float(mask.height);
    const float mx = float(motion->width) / float(width_), my = float(motion->height) / float(height_);
    for (int y = part.top; y <= part.bottom; ++y)
        for (int x = part.left; x <= part.right; ++x) {
            if (mask.at(x, y) < kPersonLevel) continue;
            // The motion cells around the cell's centre (one cell of motion either way).
            const int cx = int((view.x + (float(x) + 0.5f) * sx) * mx), cy = int((view.y + (float(y) + 0.5f) * sy) * my);
            bool moves = false;
            for (int j = std::max(cy - 1, 0); j <= std::min(cy + 1, motion->height - 1) && !moves; ++j)
                for (int i = std::max(cx - 1, 0); i <= std::min(cx + 1, motion->width - 1) && !moves; ++i)
                    moves = motion->at(i, j) >= kEvidenceLevel;
            if (!moves) continue;
            if (!moving) moving = MaskPart{0, x, y, x, y};
            ++moving->cells;
            moving->left = std::min(moving->left, x);
            moving->right = std::max(moving->right, x);
            moving->top = std::min(moving->top, y);
            moving->bottom = std::max(moving->bottom, y);
        }
    return moving;
}


std::optional<MaskPart> PersonRegions::movingEnough(const MaskPart& part, const ViewMask& mask, const Box& view,
                                                    const ViewMask* motion) const {
    std::optional<MaskPart> moving = movingCells(part, mask, view, motion);
    if (moving && moving->cells * kMovingShare < part.cells) moving.reset();
    return moving;
}

int PersonRegions::addFound(const ViewMask& mask, const Box& view, const ViewMask* motion, bool pictureMoves,
                            int people) {
    // The network takes still things for people too (a statue, a pillar, the pattern of a circuit
    // board, a coastline seen whole), so what it finds must also move where it is found; once
    // followed, a person may stand still. A picture where nothing moves at all (a still, a paused
    // clip) has only what the network finds over the whole of it, at the size it was made for.
    const bool whole = view.w >= float(width_) && view.h >= float(height_);
    const bool stillPicture = motion && motion->valid() && !pictureMoves;
    int added = 0;
    const float cellArea = view.w * view.h / float(mask.width * mask.height);
    for (const MaskPart& part : parts_.find(mask, kPersonLevel)) {
        if (part.cells < kMinPersonCells) break;
        const std::optional<MaskPart> moving = movingEnough(part, mask, view, motion);
        if (!moving && !(whole && stillPicture)) continue;
        const Box person = cellsBox(moving ? heldToMoving(part, *moving) : part, mask, view);
        if (coveredByRegion(person.centreX(), person.centreY())) continue;
        const int area = int(std::lround(float(part.cells) * cellArea));
        if (tracked() >= people) {
            // Every region is taken: a person much larger than the smallest followed (nearer the
            // camera) takes that one's place.
            Slot* weakest = weakestTracked();
            if (!weakest || float(area) < kReplaceShare * float(weakest->strength)) break;
            *weakest = Slot{};
        }
        Slot* free = freeSlot();
        if (!free) break;
        Slot& slot = *free;
        place(slot, person.centreX(), person.centreY(), sideLimits(kNewMargin * std::max(person.w, person.h), width_, height_));
        slot.strength = area;
        slot.region.state = State::Tracked;
        slot.region.heldView = slot.region.view;
        slot.region.heldWeight = 0;
        slot.unconfirmed = !moving;
        slot.stillWhileMoving = 0;
        ++added;
    }
    return added;
}

std::optional<Box> PersonRegions::motionView(const ViewMask& motion) const {
    const Box picture{0, 0, float(width_), float(height_)};
    for (const MaskPart& part : parts_.find(motion, kMotionLevel)) {
        if (part.cells < kMinMotionCells) break;
        const Box moving = cellsBox(part, motion, picture);
        const float x = moving.centreX(), y = moving.centreY();
        const int tried = searchedEmptyLately(x, y);
        if (coveredByRegion(x, y) || tried >= 2) continue;
        // Twice what moves at first; where that found nobody, once more at closer to its size
        // (a small dancer over a busy picture).
        const float scale = tried == 0 ? kMotionViewScale : kCloseMotionViewScale;
        const float least = (tried == 0 ? 0.2f : 0.1f) * float(height_);
        float h = std::max({scale * moving.h, scale * moving.w / searchAspect_, least});
        h = std::min(h, float(height_));
        const float w = h * searchAspect_;
        return fitted({x - 0.5f * w, y - 0.5f * h, w, h});
    }
    return std::nullopt;
}

const PersonRegions::Plan& PersonRegions::next(const Findings& last, int people) {
    people = std::clamp(people, 1, kMaxPeople);
    ++frame_;
    const std::optional<Box> searched = plan_.search;
    const bool pictureMoves = last.motion && last.motion->valid() &&
                              std::any_of(last.motion->cells.begin(), last.motion->cells.end(),
                                          [](uint8_t m) { return m >= kEvidenceLevel; });

    for (size_t i = 0; i < slots_.size(); ++i) {
        Slot& slot = slots_[i];
        if (slot.region.state == State::Fading) {
            startFading(slot, slot.region.heldWeight - kFadeStep);
            if (slot.region.state == State::Free) slot = Slot{};
        } else if (slot.region.state == State::Tracked && last.regions[i] && last.regions[i]->valid()) {
            follow(slot, *last.regions[i], last.motion, pictureMoves);
        }
    }
    mergeOverlapping();
    keepAtMost(people);

    int added = 0;
    if (searched && last.search && last.search->valid()) {
        added = addFound(*last.search, *searched, last.motion, pictureMoves, people);
        // Only views around motion are remembered: the tiles visited in turn cover the picture.
        if (added == 0 && searchedMotion_) emptySearches_.push_back({*searched, frame_});
    }
    emptySearches_.erase(std::remove_if(emptySearches_.begin(), emptySearches_.end(),
                                        [&](const Searched& s) { return frame_ - s.frame > kEmptySearchMemory; }),
                         emptySearches_.end());

    // One more view at most, and none in a frame that starts a region (it runs the network once
    // more already); rarer while somebody is tracked.
    plan_.search.reset();
    searchedMotion_ = false;
    const bool anyFree = freeSlot() != nullptr;
    const bool room = anyFree && tracked() < people, full = anyFree && !room;
    const int every = tracked() == 0 ? 1 : kSearchEveryTracked;
    if (full && added == 0 && frame_ - lastSearchFrame_ >= kSearchEveryFull && last.motion && last.motion->valid()) {
        // Every region taken: now and then what moves outside them, for someone larger.
        lastSearchFrame_ = frame_;
        plan_.search = motionView(*last.motion);
        searchedMotion_ = plan_.search.has_value();
    } else if (room && added == 0 && frame_ - lastSearchFrame_ >= every) {
        lastSearchFrame_ = frame_;
        if (last.motion && last.motion->valid()) plan_.search = motionView(*last.motion);
        searchedMotion_ = plan_.search.has_value();
        if (!plan_.search) {
            plan_.search = tiles_[nextTile_ % tiles_.size()];
            ++nextTile_;
        }
    }
    for (size_t i = 0; i < slots_.size(); ++i) plan_.regions[i] = slots_[i].region;
    return plan_;
}

} // namespace key
