// The texture units of the main program's samplers: one table, which the main pass binds by and
// whoever draws the main program on its own (the bench) reads.
#pragma once

#include <cstddef>

namespace fx {

struct MainSampler {
    const char* name; // the sampler uniform in the main program
    int unit;
};

// In the order the main pass binds them. Units 13 and 14 are free.
constexpr MainSampler kMainSamplers[] = {
    {"inputTexture", 0}, {"maskField", 1}, {"brandTex", 2},  {"motionField", 3}, {"preTex", 4},
    {"physField", 5},    {"revealField", 6}, {"brandLogo", 7}, {"stateTex", 8},  {"echoTex0", 9},
    {"echoTex1", 10},    {"echoTex2", 11}, {"echoTex3", 12},  {"inertiaField", 15},
};
constexpr size_t kMainSamplerCount = sizeof kMainSamplers / sizeof kMainSamplers[0];

} // namespace fx
