// Where the person network looks, planned from masks drawn here: what each view that ran would
// read back of people standing at boxes of the picture.
#include "effects/key/PersonRegions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace key {
void PrintTo(const Box& b, std::ostream* os) {
    *os << "{" << b.x << ", " << b.y << ", " << b.w << ", " << b.h << "}";
}
} // namespace key

namespace {

using key::Box;
using key::PersonRegions;
using key::ViewMask;
using Plan = PersonRegions::Plan;
using State = PersonRegions::State;

constexpr int kW = 1280, kH = 720;
constexpr float kAspect = 16.0f / 9.0f;
constexpr int kEmptySearchMemory = 30; // frames a motion view that found nobody is remembered
const Box kPicture{0, 0, float(kW), float(kH)};
const Box kPerson{400, 200, 100, 300};                                // on the whole-picture search's 20-pixel cells
const Box kAroundMoving{840 - 80 * kAspect, 160, 160 * kAspect, 160}; // searches 2 x 2 motion cells at (20, 5)

// A mask in text: '#' 255, '+' 128, '-' 127, else 0.
ViewMask drawn(const std::vector<std::string>& rows) {
    ViewMask m{int(rows[0].size()), int(rows.size()), {}};
    for (const std::string& row : rows)
        for (char c : row) m.cells.push_back(c == '#' ? 255 : c == '+' ? 128 : c == '-' ? 127 : 0);
    return m;
}

// A w x h mask of `rest` with cells [left, right) x [top, bottom) at `fill`.
ViewMask filled(int w, int h, int left, int top, int right, int bottom, uint8_t fill = 255, uint8_t rest = 0) {
    ViewMask m{w, h, std::vector<uint8_t>(size_t(w) * size_t(h), rest)};
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) m.cells[size_t(y) * size_t(w) + size_t(x)] = fill;
    return m;
}

// What a w x h mask over `view` sees of `people`: the cells whose centres fall on one.
ViewMask seen(const std::vector<Box>& people, const Box& view, int w, int h) {
    ViewMask m = filled(w, h, 0, 0, 0, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (const Box& p : people)
                if (p.contains(view.x + (x + 0.5f) * view.w / w, view.y + (y + 0.5f) * view.h / h))
                    m.cells[size_t(y) * size_t(w) + size_t(x)] = 255;
    return m;
}

bool near(const Box& a, const Box& b) {
    return std::fabs(a.x - b.x) < 0.01f && std::fabs(a.y - b.y) < 0.01f && std::fabs(a.w - b.w) < 0.01f &&
           std::fabs(a.h - b.h) < 0.01f;
}
bool inside(const Box& in, const Box& out) {
    return in.x >= out.x && in.y >= out.y && in.right() <= out.right() && in.bottom() <= out.bottom();
}

// PersonRegions run as the effect runs it: each view of the last plan reads back what it sees.
struct Scene {
    PersonRegions regions;
    std::vector<Box> people;
    std::optional<ViewMask> motion; // 32 x 18 cells of 40 pixels; unset: the people move, nothing else
    explicit Scene(std::vector<Box> standing = {}) : people(std::move(standing)) { regions.reset(kW, kH, kAspect); }
    const Plan& step(int slots = 1) {
        const Plan last = regions.plan();
        std::array<ViewMask, PersonRegions::kMaxPeople> masks;
        ViewMask search;
        PersonRegions::Findings found;
        for (size_t i = 0; i < masks.size(); ++i)
            if (last.regions[i].runs()) found.regions[i] = &(masks[i] = seen(people, last.regions[i].view, 64, 64));
        if (last.search) found.search = &(search = seen(people, *last.search, 64, 36));
        ViewMask moving;
        found.motion = motion ? &*motion : &(moving = seen(people, kPicture, 32, 18));
        return regions.next(found, slots);
    }
    const PersonRegions::Region& region(size_t i = 0) const { return regions.plan().regions[i]; }
    std::vector<Box> tracked() const {
        std::vector<Box> views;
        for (const auto& r : regions.plan().regions)
            if (r.state == State::Tracked) views.push_back(r.view);
        return views;
    }
};

TEST(PersonRegionsMaskParts, FourConnectedLargestFirst) {
    struct Case {
        std::vector<std::string> rows;
        uint8_t level;
        std::vector<std::array<int, 5>> parts;
    }; // cells, ltrb
    const Case cases[] = {
        {{"#.", ".#"}, 255, {{1, 0, 0, 0, 0}, {1, 1, 1, 1, 1}}},        // corners do not join
        {{"###", "..#", "###", "#..", "###"}, 255, {{11, 0, 0, 2, 4}}}, // a snake is one part
        {{"#.###", "..###", "#...."}, 255, {{6, 2, 0, 4, 1}, {1, 0, 0, 0, 0}, {1, 0, 2, 0, 2}}},
        {{"+-", "--"}, 128, {{1, 0, 0, 0, 0}}}, // the level itself counts
        {{"+-", "--"}, 127, {{4, 0, 0, 1, 1}}},
        {{"...", "..."}, 1, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::array<int, 5>> got;
        for (const key::MaskPart& p : key::maskParts(drawn(c.rows), c.level))
            got.push_back({p.cells, p.left, p.top, p.right, p.bottom});
        EXPECT_EQ(got, c.parts) << c.rows[0] << " at " << int(c.level);
    }
    EXPECT_TRUE(key::maskParts(ViewMask{4, 4, std::vector<uint8_t>(15, 255)}, 128).empty());
}

TEST(PersonRegionsGeometry, ViewIsASquareAroundThePersonFittedIntoThePicture) {
    PersonRegions r;
    r.reset(kW, kH, kAspect);
    struct Case {
        Box person;
        float margin;
        Box view;
    };
    const Case cases[] = {
        {{600, 300, 100, 200}, 1.3f, {520, 270, 260, 260}}, // the margin over the larger side
        {{600, 300, 10, 20}, 1.6f, {575, 280, 60, 60}},     // no smaller than a twelfth of the height
        {{0, 0, 100, 100}, 1.6f, {0, 0, 160, 160}},         // moved into the picture
        {{1230, 650, 50, 70}, 1.6f, {1168, 608, 112, 112}},
        {{600, 100, 200, 600}, 1.6f, {220, 0, 960, 720}}, // taller than the picture: cut
        {{0, 0, 1280, 720}, 1.6f, {0, 0, 1280, 720}},
    };
    for (const Case& c : cases) EXPECT_EQ(r.viewAround(c.person, c.margin), c.view) << c.person.x << "," << c.person.y;
}

TEST(PersonRegionsSearch, TilesStartWithTheWholePictureEachSizeCoversItAndAreVisitedInTurn) {
    struct Case {
        int w, h;
        float aspect;
    };
    for (const Case c : {Case{1280, 720, kAspect}, Case{720, 1280, kAspect}, Case{640, 480, 1}, Case{1920, 1080, 4}}) {
        PersonRegions r;
        r.reset(c.w, c.h, c.aspect);
        const Box picture{0, 0, float(c.w), float(c.h)};
        const std::vector<Box>& tiles = r.tiles();
        ASSERT_GT(tiles.size(), 2u);
        EXPECT_EQ(tiles[0], picture);
        for (const Box& t : tiles) EXPECT_TRUE(inside(t, picture)) << c.w << "x" << c.h;
        for (float height : {tiles[1].h, tiles.back().h}) {
            EXPECT_LT(height, float(c.h));
            for (float y = 0.5f; y < float(c.h); y += 7)
                for (float x = 0.5f; x < float(c.w); x += 7)
                    ASSERT_TRUE(std::any_of(tiles.begin() + 1, tiles.end(),
                                            [&](const Box& t) { return t.h == height && t.contains(x, y); }))
                        << c.w << "x" << c.h << " at " << x << "," << y;
        }
    }
    // With nothing moving and nobody found, the search visits them in turn.
    Scene s;
    const std::vector<Box> tiles = s.regions.tiles();
    for (size_t i = 0; i < 2 * tiles.size() + 1; ++i)
        ASSERT_EQ(s.step().search, std::optional<Box>(tiles[i % tiles.size()])) << i;
}

TEST(PersonRegionsSearch, PersonFoundBecomesARegionAndThatFrameSearchesNoMore) {
    Scene s({kPerson});
    s.motion = filled(32, 18, 0, 0, 0, 0); // nothing moves yet: the first tile, the whole picture
    EXPECT_EQ(s.step(2).search, std::optional<Box>(kPicture));
    s.motion.reset();
    const Plan& plan = s.step(2);
    EXPECT_EQ(plan.regions[0].state, State::Tracked);
    EXPECT_EQ(plan.regions[0].view, (Box{210, 110, 480, 480})); // 1.6 times the person's height
    EXPECT_EQ(plan.regions[0].heldWeight, 0.0f);
    EXPECT_FALSE(plan.search);
    EXPECT_EQ(plan.runs(), 1);
    // A search mask when no search ran is not read.
    const ViewMask elsewhere = filled(64, 36, 50, 5, 55, 20);
    PersonRegions::Findings stale;
    stale.search = &elsewhere;
    s.regions.next(stale, 2);
    EXPECT_EQ(s.tracked().size(), 1u);
}

TEST(PersonRegionsSearch, EveryFrameWhileNobodyIsTrackedThenEveryFewWhileASlotIsFree) {
    struct Case {
        bool person;
        int slots;
        std::vector<int> frames;
    };
    const Case cases[] = {
        {false, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
        {true, 1, {1}},
        {true, 2, {1, 5, 9, 13}},
        {true, 4, {1, 5, 9, 13}},
    };
    for (const Case& c : cases) {
        Scene s(c.person ? std::vector<Box>{kPerson} : std::vector<Box>{});
        std::vector<int> frames;
        for (int frame = 1; frame <= 14; ++frame) {
            const Plan& plan = s.step(c.slots);
            if (plan.search) frames.push_back(frame);
            // The search sees the tracked person again and starts nothing.
            EXPECT_EQ(s.tracked().size(), c.person && frame > 1 ? 1u : 0u) << frame;
            EXPECT_EQ(plan.runs(), int(s.tracked().size()) + (plan.search ? 1 : 0));
        }
        EXPECT_EQ(frames, c.frames) << c.person << " " << c.slots;
    }
}

TEST(PersonRegionsSearch, WhatASearchMaskStarts) {
    ViewMask two = filled(64, 36, 40, 4, 44, 24);
    for (int y = 10; y < 16; ++y) two.cells[size_t(y) * 64 + 5] = 255;
    struct Case {
        const char* name;
        ViewMask mask;
        int slots;
        size_t regions;
        float x, y;
    }; // a point of the view
    const Case cases[] = {
        {"noise below one half", filled(64, 36, 0, 0, 64, 18, 127, 60), 4, 0, 0, 0},
        {"five cells", filled(64, 36, 10, 10, 15, 11), 4, 0, 0, 0},
        {"six cells", filled(64, 36, 10, 10, 13, 12), 4, 1, 230, 220},
        {"two people", two, 4, 2, 0, 0},
        {"two people, one slot: the larger", two, 1, 1, 840, 280},
        {"wrong size", {64, 36, std::vector<uint8_t>(64 * 35, 255)}, 4, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Scene s;
        s.step(c.slots);
        PersonRegions::Findings found;
        found.search = &c.mask;
        const ViewMask everywhere = filled(32, 18, 0, 0, 32, 18);
        found.motion = &everywhere;
        s.regions.next(found, c.slots);
        ASSERT_EQ(s.tracked().size(), c.regions) << c.name;
        if (c.regions == 1) {
            EXPECT_TRUE(s.tracked()[0].contains(c.x, c.y)) << c.name;
        }
    }
}

TEST(PersonRegionsFollow, ShrinksSlowlyThenHoldsStillThroughJitter) {
    Scene s({kPerson});
    s.step();
    s.step();
    const float side = s.step().regions[0].view.h;
    EXPECT_LT(side, 480.0f);
    EXPECT_GT(side, 0.5f * (480 + 1.3f * 300)); // a step toward the person, not a jump
    for (int i = 0; i < 8; ++i) s.step();
    const Box settled = s.region().view;
    EXPECT_GE(settled.h, 1.3f * 300);
    EXPECT_LE(settled.h, 1.3f * 300 / 0.9f + 12);
    EXPECT_TRUE(inside(kPerson, settled));
    for (float d : {3.0f, -3.0f, 2.0f, -2.0f, 3.0f, 0.0f, -3.0f, 1.0f}) {
        s.people = {{kPerson.x + d, kPerson.y - d, kPerson.w, kPerson.h + d}};
        ASSERT_EQ(s.step().regions[0].view, settled) << d;
    }
}

TEST(PersonRegionsFollow, MovesWithThePersonAndKeepsAnArmBesideIt) {
    Scene s({kPerson});
    for (int i = 0; i < 10; ++i) s.step();
    for (int i = 1; i <= 20; ++i) {
        s.people[0].x += 15;
        s.people[0].y += 5;
        EXPECT_TRUE(inside(s.people[0], s.step().regions[0].view)) << i;
    }
    for (int i = 0; i < 5; ++i) s.step();
    const Box view = s.region().view;
    EXPECT_NEAR(view.centreX(), s.people[0].centreX(), 0.03f * view.w + view.w / 64);
    EXPECT_NEAR(view.centreY(), s.people[0].centreY(), 0.03f * view.h + view.h / 64);
    // An arm raised beside the body, apart from it in the matte, is the person's too.
    const Box arm{s.people[0].right() + 20, s.people[0].y - 80, 25, 180};
    s.people.push_back(arm);
    for (int i = 0; i < 3; ++i) s.step();
    EXPECT_TRUE(inside(arm, s.region().view));
}

// What the network finds must move where it is found: a still thing it takes for a person starts
// nothing, and a still thing beside a moving person, one part of the matte with them, does not
// draw their view after it; a person standing still keeps their view.
TEST(PersonRegionsFollow, WhatDoesNotMoveNeitherStartsNorDrawsAView) {
    const Box statue{900, 100, 160, 500};
    Scene s({kPerson, statue});
    s.motion = seen({kPerson}, kPicture, 32, 18);
    for (int i = 0; i < 12; ++i) s.step(2);
    ASSERT_EQ(s.tracked().size(), 1u);
    EXPECT_TRUE(inside(kPerson, s.tracked()[0]));
    EXPECT_FALSE(s.tracked()[0].contains(statue.centreX(), statue.centreY()));

    // A still shape joined to the person's side, reaching 700 px to the right: the view may take in
    // what lies within the moving part's size of it, not follow the shape to its end.
    s.people = {kPerson, {kPerson.right(), kPerson.y + 100, 700, 200}};
    for (int i = 0; i < 6; ++i) s.step(2);
    EXPECT_LT(s.tracked()[0].right(), 1000.0f) << "the view grew after what does not move";

    // A still picture (nothing moves anywhere): what the search finds over the whole of it starts
    // a region, what a finer view finds does not.
    {
        Scene still({kPerson});
        still.motion = filled(32, 18, 0, 0, 0, 0);
        still.step(2);
        EXPECT_EQ(still.step(2).regions[0].state, State::Tracked) << "found over the whole picture";
        // Then something moves elsewhere, and what was found does not: a still thing, let go on
        // the third such frame; one that moves once stays.
        Scene poster = still;
        poster.motion = filled(32, 18, 28, 2, 30, 4);
        for (int frame = 1; frame <= 3; ++frame)
            EXPECT_EQ(poster.step(2).regions[0].state, frame < 3 ? State::Tracked : State::Free) << frame;
        still.motion = seen({kPerson}, kPicture, 32, 18);
        still.step(2);
        still.motion = filled(32, 18, 28, 2, 30, 4);
        for (int frame = 1; frame <= 5; ++frame) EXPECT_EQ(still.step(2).regions[0].state, State::Tracked) << frame;
        Scene tile({kPerson});
        tile.motion = filled(32, 18, 0, 0, 0, 0);
        for (int i = 0; i < 2; ++i) tile.regions.next({}, 2); // the whole picture, then the first tile
        PersonRegions::Findings found;
        const ViewMask person = filled(64, 36, 10, 10, 20, 30);
        found.search = &person;
        found.motion = &*tile.motion;
        EXPECT_FALSE(tile.regions.plan().search->w >= float(kW));
        EXPECT_EQ(tile.regions.next(found, 2).regions[0].state, State::Free) << "found in a tile";
    }

    // Nothing moves: the view stays as it was, and the person is still tracked.
    s.people = {kPerson};
    for (int i = 0; i < 6; ++i) s.step(2);
    const Box before = s.tracked()[0];
    s.motion = filled(32, 18, 0, 0, 0, 0);
    for (int i = 0; i < 10; ++i) s.step(2);
    ASSERT_EQ(s.tracked().size(), 1u);
    EXPECT_EQ(s.tracked()[0], before);
}

TEST(PersonRegionsFollow, GrowsAtOnceWhenThePersonGrowsOrIsCutByTheView) {
    struct Case {
        const char* name;
        Box person;
        float timesBefore, atLeast;
    };
    const Case cases[] = {
        {"taller", {400, 165, 100, 370}, 1.0f, 1.3f * 360},
        {"cut by the view's right edge", {600, 200, 100, 300}, 1.25f, 0},
    };
    for (const Case& c : cases) {
        Scene s({kPerson});
        for (int i = 0; i < 10; ++i) s.step();
        const float before = s.region().view.w;
        s.people = {c.person};
        const float after = s.step().regions[0].view.w;
        EXPECT_GE(after, std::max(c.timesBefore * before, c.atLeast)) << c.name;
        EXPECT_GT(after, before) << c.name;
    }
    // A person cut by the picture's bottom edge is not cut by the view: it shrinks to the person.
    Scene s({{600, 420, 100, 300}});
    for (int i = 0; i < 12; ++i) s.step();
    EXPECT_LE(s.region().view.h, 1.3f * 300 / 0.9f + 12);
    EXPECT_FLOAT_EQ(s.region().view.bottom(), float(kH));
}

TEST(PersonRegionsTrack, TwoRegionsOverOnePersonBecomeOne) {
    Scene s({{300, 200, 100, 300}, {620, 240, 80, 240}}); // views that overlap a little
    s.step(2);
    for (int i = 0; i < 10; ++i) {
        s.step(2);
        ASSERT_EQ(s.tracked().size(), 2u) << i;
    }
    for (int i = 0; i < 20 && s.tracked().size() == 2; ++i) {
        s.people[1].x = std::max(310.0f, s.people[1].x - 40);
        s.step(2);
    }
    const std::vector<Box> views = s.tracked();
    ASSERT_EQ(views.size(), 1u);
    EXPECT_TRUE(inside(s.people[0], views[0]));
    EXPECT_TRUE(inside(s.people[1], views[0]));
    const auto& regions = s.regions.plan().regions;
    EXPECT_EQ(std::count_if(regions.begin(), regions.end(), [](const auto& r) { return r.state == State::Free; }), 3);
}

TEST(PersonRegionsTrack, BeyondPeopleTheWeakestGoFirst) {
    for (size_t strongest = 0; strongest < 3; ++strongest) {
        Scene s({{100, 200, 100, 200}, {560, 200, 100, 200}, {1000, 200, 100, 200}});
        s.motion = filled(32, 18, 0, 0, 0, 0); // the whole picture is searched first, finding all three
        s.step(3);
        s.motion.reset();
        s.step(3);
        ASSERT_EQ(s.tracked().size(), 3u);
        Box& grown = s.people[strongest];
        grown = {grown.x - 20, grown.y - 40, grown.w + 40, grown.h + 80};
        for (int i = 0; i < 4; ++i) s.step(3);
        s.step(1);
        ASSERT_EQ(s.tracked().size(), 1u) << strongest;
        EXPECT_TRUE(s.tracked()[0].contains(grown.centreX(), grown.centreY())) << strongest;
        s.step(0); // at least one
        EXPECT_EQ(s.tracked().size(), 1u);
    }
}

// With every region taken, what moves outside them is searched now and then, and a person much
// larger than the smallest followed (nearer the camera) takes its place; one of a like size does
// not.
TEST(PersonRegionsTrack, ALargerPersonTakesTheSmallestsPlaceWhenAllAreTaken) {
    struct Case {
        Box newcomer;
        bool replaces;
    };
    const Box small{100, 300, 40, 120};
    for (const Case& c : {Case{{700, 100, 150, 450}, true}, Case{{700, 300, 45, 125}, false}}) {
        Scene s({small});
        for (int i = 0; i < 6; ++i) s.step(1);
        ASSERT_EQ(s.tracked().size(), 1u);
        s.people.push_back(c.newcomer);
        bool searched = false;
        for (int i = 0; i < PersonRegions::kSearchEveryFull + 2; ++i) searched = s.step(1).search.has_value() || searched;
        EXPECT_TRUE(searched) << "a view around what moves outside the region";
        ASSERT_EQ(s.tracked().size(), 1u);
        const Box& followed = c.replaces ? c.newcomer : small;
        EXPECT_TRUE(s.tracked()[0].contains(followed.centreX(), followed.centreY())) << c.replaces;
    }
}

TEST(PersonRegionsFade, LostPersonFadesFromTheLastViewThatFoundAndIsNotRun) {
    Scene s({kPerson});
    s.step();
    const Box found = s.step().regions[0].view;
    EXPECT_EQ(s.step().regions[0].heldWeight, 0.75f);
    ASSERT_FALSE(s.region().view == found); // still shrinking, so the views differ
    s.people.clear();
    const Plan& lost = s.step();
    EXPECT_EQ(lost.regions[0].state, State::Fading);
    EXPECT_EQ(lost.regions[0].heldWeight, 0.5f);
    EXPECT_EQ(lost.regions[0].heldView, found);
    EXPECT_EQ(lost.runs(), 1); // the search only
    // A mask for it now is not its own: it did not run.
    const ViewMask somebody = filled(64, 64, 10, 10, 50, 60);
    PersonRegions::Findings stale;
    stale.regions[0] = &somebody;
    const Plan& fading = s.regions.next(stale, 1);
    EXPECT_EQ(fading.regions[0].state, State::Fading);
    EXPECT_EQ(fading.regions[0].heldWeight, 0.25f);
    EXPECT_EQ(fading.regions[0].heldView, found);
    EXPECT_EQ(s.step().regions[0].state, State::Free);
}

TEST(PersonRegionsFade, WhatARegionMaskKeeps) {
    struct Case {
        const char* name;
        ViewMask mask;
        State state;
        float weight;
    };
    const Case cases[] = {
        {"empty", filled(64, 64, 0, 0, 0, 0), State::Fading, 0.5f},
        {"noise below one half", filled(64, 64, 0, 0, 64, 32, 127, 60), State::Fading, 0.5f},
        {"five cells", filled(64, 64, 0, 0, 5, 1), State::Fading, 0.5f},
        {"a part below the mean that finds somebody", filled(64, 64, 20, 10, 22, 30), State::Fading, 0.5f},
        {"somebody", filled(64, 64, 20, 10, 40, 60), State::Tracked, 0.75f},
        {"wrong size", {64, 64, std::vector<uint8_t>(64 * 63, 255)}, State::Tracked, 0.75f},
    };
    for (const Case& c : cases) {
        Scene s({kPerson});
        s.step();
        s.step();
        const Box followed = s.step().regions[0].view; // and found the person once
        PersonRegions::Findings found;
        found.regions[0] = &c.mask;
        const PersonRegions::Region& r = s.regions.next(found, 1).regions[0];
        EXPECT_EQ(r.state, c.state) << c.name;
        EXPECT_EQ(r.heldWeight, c.weight) << c.name;
        if (!c.mask.valid()) {
            EXPECT_EQ(r.view, followed) << c.name;
        }
    }
}

TEST(PersonRegionsMotion, WhatMovesIsSearchedFirstAroundIt) {
    struct Case {
        const char* name;
        ViewMask motion;
        std::optional<Box> view;
    };
    const Case cases[] = {
        {"four cells", filled(32, 18, 20, 5, 22, 7), kAroundMoving},
        {"two cells: a fifth of the height", filled(32, 18, 28, 2, 30, 3), Box{1024, 28, 256, 144}},
        {"a large part at the corner", filled(32, 18, 2, 2, 10, 8, 40), Box{0, 0, 480 * kAspect, 480}},
        {"one cell", filled(32, 18, 20, 5, 21, 6), std::nullopt},
        {"too little change", filled(32, 18, 20, 5, 22, 7, 39), std::nullopt},
    };
    for (const Case& c : cases) {
        Scene s;
        s.step(); // the whole picture finds nobody: that holds back no motion
        s.motion = c.motion;
        const Box search = s.step().search.value();
        EXPECT_TRUE(near(search, c.view.value_or(s.regions.tiles()[1])))
            << c.name << ": " << testing::PrintToString(search);
    }
}

TEST(PersonRegionsMotion, MotionOverARegionIsNotSearched) {
    Scene s({kPerson});
    ViewMask motion = filled(32, 18, 10, 5, 13, 13);             // over the person
    motion.cells[2 * 32 + 28] = motion.cells[2 * 32 + 29] = 255; // and a little at (1160, 100)
    s.motion = motion;
    for (int frame = 1; frame < 5; ++frame) s.step(2);
    ASSERT_EQ(s.tracked().size(), 1u);
    const Box search = s.step(2).search.value();
    EXPECT_TRUE(search.contains(1160, 100));
    EXPECT_FALSE(search.contains(460, 360));
    s.motion = filled(32, 18, 10, 5, 13, 13); // only over the person
    for (int frame = 6; frame < 9; ++frame) s.step(2);
    const std::vector<Box>& tiles = s.regions.tiles();
    EXPECT_NE(std::find(tiles.begin(), tiles.end(), s.step(2).search.value()), tiles.end());
}

// Where a view around motion found nobody, a closer one is tried once; where that found nobody
// too, motion there waits for the memory to pass.
TEST(PersonRegionsMotion, WhereItsViewsFoundNobodyMotionWaits) {
    PersonRegions r;
    r.reset(kW, kH, kAspect);
    const ViewMask motion = filled(32, 18, 20, 5, 22, 7), nobody = filled(64, 36, 0, 0, 0, 0);
    PersonRegions::Findings found;
    found.motion = &motion;
    ASSERT_TRUE(near(r.next(found, 1).search.value(), kAroundMoving));
    found.search = &nobody;
    const Box closer = r.next(found, 1).search.value();
    EXPECT_TRUE(closer.contains(kAroundMoving.centreX(), kAroundMoving.centreY()));
    EXPECT_LT(closer.h, kAroundMoving.h);
    for (int frame = 3; frame <= 2 + kEmptySearchMemory; ++frame) {
        const Box view = r.next(found, 1).search.value();
        ASSERT_FALSE(near(view, kAroundMoving) || near(view, closer)) << frame;
        found.search = nullptr; // the tiles' masks are not answered: only the motion views' are
    }
    bool again = false;
    for (int frame = 0; frame < 2 && !again; ++frame) again = near(r.next(found, 1).search.value(), kAroundMoving);
    EXPECT_TRUE(again);
}

// A tile that found nobody says nothing of what starts moving there afterwards (the tiles visited
// in turn cover the picture, so remembering them would hold every motion view back).
TEST(PersonRegionsMotion, TilesThatFoundNobodyDoNotHoldMotionBack) {
    Scene s;
    for (size_t i = 0; i < s.regions.tiles().size(); ++i) s.step();
    s.motion = filled(32, 18, 20, 5, 22, 7);
    EXPECT_TRUE(near(s.step().search.value(), kAroundMoving));
}

// A region whose first view finds nobody has no matte to fade from: it goes at once, rather than
// drawing whatever its slot's held cells were.
TEST(PersonRegionsFade, ARegionThatNeverFoundAnybodyIsFreedAtOnce) {
    Scene s({kPerson});
    s.step();
    s.step();
    s.people.clear();
    EXPECT_EQ(s.step().regions[0].state, State::Free);
}

} // namespace
