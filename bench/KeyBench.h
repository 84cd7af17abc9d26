// fx_bench --key: what Qor Key costs, measured against the limits it is held to. In this order,
// in one process:
//   1. load: the first Qor Key instance of the process (nothing has made its programs yet)
//      instantiated and drawn once at 1280x720 in Person mode, then a second one beside it, each
//      against a settled frame; Mesa's shader cache is off (MESA_SHADER_CACHE_DISABLE=1, set
//      before the context is made unless given), so the first compiles as on a fresh machine;
//   2. frames through plugMain at 1280x720 and 1920x1080: Pyrella with its defaults, Qor Key in
//      Person mode (defaults; "Model" Auto takes the landscape network at 16:9) and in Chroma
//      mode, then the network Auto takes run in this process on the same picture, the four drawn
//      one after another on every frame so that they share the machine's load; each of Qor Key's
//      frames as a ratio to Pyrella's, and the refinement: each person frame less that run;
//   3. the network alone, in this process: both embedded networks, made and warmed up as the
//      plugin does, run on an uploaded performer picture, as ms a run (and the first run),
//      multiply-adds a run and per second, and the time by pass kind (each pass drawn alone
//      between two glFinish calls).
#pragma once

#include <string>

#include "BenchTiming.h"

namespace qor::bench {

// Runs the --key tables with the Pyrella library at `pyrellaPath` and Qor Key's at `keyPath`
// (empty: the QorKey library of the same build). Makes its own context. Returns the process's
// exit status; without Qor Key in the build it says so in one line and returns 1.
int runKey(const std::string& pyrellaPath, const std::string& keyPath, Clock::time_point runStart);

} // namespace qor::bench
