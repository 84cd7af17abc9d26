// The segmentation network in plain float32 C++: one function per operator with TensorFlow Lite's
// semantics, and a whole run that keeps every tensor, so the GPU network can be compared with it
// layer by layer. Written for clarity, not speed (a run of the general model takes a fraction of a
// second in a release build). Tests only.
#pragma once

#include <string>
#include <vector>

#include "effects/key/TfliteModel.h"

namespace key::reference {

// An NHWC tensor with a batch of 1, row-major: element (y, x, c) at (y * w + x) * c + c.
struct Tensor {
    int h = 0;
    int w = 0;
    int c = 0;
    std::vector<float> v;

    Tensor() = default;
    Tensor(int height, int width, int channels, float fill = 0.0f)
        : h(height), w(width), c(channels), v(size_t(height) * size_t(width) * size_t(channels), fill) {}

    float& at(int y, int x, int ch) { return v[(size_t(y) * size_t(w) + size_t(x)) * size_t(c) + size_t(ch)]; }
    float at(int y, int x, int ch) const { return v[(size_t(y) * size_t(w) + size_t(x)) * size_t(c) + size_t(ch)]; }
};

// Weights [O, KH, KW, I] (a depthwise convolution's are [1, KH, KW, C * multiplier]).
struct Filter {
    int o = 0;
    int kh = 0;
    int kw = 0;
    int i = 0;
    std::vector<float> v;

    float at(int oc, int y, int x, int ic) const {
        return v[((size_t(oc) * size_t(kh) + size_t(y)) * size_t(kw) + size_t(x)) * size_t(i) + size_t(ic)];
    }
};

// The clamp of a fused activation.
float activate(float value, Activation activation);

Tensor conv2d(const Tensor& in, const Filter& filter, const std::vector<float>& bias, Padding padding, int strideH,
              int strideW, Activation activation);
Tensor depthwiseConv2d(const Tensor& in, const Filter& filter, const std::vector<float>& bias, Padding padding,
                       int strideH, int strideW, int multiplier, Activation activation);
// The output is as large as the operator makes it: stride * (in - 1) + filter, less what SAME crops.
Tensor transposeConvBias(const Tensor& in, const Filter& filter, const std::vector<float>& bias, Padding padding,
                         int strideH, int strideW);
// The mean of the window's cells inside the input (padding is not counted).
Tensor averagePool2d(const Tensor& in, int filterH, int filterW, Padding padding, int strideH, int strideW,
                     Activation activation);
// Over height and width, dims kept: [1, 1, 1, C].
Tensor mean(const Tensor& in);
// Broadcast: each dimension equal, or 1 on one side.
Tensor add(const Tensor& a, const Tensor& b, Activation activation);
Tensor mul(const Tensor& a, const Tensor& b, Activation activation);
Tensor relu(const Tensor& in);
Tensor hardSwish(const Tensor& in);
Tensor logistic(const Tensor& in);
Tensor resizeBilinear(const Tensor& in, int outH, int outW, bool alignCorners, bool halfPixelCenters);

struct Run {
    bool ok = false;
    std::string error;
    // By the model's tensor index: the input, and each operator's output; empty for constants.
    std::vector<Tensor> values;
    int output = -1;

    const Tensor& result() const { return values[size_t(output)]; }
};

// Runs `model` (as readModel checked it) on `input`, which must have the model input's shape.
Run run(const Model& model, const Tensor& input);

} // namespace key::reference
