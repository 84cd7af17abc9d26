// More than one plugin in the tree: each is a library of its own, with its own identity and
// parameters, driven by qor-host the same way.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "HostProcess.h"
#include "host/Png.h"

namespace qor::test {
namespace {

namespace fs = std::filesystem;

TEST(Plugins, TheTintIsALibraryOfItsOwn) {
    const HostRun info = runHost({"info", QOR_TINT_PATH});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.out.rfind("Qor Tint\n", 0), 0u) << info.out;
    EXPECT_TRUE(contains(info.out, "QT01"));
    EXPECT_TRUE(contains(info.out, "Gold=0, Teal=1, Rose=2")) << info.out;
    EXPECT_FALSE(contains(info.out, "Palette")) << "Pyrella's parameters are not the tint's";

    // The performer's torso washed all the way towards each colour.
    struct Case {
        const char* colour;
        bool warm; // more red than blue
    } cases[] = {{"Gold", true}, {"Teal", false}, {"Rose", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour);
        const std::string out = freshOutputDir(std::string("plugins_tint_") + c.colour);
        const HostRun run = runHost({"render", QOR_TINT_PATH, "--size", "160x90", "--frames", "2", "--param",
                                     std::string("Colour=") + c.colour, "--param", "Amount=1", "--out", out});
        ASSERT_EQ(run.status, 0) << run.err;
        RgbaImage frame;
        std::string error;
        ASSERT_TRUE(Png::read((fs::path(out) / "frame_0002.png").string(), frame, error)) << error;
        const uint8_t* p = frame.pixel(80, 45);
        EXPECT_EQ(p[3], 255);
        EXPECT_EQ(p[0] > p[2], c.warm) << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
        if (!c.warm) {
            EXPECT_GT(p[1], p[0]);
        }
    }
}

} // namespace
} // namespace qor::test
