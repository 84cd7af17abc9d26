// The values one render call computes once and every pass of the frame reads.
#pragma once

#include <GL/glew.h>

#include "framework/FrameValues.h"

namespace fx {

struct FrameContext {
    // The host's input: image size, texture (hardware) size and GL name.
    GLuint hostInput = 0;
    int imageWidth = 0, imageHeight = 0;
    int textureWidth = 0, textureHeight = 0;
    float maxU = 1.0f, maxV = 1.0f;

    // Person fields: 480 × field height.
    Size field;
    float texelX = 0.0f, texelY = 0.0f;

    // The host viewport as read at the start of the call.
    GLint viewport[4] = {0, 0, 1, 1};

    float renderScale = 1.0f;
    Size renderSize;
    bool bigOutput = false;

    // What every later pass reads as inputTexture: the host's input or the stabilised input.
    GLuint currentInput = 0;

    // Seconds between frames: the previous frame's step (stab, smoothing, motion, retention) and
    // this frame's, measured in the fields stage (physics and later).
    float previousStep = 1.0f / 60.0f;
    // "Edge_Smooth" and the share of the previous frame its smoothing keeps (previous step).
    float edgeSmooth = 0.8f;
    double retention = 0.0;
    float frameStep = 1.0f / 60.0f;
};

} // namespace fx
