// Views without pixels, as a host may hand them over when it instantiates or resizes (a layer
// folded to nothing, a window minimised): every plugin library fails the frames of such a view,
// the first frame of an instance (where the programs are warmed up) included, without touching a
// pixel of the host's framebuffer, with the host's bindings handed back and no GL error; a resize
// to a real size draws again.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "host/PluginLibrary.h"
#include "support/GLTest.h"
#include "support/HostFrame.h"
#include "support/Image.h"
#include "support/PassTexture.h"

namespace {

using namespace ffgl;
using qor::test::Image;
using qor::test::PassTexture;
using qor::test::Rgba8;
using View = std::array<GLint, 4>; // a GL viewport: x, y, width, height

constexpr int kW = 160, kH = 90;
// What the host's framebuffer holds before the frames: a colour none of the plugins makes of the
// input picture below.
constexpr Rgba8 kFill = {23, 201, 77, 255};
constexpr FFGLViewportStruct kWhole{0, 0, kW, kH};
constexpr View kWholeBound{0, 0, kW, kH};

struct Library {
    const char* name;
    const char* path; // empty when the library was not built
};
void PrintTo(const Library& library, std::ostream* out) {
    *out << library.name;
}

// When the instance is told of the view.
enum class Told { AtInstantiation, ByResizeBeforeAnyFrame, ByResizeAfterFrames };

struct Case {
    std::string name;
    Told told;
    FFGLViewportStruct view; // what the instance is told
    View bound;              // the host's viewport while it asks for the frames
};

View asBound(const FFGLViewportStruct& v) {
    return {GLint(v.x), GLint(v.y), GLint(v.width), GLint(v.height)};
}

std::vector<Case> cases() {
    const FFGLViewportStruct empty[] = {{0, 0, 0, 0}, {0, 0, kW, 0}, {0, 0, 0, kH},
                                        {7, 5, 0, 0}, {7, 5, kW, 0}, {7, 5, 0, kH}};
    const std::pair<Told, const char*> told[] = {{Told::AtInstantiation, "at instantiation"},
                                                 {Told::ByResizeBeforeAnyFrame, "by a resize before any frame"},
                                                 {Told::ByResizeAfterFrames, "by a resize after a frame"}};
    std::vector<Case> out;
    for (const auto& [when, whenName] : told)
        for (const FFGLViewportStruct& v : empty)
            out.push_back({std::to_string(v.x) + "," + std::to_string(v.y) + " " + std::to_string(v.width) + "x" +
                               std::to_string(v.height) + " " + whenName,
                           when, v, asBound(v)});
    // The size the instance was told and the viewport the host binds disagree: either one empty
    // is enough.
    out.push_back({"told 0x0, bound whole", Told::AtInstantiation, {0, 0, 0, 0}, kWholeBound});
    out.push_back({"told whole, bound 0x0", Told::AtInstantiation, kWhole, {0, 0, 0, 0}});
    out.push_back({"told whole after a frame, bound 7,5 160x0", Told::ByResizeAfterFrames, kWhole, {7, 5, kW, 0}});
    return out;
}

class EmptyViewport : public qor::test::GLTest, public testing::WithParamInterface<Library> {
protected:
    void SetUp() override {
        GLTest::SetUp();
        if (HasFatalFailure()) return;
        if (GetParam().path[0] == '\0') GTEST_SKIP() << GetParam().name << " was not built (its model was missing)";
        std::string error;
        library_ = qor::PluginLibrary::load(GetParam().path, error);
        ASSERT_TRUE(library_) << error;
        ASSERT_TRUE(library_->initialise());
        output_.emplace(kW, kH, GL_RGBA8);
        input_.emplace(qor::test::inputTexture(Image(kW, kH, [](float u, float v) {
            return qor::test::Vec4{0.8f * u, 0.3f, 0.6f * v, 1.0f};
        })));
    }
    void TearDown() override {
        input_.reset();
        output_.reset();
        library_.reset();
        GLTest::TearDown();
    }

    // Code 18 with `view`, the host's framebuffer bound with `bound`; null on failure.
    FFInstanceID instantiate(FFGLViewportStruct view, const View& bound) {
        bind(bound);
        void* handle = library_->call(FF_INSTANTIATE_GL, qor::mixedFromPointer(&view)).PointerValue;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return handle == nullptr || uintptr_t(handle) == uintptr_t(FF_FAIL) ? nullptr : handle;
    }
    bool resize(FFInstanceID instance, FFGLViewportStruct view) {
        return library_->callUInt(FF_RESIZE, qor::mixedFromPointer(&view), instance) == FF_SUCCESS;
    }

    // One frame as a host asks for it, its framebuffer bound with the viewport `bound`: plugMain's
    // answer. Expects the host's bindings handed back.
    uint32_t frame(FFInstanceID instance, const View& bound) {
        bind(bound);
        qor::test::FrameRecord record(*output_, input_->texture(), kW, kH);
        const uint32_t answer = library_->callUInt(FF_PROCESS_OPENGL, qor::mixedFromPointer(&record.frame), instance);
        qor::test::expectHostBindings({output_->framebuffer(), output_->framebuffer(), bound});
        qor::test::expectNoPluginBindings();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return answer;
    }

    void fill() {
        bind(kWholeBound);
        glClearColor(kFill[0] / 255.0f, kFill[1] / 255.0f, kFill[2] / 255.0f, kFill[3] / 255.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(0, 0, 0, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    // The pixels of the host's framebuffer (all of it, corners and the origin included) that no
    // longer hold kFill, and where the first of them is.
    struct Changed {
        size_t count = 0;
        int x = -1, y = -1;
    };
    Changed changed() const {
        const std::vector<Rgba8> pixels = qor::test::toRgba8(output_->read());
        Changed c;
        for (size_t i = 0; i < pixels.size(); ++i) {
            if (pixels[i] == kFill) continue;
            if (c.count++ == 0) {
                c.x = int(i % kW);
                c.y = int(i / kW);
            }
        }
        return c;
    }

    std::unique_ptr<qor::PluginLibrary> library_;
    std::optional<PassTexture> output_; // the host's framebuffer
    std::optional<PassTexture> input_;

private:
    void bind(const View& bound) {
        glBindFramebuffer(GL_FRAMEBUFFER, output_->framebuffer());
        glViewport(bound[0], bound[1], bound[2], bound[3]);
    }
};

// Every case has its instance alone in the context, so that it makes the programs and its first
// frame is the one that would warm them up.
TEST_P(EmptyViewport, FramesFailAndDrawNothingUntilARealSize) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        fill();
        FFInstanceID instance =
            c.told == Told::AtInstantiation ? instantiate(c.view, c.bound) : instantiate(kWhole, kWholeBound);
        ASSERT_NE(instance, nullptr);
        if (c.told == Told::ByResizeAfterFrames) {
            ASSERT_EQ(frame(instance, kWholeBound), FF_SUCCESS);
            fill();
        }
        if (c.told != Told::AtInstantiation) {
            ASSERT_TRUE(resize(instance, c.view));
        }
        for (int f = 0; f < 2; ++f) EXPECT_EQ(frame(instance, c.bound), FF_FAIL) << "frame " << f;
        const Changed marks = changed();
        EXPECT_EQ(marks.count, 0u) << "the first at (" << marks.x << ", " << marks.y << ")";
        EXPECT_EQ(qor::test::takeGLErrors(), std::vector<std::string>{});

        // Given a real size again, the instance draws the whole view.
        ASSERT_TRUE(resize(instance, kWhole));
        EXPECT_EQ(frame(instance, kWholeBound), FF_SUCCESS);
        EXPECT_GT(changed().count, size_t(kW * kH) * 9 / 10);
        EXPECT_EQ(qor::test::takeGLErrors(), std::vector<std::string>{});
        EXPECT_EQ(library_->callUInt(FF_DEINSTANTIATE_GL, qor::mixedFromUInt(0), instance), FF_SUCCESS);
    }
}

INSTANTIATE_TEST_SUITE_P(Plugins, EmptyViewport,
                         testing::Values(Library{"Pyrella", QOR_PLUGIN_PATH}, Library{"Tint", QOR_TINT_PATH},
                                         Library{"Key", QOR_KEY_PATH}),
                         [](const testing::TestParamInfo<Library>& info) { return std::string(info.param.name); });

} // namespace
