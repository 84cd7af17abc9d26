// A segmentation network read from a TensorFlow Lite flatbuffer: its tensors with their shapes and
// constant values, and its operators in the order they run. Only what Qor Key's networks use is
// read, and every read is checked against the file's bounds: a truncated, damaged or hostile file,
// or one that asks for an operator, option or type this reader does not know, is refused with a
// one-line reason. No GL; the reader allocates only the model it returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace key {

enum class OpKind {
    Conv2D,            // inputs: activation, weights [O, KH, KW, I], bias [O]
    DepthwiseConv2D,   // inputs: activation, weights [1, KH, KW, C * multiplier], bias [C * multiplier]
    AveragePool2D,     // inputs: activation; window filterH x filterW, counting in-bounds cells only
    Mean,              // inputs: activation, axes (int32 constant); over height and width, dims kept
    Add,               // inputs: two activations or constants, broadcast NHWC
    Mul,               // inputs: two activations or constants, broadcast NHWC
    Relu,              // max(x, 0)
    HardSwish,         // x * relu6(x + 3) / 6
    Logistic,          // 1 / (1 + exp(-x))
    ResizeBilinear,    // inputs: activation, size (int32 constant [2]: height, width)
    TransposeConvBias, // custom operator: activation, weights [O, KH, KW, I], bias [O]
};

const char* opKindName(OpKind kind);

enum class Padding { Same, Valid };

// A fused activation: a clamp of the operator's result.
enum class Activation { None, Relu, ReluN1To1, Relu6 };

enum class TensorType { Float32, Float16, Int32 };

struct Tensor {
    std::string name;
    // As the file gives it. Every tensor an operator reads or writes as an activation is NHWC with
    // a batch of 1: [1, height, width, channels].
    std::vector<int> shape;
    // Float16 only for the weights the file stores that way; their float32 values (the folded
    // DEQUANTIZE) are on the tensor DEQUANTIZE wrote, which is then a constant.
    TensorType type = TensorType::Float32;
    bool constant = false;
    std::vector<float> floats; // a float32 constant's values, row-major
    std::vector<int32_t> ints; // an int32 constant's values

    size_t elementCount() const;
    // NHWC dimensions of a rank-4 tensor.
    int height() const { return shape.size() == 4 ? shape[1] : 1; }
    int width() const { return shape.size() == 4 ? shape[2] : 1; }
    int channels() const { return shape.empty() ? 1 : shape.back(); }
};

struct Operator {
    OpKind kind = OpKind::Relu;
    // Tensor indices in the file's order: the activation first, then weights, bias, size or axes.
    std::vector<int> inputs;
    int output = -1;

    // Convolutions and pools. The filter size of a convolution is its weights'; padTop and padLeft
    // are the cells of padding before the first row and column as TensorFlow Lite places them
    // (SAME: half the total, rounded down, before; the rest after), or for the transposed
    // convolution the output cells cropped before its first row and column.
    Padding padding = Padding::Valid;
    int strideH = 1;
    int strideW = 1;
    int filterH = 1;
    int filterW = 1;
    int padTop = 0;
    int padLeft = 0;
    int depthMultiplier = 1;
    Activation activation = Activation::None;

    // ResizeBilinear.
    bool alignCorners = false;
    bool halfPixelCenters = false;

    // Mean: the reduced axes as the file gives them (always height and width) and keep_dims.
    std::vector<int> axes;
    bool keepDims = true;
};

struct Model {
    std::vector<Tensor> tensors;     // indexed as in the file
    std::vector<Operator> operators; // in running order, DEQUANTIZE folded away
    int input = -1;                  // the picture, float32 [1, H, W, 3]
    int output = -1;                 // the mask, float32 [1, H, W, 1]
};

// Reads a model from `size` bytes at `data` (the caller keeps them; nothing points into them
// afterwards). On failure returns false, leaves `model` empty and says why in `error`.
// Never throws.
bool readModel(const uint8_t* data, size_t size, Model& model, std::string& error);

// Multiply-adds of one run: each weight applied to each cell it reaches in the convolutions
// (plain, depthwise and transposed; cells the transposed one crops are counted too), one add per
// window cell of a pool (padding included: every input cell once for the global pools these
// networks use) and per input cell of a mean, and one per output element of an ADD or MUL.
// Activations and resizes are not counted.
uint64_t multiplyAdds(const Model& model);

} // namespace key
