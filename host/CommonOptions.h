// The options qor-host and qor-live both take, read the same way in both: one definition each,
// with its range, its words and its help. A program adds them to its own OptionTable.
#pragma once

#include <string>
#include <vector>

#include "host/FitMode.h"
#include "host/FrameClock.h"
#include "host/OptionTable.h"
#include "host/ParameterAssignment.h"

namespace qor {

namespace options {

constexpr int kMaxSize = 16384;      // a side of --size, --window, --resize-at
constexpr int kMaxFrames = 1000000;  // --frames
constexpr int kMaxPlugins = 16;      // libraries in a chain
constexpr double kMaxFps = 1000.0;   // --fps, --camera-fps

// --input PATH: a path, never empty. `help` says what the program does with it.
Option input(std::string& path, std::string help);
// --size WxH, each side from 1 to kMaxSize; `given` set when it is on the command line.
Option size(int& width, int& height, bool& given, std::string help);
// --fit fit|fill|stretch: how a picture of another shape goes into the size the plugins draw at.
Option fit(FitMode& mode);
// --fps F, above 0 and at most kMaxFps.
Option fps(double& fps, bool* given, std::string help);
// --frames N, from 1 to kMaxFrames.
Option frames(int& frames, bool* given, std::string help);
// --bpm B, the range a live tempo takes (TapTempo's: 20 to 300).
Option bpm(double& bpm);
// --param [P:]Name=value, repeatable, in the order given.
Option param(std::vector<ParameterAssignment>& params);
// --host-time seconds|s|milliseconds|ms.
Option hostTime(HostTimeUnit& unit);

// A setting's plugin position (1-based; 0: the first plugin with the name) against a chain of
// `plugins`: false with "--param 3:Mix=0: there is no plugin 3; the chain has 2 plugins".
bool checkPosition(int position, size_t plugins, const std::string& setting, std::string& error);

} // namespace options

} // namespace qor
