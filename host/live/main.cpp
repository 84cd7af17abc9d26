// qor-live: plays a camera, a clip or the built-in performer through a chain of FFGL 2 plugins in
// a window, live, with a panel, OSC control, tap tempo and recording. An outside host, like
// qor-host: it loads the plugin libraries at run time and drives them only through plugMain.

#include <cstdio>
#include <string>

#include "host/StopSignal.h"
#include "host/live/LiveApp.h"
#include "host/live/LiveArgs.h"

// Ctrl-C and SIGTERM end the show as Esc does: a recording is finished and kept.
QOR_INSTALL_STOP_HANDLERS_EARLY

int main(int argc, char** argv) {
    qor::stop::install();
    qor::LiveArgs args;
    std::string error;
    if (!qor::LiveArgs::parse(argc, argv, args, error)) {
        std::fprintf(stderr, "qor-live: %s\n", error.c_str());
        return 2;
    }
    if (args.help) {
        std::fputs(qor::LiveArgs::usage().c_str(), stdout);
        return 0;
    }
    return qor::runLive(args);
}
