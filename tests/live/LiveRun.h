// qor-live run as a user runs it, for the window tests: under a real X server (Xvfb, Mesa's
// llvmpipe through GLX) of its own, as a subprocess, and what qor-host render draws to compare.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/HostProcess.h"

namespace qor::test {

inline const std::string kSize = "320x180";

// One X server per run. -a takes the first free display from -n on; tests running side by side
// (each its own process) start their search at displays of their own, so two never race for one.
inline std::vector<std::string> xvfb() {
    return {"xvfb-run", "-a", "-n", std::to_string(100 + ::getpid() % 5000), "-s", "-screen 0 1280x720x24"};
}
// Mesa and the X libraries keep what they allocate until the process ends.
inline const std::vector<std::string> kEnvironment = {"ASAN_OPTIONS=detect_leaks=0:intercept_tls_get_addr=0"};

inline HostRun runLive(const std::vector<std::string>& args) {
    return runProgram(QOR_LIVE_PATH, args, kEnvironment, {}, 240.0, xvfb());
}

// qor-live with `args` on a thread of its own, while `send(done)` runs on the caller's until it
// returns; `done` turns true when qor-live has ended.
inline HostRun runLiveWhile(const std::vector<std::string>& args,
                            const std::function<void(const std::atomic<bool>&)>& send) {
    std::atomic<bool> done{false};
    HostRun run;
    std::thread live([&]() {
        run = runLive(args);
        done = true;
    });
    send(done);
    live.join();
    return run;
}

// Shell functions for the tests that drive the panel through the X server with xdotool: `w S`
// waits S seconds, longer under the sanitizers, whose frames are slower (Dear ImGui 1.86 sees a
// key only when it is held across a frame, and two clicks as a double-click only in two frames);
// `press KEY` holds a key across frames; `ctrlclick X Y` clicks at X, Y of the window "$id" with
// Ctrl held across the frames around it; `settle` waits for the first frames once the window is
// up (the first compiles the programs).
inline std::string xdotoolFunctions() {
#if defined(__SANITIZE_ADDRESS__)
    const std::string patience = "3";
#else
    const std::string patience = "2";
#endif
    return "k=" + patience + "; w() { sleep $(awk \"BEGIN { print $1 * $k }\"); }; " +
           "press() { xdotool keydown \"$1\"; w 0.15; xdotool keyup \"$1\"; w 0.3; }; " +
           "ctrlclick() { xdotool mousemove --window \"$id\" $1 $2; w 0.2; xdotool keydown ctrl; w 0.2; "
           "xdotool click 1; w 0.2; xdotool keyup ctrl; w 0.4; }; " +
           "settle() { w 1.5; }; ";
}

// The last frame of a render of Pyrella over the performer by qor-host, with `extra` options.
inline RgbaImage renderLast(const std::string& name, int frames, const std::vector<std::string>& extra) {
    const std::string out = freshOutputDir(name);
    std::vector<std::string> args = {"render",   QOR_PLUGIN_PATH,        "--size", kSize,
                                     "--frames", std::to_string(frames), "--out",  out};
    args.insert(args.end(), extra.begin(), extra.end());
    const HostRun run = runHost(args);
    EXPECT_EQ(run.status, 0) << run.err;
    return readPng(framePath(out, frames));
}

} // namespace qor::test
