// A segmentation network drawn as GLSL passes in the host's context: the picture into the input
// tensor, then every pass of its plan, each into its own float target (a four-layer array
// texture, each fragment one 2 x 2 block of cells; see key_net_tensor.glsl). The weights texture
// is shared by every network of one plan in one context (instances share it as they share
// programs).
//
// Building and destroying the object make no GL call; create, run and release need the context
// current. Bindings go through the GL state record (fx::GLState).
#pragma once

#include <GL/glew.h>

#include <memory>
#include <vector>

#include "effects/key/NetworkPlan.h"
#include "ffgl/FFGLScreenQuad.h"
#include "ffgl/FFGLShader.h"
#include "gl/Uniform.h"

namespace key {

class GpuNetwork {
public:
    GpuNetwork() = default;
    ~GpuNetwork() = default; // GL objects go through release, never here
    GpuNetwork(const GpuNetwork&) = delete;
    GpuNetwork& operator=(const GpuNetwork&) = delete;

    // The storage of every tensor.
    static constexpr GLenum kTensorFormat = GL_RGBA32F;

    // Compiles the programs, takes (or makes) the plan's weights texture and makes a target for
    // every tensor. `plan` must outlive the network. False, holding nothing, on any failure.
    bool create(const NetworkPlan& plan, const std::string& vertex);
    void release();
    bool ready() const { return plan_ != nullptr; }
    const NetworkPlan& plan() const { return *plan_; }

    // Draws the input tensor from a view of `picture` (premultiplied): the rectangle of texture
    // coordinates from view.xy (its bottom-left corner) spanning view.zw, stretched to the
    // input's size; then runs the network.
    void run(GLuint picture, const fx::Vec4& view, const ffglex::FFGLScreenQuad& quad);
    // Runs the network on the input tensor as it is (tests upload it).
    void runPasses(const ffglex::FFGLScreenQuad& quad);
    // Runs pass `index` of the plan alone, on its inputs as they are (the bench times them).
    void runPass(size_t index, const ffglex::FFGLScreenQuad& quad);
    // Draws each program once into one texel of its own target, the input pass from `picture`
    // (a texture of the host's kind), so the driver finishes every program at load rather than in
    // a show's first frame; a later run draws every target whole.
    void warmUp(const ffglex::FFGLScreenQuad& quad, GLuint picture);

    // The 2D array texture holding tensor `index` of the plan (0 when the plan does not store
    // it), laid out as key_net_tensor.glsl reads it.
    GLuint tensorTexture(int index) const;
    GLuint inputTexture() const { return tensorTexture(plan_->input); }
    GLuint outputTexture() const { return tensorTexture(plan_->output); }
    // Tensor `index` as H x W x C floats, read back or written (tests and tools; a host call
    // never needs them). False when the plan does not store it or `values` has another size.
    bool readTensor(int index, std::vector<float>& values) const;
    bool writeTensor(int index, const std::vector<float>& values);

private:
    struct Uniforms {
        fx::Uniform<int> src{"src"}, srcA{"srcA"}, srcB{"srcB"}, residual{"residual"}, weights{"weights"};
        fx::Uniform<int> picture{"picture"};
        fx::Uniform<fx::IVec2> dstSize{"dstSize"}, srcSize{"srcSize"}, srcSizeA{"srcSizeA"}, srcSizeB{"srcSizeB"};
        fx::Uniform<fx::IVec2> filterSize{"filterSize"};
        fx::Uniform<int> srcSlices{"srcSlices"}, dstSlices{"dstSlices"}, weightBase{"weightBase"}, biasBase{"biasBase"};
        fx::Uniform<int> halfPixelCentres{"halfPixelCentres"};
        fx::Uniform<fx::IVec4> strideAndPad{"strideAndPad"};
        fx::Uniform<fx::Vec2> scale{"scale"};
        fx::Uniform<fx::Vec4> view{"view"};
    };
    struct Program {
        ffglex::FFGLShader shader;
        Uniforms u;
    };
    struct SharedWeights;
    // A tensor's texture (four layers, see key_net_tensor.glsl) and the framebuffer drawing all
    // four at once; sides rounded up to powers of two.
    struct TensorTarget {
        GLuint texture = 0, framebuffer = 0;
        int width = 0, height = 0;
        bool create(int columns, int rows);
        void release();
    };
    static std::vector<SharedWeights*>& weightRegistry();

    void draw(const Pass& pass, const Program& program, GLuint framebuffer, int width, int height,
              const ffglex::FFGLScreenQuad& quad) const;
    void drawInput(GLuint picture, const fx::Vec4& view, GLuint framebuffer, int width, int height,
                   const ffglex::FFGLScreenQuad& quad) const;

    const NetworkPlan* plan_ = nullptr;
    SharedWeights* weights_ = nullptr;
    Program inputProgram_;
    std::vector<std::unique_ptr<Program>> programs_; // one per pass, in the plan's order
    std::vector<TensorTarget> targets_; // by tensor index
};

} // namespace key
