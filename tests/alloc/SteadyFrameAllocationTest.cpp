// Heap allocations inside the host's per-frame calls at steady state. This process replaces the
// global operator new, so it is a test program of its own. While a plugin call runs on the test's
// thread, every allocation records its call stack; afterwards each is attributed to the first
// image on its stack that is neither the C/C++ run-time nor this program: the plugin library
// (ours) or anything else (the GL driver).
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "support/PluginInstance.h"
#include "support/PluginSuite.h"

namespace {

constexpr int kStackDepth = 24;
constexpr int kMaxRecords = 256;

struct Record {
    void* frames[kStackDepth];
    int depth;
};

thread_local bool tCounting = false;
thread_local bool tInside = false; // an allocation made while recording one
Record gRecords[kMaxRecords];
std::atomic<int> gCount{0};

void note() {
    if (!tCounting || tInside) return;
    tInside = true;
    const int slot = gCount.fetch_add(1);
    if (slot < kMaxRecords) gRecords[slot].depth = backtrace(gRecords[slot].frames, kStackDepth);
    tInside = false;
}

void* allocate(std::size_t size) {
    note();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    note();
    const std::size_t a = std::max(std::size_t(alignment), sizeof(void*));
    void* p = nullptr;
    if (posix_memalign(&p, a, size ? size : 1) == 0) return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    note();
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    note();
    return std::malloc(size ? size : 1);
}
void* operator new(std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

constexpr int kW = 160, kH = 90;

// The image (shared object or program) that holds `address`.
const void* imageOf(const void* address, std::string* name = nullptr) {
    Dl_info info{};
    if (!dladdr(address, &info)) return nullptr;
    if (name) *name = info.dli_fname ? info.dli_fname : "?";
    return info.dli_fbase;
}

bool isRunTime(const std::string& image) {
    for (const char* part : {"libstdc++", "libc.so", "libc-", "libm.so", "libgcc_s", "libasan", "libubsan",
                             "ld-linux"})
        if (image.find(part) != std::string::npos) return true;
    return false;
}

struct Attribution {
    int ours = 0, others = 0;
    std::map<std::string, int> otherImages;
    std::vector<std::string> ourStacks; // symbolised, for the failure message
};

Attribution attribute(const void* pluginImage) {
    Attribution result;
    const void* self = imageOf(reinterpret_cast<const void*>(&attribute));
    const int n = std::min(gCount.load(), kMaxRecords);
    for (int r = 0; r < n; ++r) {
        const Record& record = gRecords[r];
        std::string decider = "(no image)";
        bool ours = false;
        for (int f = 1; f < record.depth; ++f) {
            std::string name;
            const void* image = imageOf(record.frames[f], &name);
            if (!image || image == self || isRunTime(name)) continue;
            ours = image == pluginImage;
            decider = name;
            break;
        }
        if (!ours) {
            ++result.otherImages[decider];
            ++result.others;
            continue;
        }
        ++result.ours;
        if (result.ourStacks.size() < 4) {
            char** symbols = backtrace_symbols(record.frames, record.depth);
            std::string stack;
            for (int f = 1; symbols && f < record.depth; ++f) stack += std::string("    ") + symbols[f] + "\n";
            std::free(symbols);
            result.ourStacks.push_back(stack);
        }
    }
    return result;
}

class SteadyFrame : public qor::test::PluginSuite {
protected:
    static void SetUpTestSuite() {
        PluginSuite::SetUpTestSuite();
        if (HasFatalFailure()) return;
        void* handle = dlopen(QOR_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle, nullptr);
        pluginImage_ = imageOf(dlsym(handle, "plugMain"));
        dlclose(handle);
        ASSERT_NE(pluginImage_, nullptr);
    }

    // Draws the performer through one instance: `warmUp` frames, then frames for at least
    // `seconds` of wall time (long enough for the once-every-3-s re-reads) with every allocation
    // of the set-time and process calls recorded. Returns the frames counted.
    // `knob`, when given, is sent before each frame's calls (set-parameter, as a host sends a
    // knob a VJ turns), recorded with them.
    int run(const qor::test::Settings& settings, int warmUp, double seconds,
            const std::function<void(FFInstanceID, int)>& knob = {}) {
        qor::test::PluginInstance performer(*library_, kW, kH, settings);
        if (!performer.ok()) return 0;

        gCount = 0;
        int counted = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int f = 0;; ++f) {
            const bool steady = f >= warmUp;
            if (steady && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > seconds &&
                counted >= 10)
                break;
            performer.prepare(f);
            tCounting = steady;
            if (knob) knob(performer.handle(), f);
            const bool drawn = performer.draw(f);
            tCounting = false;
            EXPECT_TRUE(drawn) << "frame " << f;
            if (steady) ++counted;
            if (f == warmUp - 1) glFinish();
        }
        return counted;
    }

    void expectNoneOfOurs(int frames) {
        ASSERT_LT(gCount.load(), kMaxRecords) << "too many allocations to attribute";
        const Attribution a = attribute(pluginImage_);
        std::string stacks;
        for (const std::string& s : a.ourStacks) stacks += "  an allocation of ours:\n" + s;
        EXPECT_EQ(a.ours, 0) << a.ours << " allocations in " << frames << " frames\n" << stacks;
        for (const auto& [image, count] : a.otherImages)
            std::printf("  %d allocations by %s (not ours) in %d frames\n", count, image.c_str(), frames);
    }

    static const void* pluginImage_;
};
const void* SteadyFrame::pluginImage_ = nullptr;

// The perf switch is re-read every 3 s of wall time, so each run lasts a little longer.
TEST_F(SteadyFrame, DefaultsAllocateNothing) {
    const int frames = run({}, 20, 3.5);
    expectNoneOfOurs(frames);
}

TEST_F(SteadyFrame, DebrisAllocatesNothing) {
    const int frames = run(qor::test::kDebrisSparks, 20, 3.5);
    expectNoneOfOurs(frames);
}

// A knob turned every frame (Intensity and Reach, through set-parameter) costs the plugin no
// allocation either: what a set may change (the parameters' visibility) is kept per instance.
TEST_F(SteadyFrame, AKnobTurnedEveryFrameAllocatesNothing) {
    const int frames = run({}, 20, 3.5, [this](FFInstanceID instance, int f) {
        EXPECT_TRUE(library_->setParameter(instance, 1, 0.5f + 0.01f * float(f % 100)));
        EXPECT_TRUE(library_->setParameter(instance, 2, 0.2f + 0.005f * float(f % 100)));
    });
    expectNoneOfOurs(frames);
}

// The recorder has teeth: making an instance allocates in the plugin's image, and it is seen.
TEST_F(SteadyFrame, RecorderSeesThePluginsAllocations) {
    gCount = 0;
    tCounting = true;
    FFInstanceID instance = library_->instantiate(kW, kH);
    tCounting = false;
    ASSERT_NE(instance, nullptr);
    EXPECT_GT(attribute(pluginImage_).ours, 0);
    EXPECT_TRUE(library_->deinstantiate(instance));
}

} // namespace
