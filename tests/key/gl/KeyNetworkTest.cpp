// The segmentation network as GLSL passes against the float32 reference, layer by layer, on the
// built-in performer over backgrounds of different kinds, for both networks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "effects/key/EmbeddedModels.h"
#include "effects/key/GpuNetwork.h"
#include "effects/key/NetworkPlan.h"
#include "effects/key/TfliteModel.h"
#include "ffgl/FFGLScreenQuad.h"
#include "gl/GLState.h"
#include "gl/ShaderSources.h"
#include "host/Performer.h"
#include "support/GLTest.h"
#include "support/PassTexture.h"
#include "key/reference/NetReference.h"
#include "key/unit/TinyNet.h"

namespace {

using key::reference::Tensor;

// The network's picture: the performer at `seconds`, opaque over a background of `kind`
// (0: a smooth gradient, 1: stripes and checks with hard edges, 2: noise), as RGB in 0..1, row 0
// at the top; the performer's alpha goes to `alpha`.
Tensor picture(int width, int height, double seconds, int kind, Tensor& alpha) {
    alpha = Tensor(height, width, 1);
    const qor::RgbaImage figure = qor::Performer::draw(seconds, width, height);
    Tensor t(height, width, 3);
    uint32_t seed = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float bg[3];
            const float u = float(x) / float(width), v = float(y) / float(height);
            if (kind == 0) {
                bg[0] = 0.2f + 0.6f * u;
                bg[1] = 0.5f;
                bg[2] = 0.8f - 0.5f * v;
            } else if (kind == 1) {
                const bool check = ((x / 16) + (y / 16)) % 2 == 0;
                bg[0] = check ? 0.9f : 0.1f;
                bg[1] = (x / 8) % 2 ? 0.7f : 0.3f;
                bg[2] = check ? 0.2f : 0.6f;
            } else {
                for (float& c : bg) {
                    seed = seed * 1664525u + 1013904223u;
                    c = float(seed >> 8) / float(1 << 24);
                }
            }
            const uint8_t* p = figure.pixel(x, y);
            const float a = p[3] / 255.0f;
            alpha.at(y, x, 0) = a;
            for (int c = 0; c < 3; ++c) t.at(y, x, c) = p[c] / 255.0f * a + bg[c] * (1.0f - a);
        }
    return t;
}

class KeyNetwork : public qor::test::GLTest {
protected:
    void TearDown() override {
        {
            fx::GLCall call;
            net_.release();
            quad_.Release();
        }
        GLTest::TearDown();
    }

    bool load(key::EmbeddedModel which) {
        const key::ModelBytes bytes = key::embeddedModel(which);
        return load(bytes.data, bytes.size);
    }
    bool load(const uint8_t* data, size_t size) {
        std::string error;
        if (!key::readModel(data, size, model_, error) || !key::planNetwork(model_, plan_, error)) {
            ADD_FAILURE() << error;
            return false;
        }
        fx::GLCall call;
        return quad_.Initialise() && net_.create(plan_, std::string(fx::shaderSource("fullscreen_vs")));
    }

    // Uploads `input` into the input tensor and runs the passes.
    void run(const Tensor& input) {
        fx::GLCall call;
        ASSERT_TRUE(net_.writeTensor(plan_.input, input.v));
        net_.runPasses(quad_);
    }

    // Tensor `index` as the GPU holds it.
    Tensor read(int index) const {
        const key::PlanTensor& t = plan_.tensors[size_t(index)];
        Tensor out(t.height, t.width, t.channels);
        fx::GLCall call;
        EXPECT_TRUE(net_.readTensor(index, out.v));
        return out;
    }

    key::Model model_;
    key::NetworkPlan plan_;
    key::GpuNetwork net_;
    ffglex::FFGLScreenQuad quad_;
};

// The largest difference between two tensors of one shape, and the largest magnitude of the
// reference's.
struct Difference {
    float largest = 0.0f, scale = 0.0f;
};

Difference compare(const Tensor& gpu, const Tensor& ref) {
    Difference d;
    for (size_t i = 0; i < ref.v.size(); ++i) {
        d.largest = std::max(d.largest, std::fabs(gpu.v[i] - ref.v[i]));
        d.scale = std::max(d.scale, std::fabs(ref.v[i]));
    }
    return d;
}

// Float32 throughout: the passes sum in another order than the reference and GLSL's exp is not
// the C library's, so each layer differs by rounding alone: within 1e-4 of its largest value; the
// probability within 1e-4.
constexpr float kLayerTolerance = 1e-4f;
constexpr float kMaskTolerance = 1e-4f;

TEST_F(KeyNetwork, MatchesTheReferenceLayerByLayer) {
    for (key::EmbeddedModel which : {key::EmbeddedModel::General, key::EmbeddedModel::Landscape}) {
        const bool landscape = which == key::EmbeddedModel::Landscape;
        SCOPED_TRACE(landscape ? "landscape" : "general");
        ASSERT_TRUE(load(which));
        const key::PlanTensor& in = plan_.tensors[size_t(plan_.input)];
        float worstMask = 0.0f;
        for (int kind = 0; kind < 3; ++kind) {
            SCOPED_TRACE(testing::Message() << "background " << kind);
            Tensor alpha;
            const Tensor input = picture(in.width, in.height, 0.4 + kind, kind, alpha);
            run(input);
            const key::reference::Run ref = key::reference::run(model_, input);
            ASSERT_TRUE(ref.ok) << ref.error;
            for (const key::Pass& pass : plan_.passes) {
                const Difference d = compare(read(pass.output), ref.values[size_t(pass.output)]);
                EXPECT_LE(d.largest, kLayerTolerance * std::max(d.scale, 1.0f))
                    << model_.tensors[size_t(pass.output)].name << " (largest value " << d.scale << ")";
            }
            const Tensor mask = read(plan_.output);
            const Difference d = compare(mask, ref.result());
            EXPECT_LE(d.largest, kMaskTolerance);
            worstMask = std::max(worstMask, d.largest);
            // Not vacuous: over the gradient the network finds the performer, more on the figure
            // than off it. (Over the hard checks the landscape network misses the drawn figure
            // altogether, in the reference as on the GPU.)
            if (kind != 0) continue;
            double on = 0, off = 0, onCount = 0;
            for (size_t i = 0; i < alpha.v.size(); ++i) {
                const bool figure = alpha.v[i] > 0.5f;
                (figure ? on : off) += ref.result().v[i];
                onCount += figure;
            }
            EXPECT_GT(on / onCount, off / (double(alpha.v.size()) - onCount) + 0.2);
        }
        std::printf("%s network: largest difference of the mask %.3g\n", landscape ? "landscape" : "general",
                    double(worstMask));
        fx::GLCall call;
        net_.release();
    }
}

// Every operator at odd sizes, where a 2 x 2 block of a tensor hangs over its edge: the tests'
// tiny network (5x5 input, a stride-2 convolution to 3x3, a depthwise convolution of multiplier
// 2, a mean broadcast back by MUL, a SAME pool, a resize, the transposed convolution of six
// channels to one), its ADD made of two tensors, as the passes take it.
TEST_F(KeyNetwork, MatchesTheReferenceAtOddSizes) {
    tflwrite::ModelDef def = tinynet::model();
    def.ops[tinynet::OpAdd].inputs = {tinynet::Resized, tinynet::Resized};
    const std::vector<uint8_t> bytes = def.bytes();
    ASSERT_TRUE(load(bytes.data(), bytes.size()));
    Tensor input(5, 5, 2);
    for (size_t i = 0; i < input.v.size(); ++i) input.v[i] = std::sin(float(i) * 1.7f) * 0.5f + 0.5f;
    run(input);
    const key::reference::Run ref = key::reference::run(model_, input);
    ASSERT_TRUE(ref.ok) << ref.error;
    for (const key::Pass& pass : plan_.passes) {
        const Difference d = compare(read(pass.output), ref.values[size_t(pass.output)]);
        EXPECT_GT(d.scale, 0.0f) << model_.tensors[size_t(pass.output)].name << " is all zero: the case tests nothing";
        EXPECT_LE(d.largest, kLayerTolerance * std::max(d.scale, 1.0f)) << model_.tensors[size_t(pass.output)].name;
    }
}

} // namespace
