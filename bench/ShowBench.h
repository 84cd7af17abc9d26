// fx_bench --show: a show without stutter. One instance at 1280x720, then one at 640x360, goes
// through what a VJ does in a show, through plugMain as a host would: instantiation, frames with
// the defaults, then one change at a time, each followed by a few frames. The changes belong to
// the plugin the library is, by its unique ID:
//   Qor Pyrella: debris on and every material, every palette, Studio 3D and Volume 3D, Edge
//     Smooth, Inertia, Intensity and Mix from 0 up, every render scale, Scope and Mask Source,
//     the host resizing the instance;
//   Qor Key: Mode Chroma and back, Show Matte and back, each Model and back to Auto, Threshold,
//     Softness and Temporal Smoothing; in Chroma mode each Key Colour (Custom with its colour
//     dialled), Similarity, Smoothness and Spill; back in Person mode, the host resizing the instance to
//     another 16:9 size and to 4:3. No change may cost more than 1.5x on its first frame, which
//     the table judges; Mesa's shader cache is off for its load (see runShow).
// A change's first frame is printed as a ratio to the median of the frames after it (same
// settings); the show runs three times, each time in a fresh instance, and each change is judged
// by the median of its three ratios. Instantiation plus the first frame is a ratio to a settled
// frame with the defaults, for the first instance in the context and for a second one beside it.
#pragma once

#include <string>

#include "host/HeadlessGL.h"
#include "host/PluginLibrary.h"

namespace qor::bench {

// Prints the show's table; false, with one line on stderr, when the library is neither plugin or
// fails. `cacheNote`, when not empty, says under the heading how Mesa's shader cache stands (the
// caller sets it before making the context: turnShaderCacheOff in BenchTiming.h).
bool runShow(const PluginLibrary& library, const HeadlessGL& context, const std::string& libraryPath,
             const std::string& cacheNote);

} // namespace qor::bench
