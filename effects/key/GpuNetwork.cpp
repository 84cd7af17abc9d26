#include "effects/key/GpuNetwork.h"

#include <algorithm>
#include <string>

#include "framework/RenderPass.h"
#include "gl/GLState.h"
#include "gl/GLTexture.h"
#include "gl/ShaderSources.h"
#include "platform/Platform.h"

namespace key {

// The weights of one plan in one context, counted by the networks that hold them.
struct GpuNetwork::SharedWeights {
    void* context = nullptr;
    const NetworkPlan* plan = nullptr;
    int references = 0;
    fx::GLTexture texture;
};

namespace {

const char* bodyOf(Pass::Kind kind) {
    switch (kind) {
    case Pass::Kind::Conv: return "key_net_conv";
    case Pass::Kind::Depthwise: return "key_net_depthwise";
    case Pass::Kind::Pool: return "key_net_pool";
    case Pass::Kind::Add:
    case Pass::Kind::Mul: return "key_net_binary";
    case Pass::Kind::Unary: return "key_net_unary";
    case Pass::Kind::Resize: return "key_net_resize";
    case Pass::Kind::TransposeConv: return "key_net_transpose";
    }
    return "";
}

// A 1 x 1 convolution of stride 1 without padding: its output's blocks lie where its input's do.
bool pointwise(const Pass& pass) {
    return pass.kind == Pass::Kind::Conv && pass.kernelW == 1 && pass.kernelH == 1 && pass.strideX == 1 &&
           pass.strideY == 1 && pass.padX == 0 && pass.padY == 0;
}

// The defines a pass's kind and shape fix. Convolutions draw their blocks themselves; every other
// kind draws cell by cell (PER_PIXEL). A default Pass gives the input pass's.
std::string passDefines(const Pass& pass) {
    const bool conv = pass.kind == Pass::Kind::Conv || pass.kind == Pass::Kind::Depthwise;
    const bool kernel = conv || pass.kind == Pass::Kind::TransposeConv;
    std::string text = "#define KH " + std::to_string(kernel ? pass.kernelH : 1) + "\n";
    text += "#define KW " + std::to_string(kernel ? pass.kernelW : 1) + "\n";
    text += "#define ACT " + std::to_string(activationCode(pass.activation)) + "\n";
    text += "#define MULT " + std::to_string(pass.multiplier) + "\n";
    if (pass.kind == Pass::Kind::Add) text += "#define OP_ADD\n";
    if (!conv) text += "#define PER_PIXEL\n";
    if (pass.residual >= 0) text += "#define RESIDUAL\n";
    if (pointwise(pass)) text += "#define POINTWISE\n";
    if (pass.singleOutput) text += "#define SINGLE_OUTPUT\n";
    // Their strides divide or index: as constants, the driver does either cheaply.
    if (pass.kind == Pass::Kind::Depthwise || pass.kind == Pass::Kind::TransposeConv) {
        text += "#define STRIDE_X " + std::to_string(pass.strideX) + "\n";
        text += "#define STRIDE_Y " + std::to_string(pass.strideY) + "\n";
    }
    return text;
}

// The fragment text of a pass: its defines, the shared helpers, the body.
std::string fragmentText(const char* body, const Pass& pass) {
    std::string text = "#version 410 core\n";
    text += "#define WEIGHT_ROW " + std::to_string(NetworkPlan::kWeightRow) + "\n";
    text += passDefines(pass);
    text += fx::shaderSource("key_net_tensor");
    text += "\n";
    text += fx::shaderSource("key_net_common");
    text += "\n";
    text += fx::shaderSource(body);
    return text;
}

// Tensors are stored in textures whose sides are powers of two (a pass draws only the tensor's
// part): llvmpipe finishes a program anew for every kind of texture it samples, and a power of
// two or not is one of the kinds, so mixed sizes would cost a program's finishing per pass.
int storageSize(int size) {
    int p = 1;
    while (p < size) p *= 2;
    return p;
}

// The size of a tensor's drawing in its target: one texel per 2 x 2 block and slice.
int blockColumns(const PlanTensor& t) { return t.slices() * ((t.width + 1) / 2); }
int blockRows(const PlanTensor& t) { return (t.height + 1) / 2; }

constexpr GLenum kLayers[4] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2,
                               GL_COLOR_ATTACHMENT3};

} // namespace

bool GpuNetwork::TensorTarget::create(int columns, int rows) {
    fx::GLState& gl = fx::GLState::get();
    width = storageSize(columns);
    height = storageSize(rows);
    if (!fx::GLTexture::sizeFits(width, height)) return false;
    glGenTextures(1, &texture);
    gl.bindTextureArray(0, texture);
    glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GLint(kTensorFormat), width, height, 4, 0, GL_RGBA, GL_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGenFramebuffers(1, &framebuffer);
    gl.bindFramebuffer(framebuffer);
    for (int k = 0; k < 4; ++k) glFramebufferTextureLayer(GL_FRAMEBUFFER, kLayers[k], texture, 0, k);
    glDrawBuffers(4, kLayers);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
    // Zeros, so that what lies past a tensor's blocks reads the same on every driver.
    gl.setViewport(0, 0, width, height);
    const GLfloat zero[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) glClearBufferfv(GL_COLOR, k, zero);
    return true;
}

void GpuNetwork::TensorTarget::release() {
    fx::GLState& gl = fx::GLState::get();
    if (framebuffer) {
        gl.deletingFramebuffer(framebuffer);
        glDeleteFramebuffers(1, &framebuffer);
    }
    if (texture) {
        gl.deletingTexture(texture);
        glDeleteTextures(1, &texture);
    }
    framebuffer = texture = 0;
    width = height = 0;
}

std::vector<GpuNetwork::SharedWeights*>& GpuNetwork::weightRegistry() {
    // Function-local, so the list goes away with the library when a host unloads it.
    static std::vector<SharedWeights*> entries;
    return entries;
}

bool GpuNetwork::create(const NetworkPlan& plan, const std::string& vertex) {
    release();
    // The weights: shared by every network of this plan in this context.
    void* context = platform::currentGLContext();
    auto& registry = weightRegistry();
    const auto found = std::find_if(registry.begin(), registry.end(), [&](const SharedWeights* entry) {
        return entry->context == context && entry->plan == &plan;
    });
    if (found != registry.end()) {
        weights_ = *found;
        ++weights_->references;
    } else {
        auto* entry = new SharedWeights{context, &plan, 1, {}};
        std::vector<float> texels(plan.weights);
        const int rows = storageSize(std::max(plan.weightRows(), 1));
        texels.resize(size_t(rows) * NetworkPlan::kWeightRow * 4, 0.0f);
        if (!entry->texture.create(NetworkPlan::kWeightRow, rows, GL_RGBA32F, GL_RGBA, GL_FLOAT, texels.data())) {
            delete entry;
            return false;
        }
        registry.push_back(entry);
        weights_ = entry;
    }
    plan_ = &plan;

    bool ok = inputProgram_.shader.compileProgram(vertex, fragmentText("key_net_input", Pass{}));
    if (ok) inputProgram_.shader.find(inputProgram_.u.picture, inputProgram_.u.view, inputProgram_.u.dstSize);
    for (const Pass& pass : plan.passes) {
        if (!ok) break;
        auto program = std::make_unique<Program>();
        // Sizes, offsets and a pool's window are uniforms, so passes whose defines agree share a
        // program (the cache finds the same text made).
        ok = program->shader.compileProgram(vertex, fragmentText(bodyOf(pass.kind), pass));
        Uniforms& u = program->u;
        program->shader.find(u.src, u.srcA, u.srcB, u.residual, u.weights, u.dstSize, u.srcSize, u.srcSizeA, u.srcSizeB,
                             u.filterSize, u.srcSlices, u.dstSlices, u.weightBase, u.biasBase, u.halfPixelCentres,
                             u.strideAndPad, u.scale);
        programs_.push_back(std::move(program));
    }
    targets_.resize(plan.tensors.size());
    for (size_t i = 0; ok && i < plan.tensors.size(); ++i) {
        const PlanTensor& t = plan.tensors[i];
        if (t.used()) ok = targets_[i].create(blockColumns(t), blockRows(t));
    }
    if (!ok) release();
    return ok;
}

void GpuNetwork::release() {
    for (TensorTarget& target : targets_) target.release();
    targets_.clear();
    for (auto& program : programs_) program->shader.releaseProgram();
    programs_.clear();
    inputProgram_.shader.releaseProgram();
    if (weights_ && --weights_->references == 0) {
        auto& registry = weightRegistry();
        registry.erase(std::remove(registry.begin(), registry.end(), weights_), registry.end());
        // GL names belong to the entry's context: released from another, they are left behind
        // rather than deleting what the name means there.
        if (weights_->context == platform::currentGLContext()) weights_->texture.release();
        delete weights_;
    }
    weights_ = nullptr;
    plan_ = nullptr;
}

GLuint GpuNetwork::tensorTexture(int index) const {
    if (index < 0 || size_t(index) >= targets_.size()) return 0;
    return targets_[size_t(index)].texture;
}

namespace {

// Calls `visit(hwc, stored)` for every value of tensor `t`: its index in H x W x C order and in
// the texels of a target of targetWidth x targetHeight, layer by layer as glGetTexImage gives them.
template <class Visit>
void forEachValue(const PlanTensor& t, int targetWidth, int targetHeight, Visit&& visit) {
    const int strip = (t.width + 1) / 2;
    size_t hwc = 0;
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x)
            for (int c = 0; c < t.channels; ++c, ++hwc) {
                const size_t layer = size_t((x & 1) + 2 * (y & 1));
                const size_t column = size_t((c / 4) * strip + x / 2);
                visit(hwc, ((layer * size_t(targetHeight) + size_t(y / 2)) * size_t(targetWidth) + column) * 4 +
                               size_t(c % 4));
            }
}

} // namespace

bool GpuNetwork::readTensor(int index, std::vector<float>& values) const {
    const GLuint texture = tensorTexture(index);
    if (!texture) return false;
    const PlanTensor& t = plan_->tensors[size_t(index)];
    const TensorTarget& target = targets_[size_t(index)];
    std::vector<float> texels(size_t(target.width) * size_t(target.height) * 4 * 4);
    fx::GLState::get().bindTextureArray(0, texture);
    glGetTexImage(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA, GL_FLOAT, texels.data());
    values.assign(size_t(t.height) * size_t(t.width) * size_t(t.channels), 0.0f);
    forEachValue(t, target.width, target.height, [&](size_t hwc, size_t stored) { values[hwc] = texels[stored]; });
    return true;
}

bool GpuNetwork::writeTensor(int index, const std::vector<float>& values) {
    const GLuint texture = tensorTexture(index);
    if (!texture) return false;
    const PlanTensor& t = plan_->tensors[size_t(index)];
    if (values.size() != size_t(t.height) * size_t(t.width) * size_t(t.channels)) return false;
    const TensorTarget& target = targets_[size_t(index)];
    std::vector<float> texels(size_t(target.width) * size_t(target.height) * 4 * 4, 0.0f);
    forEachValue(t, target.width, target.height, [&](size_t hwc, size_t stored) { texels[stored] = values[hwc]; });
    fx::GLState::get().bindTextureArray(0, texture);
    glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, target.width, target.height, 4, GL_RGBA, GL_FLOAT, texels.data());
    return true;
}

void GpuNetwork::drawInput(GLuint picture, const fx::Vec4& view, GLuint framebuffer, int width, int height,
                           const ffglex::FFGLScreenQuad& quad) const {
    const PlanTensor& t = plan_->tensors[size_t(plan_->input)];
    fx::bindTarget(framebuffer, width, height);
    const Uniforms& u = inputProgram_.u;
    fx::drawBound(inputProgram_.shader, quad, {{u.picture, 0, picture}}, [&] {
        u.view.set(view);
        u.dstSize.set({t.width, t.height});
    });
}

void GpuNetwork::draw(const Pass& pass, const Program& program, GLuint framebuffer, int width, int height,
                      const ffglex::FFGLScreenQuad& quad) const {
    const PlanTensor& in = plan_->tensors[size_t(pass.inputA)];
    const PlanTensor& out = plan_->tensors[size_t(pass.output)];
    const Uniforms& u = program.u;
    const GLuint a = targets_[size_t(pass.inputA)].texture;
    const GLuint b = pass.inputB >= 0 ? targets_[size_t(pass.inputB)].texture : a;
    const GLuint r = pass.residual >= 0 ? targets_[size_t(pass.residual)].texture : a;
    const PlanTensor& inB = pass.inputB >= 0 ? plan_->tensors[size_t(pass.inputB)] : in;
    fx::bindTarget(framebuffer, width, height);
    fx::drawBound(program.shader, quad,
                  {{u.src, 0, a, GL_TEXTURE_2D_ARRAY},
                   {u.srcA, 0, a, GL_TEXTURE_2D_ARRAY},
                   {u.srcB, 1, b, GL_TEXTURE_2D_ARRAY},
                   {u.residual, 3, r, GL_TEXTURE_2D_ARRAY},
                   {u.weights, 2, weights_->texture.name()}},
                  [&] {
                      u.dstSize.set({out.width, out.height});
                      u.srcSize.set({in.width, in.height});
                      u.srcSizeA.set({in.width, in.height});
                      u.srcSizeB.set({inB.width, inB.height});
                      u.srcSlices.set(in.slices());
                      u.dstSlices.set(out.slices());
                      u.strideAndPad.set({pass.strideX, pass.strideY, pass.padX, pass.padY});
                      u.weightBase.set(pass.weightBase);
                      u.biasBase.set(pass.biasBase);
                      u.filterSize.set({pass.kernelW, pass.kernelH});
                      u.halfPixelCentres.set(pass.halfPixelCentres ? 1 : 0);
                      u.scale.set({pass.scaleX, pass.scaleY});
                  });
}

void GpuNetwork::run(GLuint picture, const fx::Vec4& view, const ffglex::FFGLScreenQuad& quad) {
    if (!ready()) return;
    const PlanTensor& t = plan_->tensors[size_t(plan_->input)];
    drawInput(picture, view, targets_[size_t(plan_->input)].framebuffer, blockColumns(t), blockRows(t), quad);
    runPasses(quad);
}

void GpuNetwork::runPasses(const ffglex::FFGLScreenQuad& quad) {
    if (!ready()) return;
    for (size_t i = 0; i < plan_->passes.size(); ++i) runPass(i, quad);
}

void GpuNetwork::runPass(size_t index, const ffglex::FFGLScreenQuad& quad) {
    if (!ready() || index >= plan_->passes.size()) return;
    const Pass& pass = plan_->passes[index];
    const PlanTensor& t = plan_->tensors[size_t(pass.output)];
    draw(pass, *programs_[index], targets_[size_t(pass.output)].framebuffer, blockColumns(t), blockRows(t), quad);
}

void GpuNetwork::warmUp(const ffglex::FFGLScreenQuad& quad, GLuint picture) {
    if (!ready()) return;
    drawInput(picture, fx::Vec4{0.0f, 0.0f, 1.0f, 1.0f}, targets_[size_t(plan_->input)].framebuffer, 1, 1, quad);
    for (size_t i = 0; i < plan_->passes.size(); ++i) {
        const Pass& pass = plan_->passes[i];
        draw(pass, *programs_[i], targets_[size_t(pass.output)].framebuffer, 1, 1, quad);
    }
}

} // namespace key
