// Qor Key's two person-segmentation networks (.tflite files of the npm package
// @mediapipe/selfie_segmentation, Apache-2.0, see NOTICE), embedded into the library at build
// time by cmake/KeyModel.cmake and cmake/EmbedModels.cmake after their SHA-256 sums were checked.
#pragma once

#include <cstddef>
#include <cstdint>

namespace key {

// Bytes owned by the library, valid for the life of the process.
struct ModelBytes {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

enum class EmbeddedModel {
    General,   // input 1x256x256x3
    Landscape, // input 1x144x256x3 (height 144, width 256)
};

ModelBytes embeddedModel(EmbeddedModel which);

} // namespace key
