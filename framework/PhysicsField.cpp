/*
 * Advances the physics and spring fields together, each in a pair of targets. A run first draws
 * the flow pre-pass from the mask field and the newest spring target, then one solve reads the
 * newest of both pairs and writes the other two at once. Both pairs flip afterwards, so their
 * indexes must stay equal. runInertia works on the newest physics field and so belongs after run.
 */
#include "framework/PhysicsField.h"

#include <algorithm>

#include "gl/ShaderSources.h"

namespace fx {

namespace {
bool gReferenceWindow = false;
} // namespace

void PhysicsField::useReferenceWindow(bool on) { gReferenceWindow = on; }

bool PhysicsField::compilePhysics(const std::string& vertex) {
    // The same program with its window read from the flow pre-pass.
    std::string fast(shaderSource("physics_fs"));
    // The define goes in after the first line, so that line stays first, as a #version directive
    // has to.
    fast.insert(fast.find('\n') + 1, "#define FX_FLOW_TEX 1\n");
    if (!physicsProgram_.compileProgram(vertex, fast) ||
        !flowPrepProgram_.compileProgram(vertex, std::string(shaderSource("flow_prep_fs"))) ||
        (gReferenceWindow && !referenceProgram_.compileProgram(vertex, std::string(shaderSource("physics_fs")))))
        return false;
    physicsU_.find(physicsProgram_);
    referenceU_.find(referenceProgram_);
    flowPrepProgram_.find(flowU_.fieldTex, flowU_.physVTex, flowU_.fieldTexel, flowU_.margin);
    return true;
}
bool PhysicsField::compileInertia(const std::string& vertex) {
    if (!inertiaProgram_.compileProgram(vertex, std::string(shaderSource("inertia_fs")))) return false;
    inertiaProgram_.find(inertiaU_.physTex, inertiaU_.aspYX);
    return true;
}

bool PhysicsField::createTargets(Size size, bool withInertia) {
    for (int i = 0; i < 2; ++i) {
        if (!physics_.targets[i].Initialise(size.width, size.height, GL_RGBA16F) ||
            !spring_.targets[i].Initialise(size.width, size.height, GL_RGBA16F))
            return false;
        if (i == 0 && withInertia && !inertia_.Initialise(size.width, size.height, GL_RGBA16F)) return false;
        physics_.targets[i].ClearToTransparent();
        spring_.targets[i].ClearToTransparent();
        // Attached once both textures exist. The spring target comes first because the order
        // decides the shader output each one receives.
        if (!both_[i].attach(spring_.targets[i], physics_.targets[i])) return false;
    }
    // Full float: the terms are differences of mask values the window sums and divides.
    if (!flow_.Initialise(size.width + 2 * kFlowMargin, size.height + 2 * kFlowMargin, GL_RGBA32F)) return false;
    // The two pairs flip together, so target k of each is written by one pass.
    physics_.index = spring_.index = 0;
    warmup_ = 2;
    return true;
}

void PhysicsField::run(const FrameContext& frame, const ffglex::FFGLScreenQuad& quad, GLuint maskField,
                       float inertia) {
    if (!physics_.ready() || !spring_.ready() || !both_[0].ready() || !both_[1].ready()) return;
    // Taken once before the solve; the count goes down only at the end of the run.
    const float warm = warmValue(warmup_);
    const GLuint physTex = physics_.newest().GetTextureName();
    const GLuint springTex = spring_.newest().GetTextureName();
    const bool reference = gReferenceWindow && referenceProgram_.GetGLID() != 0;
    if (!reference) {
        drawPass(flowPrepProgram_, flow_, quad, {{flowU_.fieldTex, 0, maskField}, {flowU_.physVTex, 1, springTex}},
                 [&] {
                     flowU_.fieldTexel.set({frame.texelX, frame.texelY});
                     flowU_.margin.set({float(kFlowMargin), float(kFlowMargin)});
                 });
    }
    const float flowWidth = float(flow_.GetWidth()), flowHeight = float(flow_.GetHeight());
    // One solve writes both: the spring target as output 0, the physics field as output 1.
    const SolveUniforms& u = reference ? referenceU_ : physicsU_;
    // With index 0 the pass reads target 0 of both pairs and writes both_[1]. Drawing into a
    // texture that is also being sampled is undefined in GL, so the read and write indexes must
    // differ.
    drawPass(reference ? referenceProgram_ : physicsProgram_, both_[spring_.index ^ 1], quad,
             {{u.fieldTex, 0, maskField}, {u.physTex, 1, physTex}, {u.physVTex, 2, springTex},
              {u.flowTex, 3, reference ? 0 : flow_.GetTextureName()}},
             [&] {
                 if (!reference) {
                     // These map field coordinates into the inner part of the flow target. For a
                     // 64 texel field in 72 texels, scale is 0.889 and offset 0.056, so 0 lands on
                     // texel edge 4 and 1 on edge 68.
                     u.flowScale.set({(flowWidth - 2 * kFlowMargin) / flowWidth, (flowHeight - 2 * kFlowMargin) / flowHeight});
                     u.flowOffset.set({kFlowMargin / flowWidth, kFlowMargin / flowHeight});
                 }
                 u.fieldTexel.set({frame.texelX, frame.texelY});
                 u.dt.set(frame.frameStep);
                 u.warm.set(warm);
                 u.inertia.set(inertia);
                 u.stage.set(0.0f);
             });
    // Flipping one pair alone would make the next solve write into a texture it reads.
    physics_.flip();
    spring_.flip();
    coolDown(warmup_);
}

void PhysicsField::runInertia(const FrameContext& frame, const ffglex::FFGLScreenQuad& quad) {
    if (!inertia_.IsReady()) return;
    // Height over width, 0.5625 for 1920 x 1080; the lower bound of 1 keeps an empty viewport from
    // dividing by zero.
    const float aspYX = float(frame.viewport[3]) / float(std::max(frame.viewport[2], 1));
    drawPass(inertiaProgram_, inertia_, quad, {{inertiaU_.physTex, 0, texture()}}, [&] { inertiaU_.aspYX.set(aspYX); });
}

void PhysicsField::release() {
    physicsProgram_.releaseProgram();
    inertiaProgram_.releaseProgram();
    both_[0].release();
    both_[1].release();
    flow_.Release();
    flowPrepProgram_.releaseProgram();
    referenceProgram_.releaseProgram();
    physics_.release();
    spring_.release();
    inertia_.Release();
    warmup_ = 2;
}

} // namespace fx
