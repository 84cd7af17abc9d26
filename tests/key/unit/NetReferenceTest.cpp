#include "key/reference/NetReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "effects/key/EmbeddedModels.h"
#include "key/unit/TinyNet.h"

namespace {

namespace ref = key::reference;
using key::Activation;
using key::Padding;
using ref::Tensor;

Tensor tensor(int h, int w, int c, std::vector<float> values) {
    Tensor t(h, w, c);
    t.v = std::move(values);
    return t;
}

// 0, 1, 2 ... in row-major order: a cell's value says where it is.
Tensor ramp(int h, int w, int c) {
    Tensor t(h, w, c);
    for (size_t i = 0; i < t.v.size(); ++i) t.v[i] = float(i);
    return t;
}

ref::Filter filter(int o, int kh, int kw, int i, std::vector<float> values) {
    ref::Filter f;
    f.o = o;
    f.kh = kh;
    f.kw = kw;
    f.i = i;
    f.v = std::move(values);
    return f;
}

ref::Filter ones(int o, int kh, int kw, int i) {
    return filter(o, kh, kw, i, std::vector<float>(size_t(o * kh * kw * i), 1.0f));
}

// Shape and values; `tolerance` 0 where every value is a small integer sum, exact in float.
void expectTensor(const Tensor& t, int h, int w, int c, const std::vector<float>& expected, float tolerance = 0.0f) {
    ASSERT_EQ(t.h, h);
    ASSERT_EQ(t.w, w);
    ASSERT_EQ(t.c, c);
    ASSERT_EQ(t.v.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(t.v[i], expected[i], tolerance) << "element " << i;
}

// --- Convolutions ----------------------------------------------------------------------------

TEST(NetReference, ConvolutionPadsSameWithTheOddCellAfter) {
    struct Case {
        const char* name;
        Tensor in;
        ref::Filter f;
        Padding padding;
        int stride;
        int size;               // the output is size x size
        std::vector<float> out; // single channel, bias 0.5 added
    };
    const Case cases[] = {
        // 3x3 of 0..8 through 3x3 ones, SAME stride 1: the sums of each cell's in-bounds neighbours.
        {"same stride 1",
         ramp(3, 3, 1),
         ones(1, 3, 3, 1),
         Padding::Same,
         1,
         3,
         {8.5f, 15.5f, 12.5f, 21.5f, 36.5f, 27.5f, 20.5f, 33.5f, 24.5f}},
        // 5x5 through 2x2 stride 2: 3x3 out, one cell of padding in all, after the last row and
        // column; the corner sees cell 24 alone.
        {"same stride 2, padding after",
         ramp(5, 5, 1),
         ones(1, 2, 2, 1),
         Padding::Same,
         2,
         3,
         {12.5f, 20.5f, 13.5f, 52.5f, 60.5f, 33.5f, 41.5f, 45.5f, 24.5f}},
        // 4x4 through 3x3 stride 2: 2x2 out, one cell after again, none before.
        {"same stride 2, even size",
         ramp(4, 4, 1),
         ones(1, 3, 3, 1),
         Padding::Same,
         2,
         2,
         {45.5f, 39.5f, 66.5f, 50.5f}},
        // 5x5 through 3x3 VALID stride 2: windows at 0 and 2 only.
        {"valid stride 2", ramp(5, 5, 1), ones(1, 3, 3, 1), Padding::Valid, 2, 2, {54.5f, 72.5f, 144.5f, 162.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectTensor(ref::conv2d(c.in, c.f, {0.5f}, c.padding, c.stride, c.stride, Activation::None), c.size, c.size, 1,
                     c.out);
    }
}

TEST(NetReference, ConvolutionWeightsAreOutputHeightWidthInput) {
    // One cell of two channels {1, 10} through two 1x1 filters {1, 2} and {3, 4}, biases {1, -1}.
    const Tensor in = tensor(1, 1, 2, {1, 10});
    const ref::Filter f = filter(2, 1, 1, 2, {1, 2, 3, 4});
    expectTensor(ref::conv2d(in, f, {1, -1}, Padding::Valid, 1, 1, Activation::None), 1, 1, 2, {22, 42});
    // A 1x2 filter over a 1x2 picture: weights [o][ky][kx][i], so kx before i.
    const Tensor wide = tensor(1, 2, 2, {1, 10, 100, 1000});
    const ref::Filter g = filter(1, 1, 2, 2, {1, 2, 3, 4});
    expectTensor(ref::conv2d(wide, g, {0}, Padding::Valid, 1, 1, Activation::None), 1, 1, 1, {1 + 20 + 300 + 4000});
    // The fused activation clamps after the bias.
    expectTensor(ref::conv2d(in, f, {1, -1}, Padding::Valid, 1, 1, Activation::Relu6), 1, 1, 2, {6, 6});
}

TEST(NetReference, DepthwiseOutputChannelsFollowTheirInputChannel) {
    // Multiplier 2: output channel ic * 2 + m reads input channel ic only. One row of two cells
    // {1, 2} and {3, 4} through a 1x2 filter.
    const Tensor in = tensor(1, 2, 2, {1, 2, 3, 4});
    const ref::Filter f = filter(1, 1, 2, 4, {1, 10, 100, 1000, 2, 20, 200, 2000});
    expectTensor(ref::depthwiseConv2d(in, f, {0, 0, 0, 0.5f}, Padding::Valid, 1, 1, 2, Activation::None), 1, 1, 4,
                 {1 * 1 + 3 * 2, 1 * 10 + 3 * 20, 2 * 100 + 4 * 200, 2 * 1000 + 4 * 2000 + 0.5f});
    // 4x4 through 3x3 ones, SAME stride 2: the padding cell goes after, as for CONV_2D.
    expectTensor(ref::depthwiseConv2d(ramp(4, 4, 1), ones(1, 3, 3, 1), {0}, Padding::Same, 2, 2, 1, Activation::None),
                 2, 2, 1, {45, 39, 66, 50});
    // Odd size, stride 1, SAME: one cell each side.
    expectTensor(ref::depthwiseConv2d(ramp(3, 3, 1), ones(1, 3, 3, 1), {0}, Padding::Same, 1, 1, 1, Activation::Relu),
                 3, 3, 1, {8, 15, 12, 21, 36, 27, 20, 33, 24});
}

TEST(NetReference, TransposedConvolutionSpreadsEachCellAndCropsSameHalfBefore) {
    // 2x2 through 2x2 of stride 2: each input cell becomes its own 2x2 block, plus the bias.
    const Tensor in = tensor(2, 2, 1, {1, 2, 3, 4});
    const ref::Filter f = filter(1, 2, 2, 1, {1, 10, 100, 1000});
    expectTensor(ref::transposeConvBias(in, f, {0.5f}, Padding::Same, 2, 2), 4, 4, 1,
                 {1.5f, 10.5f, 2.5f, 20.5f, 100.5f, 1000.5f, 200.5f, 2000.5f, 3.5f, 30.5f, 4.5f, 40.5f, 300.5f, 3000.5f,
                  400.5f, 4000.5f});

    // A column of {1, 2, 3} through a 3x1 filter {1, 2, 4} of stride 2 overlaps: the full result
    // is 1, 2, 1*4 + 2*1, 2*2, 2*4 + 3*1, 3*2, 3*4. VALID keeps all 7 rows; SAME crops 2, one
    // before and one after.
    const Tensor column = tensor(3, 1, 1, {1, 2, 3});
    const ref::Filter tall = filter(1, 3, 1, 1, {1, 2, 4});
    expectTensor(ref::transposeConvBias(column, tall, {0}, Padding::Valid, 2, 2), 7, 1, 1, {1, 2, 6, 4, 11, 6, 12});
    expectTensor(ref::transposeConvBias(column, tall, {0}, Padding::Same, 2, 2), 5, 1, 1, {2, 6, 4, 11, 6});

    // Two output channels from two input channels: weights [oc][ky][kx][ic].
    const Tensor two = tensor(1, 1, 2, {1, 10});
    const ref::Filter mix = filter(2, 1, 1, 2, {1, 2, 3, 4});
    expectTensor(ref::transposeConvBias(two, mix, {0, 1}, Padding::Valid, 1, 1), 1, 1, 2, {21, 44});
}

// --- Pools and means -------------------------------------------------------------------------

TEST(NetReference, AveragePoolCountsOnlyCellsInside) {
    const Tensor in = tensor(3, 3, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    // 2x2 stride 1 SAME: the padding row and column come after, so the last row and column
    // average fewer cells: (3 + 6) / 2, and 9 alone.
    expectTensor(ref::averagePool2d(in, 2, 2, Padding::Same, 1, 1, Activation::None), 3, 3, 1,
                 {3, 4, 4.5f, 6, 7, 7.5f, 7.5f, 8.5f, 9});
    // Global, VALID.
    expectTensor(ref::averagePool2d(in, 3, 3, Padding::Valid, 3, 3, Activation::None), 1, 1, 1, {5});
    // 2x2 stride 2 SAME on 3x3: 2x2 out.
    expectTensor(ref::averagePool2d(in, 2, 2, Padding::Same, 2, 2, Activation::ReluN1To1), 2, 2, 1, {1, 1, 1, 1});
    expectTensor(ref::averagePool2d(in, 2, 2, Padding::Same, 2, 2, Activation::None), 2, 2, 1, {3, 4.5f, 7.5f, 9});
}

TEST(NetReference, MeanIsPerChannelOverHeightAndWidth) {
    const Tensor in = tensor(2, 3, 2, {1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6});
    expectTensor(ref::mean(in), 1, 1, 2, {3.5f, -3.5f});
}

// --- Elementwise ----------------------------------------------------------------------------

TEST(NetReference, AddAndMulBroadcastOverEachDimensionOfOne) {
    const Tensor a = ramp(2, 2, 3); // 0..11
    const Tensor perChannel = tensor(1, 1, 3, {1, 10, 100});
    expectTensor(ref::mul(a, perChannel, Activation::None), 2, 2, 3,
                 {0, 10, 200, 3, 40, 500, 6, 70, 800, 9, 100, 1100});
    expectTensor(ref::add(perChannel, a, Activation::None), 2, 2, 3, {1, 11, 102, 4, 14, 105, 7, 17, 108, 10, 20, 111});
    // A column of one channel against a row of three: both broadcast.
    const Tensor column = tensor(2, 1, 1, {-10, 10});
    const Tensor row = tensor(1, 1, 3, {1, 2, 3});
    expectTensor(ref::add(column, row, Activation::Relu), 2, 1, 3, {0, 0, 0, 11, 12, 13});
    expectTensor(ref::mul(column, row, Activation::ReluN1To1), 2, 1, 3, {-1, -1, -1, 1, 1, 1});
}

TEST(NetReference, ActivationsAtTheirCorners) {
    struct Case {
        float x;
        float relu, hardSwish, logistic;
    };
    // hard swish: x * relu6(x + 3) / 6, zero up to -3, x from 3 on.
    const Case cases[] = {
        {-8.0f, 0.0f, 0.0f, 0.000335350f}, {-3.0f, 0.0f, 0.0f, 0.0474259f},      {-1.5f, 0.0f, -0.375f, 0.182426f},
        {0.0f, 0.0f, 0.0f, 0.5f},          {1.0f, 1.0f, 2.0f / 3.0f, 0.731059f}, {3.0f, 3.0f, 3.0f, 0.952574f},
        {7.0f, 7.0f, 7.0f, 0.999089f},
    };
    for (const Case& c : cases) {
        const Tensor in = tensor(1, 1, 1, {c.x});
        EXPECT_EQ(ref::relu(in).v[0], c.relu) << c.x;
        EXPECT_NEAR(ref::hardSwish(in).v[0], c.hardSwish, 1e-6f) << c.x;
        // Values written to six figures.
        EXPECT_NEAR(ref::logistic(in).v[0], c.logistic, 1e-6f) << c.x;
    }
    struct Clamp {
        Activation a;
        float low, high; // what -7 and 7 become
    };
    for (const Clamp& c : {Clamp{Activation::None, -7, 7}, Clamp{Activation::Relu, 0, 7},
                           Clamp{Activation::ReluN1To1, -1, 1}, Clamp{Activation::Relu6, 0, 6}}) {
        EXPECT_EQ(ref::activate(-7.0f, c.a), c.low);
        EXPECT_EQ(ref::activate(7.0f, c.a), c.high);
        EXPECT_EQ(ref::activate(0.5f, c.a), 0.5f);
    }
}

// --- Resize ---------------------------------------------------------------------------------

TEST(NetReference, ResizeBilinearSamplesAsTensorFlowLiteDoes) {
    struct Case {
        const char* name;
        std::vector<float> row;
        int out;
        bool alignCorners, halfPixelCenters;
        std::vector<float> expected;
    };
    // Rounding of the sample positions in float: well under 1e-5 of values up to 20.
    const Case cases[] = {
        // Half-pixel centres, 2 to 4: samples at -0.25, 0.25, 0.75, 1.25; the outer two clamp to
        // the border cells.
        {"half-pixel x2", {0, 1}, 4, false, true, {0, 0.25f, 0.75f, 1}},
        // 3 to 5: samples at -0.2, 0.4, 1.0, 1.6, 2.2.
        {"half-pixel 3 to 5", {0, 10, 20}, 5, false, true, {0, 4, 10, 16, 20}},
        // Corners at 0 and the scale in/out: samples at 0, 0.5, 1, 1.5.
        {"neither", {0, 1}, 4, false, false, {0, 0.5f, 1, 1}},
        // Aligned corners: the first and last cells map to each other.
        {"align corners", {0, 1}, 4, true, false, {0, 1.0f / 3, 2.0f / 3, 1}},
        // Down, 4 to 2 with half-pixel centres: samples at 0.5 and 2.5.
        {"half-pixel down", {0, 10, 20, 30}, 2, false, true, {5, 25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = int(c.row.size());
        // The same line along x and along y.
        expectTensor(ref::resizeBilinear(tensor(1, n, 1, c.row), 1, c.out, c.alignCorners, c.halfPixelCenters), 1,
                     c.out, 1, c.expected, 1e-5f);
        expectTensor(ref::resizeBilinear(tensor(n, 1, 1, c.row), c.out, 1, c.alignCorners, c.halfPixelCenters), c.out,
                     1, 1, c.expected, 1e-5f);
    }
    // Both ways at once, two channels: 2x2 to 4x4, half-pixel; the inner cells blend four.
    const Tensor square = tensor(2, 2, 2, {0, 100, 1, 100, 2, 100, 3, 100});
    const Tensor up = ref::resizeBilinear(square, 4, 4, false, true);
    EXPECT_NEAR(up.at(0, 0, 0), 0.0f, 1e-6f);
    EXPECT_NEAR(up.at(1, 1, 0), 0.75f, 1e-6f); // y 0.25, x 0.25: 0.25 * 2 + 0.25 * 1
    EXPECT_NEAR(up.at(2, 1, 0), 1.75f, 1e-6f); // y 0.75, x 0.25
    EXPECT_NEAR(up.at(3, 3, 0), 3.0f, 1e-6f);
    EXPECT_NEAR(up.at(2, 3, 1), 100.0f, 1e-4f);
}

// --- Whole networks -------------------------------------------------------------------------

TEST(NetReference, RunFollowsTheModelOperatorByOperator) {
    // The tiny network through run() against the operator functions called by hand in its order:
    // the same arithmetic, so the same bits.
    const std::vector<uint8_t> bytes = tinynet::model().bytes();
    key::Model model;
    std::string error;
    ASSERT_TRUE(key::readModel(bytes.data(), bytes.size(), model, error)) << error;
    Tensor input(5, 5, 2);
    for (size_t i = 0; i < input.v.size(); ++i) input.v[i] = std::sin(float(i)) * 0.5f + 0.5f;
    const ref::Run run = ref::run(model, input);
    ASSERT_TRUE(run.ok) << run.error;

    const auto floats = [&](tinynet::Tensor t) { return model.tensors[size_t(t)].floats; };
    const auto weights = [&](tinynet::Tensor t) {
        const key::Tensor& w = model.tensors[size_t(t)];
        return filter(w.shape[0], w.shape[1], w.shape[2], w.shape[3], w.floats);
    };
    using namespace tinynet;
    const Tensor conv = ref::conv2d(input, weights(ConvW), floats(ConvB), Padding::Same, 2, 2, Activation::Relu6);
    const Tensor swish = ref::hardSwish(conv);
    const Tensor dw = ref::depthwiseConv2d(swish, weights(DwW), floats(DwB), Padding::Same, 1, 1, 2, Activation::None);
    const Tensor mean = ref::mean(dw);
    const Tensor mul = ref::mul(dw, mean, Activation::None);
    const Tensor pool = ref::averagePool2d(mul, 2, 2, Padding::Same, 2, 2, Activation::None);
    const Tensor resized = ref::resizeBilinear(pool, 4, 4, false, true);
    const Tensor add = ref::add(resized, tensor(1, 1, 6, floats(Shift)), Activation::Relu);
    const Tensor tconv = ref::transposeConvBias(add, weights(TW), floats(TB), Padding::Same, 2, 2);
    const Tensor out = ref::logistic(tconv);

    const std::pair<tinynet::Tensor, const Tensor*> expected[] = {
        {Conv, &conv}, {Swish, &swish},     {Dw, &dw},   {Mean, &mean},   {Mul, &mul},
        {Pool, &pool}, {Resized, &resized}, {Add, &add}, {TConv, &tconv}, {Output, &out}};
    for (const auto& [index, value] : expected) {
        const Tensor& got = run.values[size_t(index)];
        EXPECT_EQ(got.h, value->h) << model.tensors[size_t(index)].name;
        EXPECT_EQ(got.c, value->c) << model.tensors[size_t(index)].name;
        EXPECT_EQ(got.v, value->v) << model.tensors[size_t(index)].name;
    }
    EXPECT_EQ(&run.result(), &run.values[size_t(Output)]);
    EXPECT_TRUE(run.values[size_t(ConvW)].v.empty()); // constants are the model's, not the run's

    // A picture of the wrong size is refused, not read past.
    const ref::Run wrong = ref::run(model, Tensor(5, 4, 2));
    EXPECT_FALSE(wrong.ok);
    EXPECT_NE(wrong.error.find("5x5x2"), std::string::npos) << wrong.error;
}

TEST(NetReference, BothEmbeddedNetworksMakeAMaskOfTheirSize) {
    for (key::EmbeddedModel which : {key::EmbeddedModel::General, key::EmbeddedModel::Landscape}) {
        const key::ModelBytes bytes = key::embeddedModel(which);
        key::Model model;
        std::string error;
        ASSERT_TRUE(key::readModel(bytes.data, bytes.size, model, error)) << error;
        const key::Tensor& in = model.tensors[size_t(model.input)];
        // A synthetic picture: a light ellipse, a head above it, on a dim graded background.
        Tensor picture(in.height(), in.width(), 3);
        for (int y = 0; y < picture.h; ++y)
            for (int x = 0; x < picture.w; ++x) {
                const float u = (float(x) + 0.5f) / float(picture.w) - 0.5f;
                const float v = (float(y) + 0.5f) / float(picture.h) - 0.5f;
                const bool body = u * u / 0.04f + (v - 0.2f) * (v - 0.2f) / 0.12f < 1.0f;
                const bool head = u * u + (v + 0.25f) * (v + 0.25f) < 0.012f;
                for (int ch = 0; ch < 3; ++ch)
                    picture.at(y, x, ch) =
                        body || head ? 0.8f - 0.2f * float(ch) : 0.1f + 0.3f * float(x) / float(picture.w);
            }
        const ref::Run run = ref::run(model, picture);
        ASSERT_TRUE(run.ok) << run.error;
        const Tensor& mask = run.result();
        EXPECT_EQ(mask.h, in.height());
        EXPECT_EQ(mask.w, in.width());
        EXPECT_EQ(mask.c, 1);
        for (float m : mask.v) {
            ASSERT_GE(m, 0.0f);
            ASSERT_LE(m, 1.0f);
        }
        for (const key::Operator& op : model.operators)
            for (float v : run.values[size_t(op.output)].v)
                ASSERT_TRUE(std::isfinite(v)) << model.tensors[size_t(op.output)].name;
    }
}

} // namespace
