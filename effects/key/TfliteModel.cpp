/*
 * Turns the bytes of a TensorFlow Lite flatbuffer into a Model, or refuses them with a one-line
 * reason. readModel hands the bytes to a ModelReader, which reaches them through Flat, where
 * offsets and lengths are checked and the first error is kept. Reading goes operator codes,
 * buffers, tensors, operators, since tensors look up buffers and operators look up codes and
 * tensors. DEQUANTIZE of constant weights is folded during that walk. A second walk over the
 * operators kept then checks that values are written before they are read and that the stored
 * shapes are the ones the operators give, filling in filter sizes and padding on the way.
 * multiplyAdds estimates the cost of a model read this way.
 */
#include "effects/key/TfliteModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <tuple>
#include <utility>

namespace key {

namespace {

// Bounds a real network stays far inside. Past them a damaged file would have us allocate
// without end (many tensors sharing one large buffer, say) rather than fail.
constexpr int kMaxDim = 1 << 16;
// Elements of one tensor: 2^26 are 67,108,864, or 256 MiB once held as float32.
constexpr size_t kMaxTensorElements = size_t(1) << 26;
// Elements of all tensors together, activations included: 2^28, or 1 GiB as float32. Tensors that
// share a buffer each count in full, because each gets its own copy.
constexpr size_t kMaxTotalElements = size_t(1) << 28;
constexpr size_t kMaxTensors = 1 << 16;
constexpr size_t kMaxOperators = 1 << 16;

// Field indices of the schema's tables (schema.fbs, version 3). A union takes two: its type,
// then the value.
namespace model_field {
// These indices are positions in a table's vtable, which Flat::field turns into byte slots. They
// are fixed by the file format and cannot be renumbered; the gaps are fields that are not read
// here.
constexpr int Version = 0, OperatorCodes = 1, Subgraphs = 2, Buffers = 4;
}
namespace subgraph_field {
constexpr int Tensors = 0, Inputs = 1, Outputs = 2, Operators = 3;
}
namespace tensor_field {
constexpr int Shape = 0, Type = 1, Buffer = 2, Name = 3, Quantization = 4, Sparsity = 6;
}
namespace quantization_field {
constexpr int Scale = 2, ZeroPoint = 3, DetailsType = 4;
}
namespace buffer_field {
constexpr int Data = 0, Offset = 1;
}
namespace opcode_field {
constexpr int DeprecatedBuiltinCode = 0, CustomCode = 1, BuiltinCode = 3;
}
namespace operator_field {
constexpr int OpcodeIndex = 0, Inputs = 1, Outputs = 2, OptionsType = 3, Options = 4, CustomOptions = 5;
}

// BuiltinOperator codes read here.
enum Builtin : int32_t {
    // readOperator switches on these values, so an operator added here also needs a case there, a
    // shape rule in checkOperator and a name in builtinName.
    kAdd = 0,
    kAveragePool2D = 1,
    kConv2D = 3,
    kDepthwiseConv2D = 4,
    kDequantize = 6,
    kLogistic = 14,
    kMul = 18,
    kRelu = 19,
    kResizeBilinear = 23,
    kCustom = 32,
    kMean = 40,
    kHardSwish = 117,
};

// BuiltinOptions union types of those operators.
enum OptionsType : uint8_t {
    // The union's type 0, which is also what an absent type field reads as. readOperator accepts
    // it and takes the fields' defaults.
    kNoOptions = 0,
    kConv2DOptions = 1,
    kDepthwiseConv2DOptions = 2,
    kPool2DOptions = 5,
    kAddOptions = 11,
    kResizeBilinearOptions = 15,
    kMulOptions = 21,
    kReducerOptions = 27,
};

// Compared exactly, case included, with the custom code's name in the file.
const char* const kTransposeConvBias = "Convolution2DTransposeBias";

// What a damaged field of an operator's options table is called in a refusal.
const char* const kOptions = "an operator's options";

// Used for messages alone. The bare numbers in the second half are operators that readOperator
// refuses, named so that the refusal says more than a number.
std::string builtinName(int32_t code) {
    switch (code) {
    case kAdd:
        return "ADD";
    case kAveragePool2D:
        return "AVERAGE_POOL_2D";
    case kConv2D:
        return "CONV_2D";
    case kDepthwiseConv2D:
        return "DEPTHWISE_CONV_2D";
    case kDequantize:
        return "DEQUANTIZE";
    case kLogistic:
        return "LOGISTIC";
    case kMul:
        return "MUL";
    case kRelu:
        return "RELU";
    case kResizeBilinear:
        return "RESIZE_BILINEAR";
    case kCustom:
        return "CUSTOM";
    case kMean:
        return "MEAN";
    case kHardSwish:
        return "HARD_SWISH";
    case 2:
        return "CONCATENATION";
    case 9:
        return "FULLY_CONNECTED";
    case 17:
        return "MAX_POOL_2D";
    case 21:
        return "RELU6";
    case 22:
        return "RESHAPE";
    case 25:
        return "SOFTMAX";
    case 28:
        return "TANH";
    case 34:
        return "PAD";
    case 67:
        return "TRANSPOSE_CONV";
    default:
        return "builtin operator " + std::to_string(code);
    }
}

// For example {1,256,256,3} gives "[1,256,256,3]"; a scalar, which has no dimensions, gives "[]".
std::string shapeText(const std::vector<int>& shape) {
    std::string text = "[";
    for (size_t i = 0; i < shape.size(); ++i) text += (i ? "," : "") + std::to_string(shape[i]);
    return text + "]";
}

// A name from the file, fit for a one-line message: quoted, at most 64 characters, anything but
// printable ASCII shown as '?'.
std::string quoted(const std::string& name) {
    std::string text = "'";
    // A byte above 127 becomes '?' whether char is signed or not: it is then either below ' ' or
    // above '~'.
    for (size_t i = 0; i < name.size() && i < 64; ++i) text += name[i] >= ' ' && name[i] <= '~' ? name[i] : '?';
    return text + (name.size() > 64 ? "...'" : "'");
}

// Float16 bits to float32, exactly (every float16 value is a float32 value).
float halfToFloat(uint16_t h) {
    const float sign = (h & 0x8000) ? -1.0f : 1.0f;
    const int exponent = (h >> 10) & 0x1f;
    const int mantissa = h & 0x3ff;
    // Zero and the subnormals have no implicit leading 1, so the value is mantissa * 2^-24. A
    // mantissa of 0 gives 0 or, with the sign bit set, -0.
    if (exponent == 0) return sign * std::ldexp(float(mantissa), -24);
    // Infinities and NaN are converted faithfully here; readTensor is what refuses them.
    if (exponent == 31) return mantissa ? NAN : sign * INFINITY;
    // The implicit 1 is added as 1024, and 25 is the bias of 15 plus the 10 mantissa bits. For
    // 0xC000 the exponent is 16 and the mantissa 0, so the result is -(1024 * 2^-9) = -2.
    return sign * std::ldexp(float(mantissa + 1024), exponent - 25);
}

// A table found in the file: where it starts, where its vtable is and how long both are.
struct Table {
    // Stays false for an absent or damaged table. Flat::field answers "absent" for such a table,
    // so its fields read as their defaults without a check by the caller.
    bool valid = false;
    size_t pos = 0;
    size_t vtable = 0;
    size_t vtableSize = 0;
    size_t inlineSize = 0;
};

// A vector found in the file: its first element and its length.
struct Vec {
    // Absolute position in the file. An absent vector is {0, 0}, so a loop over it does nothing.
    size_t pos = 0;
    size_t count = 0;
};

// Reads the flatbuffer's pieces with every position checked against the bytes there are. The
// first failure is kept; after it every read answers "absent", so callers check ok() where a
// result matters rather than after each read.
class Flat {
public:
    // Keeps the pointer and copies nothing, so the bytes must outlive this object.
    Flat(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    // Returns false so that a caller can write "return f.fail(...)". The text must not be empty,
    // as ok() takes an empty error for success.
    bool fail(const std::string& why) {
        if (error_.empty()) error_ = why;
        return false;
    }

    // Subtracts rather than adding pos and length, which could wrap for huge values. The first
    // test ensures that size_ - pos does not go below zero.
    bool has(size_t pos, size_t length) const { return pos <= size_ && length <= size_ - pos; }
    // The raw reads from here to u64 check nothing. Pass them a position that has(), field() or
    // vecField() has already covered for the full width.
    uint8_t u8(size_t pos) const { return data_[pos]; }
    uint16_t u16(size_t pos) const { return uint16_t(data_[pos] | data_[pos + 1] << 8); }
    uint32_t u32(size_t pos) const {
        // Built byte by byte, so neither the host's byte order nor the alignment of pos matters.
        // The bytes 01 02 00 00 give 1 + 2 * 256 = 513.
        return uint32_t(data_[pos]) | uint32_t(data_[pos + 1]) << 8 | uint32_t(data_[pos + 2]) << 16 |
               uint32_t(data_[pos + 3]) << 24;
    }
    uint64_t u64(size_t pos) const { return uint64_t(u32(pos)) | uint64_t(u32(pos + 4)) << 32; }

    // Follows the unsigned offset stored at `pos`; 0 when it leads outside the file.
    size_t follow(size_t pos, const char* what) {
        if (!ok()) return 0;
        // The sum is taken in 64 bits so that it cannot wrap where size_t has 32. If the offset
        // itself cannot be read, the target becomes size_, which the next test refuses.
        const uint64_t target = has(pos, 4) ? uint64_t(pos) + u32(pos) : size_;
        if (target >= size_) {
            fail(std::string(what) + " lies outside the file");
            return 0;
        }
        return size_t(target);
    }

    Table table(size_t pos, const char* what) {
        Table t;
        if (!ok()) return t;
        // Position 0 holds the file's root offset, so no table can start there. That leaves 0 free
        // to mean "none" in follow() and field().
        if (pos == 0 || !has(pos, 4)) {
            fail(std::string(what) + " lies outside the file");
            return t;
        }
        // The stored distance is signed and is subtracted, as a vtable may lie on either side of
        // its table. A table at 100 that stores 20 has its vtable at 80; one that stores -20 has
        // it at 120.
        const int64_t vtable = int64_t(pos) - int32_t(u32(pos));
        if (vtable < 0 || !has(size_t(vtable), 4)) {
            fail(std::string("the field table of ") + what + " lies outside the file");
            return t;
        }
        t.vtable = size_t(vtable);
        t.vtableSize = u16(t.vtable);
        t.inlineSize = u16(t.vtable + 2);
        // A vtable begins with two 16-bit sizes and goes on in 16-bit slots, hence at least 4
        // bytes and an even size. The table itself begins with the 4-byte distance to its vtable.
        // Once these tests pass, field() need only compare offsets with inlineSize to stay inside
        // the file.
        if (t.vtableSize < 4 || t.vtableSize % 2 || !has(t.vtable, t.vtableSize) || t.inlineSize < 4 ||
            !has(pos, t.inlineSize)) {
            fail(std::string(what) + " is damaged (its field table does not fit the file)");
            return t;
        }
        t.pos = pos;
        t.valid = true;
        return t;
    }

    // The position of field `index` of `t`, `width` bytes inside the table; 0 when absent.
    size_t field(const Table& t, int index, size_t width, const char* what) {
        // A result of 0 covers both "absent" and "failed"; ok() tells them apart.
        if (!ok() || !t.valid) return 0;
        const size_t slot = 4 + 2 * size_t(index);
        // A vtable may be cut short after the last field it stores, so a missing slot means an
        // absent field, not damage. Index 3 has slot 4 + 2 * 3 = 10 and so needs a vtable of at
        // least 12 bytes.
        if (slot + 2 > t.vtableSize) return 0;
        const size_t offset = u16(t.vtable + slot);
        if (offset == 0) return 0;
        // An offset below 4 would fall on the distance to the vtable, and the far end must stay
        // within the table's own bytes.
        if (offset < 4 || offset + width > t.inlineSize) {
            fail(std::string(what) + " is damaged (a field outside its table)");
            return 0;
        }
        return t.pos + offset;
    }

    // The fallback comes back after a failure too, so test ok() before judging the value;
    // otherwise a default is mistaken for what the file says.
    uint8_t u8Field(const Table& t, int index, uint8_t fallback, const char* what) {
        const size_t pos = field(t, index, 1, what);
        return pos ? u8(pos) : fallback;
    }
    int32_t i32Field(const Table& t, int index, int32_t fallback, const char* what) {
        const size_t pos = field(t, index, 4, what);
        return pos ? int32_t(u32(pos)) : fallback;
    }
    uint64_t u64Field(const Table& t, int index, uint64_t fallback, const char* what) {
        const size_t pos = field(t, index, 8, what);
        return pos ? u64(pos) : fallback;
    }

    // A table-valued field; an invalid Table when absent.
    Table tableField(const Table& t, int index, const char* what) {
        const size_t pos = field(t, index, 4, what);
        if (!pos) return {};
        // If follow() fails it has recorded the error, and table() then returns an invalid Table
        // without reading.
        return table(follow(pos, what), what);
    }

    // A vector-valued field of `elementSize`-byte elements; empty when absent.
    Vec vecField(const Table& t, int index, size_t elementSize, const char* what) {
        const size_t pos = field(t, index, 4, what);
        if (!pos) return {};
        const size_t at = follow(pos, what);
        if (!ok()) return {};
        if (!has(at, 4)) {
            fail(std::string(what) + " lies outside the file");
            return {};
        }
        const size_t count = u32(at);
        // Divides instead of multiplying count by elementSize, which could overflow. With 20 bytes
        // left after the length, at most 5 elements of 4 bytes pass. Later reads of elements rely
        // on this test.
        if (count > (size_ - at - 4) / elementSize) {
            fail(std::string(what) + " runs past the end of the file");
            return {};
        }
        return {at + 4, count};
    }

    // An absent string is empty. The length comes from the file, so zero bytes inside the text are
    // kept.
    std::string stringField(const Table& t, int index, const char* what) {
        const Vec v = vecField(t, index, 1, what);
        return std::string(reinterpret_cast<const char*>(data_ + v.pos), v.count);
    }

    // Elements are offsets counted from each element's own position, hence v.pos + 4 * i. The
    // vector must have been read with an element size of 4, and i must be below v.count, which is
    // not tested here or in i32At.
    Table tableAt(const Vec& v, size_t i, const char* what) { return table(follow(v.pos + 4 * i, what), what); }
    int32_t i32At(const Vec& v, size_t i) const { return int32_t(u32(v.pos + 4 * i)); }
    const uint8_t* bytes(const Vec& v) const { return data_ + v.pos; }

private:
    const uint8_t* data_;
    size_t size_;
    std::string error_;
};

// The name matters only where builtin is kCustom; for the others it is read but not looked at.
struct OpCode {
    int32_t builtin = 0;
    std::string custom;
};

int outputSize(Padding padding, int in, int filter, int stride) {
    // Same rounds in / stride up, Valid counts the whole windows that fit. For in 256, filter 3
    // and stride 2, Same gives 257 / 2 = 128 and Valid gives 255 / 2 = 127. A Valid filter larger
    // than the input can give zero or less, which checkOperator refuses since no stored shape
    // matches it.
    return padding == Padding::Same ? (in + stride - 1) / stride : (in - filter + stride) / stride;
}

// Cells of padding before the first row (or column): half the total, rounded down.
int paddingBefore(int in, int filter, int stride, int out) {
    // For in 256, filter 3, stride 2 and out 128 the total is 127 * 2 + 3 - 256 = 1, so 0 go
    // before and the odd cell falls after. With stride 1 and out 256 the total is 2, so 1 goes
    // before. A negative total, as Valid can give, becomes 0.
    return std::max((out - 1) * stride + filter - in, 0) / 2;
}

// The height and width a convolution or pool gives over `in`; puts the padding before its first
// row and column on `op`.
std::pair<int, int> placeWindow(const Tensor& in, Operator& op) {
    // Uses the filter, stride and padding mode already on op, so those must be set before the
    // call. The pair is height first, then width.
    const int outH = outputSize(op.padding, in.height(), op.filterH, op.strideH);
    const int outW = outputSize(op.padding, in.width(), op.filterW, op.strideW);
    op.padTop = paddingBefore(in.height(), op.filterH, op.strideH, outH);
    op.padLeft = paddingBefore(in.width(), op.filterW, op.strideW, outW);
    return {outH, outW};
}

// Walks one model through a Flat, whose error is also the reader's. The codes and the element
// total pile up as it goes, so a reader serves a single read() call.
class ModelReader {
public:
    ModelReader(const uint8_t* data, size_t size) : flat_(data, size) {}

    bool read(Model& model);
    const std::string& error() const { return flat_.error(); }

private:
    bool readTensor(size_t index, const Table& t, Tensor& tensor);
    bool readOperator(size_t index, const Table& t, Model& model);
    bool readActivation(const std::string& where, int8_t code, Activation& activation);
    bool readPadding(const std::string& where, int8_t code, Padding& padding);
    bool readStride(const std::string& where, int32_t w, int32_t h, Operator& op);
    bool readWindowOptions(const std::string& where, const Table& options, int activationField, int dilationField,
                           Operator& op);
    bool checkOperator(const std::string& where, Operator& op, Model& model);

    Flat flat_;
    // In file order, as an operator names its code by index.
    std::vector<OpCode> codes_;
    // Only where the buffer list lies; readTensor looks up the buffer it needs.
    Vec buffers_;
    // Running sum over the tensors read so far, held against kMaxTotalElements.
    size_t totalElements_ = 0;
};

// May leave the model partly filled when it returns false; readModel passes it a local one and
// drops it in that case.
bool ModelReader::read(Model& model) {
    Flat& f = flat_;
    // Four bytes of root offset and four of identifier, the two things read next.
    if (!f.has(0, 8)) return f.fail("the file is too short for a model");
    if (std::memcmp(f.bytes({4, 4}), "TFL3", 4) != 0) return f.fail("not a TensorFlow Lite model (no TFL3 identifier)");
    const Table root = f.table(f.follow(0, "the model"), "the model");
    const uint32_t version = uint32_t(f.i32Field(root, model_field::Version, 0, "the model"));
    // An absent version reads as 0 and is refused here as well.
    if (f.ok() && version != 3) return f.fail("schema version " + std::to_string(version) + ", expected 3");

    const Vec codes = f.vecField(root, model_field::OperatorCodes, 4, "the operator codes");
    for (size_t i = 0; i < codes.count && f.ok(); ++i) {
        const Table c = f.tableAt(codes, i, "an operator code");
        OpCode code;
        // Read as signed 8-bit, so it reaches 127 at most. The larger of the two fields wins: 117
        // with no newer field gives 117, while 127 beside 150 gives 150.
        const int8_t deprecated = int8_t(f.u8Field(c, opcode_field::DeprecatedBuiltinCode, 0, "an operator code"));
        const int32_t builtin = f.i32Field(c, opcode_field::BuiltinCode, 0, "an operator code");
        // Codes past 127 live only in the newer field; older files fill only the first.
        code.builtin = std::max<int32_t>(deprecated, builtin);
        code.custom = f.stringField(c, opcode_field::CustomCode, "an operator code's name");
        codes_.push_back(std::move(code));
    }
    // Must come before the tensors, which check their buffer index against this count.
    buffers_ = f.vecField(root, model_field::Buffers, 4, "the buffers");

    const Vec subgraphs = f.vecField(root, model_field::Subgraphs, 4, "the subgraphs");
    if (!f.ok()) return false;
    if (subgraphs.count != 1)
        return f.fail("" + std::to_string(subgraphs.count) + " subgraphs, where the network is one");
    const Table graph = f.tableAt(subgraphs, 0, "the subgraph");

    const Vec tensors = f.vecField(graph, subgraph_field::Tensors, 4, "the tensors");
    if (tensors.count > kMaxTensors) return f.fail("" + std::to_string(tensors.count) + " tensors, too many");
    // Sized once, before any tensor is read, so indices match the file's and references into the
    // vector stay good while the operators are read.
    model.tensors.resize(tensors.count);
    for (size_t i = 0; i < tensors.count && f.ok(); ++i)
        readTensor(i, f.tableAt(tensors, i, "a tensor"), model.tensors[i]);
    if (!f.ok()) return false;

    // Reads a graph's input or output list, which must hold exactly one valid tensor index. The
    // index is a signed number from the file, so it is tested at both ends before anything uses
    // it.
    const auto single = [&](int field, const char* what, int& index) {
        const Vec v = f.vecField(graph, field, 4, what);
        if (!f.ok()) return false;
        if (v.count != 1) return f.fail("the network has " + std::to_string(v.count) + " " + what + ", expected one");
        index = f.i32At(v, 0);
        if (index < 0 || size_t(index) >= model.tensors.size())
            return f.fail(std::string("the network's ") + what + " is no tensor");
        return true;
    };
    if (!single(subgraph_field::Inputs, "inputs", model.input) ||
        !single(subgraph_field::Outputs, "outputs", model.output))
        return false;

    const Vec operators = f.vecField(graph, subgraph_field::Operators, 4, "the operators");
    if (operators.count > kMaxOperators) return f.fail("" + std::to_string(operators.count) + " operators, too many");
    // Needs all tensors in place: operators check their indices against them, and DEQUANTIZE fills
    // in its output tensor here.
    for (size_t i = 0; i < operators.count && f.ok(); ++i)
        readOperator(i, f.tableAt(operators, i, "an operator"), model);
    if (!f.ok()) return false;

    // The picture goes in; every other tensor read is a constant or was written before.
    Tensor& input = model.tensors[size_t(model.input)];
    if (input.constant || input.type != TensorType::Float32 || input.shape.size() != 4 || input.shape[0] != 1)
        return f.fail("the input " + quoted(input.name) + " is " + shapeText(input.shape) +
                      ", not a float32 picture [1,H,W,C]");
    // Marks tensors that hold a value at this point of the run. Constants are not marked but
    // tested apart; by now they include the outputs of folded DEQUANTIZE operators.
    std::vector<bool> written(model.tensors.size(), false);
    written[size_t(model.input)] = true;
    for (size_t i = 0; i < model.operators.size(); ++i) {
        Operator& op = model.operators[i];
        // The number is the place in model.operators. Folded DEQUANTIZE operators are not in that
        // list, so it can be lower than the number readOperator gives in its messages.
        const std::string where = "operator " + std::to_string(i) + " (" + opKindName(op.kind) + ")";
        // Together with the test on the output below, this makes the file's order a valid running
        // order, in which a tensor is written once at most.
        for (int in : op.inputs) {
            const Tensor& t = model.tensors[size_t(in)];
            if (!t.constant && !written[size_t(in)])
                return f.fail(where + " reads " + quoted(t.name) + " before anything writes it");
        }
        if (model.tensors[size_t(op.output)].constant || written[size_t(op.output)])
            return f.fail(where + " writes " + quoted(model.tensors[size_t(op.output)].name) +
                          ", which already has a value");
        // Done in running order, and before the output is marked, so an operator cannot count its
        // own output as an input.
        if (!checkOperator(where, op, model)) return false;
        written[size_t(op.output)] = true;
    }
    // The input counts as written from the start, so a network that returns its input unchanged
    // needs the separate test. A constant output is refused too, as no operator may write a
    // constant.
    if (model.output == model.input || !written[size_t(model.output)])
        return f.fail("no operator writes the output " + quoted(model.tensors[size_t(model.output)].name));

    // The float16 originals were copied to their DEQUANTIZE outputs.
    for (Tensor& t : model.tensors)
        if (t.type == TensorType::Float16) t.floats = {};
    return true;
}

// Reads one tensor and, where its buffer holds data, copies that data into the model. The type,
// quantization and sparsity are judged before the data, because they decide how the bytes would
// have to be read.
bool ModelReader::readTensor(size_t index, const Table& t, Tensor& tensor) {
    Flat& f = flat_;
    tensor.name = f.stringField(t, tensor_field::Name, "a tensor's name");
    const std::string where = "tensor " + std::to_string(index) + " " + quoted(tensor.name);
    const Vec shape = f.vecField(t, tensor_field::Shape, 4, "a tensor's shape");
    if (!f.ok()) return false;
    if (shape.count > 4) return f.fail(where + " has " + std::to_string(shape.count) + " dimensions, at most 4 read");
    // Starts at 1 so that a scalar, with no dimensions, counts as one element.
    size_t count = 1;
    for (size_t i = 0; i < shape.count; ++i) {
        const int32_t d = f.i32At(shape, i);
        // Zero and negative dimensions are refused, so later code can divide by a size or take one
        // from it without testing again.
        if (d < 1 || d > kMaxDim)
            return f.fail(where + " has dimension " + std::to_string(d) + ", outside 1.." + std::to_string(kMaxDim));
        tensor.shape.push_back(d);
        count *= size_t(d);
    }
    if (count > kMaxTensorElements || (totalElements_ += count) > kMaxTotalElements)
        return f.fail(where + " " + shapeText(tensor.shape) + " is too large");

    // Flatbuffers leave out fields at their default, so an absent type means 0, float32.
    const int8_t type = int8_t(f.u8Field(t, tensor_field::Type, 0, "a tensor"));
    size_t elementSize = 4;
    switch (type) {
    case 0:
        tensor.type = TensorType::Float32;
        break;
    case 1:
        tensor.type = TensorType::Float16;
        elementSize = 2;
        break;
    case 2:
        tensor.type = TensorType::Int32;
        break;
    default:
        return f.fail(where + " has type " + std::to_string(type) + "; float32, float16 and int32 are read");
    }
    const Table quantization = f.tableField(t, tensor_field::Quantization, "a tensor's quantization");
    // The table alone is no sign of quantization, as a float tensor can carry an empty one. Only a
    // scale, a zero point (8-byte elements) or a details type refuses the tensor.
    if (quantization.valid && (f.vecField(quantization, quantization_field::Scale, 4, "a quantization").count ||
                               f.vecField(quantization, quantization_field::ZeroPoint, 8, "a quantization").count ||
                               f.u8Field(quantization, quantization_field::DetailsType, 0, "a quantization")))
        return f.fail(where + " is quantized; only float networks are read");
    if (f.field(t, tensor_field::Sparsity, 4, "a tensor"))
        return f.fail(where + " is sparse; only dense tensors are read");

    // An absent index means buffer 0. Compared as unsigned, so a value with the top bit set is too
    // large rather than negative.
    const uint32_t buffer = uint32_t(f.i32Field(t, tensor_field::Buffer, 0, "a tensor"));
    if (!f.ok()) return false;
    if (buffer >= buffers_.count)
        return f.fail(where + " names buffer " + std::to_string(buffer) + " of " + std::to_string(buffers_.count));
    const Table b = f.tableAt(buffers_, buffer, "a buffer");
    // Offsets 0 and 1 are both taken as "no data outside"; anything larger points past the
    // flatbuffer.
    if (f.u64Field(b, buffer_field::Offset, 0, "a buffer") > 1)
        return f.fail(where + " keeps its data outside the flatbuffer, which is not read");
    const Vec data = f.vecField(b, buffer_field::Data, 1, "a buffer's data");
    if (!f.ok()) return false;
    // An empty buffer marks a tensor that is computed when the network runs. This return leaves it
    // not constant, and that flag is how the later checks tell activations from weights.
    if (data.count == 0) return true;
    // The size must match exactly. A float16 tensor of [8,3,3,16] has 1152 elements and so needs
    // 2304 bytes.
    if (data.count != count * elementSize)
        return f.fail(where + " " + shapeText(tensor.shape) + " has " + std::to_string(data.count) +
                      " bytes of data, expected " + std::to_string(count * elementSize));
    tensor.constant = true;
    if (tensor.type == TensorType::Int32) {
        tensor.ints.resize(count);
        for (size_t i = 0; i < count; ++i) tensor.ints[i] = int32_t(f.u32(data.pos + 4 * i));
        return true;
    }
    // Float16 data is widened at once, so floats holds float32 values either way. The type stays
    // Float16, which is how DEQUANTIZE recognises its source.
    tensor.floats.resize(count);
    for (size_t i = 0; i < count; ++i) {
        float v;
        if (tensor.type == TensorType::Float16) {
            v = halfToFloat(f.u16(data.pos + 2 * i));
        } else {
            const uint32_t bits = f.u32(data.pos + 4 * i);
            // Copies the bits instead of casting the pointer, which would break the aliasing
            // rules.
            std::memcpy(&v, &bits, 4);
        }
        // A NaN or infinity among the weights would spread into the results computed from it, so
        // it is refused while the tensor can still be named.
        if (!std::isfinite(v))
            return f.fail(where + " holds a value that is not finite at element " + std::to_string(i));
        tensor.floats[i] = v;
    }
    return true;
}

bool ModelReader::readActivation(const std::string& where, int8_t code, Activation& activation) {
    // These are the file format's codes, where 2 is ReluN1To1 and 3 is Relu6. PassActivation
    // numbers the two differently (5 and 2), so the codes must be mapped by name and not cast from
    // one to the other.
    switch (code) {
    case 0:
        activation = Activation::None;
        return true;
    case 1:
        activation = Activation::Relu;
        return true;
    case 2:
        activation = Activation::ReluN1To1;
        return true;
    case 3:
        activation = Activation::Relu6;
        return true;
    case 4:
        return flat_.fail(where + ": fused activation TANH is not supported");
    case 5:
        return flat_.fail(where + ": fused activation SIGN_BIT is not supported");
    default:
        return flat_.fail(where + ": fused activation " + std::to_string(code) + " is unknown");
    }
}

bool ModelReader::readPadding(const std::string& where, int8_t code, Padding& padding) {
    // The builtin operators' coding: 0 is Same, 1 is Valid. The custom transpose convolution
    // counts from 1 and is decoded in readOperator instead.
    if (code == 0 || code == 1) {
        padding = code == 0 ? Padding::Same : Padding::Valid;
        return true;
    }
    return flat_.fail(where + ": padding " + std::to_string(code) + " is unknown");
}

bool ModelReader::readStride(const std::string& where, int32_t w, int32_t h, Operator& op) {
    // An absent stride reads as 0 and ends here, so a convolution or pool with no options table is
    // refused although expectOptions lets it through. The upper bound also keeps the window sums
    // within int.
    if (w < 1 || h < 1 || w > kMaxDim || h > kMaxDim)
        return flat_.fail(where + ": stride " + std::to_string(w) + "x" + std::to_string(h) +
                          " is not one this reader runs");
    op.strideW = w;
    op.strideH = h;
    return true;
}

// The options the convolutions and the pool share: padding (field 0), stride (fields 1 and 2), the
// fused activation at `activationField` and, for a convolution, a dilation at `dilationField` and
// the next, which must be 1 (-1: none). Every field is read before any is judged, so a damaged
// table is named before a value in it; the caller reads the operator's other fields first.
bool ModelReader::readWindowOptions(const std::string& where, const Table& options, int activationField,
                                    int dilationField, Operator& op) {
    Flat& f = flat_;
    const int8_t padding = int8_t(f.u8Field(options, 0, 0, kOptions));
    const int32_t strideW = f.i32Field(options, 1, 0, kOptions), strideH = f.i32Field(options, 2, 0, kOptions);
    const int8_t activation = int8_t(f.u8Field(options, activationField, 0, kOptions));
    int32_t dilationW = 1, dilationH = 1;
    if (dilationField >= 0) {
        // The default is 1 here, not 0: a file that leaves the dilation out means an undilated
        // filter.
        dilationW = f.i32Field(options, dilationField, 1, kOptions);
        dilationH = f.i32Field(options, dilationField + 1, 1, kOptions);
    }
    // ok() comes first, so that defaults handed back by a damaged table are not judged as values.
    // Width comes before height in the options, the reverse of the [1,H,W,C] shapes.
    if (!f.ok() || !readPadding(where, padding, op.padding) || !readStride(where, strideW, strideH, op) ||
        !readActivation(where, activation, op.activation))
        return false;
    if (dilationW != 1 || dilationH != 1)
        return f.fail(where + ": dilation " + std::to_string(dilationW) + "x" + std::to_string(dilationH) +
                      " is not supported");
    return true;
}

// Reads one operator and appends it to the model, or folds it away if it is DEQUANTIZE. It checks
// indices, counts and options; whether the shapes agree is left to checkOperator, after all
// operators are in.
bool ModelReader::readOperator(size_t index, const Table& t, Model& model) {
    Flat& f = flat_;
    const uint32_t codeIndex = uint32_t(f.i32Field(t, operator_field::OpcodeIndex, 0, "an operator"));
    const Vec inputs = f.vecField(t, operator_field::Inputs, 4, "an operator's inputs");
    const Vec outputs = f.vecField(t, operator_field::Outputs, 4, "an operator's outputs");
    const uint8_t optionsType = f.u8Field(t, operator_field::OptionsType, 0, "an operator");
    const Table options = f.tableField(t, operator_field::Options, "an operator's options");
    if (!f.ok()) return false;
    std::string where = "operator " + std::to_string(index);
    if (codeIndex >= codes_.size())
        return f.fail(where + " has operator code " + std::to_string(codeIndex) + " of " +
                      std::to_string(codes_.size()));
    const OpCode& code = codes_[codeIndex];
    where += " (" + (code.builtin == kCustom ? quoted(code.custom) : builtinName(code.builtin)) + ")";

    Operator op;
    for (size_t i = 0; i < inputs.count; ++i) {
        const int32_t in = f.i32At(inputs, i);
        // An index of -1, which the format uses for an optional input left out, is refused here
        // too. A convolution must therefore bring its bias.
        if (in < 0 || size_t(in) >= model.tensors.size())
            return f.fail(where + ": input " + std::to_string(i) + " is tensor " + std::to_string(in) +
                          ", which is not there");
        op.inputs.push_back(in);
    }
    if (outputs.count != 1) return f.fail(where + " has " + std::to_string(outputs.count) + " outputs, expected one");
    op.output = f.i32At(outputs, 0);
    if (op.output < 0 || size_t(op.output) >= model.tensors.size())
        return f.fail(where + ": its output is tensor " + std::to_string(op.output) + ", which is not there");
    // Gives true, or records the refusal and gives false, so it chains with || in the cases below.
    // The cases and checkOperator index op.inputs freely on the strength of it.
    const auto inputCount = [&](size_t n) {
        return op.inputs.size() == n ||
               f.fail(where + " has " + std::to_string(op.inputs.size()) + " inputs, expected " + std::to_string(n));
    };
    // A builtin's options: the table of the expected type, or none at all (every field at its
    // default).
    const auto expectOptions = [&](uint8_t expected) {
        return optionsType == expected || optionsType == kNoOptions ||
               f.fail(where + " has options of type " + std::to_string(optionsType) + ", expected " +
                      std::to_string(expected));
    };

    switch (code.builtin) {
    case kDequantize: {
        // Folded here: float16 weights become float32 constants, as TensorFlow Lite does once
        // before the first run.
        if (!inputCount(1)) return false;
        Tensor& from = model.tensors[size_t(op.inputs[0])];
        Tensor& to = model.tensors[size_t(op.output)];
        if (from.type != TensorType::Float16 || !from.constant)
            return f.fail(where + " reads " + quoted(from.name) +
                          ", which is not a float16 constant; only weights are dequantized");
        // Refusing an output that is already constant also stops two DEQUANTIZE operators from
        // filling the same tensor.
        if (to.type != TensorType::Float32 || to.constant || to.shape != from.shape)
            return f.fail(where + " writes " + quoted(to.name) + " " + shapeText(to.shape) + ", not float32 " +
                          shapeText(from.shape));
        // Copied rather than moved, since another DEQUANTIZE may read the same source. read()
        // frees the sources at the end.
        to.floats = from.floats;
        to.constant = true;
        // Returns before the push at the end, so the operator does not appear in the model; its
        // readers find a constant.
        return true;
    }
    case kConv2D:
        op.kind = OpKind::Conv2D;
        // Inputs are the picture, the weights and the bias. In this options table the activation
        // is field 3 and the dilation fields 4 and 5.
        if (!inputCount(3) || !expectOptions(kConv2DOptions) || !readWindowOptions(where, options, 3, 4, op))
            return false;
        break;
    case kDepthwiseConv2D:
        op.kind = OpKind::DepthwiseConv2D;
        if (!inputCount(3) || !expectOptions(kDepthwiseConv2DOptions)) return false;
        // Redundant with the shapes (and ignored by newer runtimes), so checked against them later.
        op.depthMultiplier = f.i32Field(options, 3, 0, kOptions);
        if (!readWindowOptions(where, options, 4, 5, op)) return false;
        break;
    case kAveragePool2D: {
        op.kind = OpKind::AveragePool2D;
        if (!inputCount(1) || !expectOptions(kPool2DOptions)) return false;
        // Fields 3 and 4 hold the window, width first; the activation follows at 5, and a pool has
        // no dilation. The window is tested after the shared options, so that a damaged table is
        // reported before a bad value.
        const int32_t filterW = f.i32Field(options, 3, 0, kOptions), filterH = f.i32Field(options, 4, 0, kOptions);
        if (!readWindowOptions(where, options, 5, -1, op)) return false;
        if (filterW < 1 || filterH < 1 || filterW > kMaxDim || filterH > kMaxDim)
            return f.fail(where + ": window " + std::to_string(filterW) + "x" + std::to_string(filterH) +
                          " is not one this reader runs");
        op.filterW = filterW;
        op.filterH = filterH;
        break;
    }
    case kMean:
        op.kind = OpKind::Mean;
        if (!inputCount(2) || !expectOptions(kReducerOptions)) return false;
        // Absent means false, and checkOperator refuses a mean that drops its dimensions.
        op.keepDims = f.u8Field(options, 0, 0, kOptions) != 0;
        break;
    case kAdd:
    case kMul: {
        op.kind = code.builtin == kAdd ? OpKind::Add : OpKind::Mul;
        if (!inputCount(2) || !expectOptions(code.builtin == kAdd ? kAddOptions : kMulOptions)) return false;
        // The fused activation is field 0 in both the ADD and the MUL options.
        const int8_t activation = int8_t(f.u8Field(options, 0, 0, kOptions));
        if (!f.ok() || !readActivation(where, activation, op.activation)) return false;
        break;
    }
    case kRelu:
    case kHardSwish:
    case kLogistic:
        op.kind = code.builtin == kRelu        ? OpKind::Relu
                  : code.builtin == kHardSwish ? OpKind::HardSwish
                                               : OpKind::Logistic;
        // These read no options, so the options type is not checked.
        if (!inputCount(1)) return false;
        break;
    case kResizeBilinear:
        op.kind = OpKind::ResizeBilinear;
        if (!inputCount(2) || !expectOptions(kResizeBilinearOptions)) return false;
        // The output size is not taken from the options but from the second input, which
        // checkOperator requires to be a constant.
        op.alignCorners = f.u8Field(options, 2, 0, kOptions) != 0;
        op.halfPixelCenters = f.u8Field(options, 3, 0, kOptions) != 0;
        if (op.alignCorners && op.halfPixelCenters)
            return f.fail(where + ": align_corners and half_pixel_centers together");
        break;
    case kCustom: {
        if (code.custom != kTransposeConvBias)
            return f.fail(where + ": custom operator " + quoted(code.custom) + " is unknown");
        op.kind = OpKind::TransposeConvBias;
        if (!inputCount(3)) return false;
        // Not a flexbuffer: the operator's parameters as a little-endian C struct
        // {int32 padding (1 SAME, 2 VALID); int32 stride_w; int32 stride_h}.
        const Vec raw = f.vecField(t, operator_field::CustomOptions, 1, "an operator's options");
        if (!f.ok()) return false;
        // Three 4-byte integers. Bytes beyond the 12 are ignored, while fewer would send the reads
        // below past the vector.
        if (raw.count < 12)
            return f.fail(where + " has " + std::to_string(raw.count) + " bytes of options, expected 12");
        // For example 01 00 00 00, 02 00 00 00, 02 00 00 00 means SAME with a stride of 2 both
        // ways.
        const int32_t padding = int32_t(f.u32(raw.pos));
        if (padding != 1 && padding != 2) return f.fail(where + ": padding " + std::to_string(padding) + " is unknown");
        op.padding = padding == 1 ? Padding::Same : Padding::Valid;
        if (!readStride(where, int32_t(f.u32(raw.pos + 4)), int32_t(f.u32(raw.pos + 8)), op)) return false;
        break;
    }
    default:
        return f.fail(where + " is not an operator this reader runs");
    }
    model.operators.push_back(std::move(op));
    // Some cases read options without testing ok(). The operator is then pushed with defaults, but
    // this result and the loop condition in read() stop the reading.
    return f.ok();
}

// The operator's tensors against each other and what it computes: every activation NHWC with
// a batch of 1, weights and sizes constant, and the output the shape the operator gives.
bool ModelReader::checkOperator(const std::string& where, Operator& op, Model& model) {
    Flat& f = flat_;
    // The index is a place in the operator's input list, not a tensor index. readOperator has
    // checked both the count of inputs and the indices.
    const auto tensor = [&](size_t i) -> const Tensor& { return model.tensors[size_t(op.inputs[i])]; };
    const auto activation = [&](size_t i) {
        const Tensor& t = tensor(i);
        return (!t.constant && t.type == TensorType::Float32 && t.shape.size() == 4 && t.shape[0] == 1) ||
               f.fail(where + ": input " + quoted(t.name) + " " + shapeText(t.shape) +
                      " is not a float32 activation [1,H,W,C]");
    };
    const auto constant = [&](size_t i, TensorType type, size_t rank) {
        const Tensor& t = tensor(i);
        return (t.constant && t.type == type && t.shape.size() == rank) ||
               f.fail(where + ": input " + quoted(t.name) + " " + shapeText(t.shape) + " is not a " +
                      (type == TensorType::Int32 ? "int32" : "float32") + " constant of rank " + std::to_string(rank));
    };

    std::vector<int> expected;
    switch (op.kind) {
    case OpKind::Conv2D:
    case OpKind::DepthwiseConv2D:
    case OpKind::TransposeConvBias: {
        if (!activation(0) || !constant(1, TensorType::Float32, 4) || !constant(2, TensorType::Float32, 1))
            return false;
        const Tensor& in = tensor(0);
        const std::vector<int>& w = tensor(1).shape;
        // Convolution weights are laid out [out, H, W, in] and so must end in the input's
        // channels. Depthwise weights are [1, H, W, out], where out is a multiple of the input's
        // channels.
        const int channels = in.channels();
        int outChannels = w[0];
        if (op.kind == OpKind::DepthwiseConv2D) {
            outChannels = w[3];
            if (w[0] != 1 || outChannels % channels != 0)
                return f.fail(where + ": weights " + shapeText(w) + " do not fit " + std::to_string(channels) +
                              " channels");
            // 16 input channels with weights [1,3,3,32] give 32 / 16 = 2.
            const int multiplier = outChannels / channels;
            if (op.depthMultiplier != 0 && op.depthMultiplier != multiplier)
                return f.fail(where + ": depth multiplier " + std::to_string(op.depthMultiplier) +
                              ", but the weights " + shapeText(w) + " make it " + std::to_string(multiplier));
            // Takes the place of a 0 for "not stated", so users of the model can rely on the
            // multiplier.
            op.depthMultiplier = multiplier;
        } else if (w[3] != channels) {
            return f.fail(where + ": weights " + shapeText(w) + " do not fit " + std::to_string(channels) +
                          " channels");
        }
        if (tensor(2).shape[0] != outChannels)
            return f.fail(where + ": bias " + shapeText(tensor(2).shape) + " for " + std::to_string(outChannels) +
                          " outputs");
        // Sets the filter from the weights, since the options do not carry it; placeWindow and the
        // transpose sizes below need it.
        op.filterH = w[1];
        op.filterW = w[2];
        int outH, outW;
        if (op.kind == OpKind::TransposeConvBias) {
            // Each input cell spreads over filter cells `stride` apart; SAME crops what the
            // filter reaches past stride * size, half before (rounded down).
            int cropH = 0, cropW = 0;
            if (op.padding == Padding::Same) {
                // For input height 64, stride 2 and filter 4 the crop is 4 - 63 % 2 - 1 = 2. The
                // output is then 2 * 63 + 4 - 2 = 128, and padTop is 1.
                cropH = std::max(0, op.filterH - (in.height() - 1) % op.strideH - 1);
                cropW = std::max(0, op.filterW - (in.width() - 1) % op.strideW - 1);
            }
            // Computed in 64 bits, as stride times size can exceed int. The cap of kMaxDim + 1 is
            // a size no tensor can have, so an oversized result fails the shape comparison below
            // instead of wrapping into a plausible one.
            outH = int(std::min<int64_t>(int64_t(op.strideH) * (in.height() - 1) + op.filterH - cropH, kMaxDim + 1));
            outW = int(std::min<int64_t>(int64_t(op.strideW) * (in.width() - 1) + op.filterW - cropW, kMaxDim + 1));
            // For this operator the padding counts cells cut from the start of the output, not
            // cells added before the input.
            op.padTop = cropH / 2;
            op.padLeft = cropW / 2;
        } else {
            std::tie(outH, outW) = placeWindow(in, op);
        }
        expected = {1, outH, outW, outChannels};
        break;
    }
    case OpKind::AveragePool2D: {
        if (!activation(0)) return false;
        const Tensor& in = tensor(0);
        // The window came from the options in readOperator, so it is set by now.
        const auto [outH, outW] = placeWindow(in, op);
        expected = {1, outH, outW, in.channels()};
        break;
    }
    case OpKind::Mean: {
        if (!activation(0) || !constant(1, TensorType::Int32, 1)) return false;
        op.axes = tensor(1).ints;
        // Normalises a copy, so op.axes keeps what the file says. Negative axes count from the
        // end: {-2, -3} becomes {2, 1} and sorts to {1, 2}. A repeated axis fails the comparison.
        std::vector<int> axes = op.axes;
        for (int& a : axes) a = a < 0 ? a + 4 : a;
        std::sort(axes.begin(), axes.end());
        if (axes != std::vector<int>{1, 2} || !op.keepDims)
            return f.fail(where + ": only a mean over height and width with dims kept is run");
        expected = {1, 1, 1, tensor(0).channels()};
        break;
    }
    case OpKind::Add:
    case OpKind::Mul: {
        // NHWC broadcasting: each dimension equal, or 1 on one side.
        for (size_t i = 0; i < 2; ++i) {
            const Tensor& t = tensor(i);
            // A constant side may have fewer than four dimensions, so the strict activation test
            // is applied only to the other kind. If that test fails, its more exact message is the
            // one kept.
            if (t.type != TensorType::Float32 || (!t.constant && !activation(i)))
                return f.fail(where + ": input " + quoted(t.name) + " is not float32");
        }
        // Constants are folded for DEQUANTIZE alone, so at least one side must be computed when
        // the network runs.
        if (tensor(0).constant && tensor(1).constant) return f.fail(where + ": both inputs are constants");
        expected.assign(4, 1);
        for (size_t i = 0; i < 2; ++i) {
            const std::vector<int>& s = tensor(i).shape;
            for (size_t d = 0; d < s.size(); ++d) {
                // Shapes line up at their last dimension. For [1,32,32,16] and a constant [16],
                // the constant's d = 0 lands on 4 - 1 + 0 = 3, the channels, and the result stays
                // [1,32,32,16].
                int& e = expected[4 - s.size() + d];
                if (e != 1 && s[d] != 1 && s[d] != e)
                    return f.fail(where + ": " + shapeText(tensor(0).shape) + " and " + shapeText(tensor(1).shape) +
                                  " do not broadcast");
                e = std::max(e, s[d]);
            }
        }
        // Activations have a batch of 1, but a constant of rank 4 may bring a larger one.
        if (expected[0] != 1)
            return f.fail(where + ": the output would have a batch of " + std::to_string(expected[0]));
        break;
    }
    case OpKind::Relu:
    case OpKind::HardSwish:
    case OpKind::Logistic:
        if (!activation(0)) return false;
        expected = tensor(0).shape;
        break;
    case OpKind::ResizeBilinear: {
        if (!activation(0) || !constant(1, TensorType::Int32, 1)) return false;
        const std::vector<int32_t>& size = tensor(1).ints;
        // The constant holds the height and then the width, the order they take in the expected
        // shape.
        if (size.size() != 2 || size[0] < 1 || size[1] < 1 || size[0] > kMaxDim || size[1] > kMaxDim)
            return f.fail(where + ": size " + shapeText(tensor(1).shape) + " is not a height and width");
        expected = {1, size[0], size[1], tensor(0).channels()};
        break;
    }
    }
    // The shape stored in the file must equal the one worked out above, so later users can trust
    // tensor shapes without deriving them again.
    const Tensor& out = model.tensors[size_t(op.output)];
    if (out.type != TensorType::Float32 || out.shape != expected)
        return f.fail(where + ": output " + quoted(out.name) + " is " + shapeText(out.shape) +
                      ", where the operator gives " + shapeText(expected));
    if (expected[1] < 1 || expected[2] < 1) return f.fail(where + ": the output would be empty");
    return true;
}

} // namespace

const char* opKindName(OpKind kind) {
    // There is no default case, so a compiler that checks enum switches can point out a kind added
    // without a name. The "?" after it is for a value outside the enum.
    switch (kind) {
    case OpKind::Conv2D:
        return "CONV_2D";
    case OpKind::DepthwiseConv2D:
        return "DEPTHWISE_CONV_2D";
    case OpKind::AveragePool2D:
        return "AVERAGE_POOL_2D";
    case OpKind::Mean:
        return "MEAN";
    case OpKind::Add:
        return "ADD";
    case OpKind::Mul:
        return "MUL";
    case OpKind::Relu:
        return "RELU";
    case OpKind::HardSwish:
        return "HARD_SWISH";
    case OpKind::Logistic:
        return "LOGISTIC";
    case OpKind::ResizeBilinear:
        return "RESIZE_BILINEAR";
    case OpKind::TransposeConvBias:
        return "Convolution2DTransposeBias";
    }
    return "?";
}

size_t Tensor::elementCount() const {
    // A scalar has an empty shape and gives 1.
    size_t n = 1;
    for (int d : shape) n *= size_t(d);
    return n;
}

bool readModel(const uint8_t* data, size_t size, Model& model, std::string& error) {
    // The caller's model is emptied first and replaced only after a full read, so it ends up
    // either complete or empty. Names and weights are copied out, so the bytes are not needed
    // after the return.
    model = Model{};
    try {
        Model read;
        ModelReader reader(data, size);
        // A null pointer is caught before the reader touches the bytes; building the reader only
        // stores the pointer.
        if (!data || !reader.read(read)) {
            error = "tflite: " + (data ? reader.error() : std::string("no bytes"));
            return false;
        }
        model = std::move(read);
        error.clear();
        return true;
    } catch (const std::bad_alloc&) {
        // Allocation failure becomes an ordinary refusal, so callers need only look at the result
        // and the text.
        error = "tflite: out of memory reading the model";
    } catch (...) {
        error = "tflite: the model could not be read";
    }
    model = Model{};
    return false;
}

// Expects a model that readModel accepted: it takes the first input without a check and relies on
// the filter sizes that checkOperator fills in. Biases and fused activations are not counted.
uint64_t multiplyAdds(const Model& model) {
    uint64_t total = 0;
    for (const Operator& op : model.operators) {
        const Tensor& in = model.tensors[size_t(op.inputs[0])];
        const Tensor& out = model.tensors[size_t(op.output)];
        const uint64_t outCells = uint64_t(out.height()) * uint64_t(out.width());
        const uint64_t window = uint64_t(op.filterH) * uint64_t(op.filterW);
        switch (op.kind) {
        case OpKind::Conv2D:
            // Each output value sums the window over all input channels. An output of 128 x 128 x
            // 16 with a 3 x 3 window over 3 channels costs 16384 * 16 * 9 * 3 = 7,077,888.
            total += outCells * uint64_t(out.channels()) * window * uint64_t(in.channels());
            break;
        case OpKind::DepthwiseConv2D:
            // An output channel reads a single input channel, so the factor for input channels
            // falls away.
            total += outCells * uint64_t(out.channels()) * window;
            break;
        case OpKind::TransposeConvBias:
            // Counted from the input, as each input value is spread over a whole window for each
            // output channel. Cells that are cropped afterwards are included.
            total += uint64_t(in.height()) * uint64_t(in.width()) * uint64_t(in.channels()) * window *
                     uint64_t(out.channels());
            break;
        case OpKind::AveragePool2D:
            total += outCells * uint64_t(out.channels()) * window;
            break;
        case OpKind::Mean:
            // One addition for each input element; the final division is left out.
            total += in.elementCount();
            break;
        case OpKind::Add:
        case OpKind::Mul:
            total += out.elementCount();
            break;
        case OpKind::Relu:
        case OpKind::HardSwish:
        case OpKind::Logistic:
        // Lookups, activations and resizing add nothing to the count.
        case OpKind::ResizeBilinear:
            break;
        }
    }
    return total;
}

} // namespace key
