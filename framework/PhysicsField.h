// Body physics at field resolution: velocity from an optical-flow solve on the mask field, and a
// damped spring per texel driven by the body's acceleration (the inertial displacement the
// effects ride on). For big outputs the displacement is also low-passed once into the inertia
// target, so the main program need not do it per pixel.
#pragma once

#include "ffgl/FFGLFBO.h"
#include "ffgl/FFGLScreenQuad.h"
#include "ffgl/FFGLShader.h"
#include "framework/FrameContext.h"
#include "framework/RenderPass.h"

namespace fx {

// The margin of the flow pre-pass's target around the field, in texels: the physics window reaches
// three texels out and its filtered fetches one more.
constexpr int kFlowMargin = 4;

class PhysicsField {
public:
    // Tests compare the pipeline with the window worked out in full at every point (the reference
    // the pre-pass must match) against the pre-pass; process-wide, off by default.
    static void useReferenceWindow(bool on);

    bool compilePhysics(const std::string& vertex);
    bool compileInertia(const std::string& vertex);

    // (Re)creates the physics and spring pairs cleared to zero, and the inertia target when
    // `withInertia`; the next two frames start from rest.
    bool createTargets(Size size, bool withInertia);

    // Both physics stages, reading `maskField` (the newest smoothed mask field).
    void run(const FrameContext& frame, const ffglex::FFGLScreenQuad& quad, GLuint maskField, float inertia);
    // The low-pass of the displacement into the inertia target.
    void runInertia(const FrameContext& frame, const ffglex::FFGLScreenQuad& quad);

    bool targetsReady() const {
        return physics_.ready() && spring_.ready() && both_[0].ready() && both_[1].ready() && flow_.IsReady();
    }
    bool hasInertiaTarget() const { return inertia_.IsReady(); }
    GLuint texture() const { return physics_.targets[physics_.index].GetTextureName(); }
    GLuint inertiaTexture() const { return inertia_.GetTextureName(); }
    void release();

private:
    // The solve's uniforms, in the program that reads the flow pre-pass and in the reference one.
    struct SolveUniforms {
        Uniform<int> fieldTex{"fieldTex"}, physTex{"physTex"}, physVTex{"physVTex"}, flowTex{"flowTex"};
        Uniform<Vec2> flowScale{"flowScale"}, flowOffset{"flowOffset"}, fieldTexel{"fieldTexel"};
        Uniform<float> dt{"dt"}, warm{"warm"}, inertia{"inertia"}, stage{"stage"};
        void find(ffglex::FFGLShader& program) {
            program.find(fieldTex, physTex, physVTex, flowTex, flowScale, flowOffset, fieldTexel, dt, warm, inertia,
                         stage);
        }
    };

    ffglex::FFGLShader physicsProgram_, inertiaProgram_;
    ffglex::FFGLShader flowPrepProgram_, referenceProgram_;
    SolveUniforms physicsU_, referenceU_;
    struct {
        Uniform<int> fieldTex{"fieldTex"}, physVTex{"physVTex"};
        Uniform<Vec2> fieldTexel{"fieldTexel"}, margin{"margin"};
    } flowU_;
    struct {
        Uniform<int> physTex{"physTex"};
        Uniform<float> aspYX{"aspYX"};
    } inertiaU_;
    ffglex::FFGLFBO flow_; // the window's terms per texel, with kFlowMargin texels around
    TargetPair physics_, spring_;
    // Spring target k and physics target k as outputs 0 and 1 of the one physics pass.
    DualTarget both_[2];
    ffglex::FFGLFBO inertia_;
    int warmup_ = 2;
};

} // namespace fx
