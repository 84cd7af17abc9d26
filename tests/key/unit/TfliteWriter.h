// Writes small TensorFlow Lite flatbuffers for the model reader's tests: a model described field by
// field (ModelDef) becomes the bytes a converter would give, so a test can change one field and see
// the reader name it. Laid out front to back: each table's field table before it, its children
// after it, so every offset points forward as the format wants.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tflwrite {

// Turns a model description into file bytes in two stages: ModelDef::bytes builds a tree of Node
// objects through the small helper functions, then a fresh Writer walks that tree from the root
// and appends to one growing byte vector. The walk reserves room for each offset, writes the
// child, then patches the slot with the distance to it, so positions are held as indexes that
// survive reallocation. Nodes are shared and const, but nothing remembers where a node was
// written: one referenced twice is written twice.
struct Node;
using NodeRef = std::shared_ptr<const Node>;

// A table's field: a little-endian scalar, or an offset to another node.
struct Field {
    // Slot in the field table; the data itself is laid out in the order the fields are given.
    int index = 0;
    std::vector<uint8_t> scalar;
    NodeRef node;
};

struct Node {
    enum class Kind { Table, Vector, Tables } kind = Kind::Table;
    std::vector<Field> fields;   // Table
    std::vector<uint8_t> bytes;  // Vector: the elements' bytes (a string's characters, NUL added)
    size_t elementSize = 1;      // Vector
    bool string = false;         // Vector
    std::vector<NodeRef> tables; // Tables
};

// Copies the values as they lie in memory, so the bytes are little-endian only on a little-endian
// host. The empty case skips memcpy because data() may then be null.
template <typename T> std::vector<uint8_t> bytesOf(const std::vector<T>& values) {
    std::vector<uint8_t> out(values.size() * sizeof(T));
    if (!values.empty()) std::memcpy(out.data(), values.data(), out.size());
    return out;
}

inline Field u8(int index, uint8_t v) {
    return {index, {v}, nullptr};
}
inline Field i32(int index, int32_t v) {
    return {index, bytesOf(std::vector<int32_t>{v}), nullptr};
}
inline Field u64(int index, uint64_t v) {
    return {index, bytesOf(std::vector<uint64_t>{v}), nullptr};
}
// The node must not be null: with an empty scalar too, the field would have width 0, which
// Writer::write divides by.
inline Field ref(int index, NodeRef node) {
    return {index, {}, std::move(node)};
}

inline NodeRef table(std::vector<Field> fields) {
    auto n = std::make_shared<Node>();
    n->fields = std::move(fields);
    return n;
}
// elementSize must be non-zero and divide the byte count, as the written length is their quotient:
// 12 bytes of int32 give 3.
inline NodeRef vector(std::vector<uint8_t> bytes, size_t elementSize) {
    auto n = std::make_shared<Node>();
    n->kind = Node::Kind::Vector;
    n->bytes = std::move(bytes);
    n->elementSize = elementSize;
    return n;
}
inline NodeRef ints(const std::vector<int32_t>& values) {
    return vector(bytesOf(values), 4);
}
inline NodeRef string(const std::string& s) {
    auto n = std::make_shared<Node>();
    n->kind = Node::Kind::Vector;
    n->bytes.assign(s.begin(), s.end());
    n->string = true;
    return n;
}
inline NodeRef tables(std::vector<NodeRef> items) {
    auto n = std::make_shared<Node>();
    n->kind = Node::Kind::Tables;
    n->tables = std::move(items);
    return n;
}

class Writer {
public:
    // The file: the root offset, the TFL3 identifier, then `root` and everything under it.
    std::vector<uint8_t> finish(const Node& root) {
        out_.assign({0, 0, 0, 0, 'T', 'F', 'L', '3'});
        // The root's position is known only once it is written. For ModelDef's root the field
        // table takes 14 bytes from 8 to 22, padding reaches 24, and 24 goes here.
        put32(0, uint32_t(write(root)));
        return out_;
    }

private:
    size_t write(const Node& n) {
        switch (n.kind) {
        case Node::Kind::Vector: {
            align(4);
            const size_t pos = out_.size();
            push32(uint32_t(n.bytes.size() / n.elementSize));
            out_.insert(out_.end(), n.bytes.begin(), n.bytes.end());
            if (n.string) out_.push_back(0);
            return pos;
        }
        case Node::Kind::Tables: {
            align(4);
            const size_t pos = out_.size();
            push32(uint32_t(n.tables.size()));
            const size_t slots = out_.size();
            // All slots come before any child, since children append to the same vector. Each
            // offset counts from its own slot, not from the vector's start.
            out_.resize(out_.size() + 4 * n.tables.size());
            for (size_t i = 0; i < n.tables.size(); ++i) {
                const size_t at = write(*n.tables[i]);
                put32(slots + 4 * i, uint32_t(at - (slots + 4 * i)));
            }
            return pos;
        }
        case Node::Kind::Table:
            break;
        }
        // The inline part: the offset to the field table, then each field at its own alignment.
        std::vector<size_t> offsets;
        // The first 4 bytes hold the distance back to the field table, so offsets start at 4 and 0
        // is free to mean an absent field.
        size_t size = 4;
        int last = -1;
        for (const Field& f : n.fields) {
            const size_t width = f.node ? 4 : f.scalar.size();
            // Rounds up to a multiple of the field's own width. An operator code without a custom
            // name has widths 1, 4, 4: offsets 4, 8, 12 and size 16.
            size = (size + width - 1) / width * width;
            offsets.push_back(size);
            size += width;
            last = std::max(last, f.index);
        }
        size = (size + 3) / 4 * 4;
        align(2);
        const size_t vtable = out_.size();
        push16(uint16_t(4 + 2 * (last + 1)));
        push16(uint16_t(size));
        // Indexes that no field uses keep 0, as slot 1 does for an operator code without a custom
        // name.
        for (int i = 0; i <= last; ++i) push16(0);
        for (size_t i = 0; i < n.fields.size(); ++i)
            put16(vtable + 4 + 2 * size_t(n.fields[i].index), uint16_t(offsets[i]));
        // Field offsets are aligned relative to the table's start, so the start needs the widest
        // alignment, 8 for u64.
        align(8);
        const size_t pos = out_.size();
        out_.resize(pos + size);
        // Readers subtract this value from the table's position to find the field table, so it is
        // positive when the field table comes first.
        put32(pos, uint32_t(pos - vtable));
        for (size_t i = 0; i < n.fields.size(); ++i)
            if (!n.fields[i].scalar.empty())
                std::memcpy(out_.data() + pos + offsets[i], n.fields[i].scalar.data(), n.fields[i].scalar.size());
        for (size_t i = 0; i < n.fields.size(); ++i) {
            if (!n.fields[i].node) continue;
            const size_t at = write(*n.fields[i].node);
            put32(pos + offsets[i], uint32_t(at - (pos + offsets[i])));
        }
        return pos;
    }

    void align(size_t a) {
        while (out_.size() % a) out_.push_back(0);
    }
    void push16(uint16_t v) { out_.insert(out_.end(), {uint8_t(v), uint8_t(v >> 8)}); }
    void push32(uint32_t v) {
        out_.insert(out_.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    }
    void put16(size_t at, uint16_t v) {
        out_[at] = uint8_t(v);
        out_[at + 1] = uint8_t(v >> 8);
    }
    void put32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out_[at + size_t(i)] = uint8_t(v >> (8 * i));
    }

    std::vector<uint8_t> out_;
};

// A model in the schema's terms (field indices as in schema.fbs).
struct TensorDef {
    std::vector<int32_t> shape;
    int8_t type = 0; // 0 float32, 1 float16, 2 int32, 9 int8
    uint32_t buffer = 0;
    std::string name;
    NodeRef quantization;
};

// Member order matters: tinynet::model fills this by position.
struct OpDef {
    uint32_t code = 0; // index into ModelDef::codes
    std::vector<int32_t> inputs;
    std::vector<int32_t> outputs;
    uint8_t optionsType = 0;
    std::vector<Field> options;
    std::vector<uint8_t> customOptions;
};

struct CodeDef {
    int32_t builtin = 0;
    std::string custom;
};

struct ModelDef {
    uint32_t version = 3;
    std::vector<CodeDef> codes;
    std::vector<std::vector<uint8_t>> buffers{{}}; // buffer 0: the empty one
    std::vector<TensorDef> tensors;
    std::vector<int32_t> inputs;
    std::vector<int32_t> outputs;
    std::vector<OpDef> ops;

    // Returns the index to store in TensorDef::buffer. Buffer 0 already exists, so the first call
    // returns 1.
    uint32_t addBuffer(std::vector<uint8_t> data) {
        buffers.push_back(std::move(data));
        return uint32_t(buffers.size() - 1);
    }

    std::vector<uint8_t> bytes() const {
        std::vector<NodeRef> codeNodes, bufferNodes, tensorNodes, opNodes;
        for (const CodeDef& c : codes) {
            // The byte slot is capped at 127 and slot 3 carries the full code: 32 is written as 32
            // in both, 150 as 127 and 150.
            std::vector<Field> f{u8(0, uint8_t(c.builtin < 127 ? c.builtin : 127)), i32(2, 1), i32(3, c.builtin)};
            if (!c.custom.empty()) f.push_back(ref(1, string(c.custom)));
            codeNodes.push_back(table(f));
        }
        for (const std::vector<uint8_t>& b : buffers)
            bufferNodes.push_back(b.empty() ? table({}) : table({ref(0, vector(b, 1))}));
        for (const TensorDef& t : tensors) {
            std::vector<Field> f{ref(0, ints(t.shape)), u8(1, uint8_t(t.type)), i32(2, int32_t(t.buffer)),
                                 ref(3, string(t.name))};
            if (t.quantization) f.push_back(ref(4, t.quantization));
            tensorNodes.push_back(table(f));
        }
        for (const OpDef& o : ops) {
            std::vector<Field> f{i32(0, int32_t(o.code)), ref(1, ints(o.inputs)), ref(2, ints(o.outputs))};
            if (o.optionsType) f.push_back(u8(3, o.optionsType));
            // A non-zero optionsType with no fields still gets an empty table, as tinynet's MUL
            // does with type 21.
            if (o.optionsType || !o.options.empty()) f.push_back(ref(4, table(o.options)));
            if (!o.customOptions.empty()) f.push_back(ref(5, vector(o.customOptions, 1)));
            opNodes.push_back(table(f));
        }
        const NodeRef graph =
            table({ref(0, tables(tensorNodes)), ref(1, ints(inputs)), ref(2, ints(outputs)), ref(3, tables(opNodes))});
        const NodeRef root = table({i32(0, int32_t(version)), ref(1, tables(codeNodes)), ref(2, tables({graph})),
                                    ref(4, tables(bufferNodes))});
        return Writer().finish(*root);
    }
};

} // namespace tflwrite
