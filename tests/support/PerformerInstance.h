// One instance of a plugin library drawing the built-in performer into a target of its own, a
// frame at a time as a host does it. The picture is uploaded and the target bound apart from the
// frame's set-time and process calls, so a test can look at those calls alone.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "host/InputTexture.h"
#include "host/PluginLibrary.h"
#include "support/GLFixtures.h"

namespace qor::test {

// Settings (index, value) for "Debris" 1 with "Material" Sparks.
inline const std::vector<std::pair<uint32_t, float>> kDebrisSparks = {{12, 1.0f}, {15, 9.0f}};

class PerformerInstance {
public:
    // Instantiates at `width` × `height` and sends `settings` (index, value); a failure is a test
    // failure and leaves ok() false. The GL context must be current for the whole life.
    PerformerInstance(const PluginLibrary& library, int width, int height,
                      const std::vector<std::pair<uint32_t, float>>& settings);
    ~PerformerInstance();
    PerformerInstance(const PerformerInstance&) = delete;
    PerformerInstance& operator=(const PerformerInstance&) = delete;

    bool ok() const { return instance_ != nullptr; }

    // Frame `frame` at 60 fps: uploads the performer's picture and binds the target.
    void prepare(int frame);
    // The frame's host calls: set-time, then process. True when both succeed.
    bool draw(int frame);

private:
    const PluginLibrary& library_;
    int width_, height_;
    FFInstanceID instance_ = nullptr;
    OutputTarget output_;
    InputTexture input_;
};

} // namespace qor::test
