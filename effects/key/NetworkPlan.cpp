/*
 * Turns a model's operators into an ordered list of drawing passes and packs their weights into
 * one array of four-float texels. planNetwork walks the operators once, checks each against what
 * the passes can do, and appends a pass or folds the operator into an earlier one. Folding relies
 * on two tables kept by tensor index: how many times each tensor is read, and which pass writes it
 * at present. Tensors keep the model's indices, and those folded away lose their size, so they
 * count as not stored. A failure returns false with a message and may leave the plan half filled.
 */
#include "effects/key/NetworkPlan.h"

#include <array>

namespace key {

namespace {

using Texel = std::array<float, 4>;

// Appends whole texels only, so the array's length is always a multiple of 4 and next() is the
// exact index of the texel added next.
class Packer {
public:
    explicit Packer(std::vector<float>& weights) : weights_(weights) {}
    int next() const { return int(weights_.size() / 4); }
    void add(const Texel& t) { weights_.insert(weights_.end(), t.begin(), t.end()); }
    // Pads to whole rows of the texture.
    void finish() {
        while (next() % NetworkPlan::kWeightRow != 0) add({0, 0, 0, 0});
    }

private:
    std::vector<float>& weights_;
};

// True for a tensor computed at run time, false for constants and for indices out of range,
// including the negative ones of absent inputs.
bool isActivation(const Model& model, int index) {
    return index >= 0 && size_t(index) < model.tensors.size() && !model.tensors[size_t(index)].constant;
}

PassActivation fusedActivation(Activation a) {
    switch (a) {
    case Activation::Relu: return PassActivation::Relu;
    case Activation::Relu6: return PassActivation::Relu6;
    case Activation::ReluN1To1: return PassActivation::ReluN1To1;
    case Activation::None: break;
    }
    return PassActivation::None;
}

// Convolution weights [O, KH, KW, I] and bias [O]: for each output slice, tap and input slice a
// 4x4 matrix whose column j holds input channel 4 * slice + j's weights to the slice's four
// outputs; then one bias texel per output slice. With one output channel (singleOutput) the
// matrix's other rows would be zeros: each tap and input slice is then one texel, the weights of
// its four input channels to the output.
void packConvolution(const Tensor& w, const Tensor& bias, Packer& packer, Pass& pass) {
    const int outC = w.shape[0], kh = w.shape[1], kw = w.shape[2], inC = w.shape[3];
    // Reads 0 past the last channel, which fills the unused part of a final slice: with 6 outputs,
    // the second slice holds outputs 4 and 5 and two zeros.
    auto at = [&](int o, int y, int x, int i) -> float {
        if (o >= outC || i >= inC) return 0.0f;
        return w.floats[((size_t(o) * kh + y) * kw + x) * inC + i];
    };
    // Reads the shapes and floats unchecked, so weightsFit and the channel checks in planNetwork
    // must have passed first.
    pass.kernelH = kh;
    pass.kernelW = kw;
    // Only a transposed convolution is packed this way; an ordinary convolution with one output
    // still gets full matrices. It reads pass.kind, so the caller has to set the kind before
    // packing.
    pass.singleOutput = outC == 1 && pass.kind == Pass::Kind::TransposeConv; // what its pass reads so
    pass.weightBase = packer.next();
    // The nesting is the order in the texture: output slice, row, column, input slice. A 3 x 3
    // filter from 3 to 6 channels takes 2 * 9 * 1 matrices of 4 texels, 72 in all, and its biases
    // start at weightBase + 72.
    for (int os = 0; os < (outC + 3) / 4; ++os)
        for (int y = 0; y < kh; ++y)
            for (int x = 0; x < kw; ++x)
                for (int is = 0; is < (inC + 3) / 4; ++is) {
                    if (pass.singleOutput) {
                        // A 2 x 2 filter from 16 channels to one takes 4 taps * 4 slices = 16
                        // texels here instead of 64.
                        packer.add({at(0, y, x, 4 * is), at(0, y, x, 4 * is + 1), at(0, y, x, 4 * is + 2),
                                    at(0, y, x, 4 * is + 3)});
                        continue;
                    }
                    for (int j = 0; j < 4; ++j)
                        packer.add({at(4 * os, y, x, 4 * is + j), at(4 * os + 1, y, x, 4 * is + j),
                                    at(4 * os + 2, y, x, 4 * is + j), at(4 * os + 3, y, x, 4 * is + j)});
                }
    pass.biasBase = packer.next();
    for (int os = 0; os < (outC + 3) / 4; ++os) {
        Texel t{};
        for (int c = 0; c < 4; ++c)
            if (4 * os + c < outC) t[size_t(c)] = bias.floats[size_t(4 * os + c)];
        packer.add(t);
    }
}

// Depthwise weights [1, KH, KW, C]: for each tap, one texel per output slice; then the biases.
void packDepthwise(const Tensor& w, const Tensor& bias, Packer& packer, Pass& pass) {
    const int kh = w.shape[1], kw = w.shape[2], c = w.shape[3];
    pass.kernelH = kh;
    pass.kernelW = kw;
    pass.weightBase = packer.next();
    // Unlike a convolution's, the taps are outermost and the slices innermost: a 3 x 3 filter over
    // 6 channels takes 9 * 2 = 18 texels, the two slices of one tap side by side.
    for (int y = 0; y < kh; ++y)
        for (int x = 0; x < kw; ++x)
            for (int os = 0; os < (c + 3) / 4; ++os) {
                Texel t{};
                for (int k = 0; k < 4; ++k)
                    if (4 * os + k < c) t[size_t(k)] = w.floats[(size_t(y) * kw + x) * c + size_t(4 * os + k)];
                packer.add(t);
            }
    pass.biasBase = packer.next();
    for (int os = 0; os < (c + 3) / 4; ++os) {
        Texel t{};
        for (int k = 0; k < 4; ++k)
            if (4 * os + k < c) t[size_t(k)] = bias.floats[size_t(4 * os + k)];
        packer.add(t);
    }
}

// Guards the packers, which index floats by shape. It leaves the weights' own channel counts to
// the caller, as their place differs between depthwise and other convolutions.
bool weightsFit(const Tensor& w, const Tensor& bias, int outChannels) {
    // The number of dimensions is tested here so that callers can read shape[0] to shape[3]
    // afterwards.
    if (!w.constant || !bias.constant || int(w.shape.size()) != 4 || bias.elementCount() != size_t(outChannels))
        return false;
    return w.floats.size() == w.elementCount() && bias.floats.size() == bias.elementCount();
}

// The pass that can take in `sum` = `result` + `other`: the convolution writing `result`, when
// nothing else reads it, it has no activation or residual yet, and `other` (of shape `o`, the
// sum's) is ready before it runs. Sets that pass's residual and gives its index; -1 otherwise.
int residualInto(NetworkPlan& plan, const std::vector<int>& writer, const std::vector<int>& consumers, int modelOutput,
                 int result, int other, const PlanTensor& o, const PlanTensor& sum) {
    const int source = writer[size_t(result)];
    // A source of -1 means no pass writes the tensor, as with the model's input. The model's
    // output has to stay stored under its own index, so it is never folded away.
    if (source < 0 || consumers[size_t(result)] != 1 || result == modelOutput) return -1;
    Pass& pass = plan.passes[size_t(source)];
    // The sum's activation will act after the addition, so the pass must not have one before it:
    // with a convolution of -2 and an other of 3, relu(-2) + 3 is 3 but relu(-2 + 3) is 1.
    if ((pass.kind != Pass::Kind::Conv && pass.kind != Pass::Kind::Depthwise) || pass.residual >= 0 ||
        pass.activation != PassActivation::None)
        return -1;
    // A 1 x 1 tensor that would need broadcasting is refused here and stays a pass of its own.
    if (o.width != sum.width || o.height != sum.height || o.channels != sum.channels) return -1;
    // Passes run in list order, so the other tensor has to come from an earlier one. A writer of
    // -1, such as the network's input, passes the test.
    if (writer[size_t(other)] >= source) return -1;
    // From here the pass is changed for good: the caller has to move its output and activation to
    // the sum's.
    pass.residual = other;
    return source;
}

} // namespace

bool planNetwork(const Model& model, NetworkPlan& plan, std::string& error) {
    plan = NetworkPlan{};
    const size_t count = model.tensors.size();
    // Counts uses, not operators: a tensor added to itself counts twice and so is never folded
    // away.
    std::vector<int> consumers(count, 0);
    for (const Operator& op : model.operators)
        for (int in : op.inputs)
            if (isActivation(model, in)) ++consumers[size_t(in)];

    // Reorders [1, H, W, C] to width, height, channels: [1, 144, 256, 3] becomes 256 x 144 with 3
    // channels. Batches other than 1 and empty sides are refused.
    auto shapeOf = [&](int index, PlanTensor& t) {
        const Tensor& tensor = model.tensors[size_t(index)];
        if (tensor.shape.size() != 4 || tensor.shape[0] != 1) return false;
        t = PlanTensor{tensor.shape[2], tensor.shape[1], tensor.shape[3]};
        return t.width > 0 && t.height > 0 && t.channels > 0;
    };
    // One entry for each of the model's tensors, so passes can use its indices directly. Constants
    // and folded tensors stay at the default, without a size.
    plan.tensors.assign(count, PlanTensor{});
    // The pass that writes each tensor, for taking an activation in.
    std::vector<int> writer(count, -1);
    Packer packer(plan.weights);

    for (const Operator& op : model.operators) {
        const char* name = opKindName(op.kind);
        // Comes first because shapeOf and the tables index by these numbers without checking them.
        if (op.inputs.empty() || !isActivation(model, op.inputs[0]) || op.output < 0 || size_t(op.output) >= count) {
            error = std::string(name) + ": its first input or its output is not a tensor the passes can hold";
            return false;
        }
        PlanTensor in, out;
        if (!shapeOf(op.inputs[0], in) || !shapeOf(op.output, out)) {
            error = std::string(name) + " on a tensor that is not [1, H, W, C]";
            return false;
        }
        Pass pass;
        pass.inputA = op.inputs[0];
        pass.output = op.output;
        // Copied for every kind of operator, so the check after the switch covers them all; Mean
        // puts its own values in their place.
        pass.strideX = op.strideW;
        pass.strideY = op.strideH;
        pass.padX = op.padLeft;
        pass.padY = op.padTop;
        pass.activation = fusedActivation(op.activation);

        switch (op.kind) {
        case OpKind::Conv2D:
        case OpKind::TransposeConvBias:
        case OpKind::DepthwiseConv2D: {
            // The indices are tested before the tensors are looked up. The bias must have one
            // value per output channel.
            if (op.inputs.size() < 3 || op.inputs[1] < 0 || op.inputs[2] < 0 || size_t(op.inputs[1]) >= count ||
                size_t(op.inputs[2]) >= count ||
                !weightsFit(model.tensors[size_t(op.inputs[1])], model.tensors[size_t(op.inputs[2])], out.channels)) {
                error = std::string(name) + ": weights or bias missing or of the wrong size";
                return false;
            }
            const Tensor& w = model.tensors[size_t(op.inputs[1])];
            const Tensor& b = model.tensors[size_t(op.inputs[2])];
            if (op.kind == OpKind::DepthwiseConv2D) {
                // With 16 input channels and a multiplier of 2, both the weights and the output
                // need 32 channels.
                if (w.shape[0] != 1 || w.shape[3] != out.channels || out.channels != in.channels * op.depthMultiplier) {
                    error = "DEPTHWISE_CONV_2D: weights that do not match its channels";
                    return false;
                }
                pass.kind = Pass::Kind::Depthwise;
                pass.multiplier = op.depthMultiplier;
                packDepthwise(w, b, packer, pass);
            } else {
                if (w.shape[0] != out.channels || w.shape[3] != in.channels) {
                    error = std::string(name) + ": weights that do not match its channels";
                    return false;
                }
                pass.kind = op.kind == OpKind::Conv2D ? Pass::Kind::Conv : Pass::Kind::TransposeConv;
                packConvolution(w, b, packer, pass);
            }
            break;
        }
        case OpKind::AveragePool2D:
            pass.kind = Pass::Kind::Pool;
            pass.kernelW = op.filterW;
            pass.kernelH = op.filterH;
            break;
        case OpKind::Mean:
            // Only an average over the whole picture is taken, recognised by its 1 x 1 output with
            // the dimensions kept.
            if (!op.keepDims || out.width != 1 || out.height != 1) {
                error = "MEAN over other axes than height and width";
                return false;
            }
            // Becomes a pool whose filter is the whole input: a 16 x 9 tensor is averaged over 144
            // cells in one step.
            pass.kind = Pass::Kind::Pool;
            pass.kernelW = in.width;
            pass.kernelH = in.height;
            pass.strideX = pass.strideY = 1;
            pass.padX = pass.padY = 0;
            break;
        case OpKind::Add:
        case OpKind::Mul: {
            PlanTensor other;
            if (op.inputs.size() != 2 || !isActivation(model, op.inputs[1]) || !shapeOf(op.inputs[1], other)) {
                error = std::string(name) + " of a constant or a tensor that is not [1, H, W, C]";
                return false;
            }
            // Each side has either the output's size or a single cell applied to every position,
            // such as one gain per channel. The channels must match in both cases.
            auto broadcasts = [&](const PlanTensor& t) {
                return t.channels == out.channels &&
                       ((t.width == out.width && t.height == out.height) || (t.width == 1 && t.height == 1));
            };
            if (!broadcasts(in) || !broadcasts(other)) {
                error = std::string(name) + " with a broadcast other than over a 1 x 1 side";
                return false;
            }
            pass.kind = op.kind == OpKind::Add ? Pass::Kind::Add : Pass::Kind::Mul;
            pass.inputB = op.inputs[1];
            // A sum of a convolution's result (read by nothing else) and a tensor of its size
            // made before it is taken into the convolution's pass: the same two floats added,
            // one pass and one tensor fewer.
            if (pass.kind == Pass::Kind::Add) {
                // Either side of the sum may be the convolution, so both orders are tried; the
                // second call runs only if the first changed nothing.
                const int taken =
                    residualInto(plan, writer, consumers, model.output, op.inputs[0], op.inputs[1], other, out);
                const int source = taken >= 0 ? taken
                                              : residualInto(plan, writer, consumers, model.output, op.inputs[1],
                                                             op.inputs[0], in, out);
                if (source >= 0) {
                    // If pass 4 writes tensor 10 and the sum of 10 and 7 goes to 11, pass 4 now
                    // reads 7 as its residual and writes 11, and tensor 10 has no storage.
                    // Recording pass 4 as the writer of 11 lets a following activation fold into
                    // it too.
                    Pass& fused = plan.passes[size_t(source)];
                    plan.tensors[size_t(fused.output)] = PlanTensor{};
                    writer[size_t(fused.output)] = -1;
                    fused.output = op.output;
                    fused.activation = pass.activation;
                    plan.tensors[size_t(op.output)] = out;
                    writer[size_t(op.output)] = source;
                    continue;
                }
            }
            break;
        }
        case OpKind::ResizeBilinear:
            pass.kind = Pass::Kind::Resize;
            pass.alignCorners = op.alignCorners;
            pass.halfPixelCentres = op.halfPixelCenters;
            // TFLite's scale: the sizes' ratio, or with aligned corners that of their last indices.
            pass.scaleX = float(in.width) / float(out.width);
            pass.scaleY = float(in.height) / float(out.height);
            // From 16 to 32 columns the scale is 16 / 32 = 0.5, or 15 / 31 with aligned corners.
            // An output one cell wide keeps the plain ratio, as the aligned one would divide by 0.
            if (pass.alignCorners && out.width > 1) pass.scaleX = float(in.width - 1) / float(out.width - 1);
            if (pass.alignCorners && out.height > 1) pass.scaleY = float(in.height - 1) / float(out.height - 1);
            break;
        case OpKind::Relu:
        case OpKind::HardSwish:
        case OpKind::Logistic: {
            const PassActivation a = op.kind == OpKind::Relu        ? PassActivation::Relu
                                     : op.kind == OpKind::HardSwish ? PassActivation::HardSwish
                                                                    : PassActivation::Logistic;
            // Taken into the pass that writes its input when nothing else reads that input: the
            // same arithmetic, one pass and one tensor fewer.
            const int source = writer[size_t(pass.inputA)];
            // Unlike a sum, an activation can go into a pass of any kind, including a convolution
            // that has already taken in a residual. A pass holds one activation, so a second in a
            // row gets its own pass.
            if (source >= 0 && consumers[size_t(pass.inputA)] == 1 && pass.inputA != model.output &&
                plan.passes[size_t(source)].activation == PassActivation::None) {
                Pass& fused = plan.passes[size_t(source)];
                plan.tensors[size_t(fused.output)] = PlanTensor{};
                writer[size_t(fused.output)] = -1;
                fused.output = op.output;
                fused.activation = a;
                plan.tensors[size_t(op.output)] = out;
                writer[size_t(op.output)] = source;
                continue;
            }
            pass.kind = Pass::Kind::Unary;
            pass.activation = a;
            break;
        }
        }
        // Folded operators skip this with continue: the pass they join was checked when it was
        // added.
        if (pass.strideX < 1 || pass.strideY < 1 || pass.kernelW < 1 || pass.kernelH < 1 || pass.multiplier < 1) {
            error = std::string(name) + " with a stride, filter or multiplier below 1";
            return false;
        }
        plan.tensors[size_t(pass.inputA)] = in;
        // Cannot fail here, since only Add and Mul set inputB and both have already checked its
        // shape.
        if (pass.inputB >= 0) shapeOf(pass.inputB, plan.tensors[size_t(pass.inputB)]);
        plan.tensors[size_t(pass.output)] = out;
        // Taken before the push, so the size is the index the new pass is about to get.
        writer[size_t(pass.output)] = int(plan.passes.size());
        plan.passes.push_back(pass);
    }
    // Only after the last operator, since padding between passes would waste texels; the bases
    // already recorded do not move.
    packer.finish();
    plan.input = model.input;
    plan.output = model.output;
    // The input needs a size, given when a pass reads it, and the output a writing pass. This also
    // catches a model without operators.
    if (plan.input < 0 || size_t(plan.input) >= count || !plan.tensors[size_t(plan.input)].used() ||
        plan.output < 0 || size_t(plan.output) >= count || writer[size_t(plan.output)] < 0) {
        error = "the network's input or output is not read or written by its passes";
        return false;
    }
    return true;
}

} // namespace key
