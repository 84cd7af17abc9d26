/*
 * Evaluates a neural network on the CPU with plain float loops, one operator after another, to
 * give values that a faster implementation can be checked against. run() keeps one tensor for each
 * tensor index of the model: an operator reads its operands from there or from the model's
 * constants, and writes its result back for later operators. Operators must therefore be listed so
 * that a tensor is computed before it is read. Convolution and pooling share Window for output
 * size and padding, while the transposed convolution works out its own cropping. A result whose
 * shape differs from the model's declaration ends the run with an error.
 */
#include "key/reference/NetReference.h"

#include <algorithm>
#include <cmath>

namespace key::reference {

namespace {

// A float32 constant of the model as a tensor: its shape extended to NHWC with leading 1s (the
// reader has checked the batch is 1).
Tensor constantTensor(const key::Tensor& t) {
    // The shape is aligned to the right, so {24} becomes 1x1x1x24 and a per-channel constant lands
    // on the channel axis, where broadcasting expects it. It may have at most four dimensions; the
    // first is dropped as the batch.
    int dims[4] = {1, 1, 1, 1};
    for (size_t i = 0; i < t.shape.size(); ++i) dims[4 - t.shape.size() + i] = t.shape[i];
    Tensor out(dims[1], dims[2], dims[3]);
    out.v = t.floats;
    return out;
}

// Reads the four dimensions in the order output, height, width, input, so the shape must have all
// four. Depthwise weights go through here too: their first dimension is indexed with 0 and their
// last one by output channel.
Filter filterOf(const key::Tensor& t) {
    Filter f;
    f.o = t.shape[0];
    f.kh = t.shape[1];
    f.kw = t.shape[2];
    f.i = t.shape[3];
    f.v = t.floats;
    return f;
}

// On each axis the operands must have equal sizes or one of them must be 1; the size-1 side is
// read at index 0 throughout. A 1x1xC mean times an HxWxC tensor thus scales whole channels. The
// activation is applied to the combined value, not to the operands.
template <typename Op> Tensor broadcast(const Tensor& a, const Tensor& b, Activation activation, Op op) {
    Tensor out(std::max(a.h, b.h), std::max(a.w, b.w), std::max(a.c, b.c));
    for (int y = 0; y < out.h; ++y)
        for (int x = 0; x < out.w; ++x)
            for (int ch = 0; ch < out.c; ++ch) {
                const float va = a.at(a.h == 1 ? 0 : y, a.w == 1 ? 0 : x, a.c == 1 ? 0 : ch);
                const float vb = b.at(b.h == 1 ? 0 : y, b.w == 1 ? 0 : x, b.c == 1 ? 0 : ch);
                out.at(y, x, ch) = activate(op(va, vb), activation);
            }
    return out;
}

template <typename Op> Tensor map(const Tensor& in, Op op) {
    Tensor out = in;
    for (float& v : out.v) v = op(v);
    return out;
}

// Same padding gives the input size divided by the stride, rounded up, whatever the filter: 5
// cells at stride 2 give (5 + 1) / 2 = 3. Otherwise only windows that fit completely count: 5
// cells, filter 3, stride 2 give (5 - 3 + 2) / 2 = 2.
int outputSize(Padding padding, int in, int filter, int stride) {
    if (padding == Padding::Same) return (in + stride - 1) / stride;
    return (in - filter + stride) / stride;
}

// The padding needed in total is split in half, and an odd cell goes after the input: 4 cells,
// filter 3, stride 2, output 2 need 2 + 3 - 4 = 1, so 0 come before. With 5 cells and output 3 the
// total is 2, so 1 comes before. Without Same padding the total is never positive and the result
// is 0.
int paddingBefore(int in, int filter, int stride, int out) {
    const int total = (out - 1) * stride + filter - in;
    return total > 0 ? total / 2 : 0;
}

// A convolution's or pool's window over `in`, placed as TensorFlow Lite places it: the output's
// size and the cells of padding before the first row and column.
struct Window {
    int kh, kw, strideH, strideW;
    int outH = 0, outW = 0, padTop = 0, padLeft = 0;

    Window(const Tensor& in, int filterH, int filterW, Padding padding, int strideY, int strideX)
        : kh(filterH), kw(filterW), strideH(strideY), strideW(strideX) {
        outH = outputSize(padding, in.h, kh, strideH);
        outW = outputSize(padding, in.w, kw, strideW);
        padTop = paddingBefore(in.h, kh, strideH, outH);
        padLeft = paddingBefore(in.w, kw, strideW, outW);
    }

    // Calls tap(iy, ix, ky, kx) for each window cell of output cell (oy, ox) inside `in`, row by
    // row; padding cells are skipped.
    template <typename Tap> void forEachInside(const Tensor& in, int oy, int ox, Tap tap) const {
        // ky and kx keep counting over skipped cells, so a weight stays matched to its place in
        // the window. With padTop 1, the first output row skips ky 0 (iy is -1) and pairs ky 1
        // with input row 0.
        for (int ky = 0; ky < kh; ++ky) {
            const int iy = oy * strideH - padTop + ky;
            if (iy < 0 || iy >= in.h) continue;
            for (int kx = 0; kx < kw; ++kx) {
                const int ix = ox * strideW - padLeft + kx;
                if (ix < 0 || ix >= in.w) continue;
                tap(iy, ix, ky, kx);
            }
        }
    }
};

} // namespace

float activate(float value, Activation activation) {
    switch (activation) {
    case Activation::None:
        return value;
    case Activation::Relu:
        return std::max(value, 0.0f);
    case Activation::ReluN1To1:
        return std::min(std::max(value, -1.0f), 1.0f);
    case Activation::Relu6:
        return std::min(std::max(value, 0.0f), 6.0f);
    }
    // Reached only by a value outside the enumerators, which leaves the number unchanged.
    return value;
}

// Expects the filter's input depth to equal in.c and one bias for each output channel. Skipped
// padding adds nothing to the sum, which is the same as padding with zeros. The activation comes
// after the bias.
Tensor conv2d(const Tensor& in, const Filter& filter, const std::vector<float>& bias, Padding padding, int strideH,
              int strideW, Activation activation) {
    const Window window(in, filter.kh, filter.kw, padding, strideH, strideW);
    Tensor out(window.outH, window.outW, filter.o);
    for (int oy = 0; oy < out.h; ++oy)
        for (int ox = 0; ox < out.w; ++ox)
            for (int oc = 0; oc < filter.o; ++oc) {
                float sum = 0.0f;
                window.forEachInside(in, oy, ox, [&](int iy, int ix, int ky, int kx) {
                    for (int ic = 0; ic < in.c; ++ic) sum += in.at(iy, ix, ic) * filter.at(oc, ky, kx, ic);
                });
                out.at(oy, ox, oc) = activate(sum + bias[size_t(oc)], activation);
            }
    return out;
}

Tensor depthwiseConv2d(const Tensor& in, const Filter& filter, const std::vector<float>& bias, Padding padding,
                       int strideH, int strideW, int multiplier, Activation activation) {
    const Window window(in, filter.kh, filter.kw, padding, strideH, strideW);
    Tensor out(window.outH, window.outW, in.c * multiplier);
    for (int oy = 0; oy < out.h; ++oy)
        for (int ox = 0; ox < out.w; ++ox)
            for (int ic = 0; ic < in.c; ++ic)
                for (int m = 0; m < multiplier; ++m) {
                    // Output channel ic * multiplier + m reads input channel ic only.
                    const int oc = ic * multiplier + m;
                    float sum = 0.0f;
                    window.forEachInside(in, oy, ox, [&](int iy, int ix, int ky, int kx) {
                        // The weights of all output channels lie along the filter's last axis, so
                        // the first index is fixed at 0 and oc, not ic, selects the weight. With
                        // multiplier 2, input channel 3 feeds outputs 6 and 7.
                        sum += in.at(iy, ix, ic) * filter.at(0, ky, kx, oc);
                    });
                    out.at(oy, ox, oc) = activate(sum + bias[size_t(oc)], activation);
                }
    return out;
}

// Works by scattering: input cells are spread over the output instead of output cells gathering
// from the input, so Window is not used. No activation is applied.
Tensor transposeConvBias(const Tensor& in, const Filter& filter, const std::vector<float>& bias, Padding padding,
                         int strideH, int strideW) {
    int cropH = 0, cropW = 0;
    if (padding == Padding::Same) {
        // Same padding trims the full output by an amount that depends on the input size. At
        // filter 3 and stride 2, 3 input rows crop 3 - 0 - 1 = 2 and give 4 + 3 - 2 = 5 rows; 4
        // input rows crop 1 and give 6 + 3 - 1 = 8.
        cropH = std::max(0, filter.kh - (in.h - 1) % strideH - 1);
        cropW = std::max(0, filter.kw - (in.w - 1) % strideW - 1);
    }
    const int outH = strideH * (in.h - 1) + filter.kh - cropH;
    const int outW = strideW * (in.w - 1) + filter.kw - cropW;
    const int padTop = cropH / 2, padLeft = cropW / 2;
    Tensor out(outH, outW, filter.o);
    // The bias goes in first because the loops below accumulate into the output. Adding it there
    // would count it once per contribution, and cells that no input reaches must still hold it.
    for (int y = 0; y < outH; ++y)
        for (int x = 0; x < outW; ++x)
            for (int oc = 0; oc < filter.o; ++oc) out.at(y, x, oc) = bias[size_t(oc)];
    // Each input cell adds its filter-weighted value over the cells it reaches.
    for (int iy = 0; iy < in.h; ++iy)
        for (int ix = 0; ix < in.w; ++ix)
            for (int ic = 0; ic < in.c; ++ic)
                for (int ky = 0; ky < filter.kh; ++ky)
                    for (int kx = 0; kx < filter.kw; ++kx)
                        for (int oc = 0; oc < filter.o; ++oc) {
                            const int oy = iy * strideH - padTop + ky;
                            const int ox = ix * strideW - padLeft + kx;
                            // Contributions that land in the cropped border are dropped. The
                            // crop's smaller half is at the top and left, as in paddingBefore.
                            if (oy < 0 || oy >= outH || ox < 0 || ox >= outW) continue;
                            out.at(oy, ox, oc) += in.at(iy, ix, ic) * filter.at(oc, ky, kx, ic);
                        }
    return out;
}

Tensor averagePool2d(const Tensor& in, int filterH, int filterW, Padding padding, int strideH, int strideW,
                     Activation activation) {
    const Window window(in, filterH, filterW, padding, strideH, strideW);
    Tensor out(window.outH, window.outW, in.c);
    for (int oy = 0; oy < out.h; ++oy)
        for (int ox = 0; ox < out.w; ++ox)
            for (int ch = 0; ch < in.c; ++ch) {
                float sum = 0.0f;
                int count = 0;
                window.forEachInside(in, oy, ox, [&](int iy, int ix, int, int) {
                    sum += in.at(iy, ix, ch);
                    // Counts only cells inside the input, so padding does not pull the average
                    // down: a 2x2 window with one row outside divides by 2, not 4.
                    ++count;
                });
                out.at(oy, ox, ch) = activate(count ? sum / float(count) : 0.0f, activation);
            }
    return out;
}

// Averages each channel over height and width and keeps both axes at size 1, so that mul() can
// broadcast the result back over a full tensor.
Tensor mean(const Tensor& in) {
    Tensor out(1, 1, in.c);
    for (int ch = 0; ch < in.c; ++ch) {
        float sum = 0.0f;
        for (int y = 0; y < in.h; ++y)
            for (int x = 0; x < in.w; ++x) sum += in.at(y, x, ch);
        out.at(0, 0, ch) = sum / float(in.h * in.w);
    }
    return out;
}

Tensor add(const Tensor& a, const Tensor& b, Activation activation) {
    return broadcast(a, b, activation, [](float x, float y) { return x + y; });
}

Tensor mul(const Tensor& a, const Tensor& b, Activation activation) {
    return broadcast(a, b, activation, [](float x, float y) { return x * y; });
}

Tensor relu(const Tensor& in) {
    return map(in, [](float x) { return std::max(x, 0.0f); });
}

// Zero up to -3 and x itself from 3 on, with a smooth curve between: 1 gives 1 * 4 / 6, about
// 0.667.
Tensor hardSwish(const Tensor& in) {
    return map(in, [](float x) { return x * std::min(6.0f, std::max(0.0f, x + 3.0f)) / 6.0f; });
}

// For a very negative x the exponential overflows to infinity and the quotient becomes 0, so the
// result stays within 0 to 1.
Tensor logistic(const Tensor& in) {
    return map(in, [](float x) { return 1.0f / (1.0f + std::exp(-x)); });
}

Tensor resizeBilinear(const Tensor& in, int outH, int outW, bool alignCorners, bool halfPixelCenters) {
    float scaleH = float(in.h) / float(outH);
    float scaleW = float(in.w) / float(outW);
    // Maps the last output cell exactly onto the last input cell: 3 rows to 5 give a step of 2 / 4
    // = 0.5 instead of 0.6. An output of size 1 keeps the plain ratio, since the divisor would be
    // 0.
    if (alignCorners && outH > 1) scaleH = float(in.h - 1) / float(outH - 1);
    if (alignCorners && outW > 1) scaleW = float(in.w - 1) / float(outW - 1);
    // Where an output cell samples the input, and the two neighbours it blends. Past the edges the
    // neighbours are clamped to the border while the weights are not, so the blend there is the
    // border value (up to rounding).
    struct Sample {
        float at;
        int lo, hi;
    };
    const auto sample = [&](int o, float scale, int size) {
        // Example with half-pixel centres, 2 cells to 4: output 0 samples at 0.5 * 0.5 - 0.5 =
        // -0.25, so lo and hi are both 0 and the weights 1.25 and -0.25 add up to 1. Output 1
        // samples at 0.25 and blends cells 0 and 1.
        const float at = halfPixelCenters ? (float(o) + 0.5f) * scale - 0.5f : float(o) * scale;
        return Sample{at, std::max(int(std::floor(at)), 0), std::min(int(std::ceil(at)), size - 1)};
    };
    Tensor out(outH, outW, in.c);
    for (int y = 0; y < outH; ++y) {
        const Sample sy = sample(y, scaleH, in.h);
        const float dy = sy.at - float(sy.lo);
        for (int x = 0; x < outW; ++x) {
            const Sample sx = sample(x, scaleW, in.w);
            const float dx = sx.at - float(sx.lo);
            for (int ch = 0; ch < in.c; ++ch)
                out.at(y, x, ch) = in.at(sy.lo, sx.lo, ch) * (1 - dy) * (1 - dx) +
                                   in.at(sy.hi, sx.lo, ch) * dy * (1 - dx) + in.at(sy.lo, sx.hi, ch) * (1 - dy) * dx +
                                   in.at(sy.hi, sx.hi, ch) * dy * dx;
        }
    }
    return out;
}

// Returns every intermediate tensor, so that a caller can compare layer by layer. On failure it
// stops at once with error set and ok not set, and values holds what was computed so far.
Run run(const Model& model, const Tensor& input) {
    Run r;
    const key::Tensor& in = model.tensors[size_t(model.input)];
    if (input.h != in.height() || input.w != in.width() || input.c != in.channels() ||
        input.v.size() != in.elementCount()) {
        r.error = "the input is not " + std::to_string(in.height()) + "x" + std::to_string(in.width()) + "x" +
                  std::to_string(in.channels());
        return r;
    }
    // Sized once, before the loop, so the reference to an operator's output stays valid while its
    // operands are fetched.
    r.values.resize(model.tensors.size());
    r.values[size_t(model.input)] = input;
    r.output = model.output;
    // Yields a copy in both cases, so an operator never reads from the tensor it is writing.
    // Constants are converted at each use and not stored in values, where their entries stay
    // unfilled.
    const auto value = [&](int index) {
        const key::Tensor& t = model.tensors[size_t(index)];
        return t.constant ? constantTensor(t) : r.values[size_t(index)];
    };
    for (const Operator& op : model.operators) {
        const Tensor a = value(op.inputs[0]);
        // A convolution's weights and bias, or a resize's size: constants of the model.
        const auto constant = [&](size_t i) -> const key::Tensor& { return model.tensors[size_t(op.inputs[i])]; };
        Tensor& out = r.values[size_t(op.output)];
        switch (op.kind) {
        case OpKind::Conv2D:
            out =
                conv2d(a, filterOf(constant(1)), constant(2).floats, op.padding, op.strideH, op.strideW, op.activation);
            break;
        case OpKind::DepthwiseConv2D:
            out = depthwiseConv2d(a, filterOf(constant(1)), constant(2).floats, op.padding, op.strideH, op.strideW,
                                  op.depthMultiplier, op.activation);
            break;
        case OpKind::TransposeConvBias:
            out = transposeConvBias(a, filterOf(constant(1)), constant(2).floats, op.padding, op.strideH, op.strideW);
            break;
        case OpKind::AveragePool2D:
            out = averagePool2d(a, op.filterH, op.filterW, op.padding, op.strideH, op.strideW, op.activation);
            break;
        case OpKind::Mean:
            out = mean(a);
            break;
        case OpKind::Add:
            out = add(a, value(op.inputs[1]), op.activation);
            break;
        case OpKind::Mul:
            out = mul(a, value(op.inputs[1]), op.activation);
            break;
        case OpKind::Relu:
            out = relu(a);
            break;
        case OpKind::HardSwish:
            out = hardSwish(a);
            break;
        case OpKind::Logistic:
            out = logistic(a);
            break;
        case OpKind::ResizeBilinear: {
            // The target size is a constant operand in the order height, width.
            const std::vector<int32_t>& size = constant(1).ints;
            out = resizeBilinear(a, size[0], size[1], op.alignCorners, op.halfPixelCenters);
            break;
        }
        }
        // Checking each result here names the operator that first goes wrong, before a later one
        // indexes a tensor of unexpected shape.
        const key::Tensor& declared = model.tensors[size_t(op.output)];
        if (out.h != declared.height() || out.w != declared.width() || out.c != declared.channels()) {
            r.error = std::string(opKindName(op.kind)) + " made " + std::to_string(out.h) + "x" +
                      std::to_string(out.w) + "x" + std::to_string(out.c) + " for '" + declared.name + "'";
            return r;
        }
    }
    r.ok = true;
    return r;
}

} // namespace key::reference
