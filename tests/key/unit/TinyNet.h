// A small network with every operator Qor Key's networks use, written as a TensorFlow Lite file by
// the tests' writer: float16 weights behind a DEQUANTIZE, uneven SAME padding, a depth multiplier
// of 2, a mean broadcast back by MUL, a constant broadcast by ADD with a fused RELU and the custom
// transposed convolution. Its numbers are small and exact in float16 except where a case says.
#pragma once

#include <cstdint>
#include <vector>

#include "key/unit/TfliteWriter.h"

namespace tinynet {

// Tensor indices.
enum Tensor : int32_t {
    Input,   // [1,5,5,2]
    ConvW16, // [3,2,2,2] float16
    ConvW,   // [3,2,2,2] what DEQUANTIZE writes
    ConvB,   // [3]
    Conv,    // [1,3,3,3] SAME, stride 2, fused RELU6
    Swish,   // [1,3,3,3]
    DwW,     // [1,3,3,6]
    DwB,     // [6]
    Dw,      // [1,3,3,6] SAME, stride 1, multiplier 2
    Axes,    // [2] int32 {1, 2}
    Mean,    // [1,1,1,6]
    Mul,     // [1,3,3,6]
    Pool,    // [1,2,2,6] 2x2, stride 2, SAME
    Size,    // [2] int32 {4, 4}
    Resized, // [1,4,4,6] half-pixel centres
    Shift,   // [6]
    Add,     // [1,4,4,6] fused RELU
    TW,      // [1,2,2,6]
    TB,      // [1]
    TConv,   // [1,8,8,1] SAME, stride 2
    Output,  // [1,8,8,1] LOGISTIC
    TensorCount
};

// Operator indices in the file (DEQUANTIZE first; the reader folds it away).
enum Op : size_t {
    OpDequantize,
    OpConv,
    OpSwish,
    OpDw,
    OpMean,
    OpMul,
    OpPool,
    OpResize,
    OpAdd,
    OpTConv,
    OpLogistic,
    OpCount
};

// Operator code indices (one code per operator).
enum Code : uint32_t {
    CodeDequantize,
    CodeConv,
    CodeSwish,
    CodeDw,
    CodeMean,
    CodeMul,
    CodePool,
    CodeResize,
    CodeAdd,
    CodeTConv,
    CodeLogistic
};

// The convolution's float16 weights and their values: normal, subnormal and the largest finite.
inline const std::vector<uint16_t>& convHalves() {
    static const std::vector<uint16_t> h{0x3c00, 0xb800, 0x3400, 0x4000, 0xbc00, 0x3800, 0x3555, 0x0001,
                                         0x8400, 0x7bff, 0x03ff, 0xc500, 0x3c00, 0x3c00, 0xbc00, 0x3800,
                                         0x3400, 0xb400, 0x3000, 0xb000, 0x2c00, 0xac00, 0x4200, 0xc200};
    return h;
}
inline const std::vector<float>& convValues() {
    static const std::vector<float> v{1.0f,
                                      -0.5f,
                                      0.25f,
                                      2.0f,
                                      -1.0f,
                                      0.5f,
                                      0.333251953125f,
                                      5.9604644775390625e-08f,
                                      -6.103515625e-05f,
                                      65504.0f,
                                      6.097555160522461e-05f,
                                      -5.0f,
                                      1.0f,
                                      1.0f,
                                      -1.0f,
                                      0.5f,
                                      0.25f,
                                      -0.25f,
                                      0.125f,
                                      -0.125f,
                                      0.0625f,
                                      -0.0625f,
                                      3.0f,
                                      -3.0f};
    return v;
}

inline std::vector<float> pattern(size_t n, int period, float step, float offset) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = float(int(i % size_t(period)) - period / 2) * step + offset;
    return v;
}

inline tflwrite::ModelDef model() {
    using namespace tflwrite;
    ModelDef m;
    m.codes = {{6, ""},  {3, ""}, {117, ""}, {4, ""}, {40, ""},
               {18, ""}, {1, ""}, {23, ""},  {0, ""}, {32, "Convolution2DTransposeBias"},
               {14, ""}};
    m.tensors.resize(TensorCount);
    const auto def = [&](Tensor t, std::vector<int32_t> shape, const char* name, int8_t type = 0,
                         std::vector<uint8_t> data = {}) {
        m.tensors[size_t(t)] = {shape, type, data.empty() ? 0u : m.addBuffer(std::move(data)), name, nullptr};
    };
    def(Input, {1, 5, 5, 2}, "input");
    def(ConvW16, {3, 2, 2, 2}, "conv/w16", 1, bytesOf(convHalves()));
    def(ConvW, {3, 2, 2, 2}, "conv/w");
    def(ConvB, {3}, "conv/b", 0, bytesOf(std::vector<float>{0.5f, -0.25f, 0.0f}));
    def(Conv, {1, 3, 3, 3}, "conv");
    def(Swish, {1, 3, 3, 3}, "swish");
    def(DwW, {1, 3, 3, 6}, "dw/w", 0, bytesOf(pattern(54, 7, 0.125f, 0.0f)));
    def(DwB, {6}, "dw/b", 0, bytesOf(pattern(6, 6, 0.1f, 0.05f)));
    def(Dw, {1, 3, 3, 6}, "dw");
    def(Axes, {2}, "mean/axes", 2, bytesOf(std::vector<int32_t>{1, 2}));
    def(Mean, {1, 1, 1, 6}, "mean");
    def(Mul, {1, 3, 3, 6}, "mul");
    def(Pool, {1, 2, 2, 6}, "pool");
    def(Size, {2}, "resize/size", 2, bytesOf(std::vector<int32_t>{4, 4}));
    def(Resized, {1, 4, 4, 6}, "resized");
    def(Shift, {6}, "shift", 0, bytesOf(pattern(6, 6, 0.25f, 0.0f)));
    def(Add, {1, 4, 4, 6}, "add");
    def(TW, {1, 2, 2, 6}, "tconv/w", 0, bytesOf(pattern(24, 5, 0.2f, 0.0f)));
    def(TB, {1}, "tconv/b", 0, bytesOf(std::vector<float>{0.1f}));
    def(TConv, {1, 8, 8, 1}, "tconv");
    def(Output, {1, 8, 8, 1}, "output");
    m.inputs = {Input};
    m.outputs = {Output};
    m.ops.resize(OpCount);
    m.ops[OpDequantize] = {CodeDequantize, {ConvW16}, {ConvW}, 0, {}, {}};
    // Conv2DOptions: padding SAME, stride 2x2, RELU6.
    m.ops[OpConv] = {CodeConv, {Input, ConvW, ConvB}, {Conv}, 1, {u8(0, 0), i32(1, 2), i32(2, 2), u8(3, 3)}, {}};
    m.ops[OpSwish] = {CodeSwish, {Conv}, {Swish}, 0, {}, {}};
    // DepthwiseConv2DOptions: padding SAME, stride 1x1, multiplier 2.
    m.ops[OpDw] = {CodeDw, {Swish, DwW, DwB}, {Dw}, 2, {u8(0, 0), i32(1, 1), i32(2, 1), i32(3, 2)}, {}};
    // ReducerOptions: keep_dims.
    m.ops[OpMean] = {CodeMean, {Dw, Axes}, {Mean}, 27, {u8(0, 1)}, {}};
    m.ops[OpMul] = {CodeMul, {Dw, Mean}, {Mul}, 21, {}, {}};
    // Pool2DOptions: padding SAME, stride 2x2, window 2x2.
    m.ops[OpPool] = {CodePool, {Mul}, {Pool}, 5, {u8(0, 0), i32(1, 2), i32(2, 2), i32(3, 2), i32(4, 2)}, {}};
    // ResizeBilinearOptions: half_pixel_centers.
    m.ops[OpResize] = {CodeResize, {Pool, Size}, {Resized}, 15, {u8(3, 1)}, {}};
    // AddOptions: RELU.
    m.ops[OpAdd] = {CodeAdd, {Resized, Shift}, {Add}, 11, {u8(0, 1)}, {}};
    // {padding SAME = 1, stride_w 2, stride_h 2}.
    m.ops[OpTConv] = {CodeTConv, {Add, TW, TB}, {TConv}, 0, {}, {1, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0}};
    m.ops[OpLogistic] = {CodeLogistic, {TConv}, {Output}, 0, {}, {}};
    return m;
}

} // namespace tinynet
