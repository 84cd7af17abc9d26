// The person matte's last steps, on hand-made cells of one view over the whole picture: the matte
// pass's upsampling keeps the cells' one-half contour where the picture is flat and moves it to
// the picture's own edge where there is one; in the output pass Threshold places alpha one half
// and Softness widens the ramp.
#include <gtest/gtest.h>

#include <string>

#include "effects/key/KeyEffect.h"
#include "ffgl/FFGLShaderText.h"
#include "gl/ShaderSources.h"
#include "support/PassFixture.h"

namespace {

using qor::test::Image;
using qor::test::PassTexture;
using Rgba = std::array<float, 4>;

constexpr int kW = 128, kH = 64;    // the picture
constexpr int kCellsW = 16, kCellsH = 8; // the matte: 8 x 8 pixels a cell

class KeyMatte : public qor::test::PassFixture {
protected:
    void SetUp() override {
        PassFixture::SetUp();
        const KeyEffect effect;
        ASSERT_TRUE(program_.compileProgram(std::string(ffglex::effectVertexShader()),
                                            effect.CompleteFragment(fx::shaderSource("key_composite"))));
        ASSERT_TRUE(matte_.compileProgram(std::string(fx::shaderSource("fullscreen_vs")),
                                          "#version 410 core\n" + std::string(fx::shaderSource("key_matte"))));
    }
    void TearDown() override {
        program_.releaseProgram();
        matte_.releaseProgram();
        PassFixture::TearDown();
    }

    // The matte pass over `picture` with `cells` as the one region's, its view the whole picture.
    Image matte(const PassTexture& input, const Image& cells) {
        const PassTexture cellsTexture(cells, GL_RGBA32F);
        const PassTexture found(Image(4, 1, Rgba{1.0f, 1.0f, 1.0f, 1.0f}), GL_RGBA32F);
        glUseProgram(matte_.GetGLID());
        const GLuint textures[] = {input.texture(), input.texture(), found.texture(), cellsTexture.texture()};
        for (GLuint unit = 0; unit < 4; ++unit) {
            glActiveTexture(GL_TEXTURE0 + unit);
            glBindTexture(GL_TEXTURE_2D, textures[unit]);
        }
        glActiveTexture(GL_TEXTURE0);
        const char* samplers[] = {"picture", "previous", "found", "now0"};
        for (int unit = 0; unit < 4; ++unit) matte_.Set(samplers[unit], unit);
        matte_.Set("maxUV", 1.0f, 1.0f);
        matte_.Set("size", kW, kH);
        matte_.Set("retention", 0.0f);
        matte_.Set("foundMean", 0.02f);
        matte_.Set("nowView0", 0.0f, 0.0f, float(kW), float(kH));
        const Image out = run(matte_.GetGLID(), kW, kH);
        for (GLuint unit = 0; unit < 4; ++unit) {
            glActiveTexture(GL_TEXTURE0 + unit);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        glActiveTexture(GL_TEXTURE0);
        return out;
    }

    // The matte pass, then the output pass in person mode over `picture` with `cells` as the
    // region's; the output's alpha along the middle row.
    std::vector<float> alphaRow(const Image& picture, const Image& cells, float threshold, float softness) {
        const PassTexture input = qor::test::inputTexture(picture);
        const PassTexture personMatte(matte(input, cells), GL_RGBA32F);
        glUseProgram(program_.GetGLID());
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, input.texture());
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, personMatte.texture());
        glActiveTexture(GL_TEXTURE0);
        program_.Set("inputTexture", 0);
        program_.Set("personMatte", 1);
        program_.Set("maxUV", 1.0f, 1.0f);
        program_.Set("Threshold", threshold);
        program_.Set("Softness", softness);
        program_.Set("Show", 0.0f);
        const Image out = run(program_.GetGLID(), kW, kH);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, 0);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, 0);
        std::vector<float> row(kW);
        for (int x = 0; x < kW; ++x) row[size_t(x)] = out.at(x, kH / 2)[3];
        return row;
    }

    ffglex::FFGLShader program_, matte_;
};

// The probability of cell column cx for a ramp whose one-half contour is at picture column `at`,
// rising over `width` picture columns.
float ramp(int cx, float at, float width) {
    const float centre = (float(cx) + 0.5f) * float(kW) / kCellsW;
    return std::clamp((centre - at) / width + 0.5f, 0.0f, 1.0f);
}

// A picture with no edge: the contour stays where the matte has it, to the pixel; Threshold moves
// it along the ramp and Softness widens the transition symmetrically around it.
TEST_F(KeyMatte, AFlatPictureKeepsTheContour) {
    const Rgba grey{0.5f, 0.5f, 0.5f, 1.0f};
    const Image picture(kW, kH, grey);
    const Image cells(kCellsW, kCellsH, [&](int x, int) { return Rgba{0.5f, 0.5f, 0.5f, ramp(x, 64.0f, 64.0f)}; });
    struct Case {
        float threshold, softness;
        int firstOpaque; // the first column whose alpha is past one half
    };
    // Threshold 0.25 on a ramp of 64 columns through 0.5 at 64: 0.25 at column 48.
    for (const Case c : {Case{0.5f, 0.0f, 64}, Case{0.25f, 0.0f, 48}, Case{0.5f, 0.25f, 64}}) {
        SCOPED_TRACE(testing::Message() << "threshold " << c.threshold << " softness " << c.softness);
        const std::vector<float> alpha = alphaRow(picture, cells, c.threshold, c.softness);
        EXPECT_LT(alpha[size_t(c.firstOpaque - 1)], 0.5f);
        EXPECT_GT(alpha[size_t(c.firstOpaque)], 0.5f);
        for (int x = 1; x < kW; ++x) EXPECT_GE(alpha[size_t(x)] + 1e-3f, alpha[size_t(x - 1)]) << x;
        // Softness 0.25 on this ramp: alpha from 0 to 1 over a quarter of its 64 columns.
        const int partial = int(std::count_if(alpha.begin(), alpha.end(), [](float a) { return a > 0.02f && a < 0.98f; }));
        if (c.softness > 0) EXPECT_NEAR(partial, 16, 2);
        else EXPECT_LE(partial, 1);
    }
}

// A picture whose colour changes at column 44 under a matte whose contour (blurred over 32
// columns) is at 50: the output's contour moves to the picture's edge; over a flat picture it
// stays at 50.
TEST_F(KeyMatte, APictureEdgePullsTheContour) {
    const Rgba red{0.6f, 0.1f, 0.1f, 1.0f}, blue{0.1f, 0.2f, 0.7f, 1.0f};
    const Image picture(kW, kH, [&](int x, int) { return x < 44 ? red : blue; });
    // Each cell's colour: the picture averaged over its 8 columns.
    const Image cells(kCellsW, kCellsH, [&](int cx, int) {
        Rgba c{0, 0, 0, ramp(cx, 50.0f, 32.0f)};
        for (int x = cx * 8; x < cx * 8 + 8; ++x)
            for (int k = 0; k < 3; ++k) c[size_t(k)] += (x < 44 ? red : blue)[size_t(k)] / 8.0f;
        return c;
    });
    const std::vector<float> alpha = alphaRow(picture, cells, 0.5f, 0.0f);
    EXPECT_LT(alpha[42], 0.5f);
    EXPECT_GT(alpha[46], 0.5f) << "the contour follows the picture's edge at 44";
    const std::vector<float> flat = alphaRow(Image(kW, kH, Rgba{0.5f, 0.5f, 0.5f, 1.0f}), [&] {
        Image grey = cells;
        for (auto& t : grey.texels) t = {0.5f, 0.5f, 0.5f, t[3]};
        return grey;
    }(), 0.5f, 0.0f);
    EXPECT_LT(flat[49], 0.5f);
    EXPECT_GT(flat[50], 0.5f);
}

// "Model" Auto takes the landscape network for pictures wider than 3:2.
TEST(KeyModelChoice, AutoFollowsTheAspect) {
    using N = KeyEffect::Network;
    struct Case {
        int option, width, height;
        N expected;
    };
    for (const Case c : {Case{0, 1920, 1080, N::Landscape}, Case{0, 1280, 720, N::Landscape}, Case{0, 720, 480, N::General},
                         Case{0, 768, 576, N::General}, Case{0, 1080, 1920, N::General}, Case{1, 1920, 1080, N::General},
                         Case{2, 640, 640, N::Landscape}})
        EXPECT_EQ(KeyEffect::networkFor(c.option, c.width, c.height), c.expected) << c.width << "x" << c.height;
}

} // namespace
