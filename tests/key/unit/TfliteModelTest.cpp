/*
 * Checks key::readModel on three sources of bytes: the two networks built into the program,
 * damaged copies of networks, and a tiny hand-written network edited one fault at a time. Each
 * test turns bytes into a Model or a one-line error. Tests that expect success then compare
 * shapes, padding, folded constants and operator order with figures worked out by hand, while
 * refusals go through expectRefused, which also demands that the model is left empty. The last
 * test passes every damaged network that still reads on to the float32 reference, because code
 * that runs a Model relies on the reader's checks. Random damage comes from fixed seeds, so a
 * failure can be repeated from the seed in its message.
 */
#include "effects/key/TfliteModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "effects/key/EmbeddedModels.h"
#include "key/reference/NetReference.h"
#include "key/unit/TinyNet.h"

namespace {

using key::Model;
using key::OpKind;

// Copies the bytes into a vector the caller owns, so a test can cut or damage them without
// touching the embedded data.
std::vector<uint8_t> embedded(key::EmbeddedModel which) {
    const key::ModelBytes b = key::embeddedModel(which);
    return std::vector<uint8_t>(b.data, b.data + b.size);
}

// Kinds the model does not use have no entry at all, so callers look them up with operator[],
// which gives 0 for them.
std::map<OpKind, int> countKinds(const Model& model) {
    std::map<OpKind, int> counts;
    for (const key::Operator& op : model.operators) ++counts[op.kind];
    return counts;
}

// `bytes` with 1 to `most` bytes changed at random places, the same for the same seed.
std::vector<uint8_t> damagedCopy(const std::vector<uint8_t>& bytes, uint32_t seed, int most) {
    // The standard fixes the sequence of mt19937, and plain % is used instead of a distribution,
    // whose results may differ between standard libraries. `bytes` must not be empty and `most`
    // must be at least 1, since both end up as divisors.
    std::mt19937 rng(seed);
    std::vector<uint8_t> damaged = bytes;
    // The remainder is 0 to most - 1, so `most` 8 gives 1 to 8 flips.
    const int flips = 1 + int(rng() % uint32_t(most));
    // The mask is 1 to 255, never 0, so each flip changes the byte it lands on. Positions may
    // repeat, so fewer bytes than flips can differ in the end. Since C++17 the right side of ^= is
    // evaluated first: the mask is drawn before the position, and swapping the two would change
    // what every seed damages.
    for (int k = 0; k < flips; ++k) damaged[rng() % damaged.size()] ^= uint8_t(1 + rng() % 255);
    return damaged;
}

// A refusal: false, an empty model and one line that says it is the model reader's.
void expectRefused(bool ok, const Model& model, const std::string& error, const std::string& context) {
    EXPECT_FALSE(ok) << context;
    // The reader can find a fault after it has already filled in tensors, so this checks that no
    // half-read model reaches the caller.
    EXPECT_TRUE(model.tensors.empty() && model.operators.empty()) << context;
    // With a start position of 0, rfind can only match at the front, which makes this a test for
    // the prefix.
    EXPECT_EQ(error.rfind("tflite: ", 0), 0u) << context << ": " << error;
    // Messages quote names taken from the file, and such a name may hold a line break.
    EXPECT_EQ(error.find('\n'), std::string::npos) << context << ": " << error;
}

// --- The two embedded networks ---------------------------------------------------------------

struct EmbeddedCase {
    const char* name;
    key::EmbeddedModel which;
    size_t size;
    int height;
    int width;
    // The only operator counts in which the two networks differ: general has ten AVERAGE_POOL_2D
    // and no MEAN, landscape the reverse.
    int pools;
    int means;
};

// Shared by the test of what an intact network reads as and the one that flips its bytes.
const EmbeddedCase kEmbedded[] = {
    {"general", key::EmbeddedModel::General, 249024, 256, 256, 10, 0},
    {"landscape", key::EmbeddedModel::Landscape, 249792, 144, 256, 0, 10},
};

TEST(TfliteModel, ReadsBothEmbeddedNetworks) {
    for (const EmbeddedCase& c : kEmbedded) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = embedded(c.which);
        // Pins the exact file. The counts and shapes below belong to it, so a replaced model stops
        // here instead of failing in many places further down.
        ASSERT_EQ(bytes.size(), c.size);
        Model model;
        std::string error;
        ASSERT_TRUE(key::readModel(bytes.data(), bytes.size(), model, error)) << error;

        const key::Tensor& in = model.tensors[size_t(model.input)];
        const key::Tensor& out = model.tensors[size_t(model.output)];
        EXPECT_EQ(in.shape, (std::vector<int>{1, c.height, c.width, 3}));
        EXPECT_EQ(out.shape, (std::vector<int>{1, c.height, c.width, 1}));

        // The 110 DEQUANTIZE operators are folded into constants; the rest run in the file's order.
        std::map<OpKind, int> counts = countKinds(model);
        // One row for each kind the networks use. The rows that do not depend on the network add
        // up to 126.
        const std::map<OpKind, int> expected = {{OpKind::Conv2D, 43},
                                                {OpKind::DepthwiseConv2D, 11},
                                                {OpKind::Add, 14},
                                                {OpKind::Mul, 10},
                                                {OpKind::Relu, 22},
                                                {OpKind::HardSwish, 11},
                                                {OpKind::Logistic, 11},
                                                {OpKind::ResizeBilinear, 3},
                                                {OpKind::TransposeConvBias, 1},
                                                {OpKind::AveragePool2D, c.pools},
                                                {OpKind::Mean, c.means}};
        // operator[] turns a missing kind into 0, which is what the row for MEAN in the general
        // network expects.
        for (const auto& [kind, n] : expected) EXPECT_EQ(counts[kind], n) << key::opKindName(kind);
        // 126 plus the ten pools or means. The loop above looks only at the kinds in its table, so
        // an operator of some other kind, such as a DEQUANTIZE left unfolded, would show up only
        // in this total.
        EXPECT_EQ(model.operators.size(), size_t(136));

        // Every weight is a float32 constant now; its float16 original keeps no values.
        for (const key::Operator& op : model.operators) {
            if (op.kind != OpKind::Conv2D && op.kind != OpKind::DepthwiseConv2D && op.kind != OpKind::TransposeConvBias)
                continue;
            // Input 0 is the data the operator works on; inputs 1 and 2 are its weights and its
            // bias.
            for (size_t i = 1; i < 3; ++i) {
                const key::Tensor& t = model.tensors[size_t(op.inputs[i])];
                EXPECT_TRUE(t.constant && t.type == key::TensorType::Float32 && t.floats.size() == t.elementCount())
                    << t.name;
            }
        }
        for (const key::Tensor& t : model.tensors) {
            // Folding leaves the float16 tensors in the list, because operators refer to tensors
            // by index and removing one would shift those after it.
            if (t.type == key::TensorType::Float16) {
                EXPECT_TRUE(t.floats.empty()) << t.name;
            }
        }

        // The first convolution: 3x3, stride 2, SAME (one cell of padding, after), no activation.
        const key::Operator& first = model.operators.front();
        EXPECT_EQ(first.kind, OpKind::Conv2D);
        EXPECT_EQ(first.inputs[0], model.input);
        EXPECT_EQ(first.padding, key::Padding::Same);
        EXPECT_EQ(first.strideH, 2);
        EXPECT_EQ(first.filterH, 3);
        // Taking 256 cells to 128 needs (128 - 1) * 2 + 3 - 256 = 1 cell of padding. Half of that
        // rounds down to 0 before, and the one cell goes after. The landscape height, 144 to 72,
        // comes out the same.
        EXPECT_EQ(first.padTop, 0);
        EXPECT_EQ(first.padLeft, 0);
        EXPECT_EQ(first.activation, key::Activation::None);

        // The last two: the custom transposed convolution (SAME, stride 2, 2x2) and LOGISTIC.
        const key::Operator& up = model.operators[model.operators.size() - 2];
        EXPECT_EQ(up.kind, OpKind::TransposeConvBias);
        EXPECT_EQ(up.padding, key::Padding::Same);
        EXPECT_EQ(up.strideH, 2);
        EXPECT_EQ(up.strideW, 2);
        EXPECT_EQ(up.filterH, 2);
        EXPECT_EQ(up.filterW, 2);
        // A 2x2 filter of stride 2 makes 2 * (128 - 1) + 2 = 256 rows from 128, exactly the SAME
        // size, so there is nothing to crop.
        EXPECT_EQ(up.padTop, 0);
        EXPECT_EQ(model.tensors[size_t(up.output)].shape, (std::vector<int>{1, c.height, c.width, 1}));
        EXPECT_EQ(model.operators.back().kind, OpKind::Logistic);
        EXPECT_EQ(model.operators.back().output, model.output);

        for (const key::Operator& op : model.operators) {
            if (op.kind == OpKind::ResizeBilinear) {
                EXPECT_TRUE(op.halfPixelCenters);
                EXPECT_FALSE(op.alignCorners);
            }
            // Axes 1 and 2 are height and width in NHWC. The general network has no MEAN, so only
            // landscape gets into this branch.
            if (op.kind == OpKind::Mean) {
                EXPECT_EQ(op.axes, (std::vector<int>{1, 2}));
                EXPECT_TRUE(op.keepDims);
            }
        }
    }
}

TEST(TfliteModel, DequantizesTheFirstConvolutionsWeightsFromTheirFloat16Bytes) {
    // The general network's first weights as the file stores them (buffer data at byte 214944),
    // and their values worked out by hand: 0xcad0 = -(1 + 720/1024) * 8, and so on.
    const std::vector<uint8_t> bytes = embedded(key::EmbeddedModel::General);
    // Four float16 values of two bytes each, low byte first.
    const uint8_t stored[] = {0xd0, 0xca, 0xf2, 0x42, 0x0e, 0x49, 0x31, 0xc4};
    // Checked before anything is read, so that a changed file is told apart from a wrong
    // conversion.
    ASSERT_EQ(std::memcmp(bytes.data() + 214944, stored, sizeof stored), 0);
    Model model;
    std::string error;
    ASSERT_TRUE(key::readModel(bytes.data(), bytes.size(), model, error)) << error;
    // Input 1 of the convolution is the float32 tensor that DEQUANTIZE would have written, not the
    // float16 one stored in the file.
    const key::Tensor& w = model.tensors[size_t(model.operators.front().inputs[1])];
    EXPECT_EQ(w.shape, (std::vector<int>{16, 3, 3, 3}));
    EXPECT_EQ(w.type, key::TensorType::Float32);
    ASSERT_EQ(w.floats.size(), size_t(16 * 27));
    // Every finite float16 value fits in float32 without rounding, so the comparison is exact.
    // Weights are laid out [O, KH, KW, I]: elements 0 to 2 are the three input channels of the
    // first filter's first cell, and element 3 starts the cell to its right.
    EXPECT_EQ(w.floats[0], -13.625f);
    EXPECT_EQ(w.floats[1], 3.47265625f);
    EXPECT_EQ(w.floats[2], 10.109375f);
    EXPECT_EQ(w.floats[3], -4.19140625f);
}

TEST(TfliteModel, LandscapePaddingIsUnevenWhereTheSizeIsOdd) {
    // 18x32 through a 5x5 depthwise convolution of stride 2: 3 cells of padding each way, 1
    // before and 2 after; then 9x16 through 5x5 of stride 1: 2 before, 2 after.
    const std::vector<uint8_t> bytes = embedded(key::EmbeddedModel::Landscape);
    Model model;
    std::string error;
    ASSERT_TRUE(key::readModel(bytes.data(), bytes.size(), model, error)) << error;
    int seen = 0;
    for (const key::Operator& op : model.operators) {
        // Leaves the 5x5 depthwise convolutions, whose stride is 2 or 1; the two branches below
        // tell them apart.
        if (op.kind != OpKind::DepthwiseConv2D || op.filterH != 5) continue;
        const key::Tensor& in = model.tensors[size_t(op.inputs[0])];
        EXPECT_EQ(op.depthMultiplier, 1);
        if (op.strideH == 2) {
            EXPECT_EQ(in.height(), 18);
            // (9 - 1) * 2 + 5 - 18 = 3 cells of padding, and half of 3 rounds down to 1.
            EXPECT_EQ(op.padTop, 1);
            EXPECT_EQ(op.padLeft, 1);
            EXPECT_EQ(model.tensors[size_t(op.output)].height(), 9);
        } else {
            EXPECT_EQ(in.height(), 9);
            EXPECT_EQ(op.padTop, 2);
        }
        ++seen;
    }
    // Without this count the test would also pass if no operator matched the filter above and
    // nothing was checked.
    EXPECT_EQ(seen, 5);
}

// --- Damaged bytes ---------------------------------------------------------------------------

TEST(TfliteModel, RefusesEveryTruncation) {
    // A network and how densely to cut it.
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        size_t step; // past the first 64 bytes
    };
    // The tiny network lays its tables out front to back, the converter's files back to front:
    // every length of the one, a spread of the others.
    const Case cases[] = {{"general", embedded(key::EmbeddedModel::General), 1553},
                          {"landscape", embedded(key::EmbeddedModel::Landscape), 1559},
                          {"tiny", tinynet::model().bytes(), 1}};
    for (const Case& c : cases) {
        std::vector<size_t> lengths;
        // Every length from 0 to 63, which covers the file's header, then one length per step.
        // Both large steps are odd, so the cuts fall on every remainder modulo 4 and 8, not just
        // on aligned offsets. The tiny network's step of 1 tries every length.
        for (size_t n = 0; n < c.bytes.size(); n += n < 64 ? 1 : c.step) lengths.push_back(n);
        // One byte short is the hardest cut to notice, and the large steps could jump over it. For
        // the tiny network the loop has already added it, so it just runs twice.
        lengths.push_back(c.bytes.size() - 1);
        for (size_t n : lengths) {
            // A copy of exactly n bytes, so ASan sees any read past them.
            const std::vector<uint8_t> cut(c.bytes.begin(), c.bytes.begin() + std::ptrdiff_t(n));
            Model model;
            std::string error;
            // data() of an empty vector may or may not be null, so length 0 is passed as an
            // explicit null pointer.
            const bool ok = key::readModel(cut.empty() ? nullptr : cut.data(), cut.size(), model, error);
            expectRefused(ok, model, error, c.name + " cut to " + std::to_string(n));
        }
    }
}

TEST(TfliteModel, FlippedBytesAreRefusedOrReadWhole) {
    // Flips in the weights give a model that still reads (with other weights); flips in the
    // structure must be refused. Either way, no fault.
    for (const EmbeddedCase& c : kEmbedded) {
        const std::vector<uint8_t> bytes = embedded(c.which);
        Model original;
        std::string error;
        ASSERT_TRUE(key::readModel(bytes.data(), bytes.size(), original, error)) << error;
        int refused = 0;
        for (uint32_t seed = 1; seed <= 120; ++seed) {
            // Up to 8 flips per seed, spread over the whole file.
            const std::vector<uint8_t> damaged = damagedCopy(bytes, seed, 8);
            Model model;
            const bool ok = key::readModel(damaged.data(), damaged.size(), model, error);
            const std::string context = std::string(c.name) + " seed " + std::to_string(seed);
            if (!ok) {
                expectRefused(ok, model, error, context);
                ++refused;
                continue;
            }
            // Damage that still reads may change weights, but a model that lost operators or
            // changed its input or output shape was not read whole.
            EXPECT_EQ(model.operators.size(), original.operators.size()) << context;
            EXPECT_EQ(model.tensors[size_t(model.input)].shape, original.tensors[size_t(original.input)].shape)
                << context;
            EXPECT_EQ(model.tensors[size_t(model.output)].shape, original.tensors[size_t(original.output)].shape)
                << context;
        }
        // Most of the file is weights, but not all: some damage must have been caught.
        EXPECT_GT(refused, 10) << c.name;
    }
}

// --- A small hand-written network ------------------------------------------------------------

TEST(TfliteModel, ReadsTheTinyNetwork) {
    const std::vector<uint8_t> bytes = tinynet::model().bytes();
    Model model;
    std::string error;
    ASSERT_TRUE(key::readModel(bytes.data(), bytes.size(), model, error)) << error;
    // The enumerators of tinynet serve as tensor indices below, which works only if the reader
    // keeps every tensor, in the file's order.
    ASSERT_EQ(model.tensors.size(), size_t(tinynet::TensorCount));
    EXPECT_EQ(model.input, tinynet::Input);
    EXPECT_EQ(model.output, tinynet::Output);

    // The file's order with the DEQUANTIZE operators gone, so the fixed indices into
    // model.operators below count only operators that run.
    const std::vector<OpKind> kinds = {OpKind::Conv2D,         OpKind::HardSwish, OpKind::DepthwiseConv2D,
                                       OpKind::Mean,           OpKind::Mul,       OpKind::AveragePool2D,
                                       OpKind::ResizeBilinear, OpKind::Add,       OpKind::TransposeConvBias,
                                       OpKind::Logistic};
    // An assertion, because the loop and the checks after it index up to the last of these
    // operators.
    ASSERT_EQ(model.operators.size(), kinds.size());
    for (size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(model.operators[i].kind, kinds[i]) << i;

    // DEQUANTIZE folded: every float16 value, subnormals and 65504 among them, exactly.
    const key::Tensor& w = model.tensors[tinynet::ConvW];
    EXPECT_TRUE(w.constant);
    EXPECT_EQ(w.floats, tinynet::convValues());

    const key::Operator& conv = model.operators[0];
    EXPECT_EQ(conv.strideH, 2);
    EXPECT_EQ(conv.filterH, 2);
    EXPECT_EQ(conv.padTop, 0); // 5 cells to 3 through 2x2 of stride 2: one cell of padding, after
    EXPECT_EQ(conv.activation, key::Activation::Relu6);
    const key::Operator& dw = model.operators[2];
    EXPECT_EQ(dw.depthMultiplier, 2);
    // 3 cells to 3 through 3x3 of stride 1: two cells of padding, one on each side.
    EXPECT_EQ(dw.padTop, 1);
    EXPECT_EQ(model.operators[3].axes, (std::vector<int>{1, 2}));
    const key::Operator& pool = model.operators[5];
    EXPECT_EQ(pool.filterH, 2);
    EXPECT_EQ(pool.filterW, 2);
    // 3 cells to 2 through 2x2 of stride 2: (2 - 1) * 2 + 2 - 3 = 1 cell of padding, after.
    EXPECT_EQ(pool.padTop, 0);
    EXPECT_TRUE(model.operators[6].halfPixelCenters);
    // The target height and width of the resize, an int32 constant, so it is held in `ints` and
    // not in `floats`.
    EXPECT_EQ(model.tensors[tinynet::Size].ints, (std::vector<int32_t>{4, 4}));
    EXPECT_EQ(model.operators[7].activation, key::Activation::Relu);
    const key::Operator& up = model.operators[8];
    EXPECT_EQ(up.padding, key::Padding::Same);
    EXPECT_EQ(up.strideW, 2);
    EXPECT_EQ(up.filterW, 2);

    // By hand: conv 3*3*3 cells * 2*2*2 weights = 216, depthwise 3*3*6 * 3*3 = 486, mean 54,
    // mul 54, pool 2*2*6 * 2*2 = 96, add 96, transposed 4*4*6 inputs * 2*2*1 = 384.
    EXPECT_EQ(key::multiplyAdds(model), uint64_t(216 + 486 + 54 + 54 + 96 + 96 + 384));
}

// One way to spoil the tiny network. `change` edits its definition before it is turned into bytes,
// so the file stays well formed around the fault.
struct RefusalCase {
    const char* name;
    std::function<void(tflwrite::ModelDef&)> change;
    const char* message; // a part of the one-line reason
};

TEST(TfliteModel, RefusesWhatItDoesNotRunAndSaysWhat) {
    using namespace tinynet;
    using tflwrite::i32;
    using tflwrite::u8;
    // Each case is built to break one rule and leave the others intact, since the reader reports a
    // single reason and `message` has to match that one. A new case must keep its other sizes and
    // counts consistent, or a different check may answer first.
    const RefusalCase cases[] = {
        {"unknown builtin", [](tflwrite::ModelDef& m) { m.codes[CodeSwish].builtin = 17; },
         "(MAX_POOL_2D) is not an operator"},
        {"unknown custom", [](tflwrite::ModelDef& m) { m.codes[CodeTConv].custom = "FancyUpsample"; },
         "custom operator 'FancyUpsample' is unknown"},
        {"dilation", [](tflwrite::ModelDef& m) { m.ops[OpConv].options.push_back(i32(4, 2)); },
         "dilation 2x1 is not supported"},
        {"tanh", [](tflwrite::ModelDef& m) { m.ops[OpConv].options[3] = u8(3, 4); }, "fused activation TANH"},
        {"unknown activation", [](tflwrite::ModelDef& m) { m.ops[OpAdd].options[0] = u8(0, 9); },
         "fused activation 9 is unknown"},
        {"stride 0", [](tflwrite::ModelDef& m) { m.ops[OpConv].options[1] = i32(1, 0); }, "stride 0x2"},
        {"padding", [](tflwrite::ModelDef& m) { m.ops[OpDw].options[0] = u8(0, 2); }, "padding 2 is unknown"},
        {"depth multiplier", [](tflwrite::ModelDef& m) { m.ops[OpDw].options[3] = i32(3, 3); },
         "depth multiplier 3, but the weights [1,3,3,6] make it 2"},
        {"wrong options", [](tflwrite::ModelDef& m) { m.ops[OpPool].optionsType = 1; },
         "options of type 1, expected 5"},
        {"output shape",
         [](tflwrite::ModelDef& m) {
             // 5x5 through stride 2 with SAME padding gives 3x3, so the declared 2x2 contradicts
             // the operator.
             m.tensors[Conv].shape = {1, 2, 2, 3};
         },
         "output 'conv' is [1,2,2,3], where the operator gives [1,3,3,3]"},
        {"weights",
         [](tflwrite::ModelDef& m) {
             m.tensors[DwW].shape = {1, 3, 3, 5};
             // 1*3*3*5 = 45 floats of 4 bytes. The data shrinks along with the shape, so the
             // refusal is about the channels and not about the size of the data.
             m.buffers[m.tensors[DwW].buffer].resize(45 * 4);
         },
         "weights [1,3,3,5] do not fit 3 channels"},
        {"read before written", [](tflwrite::ModelDef& m) { std::swap(m.ops[OpConv], m.ops[OpSwish]); },
         "reads 'conv' before anything writes it"},
        {"written twice", [](tflwrite::ModelDef& m) { m.ops[OpSwish].outputs = {Input}; }, "which already has a value"},
        {"no writer of the output", [](tflwrite::ModelDef& m) { m.outputs = {Axes}; }, "no operator writes the output"},
        {"two outputs",
         [](tflwrite::ModelDef& m) {
             // Operators write both tensors, so only the number of outputs is wrong.
             m.outputs = {Output, TConv};
         },
         "has 2 outputs, expected one"},
        {"quantized",
         [](tflwrite::ModelDef& m) {
             // A quantization table with a single scale of 0.5.
             m.tensors[DwB].quantization =
                 tflwrite::table({tflwrite::ref(2, tflwrite::vector(tflwrite::bytesOf(std::vector<float>{0.5f}), 4))});
         },
         "'dw/b' is quantized"},
        {"int8", [](tflwrite::ModelDef& m) { m.tensors[Swish].type = 9; }, "has type 9"},
        {"rank 5",
         [](tflwrite::ModelDef& m) {
             // Still 27 elements, as in [1,3,3,3], so only the number of dimensions is at fault.
             m.tensors[Swish].shape = {1, 1, 3, 3, 3};
         },
         "5 dimensions"},
        {"negative dimension",
         [](tflwrite::ModelDef& m) {
             m.tensors[Swish].shape = {1, -3, 3, 3};
         },
         "dimension -3"},
        {"data size", [](tflwrite::ModelDef& m) { m.buffers[m.tensors[ConvB].buffer].resize(8); },
         "'conv/b' [3] has 8 bytes of data, expected 12"},
        {"buffer index", [](tflwrite::ModelDef& m) { m.tensors[ConvB].buffer = 99; }, "names buffer 99"},
        {"non-finite weight", [](tflwrite::ModelDef& m) { m.buffers[m.tensors[ConvW16].buffer][1] = 0x7c; },
         "'conv/w16' holds a value that is not finite at element 0"},
        {"dequantize of the picture", [](tflwrite::ModelDef& m) { m.ops[OpDequantize].inputs = {Input}; },
         "which is not a float16 constant"},
        {"float16 weights used as they are", [](tflwrite::ModelDef& m) { m.ops[OpConv].inputs[1] = ConvW16; },
         "input 'conv/w16' [3,2,2,2] is not a float32 constant"},
        {"mean over channels",
         [](tflwrite::ModelDef& m) {
             // Height and channels instead of height and width.
             m.buffers[m.tensors[Axes].buffer] = tflwrite::bytesOf(std::vector<int32_t>{1, 3});
         },
         "only a mean over height and width"},
        {"mean dropping dims", [](tflwrite::ModelDef& m) { m.ops[OpMean].options = {u8(0, 0)}; }, "with dims kept"},
        {"resize flags", [](tflwrite::ModelDef& m) { m.ops[OpResize].options.push_back(u8(2, 1)); },
         "align_corners and half_pixel_centers together"},
        {"resize size",
         [](tflwrite::ModelDef& m) {
             // A width of 0, which would make an empty output.
             m.buffers[m.tensors[Size].buffer] = tflwrite::bytesOf(std::vector<int32_t>{4, 0});
         },
         "is not a height and width"},
        {"broadcast",
         [](tflwrite::ModelDef& m) {
             // Still 6 values, so the data fits the shape. Shapes are matched from the last
             // dimension: against [1,4,4,6] the 6 now meets a height of 4, and neither of the two
             // is 1.
             m.tensors[Shift].shape = {6, 1, 1};
         },
         "do not broadcast"},
        {"custom options short", [](tflwrite::ModelDef& m) { m.ops[OpTConv].customOptions.resize(8); },
         "has 8 bytes of options, expected 12"},
        {"custom padding", [](tflwrite::ModelDef& m) { m.ops[OpTConv].customOptions[0] = 0; }, "padding 0 is unknown"},
        {"opcode index", [](tflwrite::ModelDef& m) { m.ops[OpSwish].code = 40; }, "has operator code 40 of 11"},
        {"input index", [](tflwrite::ModelDef& m) { m.ops[OpSwish].inputs = {-1}; }, "input 0 is tensor -1"},
        {"input count", [](tflwrite::ModelDef& m) { m.ops[OpConv].inputs.pop_back(); }, "has 2 inputs, expected 3"},
        {"schema version", [](tflwrite::ModelDef& m) { m.version = 2; }, "schema version 2, expected 3"},
        {"picture", [](tflwrite::ModelDef& m) { m.inputs = {ConvB}; }, "is [3], not a float32 picture"},
        {"name in one line",
         [](tflwrite::ModelDef& m) {
             // The line break must come out as '?', or the error would run over two lines.
             m.tensors[Conv].name = "a\nb";
             // The true shape is [1,3,3,3]. The wrong one is there only to provoke a message that
             // quotes the name.
             m.tensors[Conv].shape = {1, 3, 3, 4};
         },
         "output 'a?b' is"},
    };
    for (const RefusalCase& c : cases) {
        // A fresh definition for each case, so that edits do not pile up.
        tflwrite::ModelDef def = tinynet::model();
        c.change(def);
        const std::vector<uint8_t> bytes = def.bytes();
        Model model;
        std::string error;
        const bool ok = key::readModel(bytes.data(), bytes.size(), model, error);
        expectRefused(ok, model, error, c.name);
        // expectRefused accepts any reason; this makes sure the refusal came from the rule the
        // case breaks.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
}

TEST(TfliteModel, RefusesFilesThatAreNoModel) {
    std::vector<uint8_t> bytes = tinynet::model().bytes();
    // The identifier takes up bytes 4 to 7 of the file, so this spoils its second letter.
    bytes[5] = 'X';
    Model model;
    std::string error;
    // The model and the error are passed by reference and looked at only inside expectRefused,
    // after readModel has returned, so the order in which the arguments are evaluated does not
    // matter.
    expectRefused(key::readModel(bytes.data(), bytes.size(), model, error), model, error, "identifier");
    EXPECT_NE(error.find("no TFL3 identifier"), std::string::npos) << error;
    // Uses the same model and error again, so the reader must leave both right whatever they held
    // before.
    expectRefused(key::readModel(nullptr, 0, model, error), model, error, "no bytes");
}

TEST(TfliteModel, EveryDamagedTinyNetworkItReadsRunsThroughTheReference) {
    // What the reader lets through, the networks built on it take without checking again: so a
    // damaged file that reads must run, without a fault (under ASan too), to the shape it declares.
    const std::vector<uint8_t> bytes = tinynet::model().bytes();
    // Both outcomes are counted, so the test can show at the end that each of them really
    // happened.
    int read = 0, refused = 0;
    for (uint32_t seed = 1; seed <= 3000; ++seed) {
        const std::vector<uint8_t> damaged = damagedCopy(bytes, seed, 3);
        Model model;
        std::string error;
        if (!key::readModel(damaged.data(), damaged.size(), model, error)) {
            expectRefused(false, model, error, "seed " + std::to_string(seed));
            ++refused;
            continue;
        }
        ++read;
        const key::Tensor& in = model.tensors[size_t(model.input)];
        // Sized by what the damaged model declares, which need not be the tiny network's own
        // 5x5x2; run() refuses a picture of any other shape.
        key::reference::Tensor input(in.height(), in.width(), in.channels(), 0.5f);
        const key::reference::Run run = key::reference::run(model, input);
        // Must stop the test on failure: a failed run may still have output -1, and result() below
        // would then index outside the values.
        ASSERT_TRUE(run.ok) << "seed " << seed << ": " << run.error;
        const key::Tensor& out = model.tensors[size_t(model.output)];
        // The number of values computed must agree with the shape the reader accepted for the
        // output.
        EXPECT_EQ(run.result().v.size(), out.elementCount()) << "seed " << seed;
    }
    // Each path needs a fair share of the 3000 seeds. If nearly all the damage were refused,
    // hardly any network would reach the reference and the test would prove little.
    EXPECT_GT(read, 100);
    EXPECT_GT(refused, 100);
}

} // namespace
