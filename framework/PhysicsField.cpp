#include "framework/PhysicsField.h"

#include <algorithm>

#include "framework/ShaderSources.h"

namespace fx {

bool PhysicsField::compilePhysics(const std::string& vertex) {
    return physicsProgram_.compileProgram(vertex, std::string(shaderSource("physics_fs")));
}
bool PhysicsField::compileInertia(const std::string& vertex) {
    return inertiaProgram_.compileProgram(vertex, std::string(shaderSource("inertia_fs")));
}

bool PhysicsField::createTargets(Size size, bool withInertia) {
    for (int i = 0; i < 2; ++i) {
        if (!physics_.targets[i].Initialise(size.width, size.height, GL_RGBA16F) ||
            !spring_.targets[i].Initialise(size.width, size.height, GL_RGBA16F))
            return false;
        if (i == 0 && withInertia && !inertia_.Initialise(size.width, size.height, GL_RGBA16F)) return false;
        physics_.targets[i].ClearToTransparent();
        spring_.targets[i].ClearToTransparent();
        if (!both_[i].attach(spring_.targets[i], physics_.targets[i])) return false;
    }
    // The two pairs flip together, so target k of each is written by one pass.
    physics_.index = spring_.index = 0;
    warmup_ = 2;
    return true;
}

void PhysicsField::run(const FrameContext& frame, const ffglex::FFGLScreenQuad& quad, GLuint maskField,
                       float inertia) {
    if (!physics_.ready() || !spring_.ready() || !both_[0].ready() || !both_[1].ready()) return;
    const float warm = warmValue(warmup_);
    const GLuint physTex = physics_.newest().GetTextureName();
    const GLuint springTex = spring_.newest().GetTextureName();
    // One solve writes both: the spring target as output 0, the physics field as output 1.
    drawPass(physicsProgram_, both_[spring_.index ^ 1], quad,
             {{"fieldTex", 0, maskField}, {"physTex", 1, physTex}, {"physVTex", 2, springTex}},
             [&](ffglex::FFGLShader& p) {
                 p.Set("fieldTexel", frame.texelX, frame.texelY);
                 p.Set("dt", frame.frameStep);
                 p.Set("warm", warm);
                 p.Set("inertia", inertia);
                 p.Set("stage", 0.0f);
             });
    physics_.flip();
    spring_.flip();
    coolDown(warmup_);
}

void PhysicsField::runInertia(const FrameContext& frame, const ffglex::FFGLScreenQuad& quad) {
    if (!inertia_.IsReady()) return;
    const float aspYX = float(frame.viewport[3]) / float(std::max(frame.viewport[2], 1));
    drawPass(inertiaProgram_, inertia_, quad, {{"physTex", 0, texture()}},
             [&](ffglex::FFGLShader& p) { p.Set("aspYX", aspYX); });
}

void PhysicsField::release() {
    physicsProgram_.releaseProgram();
    inertiaProgram_.releaseProgram();
    both_[0].release();
    both_[1].release();
    physics_.release();
    spring_.release();
    inertia_.Release();
    warmup_ = 2;
}

} // namespace fx
