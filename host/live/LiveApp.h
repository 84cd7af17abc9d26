// qor-live's show: the window, the source, the chain, the panel, OSC and the recording, frame
// after frame until Esc (or --frames N).
#pragma once

#include "LiveArgs.h"

namespace qor {

// Runs the show `args` asks for; the process's exit status (0, 1 for a failure found at run
// time; every failure said in one line).
int runLive(const LiveArgs& args);

} // namespace qor
