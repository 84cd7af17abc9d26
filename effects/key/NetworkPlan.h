// How a segmentation network runs as GLSL passes: one pass per operator, an activation taken
// into the pass that makes its only input, a sum with a convolution's result taken into the
// convolution, every weight packed into one float texture. Made on the CPU from a model
// (key::Model); the GPU network draws it (GpuNetwork), tensors four channels a texel, laid out
// as key_net_tensor.glsl says.
//
// Tensors keep the model's indices; a tensor whose pass was taken into another's is unused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "effects/key/TfliteModel.h"

namespace key {

// The activation a pass applies to its result; the values are the GLSL ACT_ codes.
enum class PassActivation { None = 0, Relu = 1, Relu6 = 2, HardSwish = 3, Logistic = 4, ReluN1To1 = 5 };

struct PlanTensor {
    int width = 0, height = 0, channels = 0;
    int slices() const { return (channels + 3) / 4; }
    bool used() const { return channels > 0; }
};

struct Pass {
    enum class Kind { Conv, Depthwise, Pool, Add, Mul, Unary, Resize, TransposeConv };
    Kind kind = Kind::Unary;
    int output = -1;
    int inputA = -1, inputB = -1;
    int residual = -1;            // convolutions: a tensor of the output's shape added to the result
    int kernelW = 1, kernelH = 1; // convolutions; the window of a pool
    int strideX = 1, strideY = 1;
    int padX = 0, padY = 0;       // cells before the first column and row
    int multiplier = 1;           // depthwise
    bool halfPixelCentres = false, alignCorners = false; // resize
    float scaleX = 1.0f, scaleY = 1.0f; // resize: input cells per output cell, as TFLite takes it
    bool singleOutput = false;    // convolutions of one output channel: one weight texel a tap and input slice
    PassActivation activation = PassActivation::None;
    int weightBase = 0, biasBase = 0; // texel indices in the weights texture
};

struct NetworkPlan {
    static constexpr int kWeightRow = 1024; // texels per row of the weights texture

    std::vector<PlanTensor> tensors; // by the model's tensor index; unused ones are empty
    std::vector<Pass> passes;        // in running order
    std::vector<float> weights;      // RGBA texels, whole rows of kWeightRow
    int input = -1, output = -1;

    int weightRows() const { return int(weights.size() / (4 * kWeightRow)); }
};

// Plans `model`. False with a one-line reason when the model has an operator or shape the passes
// cannot run (a tensor that is not [1, H, W, C], a broadcast other than a 1 x 1 side).
bool planNetwork(const Model& model, NetworkPlan& plan, std::string& error);

// The GLSL ACT_ code of a pass's activation.
inline int activationCode(PassActivation a) { return int(a); }

} // namespace key
